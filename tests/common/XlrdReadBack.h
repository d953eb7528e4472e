#pragma once

// A worksheet of an .xls file as python3-xlrd, a reader independent of the
// office, sees it: one line per cell that holds something, in row order,
// such as "B1 text 'abc'", "B3 error '#DIV/0!'", "B5 bool 1" or "B6 number 2.0".
// A failure of the reader comes back as its own lines, which match nothing.

#include <QProcess>
#include <QString>
#include <QStringList>

inline QStringList XlrdCells(const QString& path, const QString& sheet)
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
    // The system's interpreter, where Debian's python3-xlrd is installed.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path, sheet});
    if (!python.waitForFinished(60000))
        return {QStringLiteral("xlrd did not finish")};
    const QString out = QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
