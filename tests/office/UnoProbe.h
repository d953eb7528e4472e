#pragma once

// Direct looks at workbook files through the office, past our own layer, so
// that tests can make fixtures with formulas and formats and check that they
// survive.

#include <QString>
#include <QStringList>

namespace probe {

// A workbook with sheets "Data" (header, numbers, a formula C2 = A2+B2, bold A1)
// and "Notes" (text, a formula referring to Data), stored as .xls.
void MakeFormattedWorkbook(const QString& path);
// The same as a password-protected (encrypted) workbook in the office's
// format of that filter; false when the office cannot write one.
bool MakeProtectedWorkbook(const QString& path, const QString& password, const char* filter = "MS Excel 97");

struct Cell {
    QString formula; // the formula with "=", or the constant as text
    QString text;    // what the cell shows
    bool bold = false;
};
Cell ReadCell(const QString& path, const QString& sheet, int row, int column);
QStringList SheetNames(const QString& path);

} // namespace probe
