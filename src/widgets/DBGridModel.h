#pragma once

// The data grid's rows: what the grid shows of its dataset.

#include "toolkit/DataSet.h"
#include "widgets/DataSource.h"

#include <QAbstractTableModel>
#include <QString>

#include <vector>

// The rows of a grid: the posted records' texts, kept in step with the
// dataset by its changes without moving its cursor (only a change of the
// record count that the grid did not follow makes it read the table again),
// plus the record being inserted. An open, empty table shows one empty row.
class TDBGridModel : public QAbstractTableModel {
public:
    struct TColumn {
        QString FieldName;
        QString Title;
        int Width = 64; // pixels at 96 dpi
    };

    explicit TDBGridModel(QObject* parent = nullptr);

    void SetDataSet(TDataSet* dataSet);
    void SetColumns(const std::vector<TColumn>& columns);
    const std::vector<TColumn>& Columns() const { return m_columns; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Typed text into the column's field of the cursor's record, which goes
    // into edit state first; false, with the field's message shown, when the
    // field refuses the text (the record keeps what it had).
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The row of the dataset's cursor, -1 when there is none.
    int CursorRow() const { return m_insertRow >= 0 ? m_insertRow : m_current; }
    // The row being inserted, -1 when none is.
    int InsertRow() const { return m_insertRow; }
    // The next insert is an append: its row goes at the end.
    void ExpectAppend() { m_appendNext = true; }
    TField* ColumnField(int column) const;

    void DataSetChanged(TDataSource::Change change);
    // Reads every record again.
    void Rebuild();
    void RowChanged(int row);

private:
    std::vector<QString> ReadRow() const;
    int CurrentRecordRow() const;

    TDataSet* m_dataSet = nullptr;
    std::vector<TColumn> m_columns;
    std::vector<std::vector<QString>> m_rows;
    int m_current = -1;
    int m_insertRow = -1;
    bool m_appendNext = false;
    bool m_walking = false;
};
