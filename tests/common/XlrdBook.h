#pragma once

// A workbook as a reader other than the office sees it (python3's xlrd):
// each worksheet's name, its number of rows, and its first rows as text; or
// one worksheet cell by cell with each cell's kind.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

namespace xlrdbook {

struct Sheet {
    QString name;
    int rows = 0;
    std::vector<std::vector<QString>> first; // at most three rows, numbers without a needless ".0"
    bool operator==(const Sheet&) const = default;
};

inline void PrintTo(const Sheet& s, std::ostream* os)
{
    *os << s.name.toStdString() << " (" << s.rows << " rows)";
    for (const auto& row : s.first) {
        *os << " [";
        for (const QString& cell : row)
            *os << cell.toStdString() << ';';
        *os << ']';
    }
}

// Runs a script with the file's arguments in Debian's own Python, which has
// xlrd, whatever else comes first on the PATH; false when it did not finish.
inline bool RunXlrd(QProcess& p, const char* script, const QStringList& arguments)
{
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + arguments);
    return p.waitForFinished(60000);
}

// Empty when xlrd cannot read the file (or is missing: the caller's expectation then fails).
inline std::vector<Sheet> Read(const QString& path)
{
    static const char* const script = R"py(
import json, sys, xlrd
def text(v):
    if isinstance(v, float):
        return str(int(v)) if v.is_integer() else repr(v)
    return str(v)
book = xlrd.open_workbook(sys.argv[1])
print(json.dumps([{"name": s.name, "rows": s.nrows,
                   "first": [[text(c.value) for c in s.row(r)] for r in range(min(3, s.nrows))]}
                  for s in book.sheets()]))
)py";
    QProcess p;
    if (!RunXlrd(p, script, {path}) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    std::vector<Sheet> sheets;
    for (const QJsonValue& value : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        const QJsonObject o = value.toObject();
        Sheet s{o.value(QStringLiteral("name")).toString(), o.value(QStringLiteral("rows")).toInt(), {}};
        for (const QJsonValue& row : o.value(QStringLiteral("first")).toArray()) {
            std::vector<QString> cells;
            for (const QJsonValue& cell : row.toArray())
                cells.push_back(cell.toString());
            s.first.push_back(cells);
        }
        sheets.push_back(s);
    }
    return sheets;
}

// One line per cell of a worksheet that holds something, in row order, such as
// "B1 text 'abc'", "B3 error '#DIV/0!'", "B5 bool 1" or "B6 number 2.0". A
// failure of the reader comes back as its own lines, which match nothing.
inline QStringList Cells(const QString& path, const QString& sheet)
{
    static const char* const script =
        "import sys, xlrd\n"
        "s = xlrd.open_workbook(sys.argv[1]).sheet_by_name(sys.argv[2])\n"
        "kinds = {1: 'text', 2: 'number', 3: 'date', 4: 'bool', 5: 'error'}\n"
        "for r in range(s.nrows):\n"
        "    for c in range(s.ncols):\n"
        "        cell = s.cell(r, c)\n"
        "        if cell.ctype in kinds:\n"
        "            v = xlrd.error_text_from_code.get(cell.value) if cell.ctype == 5 else cell.value\n"
        "            print('%s%d %s %r' % (xlrd.colname(c), r + 1, kinds[cell.ctype], v))\n";
    QProcess python;
    if (!RunXlrd(python, script, {path, sheet}))
        return {QStringLiteral("xlrd did not finish")};
    const QString out = QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace xlrdbook
