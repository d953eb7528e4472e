#pragma once

// A script of the tests' own run in Debian's Python (which has xlrd, openpyxl
// and odfpy, whatever else comes first on the PATH), with its arguments and
// what its standard input is to hold.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace pyscript {

// The script's complaint, "" on success.
inline QString Run(const char* script, const QStringList& arguments, const QByteArray& input, int milliseconds)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + arguments);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(milliseconds))
        return QStringLiteral("the script did not finish");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError());
    return {};
}

} // namespace pyscript
