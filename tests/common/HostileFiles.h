#pragma once

// The text destination's hostile cases, shared by the engine's and the batch
// program's tests: a link made in the run's folder, and the refusals both
// programs give ("%D" stands for the folder).

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

namespace hostile {

// Makes the link name -> target in the folder it is given.
inline auto Link(const char* target, const char* name)
{
    return [=](const QString& folder) {
        ASSERT_TRUE(QFile::link(QLatin1String(target), folder + QLatin1Char('/') + QLatin1String(name)));
    };
}

inline QString IsTheWorkbook(const char* name)
{
    return QStringLiteral("The file %D/%1 is the workbook being analysed: the results cannot replace it.")
        .arg(QLatin1String(name));
}

inline QString NotRegular(const char* name, const char* kind)
{
    return QStringLiteral("The file %D/%1 is %2: the results can only replace a regular file.")
        .arg(QLatin1String(name), QLatin1String(kind));
}

} // namespace hostile
