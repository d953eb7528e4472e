/*
 * Turns the first rows of a worksheet into sentences about what a run would object to there.
 * DataLayout sets the frame first: the field names above the first data row and the empty row that
 * ends the data. DataHints then looks at the two chosen columns inside that frame, first at their
 * position, then at their cells, and last at the order of the range column. Cells are read through
 * CellAt, so row and column numbers stay 1-based throughout. Nothing is kept between calls.
 */
#include "engine/DataHints.h"

#include "data/cls_zupXLDataset.h"
#include "engine/unt_StrFuncs.h"
#include "toolkit/Exceptions.h"
#include "toolkit/NumberText.h"

namespace {

// A column's cells that are no number, named; more than this and the rest are counted.
constexpr int NamedCells = 3;

// A place outside the grid reads as an empty cell, so lines of unequal length and scans past the
// last column need no checks in the callers.
QString CellAt(const TSheetCells& cells, int row, int column)
{
    if (row < 1 || row > int(cells.size()))
        return QString();
    const QStringList& line = cells[std::size_t(row - 1)];
    return column >= 1 && column <= line.size() ? line[column - 1] : QString();
}

// The run's own text for a cell it cannot read as a number; "" for a number.
QString NumberProblem(const QString& text)
{
    double value = 0;
    if (TryStrToFloat(text, value))
        return QString();
    // TryStrToFloat only says no; the same text goes to StrToFloat for the message its exception
    // carries.
    try {
        StrToFloat(text);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TDataLayout DataLayout(const TSheetCells& cells, int firstDataRow)
{
    TDataLayout layout;
    layout.FirstDataRow = firstDataRow;
    // First data row 5 gives header row 4. First data row 1 gives 0, which skips the reading below
    // and leaves the fields empty.
    layout.HeaderRow = firstDataRow - 1;
    // Read as the worksheet dataset reads them when it opens.
    if (layout.HeaderRow >= 1)
        layout.Fields = TzupXLDataset::HeaderFields([&](int column) { return CellAt(cells, layout.HeaderRow, column); });
    if (layout.Fields.isEmpty())
        return layout;
    // Only the fields' columns are looked at, so a text to the right of the last field does not
    // keep a row from ending the data.
    for (int row = firstDataRow; row <= int(cells.size()); ++row) {
        if (TzupXLDataset::IsEmptyRow(int(layout.Fields.size()), [&](int column) { return CellAt(cells, row, column).isEmpty(); })) {
            layout.EndRow = row;
            break;
        }
    }
    return layout;
}

QStringList DataHints(const TSheetCells& cells, int firstDataRow, int rangeColumn, int valueColumn)
{
    QStringList hints;
    const TDataLayout layout = DataLayout(cells, firstDataRow);
    if (layout.Fields.isEmpty()) {
        const QString noFields = XLDatasetMessages[xlmNoPredefinedFields];
        hints << (layout.HeaderRow < 1
                      ? QStringLiteral("%1: the first data row is row 1, with no row of field names above it.")
                            .arg(noFields)
                      : QStringLiteral("%1: row %2, above the first data row, is empty.").arg(noFields).arg(layout.HeaderRow));
        return hints;
    }
    const int fields = int(layout.Fields.size());
    // With EndRow 8 the last row checked is 7; EndRow 0 means no empty row was met, so all the
    // rows given are checked.
    const int lastRow = layout.EndRow > 0 ? layout.EndRow - 1 : int(cells.size());
    const struct {
        const char* name;
        int column;
    } columns[] = {{"Range", rangeColumn}, {"Values", valueColumn}};
    for (const auto& c : columns) {
        if (c.column > fields)
            hints << QStringLiteral("%1 column %2 lies past the last field of the header row (%3, %4).")
                         .arg(QLatin1String(c.name))
                         .arg(c.column)
                         .arg(fields)
                         .arg(layout.Fields.last());
    }
    for (const auto& c : columns) {
        if (c.column < 1 || c.column > fields)
            continue;
        int found = 0;
        for (int row = firstDataRow; row <= lastRow; ++row) {
            const QString text = CellAt(cells, row, c.column);
            // A blank cell the run skips at the start of a set; only a text is named.
            if (IsBlank(text))
                continue;
            const QString problem = NumberProblem(text);
            if (problem.isEmpty())
                continue;
            if (++found <= NamedCells)
                hints << QStringLiteral("%1 column, row %2: %3").arg(QLatin1String(c.name)).arg(row).arg(problem);
        }
        // The count runs on past the named cells: of 5 bad ones, 3 are named and this line reports
        // 2 more.
        if (found > NamedCells)
            hints << QStringLiteral("%1 column: %2 more cells in the rows shown are not numbers.")
                         .arg(QLatin1String(c.name))
                         .arg(found - NamedCells);
    }
    if (rangeColumn >= 1 && rangeColumn <= fields) {
        bool havePrevious = false;
        double previous = 0;
        int previousRow = 0;
        // Each number is compared with the last number read, not with the row above, and equal
        // values pass. With 1, 2, x, 2, 1.5 from row 2 on, the hint says that row 6 holds 1.5
        // after 2 in row 5. The first fall ends the search.
        for (int row = firstDataRow; row <= lastRow; ++row) {
            double value = 0;
            if (!TryStrToFloat(CellAt(cells, row, rangeColumn), value))
                continue;
            if (havePrevious && value < previous) {
                hints << QStringLiteral("The range column does not rise: row %1 holds %2 after %3 in row %4.")
                             .arg(row)
                             .arg(CellAt(cells, row, rangeColumn))
                             .arg(CellAt(cells, previousRow, rangeColumn))
                             .arg(previousRow);
                break;
            }
            havePrevious = true;
            previous = value;
            previousRow = row;
        }
    }
    return hints;
}
