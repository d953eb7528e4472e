/*
 * Serves reads and writes of one worksheet from a local copy. Construction finds the used area and
 * copies its first rows; a read takes a loaded column first, then those first rows, and otherwise
 * fetches the column. SetCell loads the column, changes the copy and notes the position in
 * m_dirty, and Flush sends the noted cells in blocks. Moving rows on the sheet flushes first,
 * because m_dirty holds row numbers that the move would make wrong, then drops the first-rows copy
 * and shifts the loaded columns. The public methods count rows and columns from 1, the office's
 * calls from 0.
 */
#include "office/LoWorksheet.h"

#include "office/UnoCall.h"
#include "office/UnoText.h"
#include "toolkit/NumberText.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellFormatRangesSupplier.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XProtectable.hpp>

#include <algorithm>
#include <vector>

using namespace com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace office {

namespace {

// Calc's own grid; .xls keeps the first 65,536 rows and 256 columns of it.
constexpr int kMaxRow = 1048576;
constexpr int kMaxColumn = 16384;

} // namespace

LoWorksheet::LoWorksheet(Reference<sheet::XSpreadsheet> sheet, QString name, Reference<util::XNumberFormats> formats)
    : m_sheet(std::move(sheet)), m_name(std::move(name)), m_formats(std::move(formats))
{
    FindUsedArea();
}

// With 100 used rows and column 5 in use but not loaded, (101, 5) gives null without a call, (10,
// 5) comes from the first rows and (50, 5) fetches the column. The pointer leads into the cache,
// so it must not be kept across a write or a row change.
CellValue* LoWorksheet::Find(int row, int column)
{
    CheckCell(row, column);
    CellValue* cell = nullptr;
    // A loaded column goes before the other sources: SetCell changes the loaded copy alone, so the
    // first rows may be out of date for that column and a new cell may lie below m_usedRows.
    const bool loaded = column <= static_cast<int>(m_columns.size()) && m_columns[column - 1].loaded;
    if (!loaded && row > m_usedRows) {
        // Below the used area a column not yet fetched holds nothing: the
        // empty row that ends a scan need not fetch every column.
    } else if (!loaded && row <= m_headRows) {
        if (column <= static_cast<int>(m_head[row - 1].size()))
            cell = &m_head[row - 1][column - 1];
    } else {
        Column* col = LoadedColumn(column);
        if (col && row <= static_cast<int>(col->cells.size()))
            cell = &col->cells[row - 1];
    }
    return cell && cell->kind != CellValue::Empty ? cell : nullptr;
}

// Leaves `value` as it was when it returns false; a formula's TRUE or FALSE is kept as text and so
// gives false.
bool LoWorksheet::Number(int row, int column, double& value)
{
    const CellValue* cell = Find(row, column);
    if (!cell || cell->kind != CellValue::Number)
        return false;
    value = cell->number;
    return true;
}

bool LoWorksheet::IsEmpty(int row, int column)
{
    const CellValue* cell = Find(row, column);
    return !cell || (cell->kind == CellValue::Text && cell->text.isEmpty());
}

QString LoWorksheet::Cell(int row, int column)
{
    CellValue* cell = Find(row, column);
    if (!cell)
        return {};
    CellValue& v = *cell;
    switch (v.kind) {
    case CellValue::Number:
        // Fields are read many times over; the text is made once per separator.
        if (v.text.isNull() || v.separator != DecimalSeparator()) {
            v.separator = DecimalSeparator();
            v.text = FloatToStr(v.number);
        }
        return v.text;
    case CellValue::Text:
        return v.text;
    case CellValue::Empty:
        break;
    }
    return {};
}

// Text that parses as a number is stored as a number, and empty text clears the cell. Writing what
// the cell already reads as returns before the protection check, so it succeeds on a protected
// worksheet too.
void LoWorksheet::SetCell(int row, int column, const QString& text)
{
    CheckCell(row, column);
    // Rewriting the text a cell reads as would change it: a number cut to
    // 15 digits, a text "007" turned into 7.
    if (Cell(row, column) == text)
        return;
    CheckUnprotected();
    CellValue v;
    double number = 0;
    if (text.isEmpty()) {
        v.kind = CellValue::Empty;
    } else if (TryStrToFloat(text, number)) {
        v.kind = CellValue::Number;
        v.number = number;
    } else {
        v.kind = CellValue::Text;
        v.text = text;
    }
    // The comparison above may have been answered from the first rows, with the column still not
    // fetched. It must be loaded before the write, or a later fetch would replace the new cell
    // with the office's old one.
    LoadedColumn(column);
    // Columns past the used area have nothing to fetch, so they start as loaded: with 5 columns
    // known, a write to column 8 adds 6, 7 and 8, loaded and empty. The resize may move the
    // columns in memory, which ends pointers from LoadedColumn.
    if (column > static_cast<int>(m_columns.size()))
        m_columns.resize(column, Column{true, {}});
    auto& cells = m_columns[column - 1].cells;
    if (row > static_cast<int>(cells.size()))
        cells.resize(row);
    cells[row - 1] = std::move(v);
    m_dirty.insert({row, column});
}

void LoWorksheet::InsertRow(int row)
{
    CheckCell(row, 1);
    CheckUnprotected();
    // Inserting where nothing lies or waits to be written at or below the
    // row changes no cell: appends to the end of the data skip the remote
    // call and keep their writes batched.
    const bool pendingBelow = m_dirty.lower_bound({row, 0}) != m_dirty.end();
    // A pending clear is already Empty in the copy, where HasContentFrom cannot see it, so m_dirty
    // is asked as well. Columns count from 1, so {row, 0} sorts before any write in that row.
    if (pendingBelow || HasContentFrom(row)) {
        Flush();
        Uno(QStringLiteral("Unable to insert row %1").arg(row), [&] {
            Reference<table::XColumnRowRange> range(m_sheet, UNO_QUERY_THROW);
            range->getRows()->insertByIndex(row - 1, 1);
        });
        if (row <= m_usedRows)
            ++m_usedRows;
        DropHead();
    }
    // Columns not loaded need no shift, since their fetch will read the sheet as it then stands; a
    // loaded list that ends above the row has nothing to move.
    for (Column& col : m_columns) {
        if (col.loaded && row <= static_cast<int>(col.cells.size()))
            col.cells.insert(col.cells.begin() + (row - 1), CellValue());
    }
}

void LoWorksheet::DeleteRow(int row)
{
    CheckCell(row, 1);
    CheckUnprotected();
    // Pending writes go out first: one noted for row 10 would land a row too low once row 4 is
    // gone.
    Flush();
    Uno(QStringLiteral("Unable to delete row %1").arg(row), [&] {
        Reference<table::XColumnRowRange> range(m_sheet, UNO_QUERY_THROW);
        range->getRows()->removeByIndex(row - 1, 1);
    });
    // This can bring m_usedRows down to 0, which LoadedColumn checks for before it builds a range.
    if (row <= m_usedRows)
        --m_usedRows;
    DropHead();
    for (Column& col : m_columns) {
        if (col.loaded && row <= static_cast<int>(col.cells.size()))
            col.cells.erase(col.cells.begin() + (row - 1));
    }
}

// m_dirty is sorted by row and then column, so one pass finds the runs: writes to columns 1 and 2
// of rows 2 and 3 become one block of 2 by 2. A run joins just the block before it, so rows 2 and
// 3 written in columns 1 and 3 give four blocks.
void LoWorksheet::Flush()
{
    if (m_dirty.empty())
        return;
    struct Block {
        int row0, row1, col0, col1;
    };
    std::vector<Block> blocks;
    auto it = m_dirty.begin();
    while (it != m_dirty.end()) {
        const int row = it->first;
        int col0 = it->second;
        int col1 = col0;
        ++it;
        while (it != m_dirty.end() && it->first == row && it->second == col1 + 1) {
            col1 = it->second;
            ++it;
        }
        if (!blocks.empty()) {
            Block& last = blocks.back();
            if (last.row1 + 1 == row && last.col0 == col0 && last.col1 == col1) {
                last.row1 = row;
                continue;
            }
        }
        blocks.push_back({row, row, col0, col1});
    }
    Uno(QStringLiteral("Unable to write to worksheet %1").arg(m_name), [&] {
        for (const Block& b : blocks) {
            Sequence<Sequence<Any>> data(b.row1 - b.row0 + 1);
            for (int r = b.row0; r <= b.row1; ++r) {
                Sequence<Any> line(b.col1 - b.col0 + 1);
                for (int c = b.col0; c <= b.col1; ++c) {
                    const CellValue& v = m_columns[c - 1].cells[r - 1];
                    Any& a = line.getArray()[c - b.col0];
                    // A number goes over as a double, not as the shortened text Cell shows.
                    if (v.kind == CellValue::Number)
                        a <<= v.number;
                    else
                        a <<= ToOUString(v.text);
                }
                data.getArray()[r - b.row0] = line;
            }
            Reference<sheet::XCellRangeData> range(
                m_sheet->getCellRangeByPosition(b.col0 - 1, b.row0 - 1, b.col1 - 1, b.row1 - 1), UNO_QUERY_THROW);
            range->setDataArray(data);
        }
    });
    // Reached only when the calls went through; after a throw the writes stay noted and the next
    // Flush sends them again.
    m_dirty.clear();
}

void LoWorksheet::DropHead()
{
    m_headRows = 0;
    m_head.clear();
}

void LoWorksheet::CheckCell(int row, int column) const
{
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
        throw EOleError(QStringLiteral("Cell (%1, %2) lies outside the worksheet").arg(row).arg(column));
}

// An unprotected answer is kept for the life of this object; a protected one is asked for again at
// the next write, so lifting the protection takes effect.
void LoWorksheet::CheckUnprotected()
{
    if (m_protectionKnown && !m_protected)
        return;
    m_protected = Uno(QStringLiteral("Unable to write to worksheet %1").arg(m_name), [&] {
        return Reference<util::XProtectable>(m_sheet, UNO_QUERY_THROW)->isProtected();
    });
    m_protectionKnown = true;
    if (m_protected) {
        const QString reason = QStringLiteral("the worksheet %1 is protected").arg(m_name);
        throw Failure(QStringLiteral("Unable to write to worksheet %1").arg(m_name), reason);
    }
}

// Errs on the side of true: a needless true costs a remote insert, a wrong false would leave the
// rows below unmoved.
bool LoWorksheet::HasContentFrom(int row) const
{
    for (const Column& col : m_columns) {
        // A column never fetched may hold anything within the used area.
        if (!col.loaded) {
            if (row <= m_usedRows)
                return true;
            continue;
        }
        for (size_t r = static_cast<size_t>(row - 1); r < col.cells.size(); ++r)
            if (col.cells[r].kind != CellValue::Empty)
                return true;
    }
    return false;
}

// Empty text leaves the cell Empty, so a formula that gives "" reads like a blank cell. The
// position counts from 0 on the sheet and serves the extra call an error value needs.
CellValue LoWorksheet::ToCellValue(const Any& a, int column0, int row0) const
{
    CellValue v;
    double number = 0;
    rtl::OUString text;
    if (a >>= number) {
        v.kind = CellValue::Number;
        v.number = number;
    } else if (a >>= text) {
        if (!text.isEmpty()) {
            v.kind = CellValue::Text;
            v.text = FromOUString(text);
        }
    } else {
        // A formula whose result is an error: keep the error's text (#DIV/0! and the like).
        Reference<text::XText> cellText(m_sheet->getCellByPosition(column0, row0), UNO_QUERY_THROW);
        v.kind = CellValue::Text;
        v.text = FromOUString(cellText->getString());
    }
    return v;
}

// Narrows down in steps to spare remote calls: formula cells first, then ranges where the copy
// holds a 0 or 1, then the number format of each part. A typed 1 stays a number, as it is no
// formula. The copy is changed, not the sheet.
template <typename At>
void LoWorksheet::ShowTruthValues(sal_Int32 column0, sal_Int32 row0, sal_Int32 column1, sal_Int32 row1, At at)
{
    if (column1 < column0 || row1 < row0)
        return;
    auto mayBeTruth = [&](sal_Int32 c, sal_Int32 r) {
        const CellValue* v = at(c, r);
        return v && v->kind == CellValue::Number && (v->number == 0 || v->number == 1);
    };
    const Reference<sheet::XCellRangesQuery> block(m_sheet->getCellRangeByPosition(column0, row0, column1, row1), UNO_QUERY_THROW);
    for (const table::CellRangeAddress& a : block->queryContentCells(sheet::CellFlags::FORMULA)->getRangeAddresses()) {
        bool any = false;
        for (sal_Int32 r = a.StartRow; r <= a.EndRow && !any; ++r)
            for (sal_Int32 c = a.StartColumn; c <= a.EndColumn && !any; ++c)
                any = mayBeTruth(c, r);
        if (!any)
            continue;
        // The parts of the range alike in format, usually few.
        const Reference<container::XIndexAccess> parts =
            Reference<sheet::XCellFormatRangesSupplier>(m_sheet->getCellRangeByPosition(a.StartColumn, a.StartRow, a.EndColumn, a.EndRow),
                                                        UNO_QUERY_THROW)
                ->getCellFormatRanges();
        for (sal_Int32 k = 0; k < parts->getCount(); ++k) {
            const Reference<beans::XPropertySet> part(parts->getByIndex(k), UNO_QUERY_THROW);
            sal_Int32 key = 0;
            part->getPropertyValue("NumberFormat") >>= key;
            if (!IsTruthFormat(key))
                continue;
            // The part is clipped to the formula range before `at` indexes the copy: a range in
            // rows 0 to 9 and a part in rows 5 to 20 give rows 5 to 9.
            const table::CellRangeAddress p = Reference<sheet::XCellRangeAddressable>(part, UNO_QUERY_THROW)->getRangeAddress();
            for (sal_Int32 r = std::max(p.StartRow, a.StartRow); r <= std::min(p.EndRow, a.EndRow); ++r) {
                for (sal_Int32 c = std::max(p.StartColumn, a.StartColumn); c <= std::min(p.EndColumn, a.EndColumn); ++c) {
                    if (!mayBeTruth(c, r))
                        continue;
                    CellValue* v = at(c, r);
                    v->kind = CellValue::Text;
                    v->text = v->number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                }
            }
        }
    }
}

bool LoWorksheet::IsTruthFormat(sal_Int32 key)
{
    const auto known = m_truthFormats.find(key);
    if (known != m_truthFormats.end())
        return known->second;
    sal_Int16 type = 0;
    if (m_formats.is())
        m_formats->getByKey(key)->getPropertyValue("Type") >>= type;
    // The type is a set of bits, so it is tested with a mask; the answer is kept by key to save
    // asking again.
    return m_truthFormats[key] = (type & util::NumberFormat::LOGICAL) != 0;
}

void LoWorksheet::FindUsedArea()
{
    Uno(QStringLiteral("Unable to read worksheet %1").arg(m_name), [&] {
        Reference<sheet::XSheetCellCursor> cursor = m_sheet->createCursor();
        Reference<sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
        used->gotoEndOfUsedArea(false);
        const table::CellRangeAddress end =
            Reference<sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
        // Positions from 0 turn into counts: an end at row 99 gives 100 used rows, of which the
        // first 32 are copied below; a sheet with 20 rows is copied whole.
        m_usedRows = end.EndRow + 1;
        m_columns.assign(end.EndColumn + 1, Column{});
        // The first rows of every column come along: a header row is read
        // across all columns, and would otherwise fetch each one whole.
        m_headRows = std::min(m_usedRows, kHeadRows);
        Reference<sheet::XCellRangeData> range(
            m_sheet->getCellRangeByPosition(0, 0, end.EndColumn, m_headRows - 1), UNO_QUERY_THROW);
        const Sequence<Sequence<Any>> data = range->getDataArray();
        m_head.assign(data.getLength(), {});
        for (sal_Int32 r = 0; r < data.getLength(); ++r) {
            const Sequence<Any>& line = data[r];
            m_head[r].reserve(line.getLength());
            for (sal_Int32 c = 0; c < line.getLength(); ++c)
                m_head[r].push_back(ToCellValue(line[c], c, r));
        }
        ShowTruthValues(0, 0, end.EndColumn, m_headRows - 1, [&](sal_Int32 c, sal_Int32 r) { return &m_head[r][c]; });
    });
}

LoWorksheet::Column* LoWorksheet::LoadedColumn(int column)
{
    if (column > static_cast<int>(m_columns.size()))
        return nullptr;
    Column& col = m_columns[column - 1];
    if (col.loaded)
        return &col;
    // After deletes there may be no rows left, and a range ending at row -1 cannot be asked for.
    if (m_usedRows < 1) {
        col.loaded = true;
        return &col;
    }
    Uno(QStringLiteral("Unable to read worksheet %1").arg(m_name), [&] {
        Reference<sheet::XCellRangeData> range(
            m_sheet->getCellRangeByPosition(column - 1, 0, column - 1, m_usedRows - 1), UNO_QUERY_THROW);
        const Sequence<Sequence<Any>> data = range->getDataArray();
        col.cells.assign(data.getLength(), CellValue());
        for (sal_Int32 r = 0; r < data.getLength(); ++r) {
            const Sequence<Any>& line = data[r];
            if (line.getLength() < 1)
                continue;
            col.cells[r] = ToCellValue(line[0], column - 1, r);
        }
        // Must run before the trailing empties go: it may ask for any row of the range, so the
        // cells must still reach down to m_usedRows.
        ShowTruthValues(column - 1, 0, column - 1, m_usedRows - 1, [&](sal_Int32, sal_Int32 r) { return &col.cells[r]; });
        // Trailing empties add nothing.
        while (!col.cells.empty() && col.cells.back().kind == CellValue::Empty)
            col.cells.pop_back();
    });
    // Set after the fetch, so that a failed one is tried again at the next read.
    col.loaded = true;
    return &col;
}

} // namespace office
