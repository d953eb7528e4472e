// Longer than most units: the grid, its model and its editor delegate share one
// control's edit state (the row in edit, the refused text), and apart they would
// need that state public.

#include "widgets/DBGrid.h"

#include "widgets/Application.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <utility>

// ---- Data source ------------------------------------------------------------

TDataSource::TDataSource(QObject* parent)
    : QObject(parent)
{
}

TDataSource::~TDataSource()
{
    Unbind();
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == m_dataSet)
        return;
    Unbind();
    m_dataSet = dataSet;
    if (dataSet)
        dataSet->BindSource(this);
    Notify(m_dataSet && m_dataSet->Active() ? Change::Opened : Change::Closed);
}

void TDataSource::Unbind()
{
    if (m_dataSet)
        m_dataSet->UnbindSource(this);
    m_dataSet = nullptr;
}

int TDataSource::AddListener(Listener listener)
{
    m_listeners.emplace_back(m_nextId, std::move(listener));
    return m_nextId++;
}

void TDataSource::RemoveListener(int id)
{
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [id](const auto& entry) { return entry.first == id; }),
                      m_listeners.end());
}

void TDataSource::Notify(Change change)
{
    if (m_dataSet && m_dataSet->ControlsDisabled())
        return;
    const auto listeners = m_listeners;
    for (const auto& entry : listeners)
        entry.second(change);
}

// ---- Model ------------------------------------------------------------------

TDBGridModel::TDBGridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void TDBGridModel::SetDataSet(TDataSet* dataSet)
{
    m_dataSet = dataSet;
    Rebuild();
}

void TDBGridModel::SetColumns(const std::vector<TColumn>& columns)
{
    beginResetModel();
    m_columns = columns;
    endResetModel();
    Rebuild();
}

int TDBGridModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_dataSet || !m_dataSet->Active())
        return 0;
    const int rows = int(m_rows.size()) + (m_insertRow >= 0 ? 1 : 0);
    // An empty table shows one empty row to type into.
    return std::max(rows, 1);
}

int TDBGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

TField* TDBGridModel::ColumnField(int column) const
{
    if (!m_dataSet || !m_dataSet->Active() || column < 0 || column >= int(m_columns.size()))
        return nullptr;
    return m_dataSet->FindField(m_columns[std::size_t(column)].FieldName);
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_dataSet || !m_dataSet->Active())
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    if (role == Qt::TextAlignmentRole) {
        const TField* field = ColumnField(column);
        const bool number = field && field->DataType() != ftString;
        return QVariant::fromValue(Qt::Alignment(number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    // The row in edit or insert shows the record as typed so far.
    const TDataSetState state = m_dataSet->State();
    if ((state == dsInsert && row == m_insertRow) || (state == dsEdit && row == m_current)) {
        const TField* field = ColumnField(column);
        return field ? field->AsString() : QString();
    }
    int cached = row;
    if (m_insertRow >= 0 && row > m_insertRow)
        --cached;
    if (cached < 0 || cached >= int(m_rows.size()))
        return QString();
    return m_rows[std::size_t(cached)][std::size_t(column)];
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < int(m_columns.size()))
        return m_columns[std::size_t(section)].Title;
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return QVariant();
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_dataSet || !m_dataSet->Active())
        return false;
    bool taken = true;
    try {
        if (m_dataSet->State() == dsBrowse)
            m_dataSet->Edit();
        if (TField* field = ColumnField(index.column()))
            field->SetAsString(value.toString());
    } catch (...) {
        taken = false;
        HandleException();
    }
    RowChanged(CursorRow());
    return taken;
}

std::vector<QString> TDBGridModel::ReadRow() const
{
    std::vector<QString> texts;
    texts.reserve(m_columns.size());
    for (int c = 0; c < int(m_columns.size()); ++c) {
        const TField* field = ColumnField(c);
        texts.push_back(field ? field->AsString() : QString());
    }
    return texts;
}

int TDBGridModel::CurrentRecordRow() const
{
    if (!m_dataSet || !m_dataSet->Active() || m_dataSet->IsEmpty())
        return -1;
    const int recNo = m_dataSet->RecNo();
    return recNo > 0 ? recNo - 1 : -1;
}

void TDBGridModel::RowChanged(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

void TDBGridModel::Rebuild()
{
    if (m_walking)
        return;
    beginResetModel();
    m_rows.clear();
    m_insertRow = -1;
    m_current = -1;
    m_appendNext = false;
    if (m_dataSet && m_dataSet->Active() && m_dataSet->State() == dsBrowse && !m_dataSet->IsEmpty()) {
        // Walk the table and come back to the record that was current.
        const int recNo = m_dataSet->RecNo();
        m_walking = true;
        try {
            m_dataSet->First();
            while (!m_dataSet->Eof()) {
                m_rows.push_back(ReadRow());
                m_dataSet->Next();
            }
            m_dataSet->First();
            for (int i = 1; i < recNo; ++i)
                m_dataSet->Next();
        } catch (...) {
            m_walking = false;
            endResetModel();
            throw;
        }
        m_walking = false;
        m_current = CurrentRecordRow();
    }
    endResetModel();
}

void TDBGridModel::DataSetChanged(TDataSource::Change change)
{
    if (m_walking)
        return;
    using Change = TDataSource::Change;
    if (!m_dataSet || !m_dataSet->Active() || change == Change::Opened || change == Change::Closed) {
        Rebuild();
        return;
    }
    const int oldCursor = CursorRow();
    switch (m_dataSet->State()) {
    case dsInactive:
        break;
    case dsInsert:
        if (m_insertRow < 0) {
            // Appended at the end, inserted before the current record.
            const int at = m_appendNext ? int(m_rows.size()) : std::clamp(m_current, 0, int(m_rows.size()));
            m_appendNext = false;
            if (m_rows.empty()) {
                // The empty row shown becomes the new one.
                m_insertRow = 0;
            } else {
                beginInsertRows(QModelIndex(), at, at);
                m_insertRow = at;
                endInsertRows();
            }
        }
        RowChanged(m_insertRow);
        break;
    case dsEdit:
        RowChanged(m_current);
        break;
    case dsBrowse: {
        if (m_insertRow >= 0) {
            const int row = m_insertRow;
            const int count = m_dataSet->RecordCount();
            if (change == Change::Posted && CurrentRecordRow() == row
                && (count < 0 || count == int(m_rows.size()) + 1)) {
                // The new row is now a record in its place.
                m_rows.insert(m_rows.begin() + row, ReadRow());
                m_insertRow = -1;
            } else {
                m_insertRow = -1;
                if (!m_rows.empty()) {
                    beginRemoveRows(QModelIndex(), row, row);
                    endRemoveRows();
                }
            }
        }
        const int count = m_dataSet->RecordCount();
        if (change == Change::Deleted && m_current >= 0 && m_current < int(m_rows.size())
            && count == int(m_rows.size()) - 1) {
            const int row = m_current;
            beginRemoveRows(QModelIndex(), row, row);
            m_rows.erase(m_rows.begin() + row);
            m_current = -1;
            endRemoveRows();
            if (m_rows.empty())
                RowChanged(0);
        }
        if (count >= 0 ? count != int(m_rows.size()) : (change == Change::Posted || change == Change::Deleted)) {
            Rebuild();
            return;
        }
        m_current = CurrentRecordRow();
        if (change == Change::Posted && m_current >= 0)
            m_rows[std::size_t(m_current)] = ReadRow();
        RowChanged(m_current);
        break;
    }
    }
    if (oldCursor != CursorRow())
        RowChanged(oldCursor);
}

// ---- Indicator column -------------------------------------------------------

namespace {

class TIndicatorHeader : public QHeaderView {
public:
    explicit TIndicatorHeader(TDBGrid* grid)
        : QHeaderView(Qt::Vertical, grid), m_grid(grid)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setDefaultSectionSize(Scaled(TDBGrid::RowHeight));
        setMinimumSectionSize(Scaled(TDBGrid::RowHeight));
        setFixedWidth(Scaled(TDBGrid::IndicatorWidth));
        setSectionsClickable(false);
        setHighlightSections(false);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        const TDBGrid::Indicator mark = m_grid->RowIndicator(logicalIndex);
        if (mark == TDBGrid::Indicator::None)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::WindowText);
        const QPointF c = QRectF(rect).center();
        const qreal u = Scaled(1);
        switch (mark) {
        case TDBGrid::Indicator::Current: {
            QPainterPath arrow;
            arrow.moveTo(c.x() - 2 * u, c.y() - 4 * u);
            arrow.lineTo(c.x() + 2.5 * u, c.y());
            arrow.lineTo(c.x() - 2 * u, c.y() + 4 * u);
            arrow.closeSubpath();
            painter->fillPath(arrow, ink);
            break;
        }
        case TDBGrid::Indicator::Edit: {
            // An I-beam.
            painter->setPen(QPen(ink, u));
            painter->drawLine(QPointF(c.x(), c.y() - 4 * u), QPointF(c.x(), c.y() + 4 * u));
            painter->drawLine(QPointF(c.x() - 2 * u, c.y() - 4.5 * u), QPointF(c.x() + 2 * u, c.y() - 4.5 * u));
            painter->drawLine(QPointF(c.x() - 2 * u, c.y() + 4.5 * u), QPointF(c.x() + 2 * u, c.y() + 4.5 * u));
            break;
        }
        case TDBGrid::Indicator::Insert: {
            // An asterisk.
            painter->setPen(QPen(ink, 1.2 * u));
            for (int a = 0; a < 3; ++a) {
                QLineF line(c, c + QPointF(0, 3.5 * u));
                line.setAngle(90 + a * 60);
                QLineF both(line.pointAt(-1), line.p2());
                painter->drawLine(both);
            }
            break;
        }
        case TDBGrid::Indicator::None:
            break;
        }
        painter->restore();
    }

private:
    TDBGrid* m_grid;
};

} // namespace

// ---- Cell editor ------------------------------------------------------------

class TDBGridDelegate : public QStyledItemDelegate {
public:
    explicit TDBGridDelegate(TDBGrid* grid)
        : QStyledItemDelegate(grid), m_grid(grid)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        const TField* field = m_grid->GridModel()->ColumnField(index.column());
        // Keys a number field cannot take are refused with a beep and the
        // cell keeps what it had; what is typed goes to the field's own
        // validation when the cell is left.
        if (field && field->DataType() == ftInteger)
            editor->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+\\-0-9]*")), editor));
        else if (field && field->DataType() == ftFloat)
            editor->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+\\-0-9eE.,]*")), editor));
        if (field && field->DataType() != ftString)
            editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        connect(editor, &QLineEdit::inputRejected, editor, [] { Beep(); });
        if (OnEditorCreated)
            OnEditorCreated(editor);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* line = static_cast<QLineEdit*>(editor);
        // What the user has typed stays, whatever the record does meanwhile.
        if (line->isModified())
            return;
        line->setText(index.data(Qt::EditRole).toString());
        line->setModified(false);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = static_cast<QLineEdit*>(editor);
        if (!line->isModified())
            return;
        if (!model->setData(index, line->text(), Qt::EditRole))
            m_refused = true;
        // A refused text stays typed, to be corrected or cancelled.
        if (!m_refused)
            line->setModified(false);
    }

    // Before the key that opened the editor reaches it.
    std::function<void(QLineEdit*)> OnEditorCreated;

    // Whether a text was refused since the last asking.
    bool TakeRefusal() { return std::exchange(m_refused, false); }

private:
    TDBGrid* m_grid;
    mutable bool m_refused = false;
};

// ---- Grid -------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent), m_model(new TDBGridModel(this)), m_delegate(new TDBGridDelegate(this))
{
    setModel(m_model);
    m_delegate->OnEditorCreated = [this](QLineEdit* editor) { EditorCreated(editor); };
    setItemDelegate(m_delegate);
    setVerticalHeader(new TIndicatorHeader(this));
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
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
}

TDBGrid::~TDBGrid()
{
    if (m_source)
        m_source->RemoveListener(m_listener);
}

void TDBGrid::SetDataSource(TDataSource* source)
{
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
    const int row = std::max(m_model->CursorRow(), 0);
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex target = m_model->index(row, column);
    if (target != currentIndex() || !selectionModel()->isSelected(target))
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    verticalHeader()->viewport()->update();
}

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
    QPointer<QLineEdit> editor = m_editor;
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
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (editor == m_editor)
        m_editor = nullptr;
    switch (hint) {
    case QAbstractItemDelegate::EditNextItem:
        TabForward();
        break;
    case QAbstractItemDelegate::EditPreviousItem:
        TabBackward();
        break;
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
        if (ds->State() == dsInsert && !ds->Modified()) {
            // Nothing below a new last row; a new row inside the table is dropped.
            if (m_model->InsertRow() < m_model->rowCount() - 1) {
                ds->Cancel();
                moved = true;
            }
            return;
        }
        ds->Next();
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
            const int inserted = m_model->InsertRow();
            if (ds->Modified()) {
                ds->Post();
            } else {
                ds->Cancel();
                if (inserted >= 0 && target > inserted)
                    --target;
            }
        }
        target = std::clamp(target, 0, std::max(ds->RecordCount() - 1, 0));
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
    if (!inside(old) || inside(now) || now == nullptr)
        return;
    // An untouched new row is not kept.
    TDataSet* ds = DataSet();
    if (ds && ds->Active() && ds->State() == dsInsert && !ds->Modified())
        Run([&] { ds->Cancel(); });
}

void TDBGrid::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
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
        if (!GoToRow(index.row()))
            return;
        // Rows may have moved up under the pointer when a new row was dropped.
        const QModelIndex now = indexAt(event->position().toPoint());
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
    if (index.isValid() && index.row() != std::max(m_model->CursorRow(), 0))
        return;
    QTableView::mouseDoubleClickEvent(event);
}
