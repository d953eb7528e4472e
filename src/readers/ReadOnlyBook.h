#pragma once

// A workbook read by a native reader, as the data layer sees one from the
// office (office/Automation.h): its worksheets' cells kept sparse, each read
// as the office's path presents it, and every writing call refused.

#include "office/Automation.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace readers {

// The most non-empty cells a native reader keeps of one workbook (16 bytes
// each); a workbook with more is left to the office.
constexpr qint64 kMaxCells = qint64(1) << 24;

// One worksheet's cells by column, each column's rows rising.
class SheetCells {
public:
    // A file may give a cell only once and in row order within its column;
    // false when it does not (the reader then leaves the file to the office).
    bool SetNumber(int row, int column, double value);
    bool SetText(int row, int column, const QString& text);
    // As the office presents the cell: a number by FloatToStr, "" when empty.
    QString Text(int row, int column) const;
    // The cell's number when it holds one (office::Worksheet::Number).
    bool Number(int row, int column, double& value) const;
    bool IsEmpty(int row, int column) const;
    // The last row holding anything (0 when none).
    int UsedRows() const { return m_usedRows; }
    qint64 CellCount() const { return m_count; }
    // A formula's cell (its value is the result the file stores); a block of
    // them for an array formula's range.
    void MarkFormula(int row, int column) { MarkFormulas(row, column, row, column); }
    void MarkFormulas(int firstRow, int firstColumn, int lastRow, int lastColumn);
    bool IsFormula(int row, int column) const;

private:
    struct Entry {
        int32_t row;
        int32_t text; // -1 for a number
        double number;
    };
    bool Add(int row, int column, Entry entry);
    const Entry* Find(int row, int column) const;

    std::vector<std::vector<Entry>> m_columns;
    std::vector<QString> m_texts;
    struct Block {
        int firstRow, firstColumn, lastRow, lastColumn;
    };
    std::vector<Block> m_formulaRuns;   // within one row each, in reading order
    std::vector<Block> m_formulaBlocks; // across rows (array formulas)
    bool m_runsSorted = true;
    mutable std::vector<size_t> m_hint;
    int m_usedRows = 0;
    qint64 m_count = 0;
};

// Reads one worksheet's cells, by its place from 0; throws ENotNative.
using SheetLoader = std::function<std::shared_ptr<const SheetCells>(int index)>;

// The read-only workbook: names in the office's order, each worksheet read
// on first use.
class ReadOnlyBook : public office::Workbook {
public:
    ReadOnlyBook(const QString& path, QStringList names, SheetLoader loader);
    ~ReadOnlyBook() override;

    QString FileName() const override;
    int WorksheetCount() override;
    QString WorksheetName(int n) override;
    office::Worksheet* OpenWorksheet(const QString& name) override;
    void AddWorksheet(const QString& name) override;
    void Save() override;
    void SaveAs(const QString& path) override;
    bool OutOfDate() override { return false; }
    void Close() override;

private:
    class Sheet;
    friend const SheetCells* CellsOf(office::Worksheet* sheet);
    QString m_path;
    QStringList m_names;
    SheetLoader m_loader;
    std::vector<std::unique_ptr<Sheet>> m_sheets;
};

// The cells of a worksheet a ReadOnlyBook opened; null for any other.
const SheetCells* CellsOf(office::Worksheet* sheet);

// The refusal of every writing call of a read-only workbook.
[[noreturn]] void RefuseWriting(const QString& fileName);

} // namespace readers
