#pragma once

// .xls (BIFF8 in an OLE2 container) read without the office. Throws
// readers::ENotNative for what it does not read exactly as the office does:
// an encrypted or BIFF5 and older file, a damaged container or record, a
// worksheet whose used area drawings, notes or formatting may widen, or a
// file past the bounds below.

#include "readers/NativeReader.h"

#include <QString>

#include <cstddef>
#include <memory>

namespace readers::xls {

// Bounds on what one file may make the reader take.
inline constexpr std::size_t kMaxStreamBytes = 256u << 20; // the Workbook stream, read whole
inline constexpr int kMaxRows = 65536;                     // BIFF8's grid
inline constexpr int kMaxColumns = 256;
inline constexpr int kMaxWorksheets = 4096;

// The workbook's worksheet list comes from its globals; a worksheet's cells
// are read when it is first opened.
std::unique_ptr<office::Workbook> Open(const QString& path);

// The same from the bytes of a Workbook stream (tests, the fuzzer).
std::unique_ptr<office::Workbook> OpenStream(const QString& fileName, QByteArray stream);

// Whether the cell of a worksheet this reader read holds a formula (its value
// is then the result the file stores); false for any other worksheet.
bool IsFormula(office::Worksheet* sheet, int row, int column);

} // namespace readers::xls
