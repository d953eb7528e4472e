#pragma once

#include <QString>

// Removes leading and trailing characters of code 0 to 32; codes of 128 and
// above stay, so non-breaking spaces and the like are kept.
QString TrimControl(const QString& text);

inline bool IsControlOrBlank(QChar c)
{
    return c.unicode() <= 32;
}
