#pragma once

// A data grid bound to a dataset through a data source. Its rows are the
// dataset's records in the dataset's order and its current row is the
// dataset's cursor, so every edit goes through the dataset's own states:
// typing puts the record in edit state (or, in an empty table, inserts one),
// the field's validation takes the typed text when the cell is left, and
// moving to another row posts the record, which the dataset's before-post
// event can refuse: the row then stays as typed.
//   Up, Down, Page Up/Down, Ctrl+Home/End or a click: another row;
//   Down, or Tab from the last cell, below the last row appends a row;
//   Insert inserts a row before the current one;
//   Ctrl+Delete asks "Delete record?" and deletes on Yes;
//   Escape cancels the row's edit; Tab and Shift+Tab go from cell to cell;
//   a new row left untouched is dropped when the grid loses the focus.

#include "toolkit/DataSet.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <vector>

#include <QLineEdit>

// Hands a dataset's changes to the controls bound to it. It binds itself to
// the dataset, which tells it of each change after its own After... handler.
class TDataSource : public QObject, private TBoundSource {
public:
    using Change = TDataChange;
    using Listener = std::function<void(Change)>;

    explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet* dataSet);

    // Returns an id for RemoveListener.
    int AddListener(Listener listener);
    void RemoveListener(int id);

private:
    void Unbind();
    void Notify(Change change);
    void DataSetChanged(TDataChange change) override { Notify(change); }
    void DataSetDestroyed() override { m_dataSet = nullptr; }

    TDataSet* m_dataSet = nullptr;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextId = 1;
};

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

class TDBGridDelegate;

class TDBGrid : public QTableView {
public:
    enum class Indicator { None, Current, Edit, Insert };

    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return m_source; }
    TDataSet* DataSet() const { return m_source ? m_source->DataSet() : nullptr; }
    void SetColumns(const std::vector<TDBGridModel::TColumn>& columns);
    TDBGridModel* GridModel() const { return m_model; }

    Indicator RowIndicator(int row) const;
    // The open cell editor, or nullptr.
    QLineEdit* Editor() const { return m_editor; }
    // Writes the open editor's text into its field and closes the editor;
    // false, with the field's message shown and the editor kept, when the
    // field refuses the text.
    bool CommitEdit();

    static constexpr int IndicatorWidth = 12;
    static constexpr int RowHeight = 18;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void Changed(TDataSource::Change change);
    void SyncCurrent();
    void Run(const std::function<void()>& operation);
    // The open edit committed, then the open data set; nullptr when the
    // commit was refused or no data set is open.
    TDataSet* CommittedDataSet();
    // False when the cursor stayed where it was.
    bool GoDown();
    bool GoUp();
    bool GoToRow(int row);
    void GoToColumn(int column);
    void TabForward();
    void TabBackward();
    void InsertRecord();
    void DeleteRecord();
    void CancelRecord();
    bool HasPendingRecord() const;
    void FocusChanged(QWidget* old, QWidget* now);
    // From the cell editor.
    void EditorCreated(QLineEdit* editor);
    void EditorTextEdited();

    TDBGridModel* m_model;
    TDBGridDelegate* m_delegate;
    QPointer<TDataSource> m_source;
    int m_listener = 0;
    QPointer<QLineEdit> m_editor;
};
