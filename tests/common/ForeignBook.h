#pragma once

// Workbooks made and read by libraries other than the office, by the file's
// extension: openpyxl for .xlsx, odfpy for .ods, xlrd for .xls (reading
// only). Each worksheet with its rows as text, numbers without a needless
// ".0", trailing empty cells and rows left out.

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace foreignbook {

using Rows = std::vector<std::vector<QString>>;
using Book = std::vector<std::pair<QString, Rows>>;

namespace detail {

// Debian's own Python, which has the readers, whatever else comes first on the PATH.
inline QByteArray Run(const char* script, const QStringList& arguments, bool* ok)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + arguments);
    *ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

} // namespace detail

// Writes an .xlsx (openpyxl) or .ods (odfpy): a cell whose text reads as a
// number is stored as one. False when the library failed.
inline bool Write(const QString& path, const Book& book)
{
    static const char* const script = R"py(
import json, sys
path, sheets = sys.argv[1], json.loads(sys.argv[2])
def value(t):
    try:
        f = float(t)
    except ValueError:
        return t
    return int(f) if f.is_integer() and "." not in t else f
if path.lower().endswith(".xlsx"):
    import openpyxl
    book = openpyxl.Workbook()
    book.remove(book.active)
    for name, rows in sheets:
        sheet = book.create_sheet(name)
        for row in rows:
            sheet.append([value(c) for c in row])
    book.save(path)
else:
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.table import Table, TableCell, TableRow
    from odf.text import P
    doc = OpenDocumentSpreadsheet()
    for name, rows in sheets:
        table = Table(name=name)
        for row in rows:
            tr = TableRow()
            for c in row:
                v = value(c)
                cell = TableCell(valuetype="string") if isinstance(v, str) else TableCell(valuetype="float", value=v)
                cell.addElement(P(text=c))
                tr.addElement(cell)
            table.addElement(tr)
        doc.spreadsheet.addElement(table)
    doc.save(path)
)py";
    QJsonArray sheets;
    for (const auto& [name, rows] : book) {
        QJsonArray jrows;
        for (const auto& row : rows)
            jrows.append(QJsonArray::fromStringList(QStringList(row.begin(), row.end())));
        sheets.append(QJsonArray{name, jrows});
    }
    bool ok = false;
    detail::Run(script, {path, QString::fromUtf8(QJsonDocument(sheets).toJson(QJsonDocument::Compact))}, &ok);
    return ok;
}

// Every worksheet in order; empty when the reader cannot read the file.
inline Book Read(const QString& path)
{
    static const char* const script = R"py(
import json, sys
path = sys.argv[1]
def text(v):
    if v is None:
        return ""
    if isinstance(v, float):
        return str(int(v)) if v.is_integer() else repr(v)
    return str(v)
def trimmed(rows):
    rows = [list(r) for r in rows]
    for r in rows:
        while r and r[-1] == "":
            r.pop()
    while rows and not rows[-1]:
        rows.pop()
    return rows
out = []
lower = path.lower()
if lower.endswith(".xlsx"):
    import openpyxl
    book = openpyxl.load_workbook(path, data_only=True)
    for sheet in book.worksheets:
        out.append([sheet.title, trimmed([text(v) for v in r] for r in sheet.iter_rows(values_only=True))])
elif lower.endswith(".ods"):
    from odf.namespaces import OFFICENS, TABLENS
    from odf.opendocument import load
    from odf.table import Table, TableRow
    for table in load(path).spreadsheet.getElementsByType(Table):
        rows = []
        for row in table.getElementsByType(TableRow):
            cells = []
            for cell in row.childNodes:
                if cell.qname[1] not in ("table-cell", "covered-table-cell"):
                    continue
                kind = cell.attributes.get((OFFICENS, "value-type"))
                v = float(cell.attributes[(OFFICENS, "value")]) if kind in ("float", "percentage", "currency") else (str(cell) if kind else None)
                cells.extend([text(v)] * min(int(cell.attributes.get((TABLENS, "number-columns-repeated"), "1")), 64))
            rows.extend([cells] * min(int(row.attributes.get((TABLENS, "number-rows-repeated"), "1")), 64))
        out.append([table.getAttribute("name"), trimmed(rows)])
else:
    import xlrd
    for sheet in xlrd.open_workbook(path).sheets():
        out.append([sheet.name, trimmed([text(c.value) if c.ctype != xlrd.XL_CELL_EMPTY else "" for c in sheet.row(r)] for r in range(sheet.nrows))])
print(json.dumps(out))
)py";
    bool ok = false;
    const QByteArray json = detail::Run(script, {path}, &ok);
    Book book;
    if (!ok)
        return book;
    for (const QJsonValue& sheet : QJsonDocument::fromJson(json).array()) {
        Rows rows;
        for (const QJsonValue& row : sheet.toArray().at(1).toArray()) {
            std::vector<QString> cells;
            for (const QJsonValue& cell : row.toArray())
                cells.push_back(cell.toString());
            rows.push_back(cells);
        }
        book.emplace_back(sheet.toArray().at(0).toString(), rows);
    }
    return book;
}

} // namespace foreignbook
