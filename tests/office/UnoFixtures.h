#pragma once

// Workbooks the office layer cannot make itself, built through the office
// (and, for a function the office does not know, patched byte by byte), and a
// look at a formula's stored result that no office recalculates.

#include <QString>
#include <optional>

namespace fixtures {

// Sheets "Data" (Range/Value table from row 1) and "Notes"; `protectStructure`
// forbids adding or removing worksheets, `protectData` protects sheet "Data".
void MakeDataWorkbook(const QString& path, bool protectStructure = false, bool protectData = false);

// Sheets "Cover" (A1 empty, a title in B2) and "Data" (Range/Value table from row 1).
void MakeCoverSheetWorkbook(const QString& path);

// Sheets "Data" (Range/Value table from row 1) and "Notes", where Notes!B1 holds
// =MYUDF(A1;1), a function from an add-in the office does not have, with the
// stored result 42 (as Excel would have saved it).
void MakeUserFunctionWorkbook(const QString& path);

// The result stored with the formula at (row, column), from 1, of an .xls
// file, read from its bytes; none when no formula lies there. Row and column
// must be unique to one worksheet's formula.
std::optional<double> StoredFormulaResult(const QString& path, int row, int column);

} // namespace fixtures
