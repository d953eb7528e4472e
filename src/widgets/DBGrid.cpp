/*
 * Turns keys, clicks and focus changes into dataset calls, and brings the dataset's cursor back
 * into the view's current cell. A row move first commits the open cell editor through
 * CommittedDataSet, then works on the dataset inside Run, which reports what is thrown and ends in
 * SyncCurrent; changes made elsewhere arrive through Changed and end there too. The dataset's
 * cursor decides the row, while the view's current index supplies the column. A refused commit
 * stops the move before the dataset is touched.
 */
#include "widgets/DBGrid.h"

#include "widgets/Application.h"
#include "widgets/DBGridEditor.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent), m_model(new TDBGridModel(this)), m_delegate(new TDBGridDelegate(this, m_model))
{
    setModel(m_model);
    // This callback is how m_editor gets set: the delegate hands over each editor it creates.
    m_delegate->OnEditorCreated = [this](QLineEdit* editor) { EditorCreated(editor); };
    setItemDelegate(m_delegate);
    setVerticalHeader(new TIndicatorHeader(this, [this](int row) { return RowIndicator(row); }, RowHeight, IndicatorWidth));
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setFixedHeight(Scaled(RowHeight));
    setCornerButtonEnabled(false);
    setShowGrid(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(true);
    setWordWrap(false);
    // The selection stays visible without the focus.
    QPalette pal = palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    setPalette(pal);
    // The application-wide signal names both the old and the new widget, so FocusChanged can tell
    // a move into the grid's own cell editor from one that leaves the grid.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
}

TDBGrid::~TDBGrid()
{
    // The listener captures this, so it must be gone before the grid is. m_source is already null
    // when the source was destroyed first.
    if (m_source)
        m_source->RemoveListener(m_listener);
}

void TDBGrid::SetDataSource(TDataSource* source)
{
    // The old source and its listener number are both needed here, so this comes before they are
    // overwritten.
    if (m_source)
        m_source->RemoveListener(m_listener);
    m_source = source;
    m_listener = source ? source->AddListener([this](TDataSource::Change change) { Changed(change); }) : 0;
    m_model->SetDataSet(DataSet());
    SyncCurrent();
}

void TDBGrid::SetColumns(const std::vector<TDBGridModel::TColumn>& columns)
{
    m_model->SetColumns(columns);
    for (int c = 0; c < int(columns.size()); ++c)
        setColumnWidth(c, Scaled(columns[std::size_t(c)].Width));
    SyncCurrent();
}

TDBGrid::Indicator TDBGrid::RowIndicator(int row) const
{
    const TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || row != m_model->CursorRow())
        return Indicator::None;
    switch (ds->State()) {
    case dsInsert:
        return Indicator::Insert;
    case dsEdit:
        return Indicator::Edit;
    default:
        return Indicator::Current;
    }
}

void TDBGrid::Changed(TDataSource::Change change)
{
    m_model->DataSetChanged(change);
    SyncCurrent();
}

void TDBGrid::SyncCurrent()
{
    if (m_model->rowCount() == 0 || m_model->columnCount() == 0)
        return;
    // A negative cursor row falls back to row 0. The edit and mouse methods use the same fallback
    // and must agree with it, or the cell shown as current could not be edited.
    const int row = std::max(m_model->CursorRow(), 0);
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex target = m_model->index(row, column);
    // The selection can be cleared while the current index is still right, so both are tested.
    if (target != currentIndex() || !selectionModel()->isSelected(target))
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    // The row's mark also depends on the dataset's state, which can change while the current cell
    // stays put.
    verticalHeader()->viewport()->update();
}

// Exceptions end here, so code after a call to Run still executes. Callers therefore set their
// moved flag only after the dataset calls have succeeded. The final sync is needed after a failure
// too, as the cursor may already have moved.
void TDBGrid::Run(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (...) {
        HandleException();
    }
    SyncCurrent();
}

bool TDBGrid::HasPendingRecord() const
{
    const TDataSet* ds = DataSet();
    return ds && ds->Active() && (ds->State() == dsEdit || ds->State() == dsInsert);
}

bool TDBGrid::CommitEdit()
{
    if (!m_editor)
        return true;
    // This copy turns null if the editor is destroyed while the commit runs, hence the tests
    // below.
    QPointer<QLineEdit> editor = m_editor;
    // Called for its side effect: an earlier refusal must not be taken for one from this commit.
    m_delegate->TakeRefusal();
    commitData(editor);
    if (m_delegate->TakeRefusal()) {
        if (editor)
            editor->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (editor)
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    m_editor = nullptr;
    return true;
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // A key that leaves the cell keeps it open when the field refused the text.
    if (m_delegate->TakeRefusal() && hint != QAbstractItemDelegate::NoHint) {
        editor->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The base class gets NoHint because its own handling of the next and previous hints would
    // pick and open a cell by itself; the switch below moves through the dataset instead.
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    // Cleared before the switch, so that the CommitEdit inside TabForward or TabBackward finds no
    // open editor and does not commit again.
    if (editor == m_editor)
        m_editor = nullptr;
    switch (hint) {
    case QAbstractItemDelegate::EditNextItem:
        TabForward();
        break;
    case QAbstractItemDelegate::EditPreviousItem:
        TabBackward();
        break;
    // Escape in the cell editor arrives with this hint and cancels the whole record, not just this
    // cell's text.
    case QAbstractItemDelegate::RevertModelCache:
        CancelRecord();
        break;
    default:
        break;
    }
}

bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const TDataSet* ds = DataSet();
    // Only the cursor's row is edited.
    if (!ds || !ds->Active() || !index.isValid() || index.row() != std::max(m_model->CursorRow(), 0))
        return false;
    // A click on the selected cell opens it at once. Qt would first wait out
    // the double-click interval, refusing to open the cell for a key typed
    // meanwhile, and that key would be lost.
    if (trigger == SelectedClicked)
        return QTableView::edit(index, EditKeyPressed, nullptr);
    return QTableView::edit(index, trigger, event);
}

void TDBGrid::EditorCreated(QLineEdit* editor)
{
    m_editor = editor;
    // Unlike textChanged, textEdited does not fire for setText, so filling the editor when a cell
    // opens does not put the record in edit state.
    connect(editor, &QLineEdit::textEdited, this, [this] { EditorTextEdited(); });
}

void TDBGrid::EditorTextEdited()
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->State() != dsBrowse)
        return;
    // The first change puts the record in edit state; in an empty table that inserts one.
    try {
        ds->Edit();
    } catch (...) {
        HandleException();
    }
    SyncCurrent();
}

TDataSet* TDBGrid::CommittedDataSet()
{
    if (!CommitEdit())
        return nullptr;
    TDataSet* ds = DataSet();
    return ds && ds->Active() ? ds : nullptr;
}

bool TDBGrid::GoDown()
{
    TDataSet* ds = CommittedDataSet();
    if (!ds)
        return false;
    bool moved = false;
    Run([&] {
        // An untouched new row is never posted here. With 5 rows shown, one at index 2 is
        // cancelled and counts as a move; one at index 4 stays and moved remains false.
        if (ds->State() == dsInsert && !ds->Modified()) {
            // Nothing below a new last row; a new row inside the table is dropped.
            if (m_model->InsertRow() < m_model->rowCount() - 1) {
                ds->Cancel();
                moved = true;
            }
            return;
        }
        ds->Next();
        // Reaching the end means no record lies below, so one is appended. ExpectAppend goes first
        // because the change notice may reach the model before Append returns.
        if (ds->Eof()) {
            m_model->ExpectAppend();
            ds->Append();
        }
        moved = true;
    });
    return moved;
}

bool TDBGrid::GoUp()
{
    TDataSet* ds = CommittedDataSet();
    if (!ds)
        return false;
    bool moved = false;
    Run([&] {
        // Compared with the row afterwards: on the first record Prior has nowhere to go, moved
        // stays false and TabBackward keeps its column.
        const int row = m_model->CursorRow();
        if (ds->State() == dsInsert && !ds->Modified() && m_model->InsertRow() == m_model->rowCount() - 1)
            ds->Cancel();
        else
            ds->Prior();
        moved = m_model->CursorRow() != row;
    });
    return moved;
}

bool TDBGrid::GoToRow(int row)
{
    TDataSet* ds = CommittedDataSet();
    if (!ds)
        return false;
    if (row == m_model->CursorRow())
        return true;
    bool moved = false;
    Run([&] {
        int target = row;
        if (ds->State() == dsEdit || ds->State() == dsInsert) {
            // Read before Post or Cancel ends the insert.
            const int inserted = m_model->InsertRow();
            if (ds->Modified()) {
                // If this throws, Run reports it and the steps below are skipped, so GoToRow
                // returns false.
                ds->Post();
            } else {
                // Dropping the new row shifts the rows below it up by one. With the new row at
                // index 2, a target of 5 becomes 4, while a target of 1 stays.
                ds->Cancel();
                if (inserted >= 0 && target > inserted)
                    --target;
            }
        }
        // RecNo counts from 1 and target from 0. With 10 records a target of 14 becomes 9; the
        // inner max keeps the upper bound at 0 when there are none.
        target = std::clamp(target, 0, std::max(ds->RecordCount() - 1, 0));
        // The cursor walks one record at a time; a step that leaves RecNo unchanged ends the loop,
        // which would otherwise not finish.
        while (ds->RecNo() - 1 < target) {
            const int before = ds->RecNo();
            ds->Next();
            if (ds->RecNo() == before)
                break;
        }
        while (ds->RecNo() - 1 > target) {
            const int before = ds->RecNo();
            ds->Prior();
            if (ds->RecNo() == before)
                break;
        }
        moved = true;
    });
    return moved;
}

void TDBGrid::GoToColumn(int column)
{
    // Left in the first column asks for -1 and Right in the last for columnCount; both are ignored
    // here.
    if (m_model->rowCount() == 0 || column < 0 || column >= m_model->columnCount())
        return;
    const int row = std::max(m_model->CursorRow(), 0);
    selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::ClearAndSelect);
}

void TDBGrid::TabForward()
{
    const int column = currentIndex().column();
    if (column + 1 < m_model->columnCount()) {
        if (CommitEdit())
            GoToColumn(column + 1);
        return;
    }
    // From the last cell to the first cell of the next row, appending one below the last.
    if (GoDown())
        GoToColumn(0);
}

void TDBGrid::TabBackward()
{
    const int column = currentIndex().column();
    if (column > 0) {
        if (CommitEdit())
            GoToColumn(column - 1);
        return;
    }
    if (GoUp())
        GoToColumn(m_model->columnCount() - 1);
}

void TDBGrid::InsertRecord()
{
    TDataSet* ds = CommittedDataSet();
    if (!ds)
        return;
    Run([&] { ds->Insert(); });
}

void TDBGrid::DeleteRecord()
{
    // The open editor is committed before the question, so a refused text stops the deletion
    // without asking.
    TDataSet* ds = CommittedDataSet();
    if (!ds || ds->IsEmpty())
        return;
    if (!AskConfirmation(window(), QStringLiteral("Delete record?")))
        return;
    Run([&] { ds->Delete(); });
}

void TDBGrid::CancelRecord()
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return;
    Run([&] { ds->Cancel(); });
}

void TDBGrid::FocusChanged(QWidget* old, QWidget* now)
{
    auto inside = [this](QWidget* w) { return w && (w == this || isAncestorOf(w)); };
    // Moving between the grid and its cell editor is not leaving. A null new widget, as when the
    // program's window loses activation, does not drop the row either.
    if (!inside(old) || inside(now) || now == nullptr)
        return;
    // An untouched new row is not kept.
    TDataSet* ds = DataSet();
    if (ds && ds->Active() && ds->State() == dsInsert && !ds->Modified())
        Run([&] { ds->Cancel(); });
}

void TDBGrid::keyPressEvent(QKeyEvent* event)
{
    // Keypad keys carry an extra modifier that would defeat the exact comparisons for Insert and
    // Delete.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // A page is one row less than fits, so one row stays in sight: 180 pixels of 18-pixel rows
    // give 9. The inner max prevents a division by zero, the outer one makes a page at least one
    // row.
    const int pageRows = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) - 1);
    switch (event->key()) {
    case Qt::Key_Down:
        GoDown();
        return;
    case Qt::Key_Up:
        GoUp();
        return;
    case Qt::Key_PageDown:
        GoToRow(std::max(m_model->CursorRow(), 0) + pageRows);
        return;
    case Qt::Key_PageUp:
        GoToRow(std::max(m_model->CursorRow() - pageRows, 0));
        return;
    case Qt::Key_Home:
        if (mods & Qt::ControlModifier)
            GoToRow(0);
        else if (CommitEdit())
            GoToColumn(0);
        return;
    case Qt::Key_End:
        if (mods & Qt::ControlModifier)
            GoToRow(std::max(m_model->rowCount() - 1, 0));
        else if (CommitEdit())
            GoToColumn(m_model->columnCount() - 1);
        return;
    case Qt::Key_Left:
        if (CommitEdit())
            GoToColumn(currentIndex().column() - 1);
        return;
    case Qt::Key_Right:
        if (CommitEdit())
            GoToColumn(currentIndex().column() + 1);
        return;
    case Qt::Key_Tab:
        TabForward();
        return;
    case Qt::Key_Backtab:
        TabBackward();
        return;
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier)
            InsertRecord();
        return;
    // Without Ctrl the key is swallowed, as the base class could take it as a key that opens the
    // cell.
    case Qt::Key_Delete:
        if (mods == Qt::ControlModifier)
            DeleteRecord();
        return;
    case Qt::Key_Escape:
        // With nothing to cancel, Escape is the window's.
        if (!HasPendingRecord()) {
            event->ignore();
            return;
        }
        CancelRecord();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Left unaccepted so that it travels on to the parent, where a form's default button can
        // take it.
        event->ignore();
        return;
    default:
        QTableView::keyPressEvent(event);
        return;
    }
}

void TDBGrid::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        setFocus(Qt::MouseFocusReason);
        return;
    }
    if (index.row() != std::max(m_model->CursorRow(), 0)) {
        // On false the commit or the post has failed, so the click must not move the selection
        // away from that row.
        if (!GoToRow(index.row()))
            return;
        // Rows may have moved up under the pointer when a new row was dropped.
        const QModelIndex now = indexAt(event->position().toPoint());
        // With an untouched new row at index 2, a click on row 5 makes row 4 current, but the
        // pointer is now over the record after it. Only the focus is taken then.
        if (!now.isValid() || now.row() != std::max(m_model->CursorRow(), 0)) {
            setFocus(Qt::MouseFocusReason);
            return;
        }
        // A click that changes the row selects; it does not start editing.
        selectionModel()->clearSelection();
    }
    QTableView::mousePressEvent(event);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The first press normally made this row current already. When it could not, or the rows
    // shifted, the double click must not open another row's cell.
    if (index.isValid() && index.row() != std::max(m_model->CursorRow(), 0))
        return;
    QTableView::mouseDoubleClickEvent(event);
}
