/*
 * Keeps a copy of the records' texts, so that the view can read any row without moving the
 * dataset's cursor. Changes come in through DataSetChanged, which alters the copy by one row where
 * it can and otherwise falls back on Rebuild, which walks the table. The cursor's row is
 * m_insertRow during an insert and m_current otherwise, and while it is typed into, its texts come
 * from the fields instead of the copy. During a walk m_walking makes both methods return at once,
 * since the steps of the walk may be reported back as changes.
 */
#include "widgets/DBGridModel.h"

#include "widgets/Application.h"

#include <algorithm>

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
    // The row being inserted has no entry in m_rows, so the rows below it sit one place lower on
    // screen than in the copy: with m_insertRow at 2, row 3 reads m_rows[2].
    int cached = row;
    if (m_insertRow >= 0 && row > m_insertRow)
        --cached;
    // The single row of an empty table has no entry either and reads as blank.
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

// Only the column of the index is used. The text goes to the record under the cursor, so the
// cursor must already be on the row being typed into.
bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_dataSet || !m_dataSet->Active())
        return false;
    bool taken = true;
    try {
        // A record being inserted or edited already takes text; only a browsed one has to be
        // opened first.
        if (m_dataSet->State() == dsBrowse)
            m_dataSet->Edit();
        if (TField* field = ColumnField(index.column()))
            field->SetAsString(value.toString());
    } catch (...) {
        taken = false;
        HandleException();
    }
    // Also done after a refusal, because Edit may have gone through before the field threw, and
    // the row's state has then changed.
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
    // Record numbers start at 1 and rows at 0, so record 3 is row 2; a number of 0 or less counts
    // as no current record.
    const int recNo = m_dataSet->RecNo();
    return recNo > 0 ? recNo - 1 : -1;
}

void TDBGridModel::RowChanged(int row)
{
    // Callers pass cursor rows unchecked, so -1 for "no row" ends here.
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
            // The cursor comes back by counting: record 4 is First and three times Next.
            m_dataSet->First();
            for (int i = 1; i < recNo; ++i)
                m_dataSet->Next();
        } catch (...) {
            // The flag and the reset are both ended before the exception goes on. With m_walking
            // left on, later changes and rebuilds would be ignored, and the view would stay in an
            // unfinished reset.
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
    // Kept because the cases below move the cursor's row; the row it left is repainted at the end,
    // to lose its mark.
    const int oldCursor = CursorRow();
    switch (m_dataSet->State()) {
    case dsInactive:
        break;
    case dsInsert:
        // Only the first notice of an insert makes a row; later ones just repaint it. With five
        // records and m_current at 2 the row goes in at 2 and pushes the current record to 3,
        // while after ExpectAppend it goes in at 5. Without a current record, -1 is clamped to 0.
        if (m_insertRow < 0) {
            // Appended at the end, inserted before the current record.
            const int at = m_appendNext ? int(m_rows.size()) : std::clamp(m_current, 0, int(m_rows.size()));
            m_appendNext = false;
            if (m_rows.empty()) {
                // The empty row shown becomes the new one.
                m_insertRow = 0;
            } else {
                beginInsertRows(QModelIndex(), at, at);
                // rowCount() grows with this assignment, so it has to stand between the begin and
                // end calls.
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
            // The row may stay only if the posted record landed exactly there and the table grew
            // by one, or its count is unknown (negative). With five rows and an insert at 2, that
            // means record number 3 and a count of 6. Otherwise the row is dropped, and the count
            // check further down decides on a rebuild.
            if (change == Change::Posted && CurrentRecordRow() == row
                && (count < 0 || count == int(m_rows.size()) + 1)) {
                // The new row is now a record in its place.
                m_rows.insert(m_rows.begin() + row, ReadRow());
                // m_rows has gained the entry that the insert row stood for, so rowCount() is
                // unchanged and the view needs no insert signal.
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
        // m_current still names the row the cursor had before the deletion. It is taken out alone
        // only when the count fell by exactly one.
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
        // A known count that still differs means rows came or went in a way not followed above.
        // With an unknown count, a post or a deletion leads to a new walk, but a mere cursor move
        // does not.
        if (count >= 0 ? count != int(m_rows.size()) : (change == Change::Posted || change == Change::Deleted)) {
            Rebuild();
            return;
        }
        m_current = CurrentRecordRow();
        // Typed text reaches the copy only here, on a post that kept the count, or through a newly
        // read row, so a cancelled edit leaves nothing to undo in m_rows.
        if (change == Change::Posted && m_current >= 0)
            m_rows[std::size_t(m_current)] = ReadRow();
        RowChanged(m_current);
        break;
    }
    }
    if (oldCursor != CursorRow())
        RowChanged(oldCursor);
}
