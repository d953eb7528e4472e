#pragma once

// What a workbook's file is: its format by its name and by its content, the
// rows a worksheet of it holds, and what a file that is not what its name
// says is instead. Free of the office's types, for the layers above it.

#include <QString>

namespace office {

enum class FileKind { Other, Xls, Xlsx, Ods, Csv };

bool IsCsv(const QString& path);

// By the extension, any letter case; Other for every other name.
FileKind KindByName(const QString& path);

// What the content is by its first bytes: an OLE2 file is .xls (or an
// encrypted .xlsx, which is one), a zip holds an .ods or an .xlsx; Other for the rest.
FileKind KindByContent(const QString& path);

// Whether the file is an OLE2 container (an .xls, or an encrypted .xlsx).
bool IsOle2File(const QString& path);

// The rows a worksheet of the format the name says holds: 65,536 for .xls,
// 1,048,576 for .xlsx and .ods (and Calc's own grid for anything else).
int WorksheetRowsOf(const QString& path);

// The same as the row-limit messages say it: "an .xls workbook has 65,536
// rows", "an .xlsx workbook has 1,048,576 rows" (a name of no workbook format
// is saved as .xls).
QString WorksheetRowsText(const QString& path);

// Whether the name is of a workbook format: .xls, .xlsx or .ods, any letter case.
bool IsWorkbookName(const QString& path);

// What a file the office could not load as a workbook of its name's kind is
// instead, by its first bytes, when it is a kind users mistake for one (a
// workbook in another format, a web page or a text export); "" otherwise.
QString ForeignKind(const QString& path);

// The line that says a file of its name's kind cannot be read: "the file is
// damaged: it is not a readable .xlsx workbook".
QString DamagedText(const QString& path);

// What an existing workbook really is when its content is another format
// than its extension says ("an Excel 97-2003 workbook (.xls)", "a web page
// (HTML)"): saving it under its name would convert it. "" when they agree or
// the file is not there.
QString FormatMismatch(const QString& path);

// The refusal to write into such a file, naming it and what it is; "" when it may be written.
QString FormatMismatchProblem(const QString& path);

} // namespace office
