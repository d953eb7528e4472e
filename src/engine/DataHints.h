#pragma once

// What a run would meet in the first rows of a worksheet, told before the run
// in plain words: the rows as the worksheet dataset reads them (the field
// names' row directly above the first data row, data down to the first empty
// row) and the problems the run would refuse there. The texts are the run's
// own where the run has one; the wizard shows them as hints, its page checks
// stay as they are.

#include <QString>
#include <QStringList>

#include <vector>

// Cells[r][c] is the text of worksheet row r + 1, column c + 1 ("" when empty).
using TSheetCells = std::vector<QStringList>;

struct TDataLayout {
    int HeaderRow = 0; // 0 when the first data row is row 1: no row of field names
    QStringList Fields; // the header row's texts up to its first empty cell
    int FirstDataRow = 1;
    // The first empty row (every field's cell empty) from the first data row
    // on; 0 when it lies beyond the rows given.
    int EndRow = 0;
};

// Rows and columns count from 1.
TDataLayout DataLayout(const TSheetCells& cells, int firstDataRow);

// The problems in order: no field names, a column past the last field, a
// range or value cell that is no number (row and text named, the first few),
// a range column that does not rise. Columns of 0 are left out (not chosen).
QStringList DataHints(const TSheetCells& cells, int firstDataRow, int rangeColumn, int valueColumn);
