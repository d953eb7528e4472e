#include "engine/unt_StrFuncs.h"

namespace {

bool IsControlOrBlank(QChar c)
{
    return c.unicode() <= 32;
}

} // namespace

QString TrimControl(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsControlOrBlank(text.at(first)))
        ++first;
    while (last > first && IsControlOrBlank(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

bool IsBlank(const QString& text)
{
    for (const QChar c : text) {
        if (!IsControlOrBlank(c))
            return false;
    }
    return true;
}
