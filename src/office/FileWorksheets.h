#pragma once

// The worksheets a workbook's file lists itself, read without the office:
// what a save would have to keep. Small and bounded on purpose; it reads
// only the list (an .xlsx's xl/workbook.xml, an .ods's table names in
// content.xml, an .xls's BOUNDSHEET records).

#include <QString>
#include <QStringList>

namespace office {

// At most this many names are taken from a file's list.
constexpr int kMaxListedWorksheets = 65536;

struct TFileWorksheets {
    QStringList Names; // in the file's order
    QString Problem; // why the list could not be read; "" when it was
};

// The list of the workbook at path, by its content (not its name).
TFileWorksheets FileWorksheets(const QString& path);

// Saving the workbook at path, loaded with `loaded` worksheets, would lose a
// worksheet of the file's own list or its name (the office drops or renames
// a name it does not take): the reason naming the first such worksheet; ""
// when every one is there under its own name. A CSV file has none to lose.
QString LostWorksheetProblem(const QString& path, const QStringList& loaded);

} // namespace office
