#pragma once

// A workbook as a reader other than the office sees it (python3's xlrd):
// each worksheet's name, its number of rows, and its first rows as text.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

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
    // Debian's own Python, which has xlrd, whatever else comes first on the PATH.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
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

} // namespace xlrdbook
