#pragma once

#include "toolkit/TextTrim.h"

#include <QString>

// True when nothing is left of the text once TrimControl has run.
bool IsBlank(const QString& text);
