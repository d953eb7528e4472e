#pragma once

// Workbooks the office layer cannot make itself, built through the office
// (and, for a function the office does not know, patched byte by byte), and a
// look at a formula's stored result that no office recalculates.

#include <QString>
#include <optional>
#include <vector>

namespace fixtures {

// Sheets "Data" (Range/Value table from row 1) and "Notes"; `protectStructure`
// forbids adding or removing worksheets, `protectData` protects sheet "Data".
void MakeDataWorkbook(const QString& path, bool protectStructure = false, bool protectData = false);

// The workbook of MakeDataWorkbook saved by the office's export filter of that
// name ("Calc MS Excel 2007 XML", "calc8", "HTML (StarCalc)"), whatever the
// path's extension says.
void MakeDataWorkbookAs(const QString& path, const char* filter);

// Sheets "Cover" (A1 empty, a title in B2) and "Data" (Range/Value table from row 1).
void MakeCoverSheetWorkbook(const QString& path);

// Sheets "Data" (Range/Value table from row 1) and "Notes", where Notes!B1 holds
// =MYUDF(A1;1), a function from an add-in the office does not have, with the
// stored result 42 (as Excel would have saved it), and Notes!C1 a formula
// depending on it, =IF(B1>0;"later";"sooner"), stored as "later".
void MakeUserFunctionWorkbook(const QString& path);

// The formulas of Notes!B1:B8 in MakeStoredResultsWorkbook, one per kind of
// result a workbook stores: a text, an empty text, two errors, a truth value
// of a function and one of a comparison, and two numbers.
extern const char* const kStoredResultFormulas[8];

// Sheets "Data" (Range/Value table from row 1) and "Notes", whose column B
// holds kStoredResultFormulas, each saved with the result the office computed.
void MakeStoredResultsWorkbook(const QString& path);

// One worksheet "Table" holding the rows from row 1: a text starting with "="
// becomes a formula (saved with its result), one that reads as a number a
// number cell, any other a text cell.
void MakeTableWorkbook(const QString& path, const std::vector<std::vector<QString>>& rows);

// The result stored with the formula at (row, column), from 1, of an .xls
// file, read from its bytes; none when no formula lies there. Row and column
// must be unique to one worksheet's formula.
std::optional<double> StoredFormulaResult(const QString& path, int row, int column);

} // namespace fixtures
