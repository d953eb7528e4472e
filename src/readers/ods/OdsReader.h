#pragma once

// .ods workbooks read without the office (OpenDocument spreadsheets): each
// cell as the office's path presents it. Encrypted or damaged files, and
// anything this reader does not know, throw ENotNative.

#include "office/Automation.h"
#include "readers/NativeReader.h"

#include <QString>

#include <memory>

namespace readers::ods {

std::unique_ptr<office::Workbook> Open(const QString& path);

// Whether the cell of a worksheet this reader read holds a formula (its value
// is then the result the file stores); false for any other worksheet.
bool IsFormula(office::Worksheet* sheet, int row, int column);

} // namespace readers::ods
