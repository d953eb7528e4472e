/*
 * Keeps a worksheet's cells in one vector per column and serves them through the office's workbook
 * interface, refusing changes. A reader fills a SheetCells through the Set methods, which all end
 * in Add, and marks its formulas; Text, Number and IsEmpty then look cells up through Find.
 * ReadOnlyBook calls its loader when a worksheet is first opened and wraps the cells in a Sheet
 * that shares their ownership. Cells must arrive with rising rows in each column, because Find
 * searches by halving.
 */
#include "readers/ReadOnlyBook.h"

#include "toolkit/NumberText.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace readers {

namespace {

// The office's grid, which every reader's cells lie within.
constexpr int kMaxRow = 1048576;
constexpr int kMaxColumn = 16384;

} // namespace

bool SheetCells::Add(int row, int column, Entry entry)
{
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn || m_count >= kMaxCells)
        return false;
    // Both vectors grow together, since Find indexes m_hint by the same column as m_columns.
    if (column > static_cast<int>(m_columns.size())) {
        m_columns.resize(column);
        m_hint.resize(column, 0);
    }
    std::vector<Entry>& cells = m_columns[column - 1];
    // Rows rise strictly within a column: after row 5, another row 5 or a row 3 is refused. Find
    // would miss cells in an unsorted column.
    if (!cells.empty() && cells.back().row >= row)
        return false;
    entry.row = row;
    cells.push_back(entry);
    m_usedRows = std::max(m_usedRows, row);
    ++m_count;
    return true;
}

bool SheetCells::SetNumber(int row, int column, double value)
{
    return Add(row, column, Entry{0, -1, value});
}

bool SheetCells::SetSharedText(int row, int column, size_t index)
{
    // Place n is stored as -2 - n, clear of -1 for numbers and of the worksheet's own texts from 0
    // up: place 0 becomes -2, place 3 becomes -5. The bound keeps the result within int32_t.
    if (!m_shared || index >= m_shared->Size() || index > size_t(std::numeric_limits<int32_t>::max()) - 2)
        return false;
    return Add(row, column, Entry{0, static_cast<int32_t>(-2 - int64_t(index)), 0});
}

QString SheetCells::TextOf(const Entry& e) const
{
    return e.text >= 0 ? m_texts.At(size_t(e.text)) : m_shared->At(size_t(-2 - int64_t(e.text)));
}

bool SheetCells::IsEmptyText(const Entry& e) const
{
    return e.text >= 0 ? m_texts.IsEmpty(size_t(e.text)) : m_shared->IsEmpty(size_t(-2 - int64_t(e.text)));
}

bool SheetCells::SetText(int row, int column, const QString& text)
{
    // The entry takes the index its text is about to get, and the text is appended only once Add
    // has accepted the cell, so a refused cell leaves no stray text.
    if (m_texts.Size() >= size_t(std::numeric_limits<int32_t>::max()) || !Add(row, column, Entry{0, static_cast<int32_t>(m_texts.Size()), 0}))
        return false;
    m_texts.Add(text);
    return true;
}

const SheetCells::Entry* SheetCells::Find(int row, int column) const
{
    // A place off the grid throws, while a place on it that holds nothing gives null.
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
        throw office::EOleError(QStringLiteral("Cell (%1, %2) lies outside the worksheet").arg(row).arg(column));
    if (column > static_cast<int>(m_columns.size()))
        return nullptr;
    const std::vector<Entry>& cells = m_columns[column - 1];
    // Columns are read row after row: the next entry is tried first.
    size_t& hint = m_hint[column - 1];
    // The column's size stands for "not found". With the hint at the entry for row 7, asking for
    // row 7 or for a next entry at row 8 needs no search; any other row is searched for.
    size_t at = cells.size();
    if (hint < cells.size() && cells[hint].row == row)
        at = hint;
    else if (hint + 1 < cells.size() && cells[hint + 1].row == row)
        at = hint + 1;
    else {
        const auto it = std::lower_bound(cells.begin(), cells.end(), row,
                                         [](const Entry& e, int r) { return e.row < r; });
        if (it != cells.end() && it->row == row)
            at = size_t(it - cells.begin());
    }
    if (at == cells.size())
        return nullptr;
    // Moved only on a hit, so a gap in the column does not lose the place. Even these const
    // lookups write to m_hint.
    hint = at;
    return &cells[at];
}

QString SheetCells::Text(int row, int column) const
{
    const Entry* e = Find(row, column);
    if (!e)
        return {};
    return e->text == -1 ? FloatToStr(e->number) : TextOf(*e);
}

bool SheetCells::Number(int row, int column, double& value) const
{
    const Entry* e = Find(row, column);
    if (!e || e->text != -1)
        return false;
    value = e->number;
    return true;
}

bool SheetCells::IsEmpty(int row, int column) const
{
    const Entry* e = Find(row, column);
    // A stored empty text counts as empty here, although its row still counts in UsedRows.
    return !e || (e->text != -1 && IsEmptyText(*e));
}

void SheetCells::MarkFormulas(int firstRow, int firstColumn, int lastRow, int lastColumn)
{
    // Only ranges within a single row become runs, which can be searched by row and column; taller
    // ones go to a list that is scanned.
    if (firstRow != lastRow) {
        m_formulaBlocks.push_back(Block{firstRow, firstColumn, lastRow, lastColumn});
        return;
    }
    if (!m_formulaRuns.empty()) {
        Block& last = m_formulaRuns.back();
        // Formulas side by side in a row are kept as one run.
        if (last.firstRow == firstRow && last.lastColumn + 1 == firstColumn) {
            // A formula at row 4, column 2 followed by one at column 3 leaves one run over columns
            // 2 to 3.
            last.lastColumn = lastColumn;
            return;
        }
        // A run that starts before the last one or overlaps it breaks the order for good, and
        // IsFormula then scans the runs instead of searching them.
        if (last.firstRow > firstRow || (last.firstRow == firstRow && last.lastColumn >= firstColumn))
            m_runsSorted = false;
    }
    m_formulaRuns.push_back(Block{firstRow, firstColumn, lastRow, lastColumn});
}

bool SheetCells::IsFormula(int row, int column) const
{
    if (m_runsSorted) {
        // Finds the first run that ends at or after the column. With runs over columns 2 to 3 and
        // 6 to 6 of row 4, column 5 lands on the second, whose first column 6 rules it out.
        const auto it = std::lower_bound(m_formulaRuns.begin(), m_formulaRuns.end(), std::make_pair(row, column),
                                         [](const Block& b, std::pair<int, int> at) {
                                             return b.firstRow < at.first || (b.firstRow == at.first && b.lastColumn < at.second);
                                         });
        if (it != m_formulaRuns.end() && it->firstRow == row && it->firstColumn <= column)
            return true;
    } else {
        for (const Block& b : m_formulaRuns)
            if (b.firstRow == row && column >= b.firstColumn && column <= b.lastColumn)
                return true;
    }
    for (const Block& b : m_formulaBlocks)
        if (row >= b.firstRow && row <= b.lastRow && column >= b.firstColumn && column <= b.lastColumn)
            return true;
    return false;
}

void RefuseWriting(const QString& fileName)
{
    throw office::EOleError(QStringLiteral("The workbook %1 was read without the office and cannot be changed").arg(fileName));
}

class ReadOnlyBook::Sheet : public office::Worksheet {
public:
    Sheet(QString name, QString fileName, std::shared_ptr<const SheetCells> cells)
        : m_name(std::move(name)), m_fileName(std::move(fileName)), m_cells(std::move(cells))
    {
    }
    QString Name() const override { return m_name; }
    QString Cell(int row, int column) override { return m_cells->Text(row, column); }
    bool Number(int row, int column, double& value) override { return m_cells->Number(row, column, value); }
    bool IsEmpty(int row, int column) override { return m_cells->IsEmpty(row, column); }
    void SetCell(int, int, const QString&) override { RefuseWriting(m_fileName); }
    void InsertRow(int) override { RefuseWriting(m_fileName); }
    void DeleteRow(int) override { RefuseWriting(m_fileName); }
    // As the office's end of the used area gives it: row 1 for an empty worksheet.
    int UsedRows() override { return std::max(1, m_cells->UsedRows()); }
    const SheetCells& Cells() const { return *m_cells; }

private:
    QString m_name;
    QString m_fileName;
    std::shared_ptr<const SheetCells> m_cells;
};

const SheetCells* CellsOf(office::Worksheet* sheet)
{
    // The cast gives null for a null pointer as well as for a worksheet of another class.
    const auto* mine = dynamic_cast<const ReadOnlyBook::Sheet*>(sheet);
    return mine ? &mine->Cells() : nullptr;
}

ReadOnlyBook::ReadOnlyBook(const QString& path, QStringList names, SheetLoader loader)
    : m_path(path), m_names(std::move(names)), m_loader(std::move(loader))
{
    // One empty slot per name, at the same index as in m_names.
    m_sheets.resize(size_t(m_names.size()));
}

// Defined here, where Sheet is a complete type, as destroying the unique_ptrs requires.
ReadOnlyBook::~ReadOnlyBook() = default;

QString ReadOnlyBook::FileName() const
{
    return QFileInfo(m_path).fileName();
}

int ReadOnlyBook::WorksheetCount()
{
    return int(m_names.size());
}

QString ReadOnlyBook::WorksheetName(int n)
{
    if (n < 1 || n > m_names.size())
        throw office::EOleError(QStringLiteral("The workbook %1 has no worksheet number %2").arg(FileName()).arg(n));
    return m_names[n - 1];
}

office::Worksheet* ReadOnlyBook::OpenWorksheet(const QString& name)
{
    const int index = int(m_names.indexOf(name));
    if (index < 0)
        throw office::EOleError(QStringLiteral("The workbook %1 has no worksheet named %2").arg(FileName(), name));
    // If the loader throws, the slot stays empty and the next call tries again. The book owns the
    // worksheet it returns.
    if (!m_sheets[size_t(index)])
        m_sheets[size_t(index)] = std::make_unique<Sheet>(name, FileName(), m_loader(index));
    return m_sheets[size_t(index)].get();
}

void ReadOnlyBook::AddWorksheet(const QString&)
{
    RefuseWriting(FileName());
}

void ReadOnlyBook::Save()
{
    RefuseWriting(FileName());
}

void ReadOnlyBook::SaveAs(const QString&)
{
    RefuseWriting(FileName());
}

void ReadOnlyBook::Close()
{
    // Pointers from OpenWorksheet end here. The slots are made anew so that a later OpenWorksheet
    // has an index to fill and loads again.
    m_sheets.clear();
    m_sheets.resize(size_t(m_names.size()));
}

} // namespace readers
