#pragma once

// .xlsx workbooks read without the office (Office Open XML, transitional):
// each cell as the office's path presents it. Encrypted, strict or damaged
// files, and anything this reader does not know, throw ENotNative.

#include "office/Automation.h"
#include "readers/NativeReader.h"

#include <QString>

#include <memory>

namespace readers::xlsx {

std::unique_ptr<office::Workbook> Open(const QString& path);

} // namespace readers::xlsx
