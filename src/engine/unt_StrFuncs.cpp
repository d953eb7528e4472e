/*
 * Tests text for blankness without building a trimmed copy.
 */
#include "engine/unt_StrFuncs.h"

bool IsBlank(const QString& text)
{
    for (const QChar c : text) {
        if (!IsControlOrBlank(c))
            return false;
    }
    // Empty text also ends here.
    return true;
}
