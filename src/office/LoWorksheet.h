#pragma once

// The worksheet cache: what the office holds of a worksheet, copied a column
// at a time, with the writes kept back and sent in blocks (Flush).

#include "office/Automation.h"

#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>

#include <QChar>
#include <QString>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace office {

struct CellValue {
    enum Kind : unsigned char { Empty, Number, Text };
    Kind kind = Empty;
    QChar separator; // of a number's text below, made on first read
    double number = 0;
    QString text;
};

// One worksheet, read a whole column at a time on first use: per-cell remote
// calls cost a third of a millisecond each, so reads come from this copy, and
// columns nobody reads are never fetched. Writes are kept here and sent in
// blocks before anything that depends on them.
class LoWorksheet : public Worksheet {
public:
    LoWorksheet(css::uno::Reference<css::sheet::XSpreadsheet> sheet, QString name,
                css::uno::Reference<css::util::XNumberFormats> formats);

    QString Name() const override { return m_name; }

    QString Cell(int row, int column) override;
    bool Number(int row, int column, double& value) override;
    bool IsEmpty(int row, int column) override;

    void SetCell(int row, int column, const QString& text) override;

    void InsertRow(int row) override;

    void DeleteRow(int row) override;

    int UsedRows() override { return m_usedRows; }

    // Sends the pending writes, one block per run of rows written in the same columns.
    void Flush();

private:
    struct Column {
        bool loaded = false;
        std::vector<CellValue> cells; // from row 1
    };

    // The head copy is only right until rows move.
    void DropHead();

    void CheckCell(int row, int column) const;

    // The copy of the cell, fetching its column if need be; null for an empty one.
    CellValue* Find(int row, int column);

    // A protected worksheet refuses every change; said before anything is sent.
    void CheckUnprotected();

    bool HasContentFrom(int row) const;

    CellValue ToCellValue(const css::uno::Any& a, int column0, int row0) const;

    // A formula whose result is a truth value comes over as 1 or 0; it reads
    // as TRUE or FALSE, which is no number. Such a result has a truth-value
    // number format (the office sets one when it calculates the formula).
    // `at` gives the copy of a cell of the block (column, row from 0 on the
    // sheet).
    template <typename At>
    void ShowTruthValues(sal_Int32 column0, sal_Int32 row0, sal_Int32 column1, sal_Int32 row1, At at);

    bool IsTruthFormat(sal_Int32 key);

    void FindUsedArea();

    // The column's cells, fetched in one call the first time; null beyond the
    // columns the worksheet has ever used.
    Column* LoadedColumn(int column);

    css::uno::Reference<css::sheet::XSpreadsheet> m_sheet;
    QString m_name;
    css::uno::Reference<css::util::XNumberFormats> m_formats;
    std::map<sal_Int32, bool> m_truthFormats; // by number format key
    static constexpr int kHeadRows = 32;
    int m_usedRows = 0; // rows of the remote sheet's used area, kept current across inserts and deletes
    int m_headRows = 0;
    std::vector<std::vector<CellValue>> m_head; // the first rows of every column, for columns not loaded
    std::vector<Column> m_columns;
    std::set<std::pair<int, int>> m_dirty;
    bool m_protectionKnown = false;
    bool m_protected = false;
};

} // namespace office
