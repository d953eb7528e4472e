/*
 * Two indexes close in from both ends; text made only of such characters gives an empty string.
 */
#include "toolkit/TextTrim.h"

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
