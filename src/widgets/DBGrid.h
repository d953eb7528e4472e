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
#include "widgets/DBGridIndicator.h"
#include "widgets/DBGridModel.h"
#include "widgets/DataSource.h"

#include <QAbstractItemDelegate>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <vector>

class TDBGridDelegate;

class TDBGrid : public QTableView {
public:
    using Indicator = TRowIndicator;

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
