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

// Many texts in one buffer, by their place: a QString each would cost some
// 70 bytes, and a worksheet may hold a million shared strings.
class TextTable {
public:
    void Add(QStringView text)
    {
        m_all.append(text);
        m_ends.push_back(m_all.size());
    }
    size_t Size() const { return m_ends.size(); }
    QString At(size_t index) const { return QStringView(m_all).mid(Start(index), Length(index)).toString(); }
    bool IsEmpty(size_t index) const { return Length(index) == 0; }

private:
    qsizetype Start(size_t index) const { return index == 0 ? 0 : m_ends[index - 1]; }
    qsizetype Length(size_t index) const { return m_ends[index] - Start(index); }

    QString m_all;
    std::vector<qsizetype> m_ends;
};

// One worksheet's cells by column, each column's rows rising.
class SheetCells {
public:
    // A file may give a cell only once and in row order within its column;
    // false when it does not (the reader then leaves the file to the office).
    bool SetNumber(int row, int column, double value);
    bool SetText(int row, int column, const QString& text);
    // A text of the workbook's shared table (UseSharedTexts), kept by its place.
    bool SetSharedText(int row, int column, size_t index);
    void UseSharedTexts(std::shared_ptr<const TextTable> texts) { m_shared = std::move(texts); }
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
        int32_t text; // -1 for a number; -2 - n the shared text n
        double number;
    };
    bool Add(int row, int column, Entry entry);
    const Entry* Find(int row, int column) const;
    QString TextOf(const Entry& e) const;
    bool IsEmptyText(const Entry& e) const;

    std::vector<std::vector<Entry>> m_columns;
    TextTable m_texts;
    std::shared_ptr<const TextTable> m_shared;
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
