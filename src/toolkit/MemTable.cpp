/*
 * Keeps the records of a dataset in a vector and moves a storage cursor, m_pos, over it. GetRecord
 * steps the cursor and fills a buffer with the row's values and its id as bookmark;
 * InternalGotoBookmark and RecNo turn such an id back into a position through IndexOf. Code that
 * adds or removes rows must call RowsChanged afterwards, because IndexOf relies on its flags to
 * choose between binary search and the lookup table.
 */
#include "toolkit/MemTable.h"

#include <algorithm>

TMemTable::TMemTable() = default;

TMemTable::~TMemTable()
{
    // Closed here because virtual calls made after this body no longer reach this class's
    // overrides; an exception leaving a destructor would end the program.
    try {
        Close();
    } catch (...) {
    }
}

void TMemTable::CreateDataSet()
{
    CheckInactive();
    Open();
}

void TMemTable::EmptyTable()
{
    CheckActive();
    Cancel();
    m_rows.clear();
    RowsChanged(true);
    m_pos = -1;
    First();
}

int TMemTable::RecNo() const
{
    // Tested before IsEmpty, so the first insert into an empty table also gives -1.
    if (State() == dsInsert)
        return -1;
    if (!Active() || IsEmpty())
        return 0;
    const int32_t id = GetBookmarkData(ActiveBuffer());
    // The cursor may stand elsewhere than the record in the active buffer, so the id decides and a
    // mismatch leads to a search.
    if (m_pos >= 0 && m_pos < int(m_rows.size()) && m_rows[std::size_t(m_pos)].id == id)
        return m_pos + 1;
    const int index = IndexOf(id);
    return index < 0 ? 0 : index + 1;
}

int TMemTable::RecordCount() const
{
    return Active() ? int(m_rows.size()) : 0;
}

int TMemTable::IndexOf(int32_t id) const
{
    // Edits and posts look up the record the cursor is on.
    if (m_pos >= 0 && m_pos < int(m_rows.size()) && m_rows[std::size_t(m_pos)].id == id)
        return m_pos;
    if (m_inIdOrder) {
        const auto found = std::lower_bound(m_rows.begin(), m_rows.end(), id,
                                            [](const Row& row, int32_t wanted) { return row.id < wanted; });
        return found != m_rows.end() && found->id == id ? int(found - m_rows.begin()) : -1;
    }
    if (!m_indexValid) {
        m_index.clear();
        m_index.reserve(m_rows.size());
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            m_index.emplace(m_rows[i].id, int(i));
        m_indexValid = true;
    }
    const auto found = m_index.find(id);
    return found == m_index.end() ? -1 : found->second;
}

void TMemTable::RowsChanged(bool stillInIdOrder)
{
    // Once lost, the order counts as lost until the table is empty: ids 1, 3, 2 stay on the lookup
    // table even after 3 is deleted.
    m_inIdOrder = m_inIdOrder && stillInIdOrder;
    if (m_rows.empty())
        m_inIdOrder = true;
    m_indexValid = false;
    if (m_inIdOrder)
        m_index.clear();
}

void TMemTable::InternalOpen()
{
    if (FieldDefs().empty())
        throw EDatabaseError(QStringLiteral("Field definitions required"));
    InternalInitFieldDefs();
    CreateFields();
    // m_nextId runs on across openings, so a bookmark from an earlier one does not match a new
    // record.
    m_rows.clear();
    RowsChanged(true);
    m_pos = -1;
    m_open = true;
}

void TMemTable::InternalClose()
{
    m_rows.clear();
    RowsChanged(true);
    m_pos = -1;
    m_open = false;
}

bool TMemTable::IsCursorOpen() const
{
    return m_open;
}

void TMemTable::InternalInitFieldDefs()
{
    // The owner supplies the definitions.
}

void TMemTable::InternalFirst()
{
    m_pos = -1;
}

void TMemTable::InternalLast()
{
    m_pos = int(m_rows.size());
}

TGetResult TMemTable::GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck)
{
    const int count = int(m_rows.size());
    TGetResult result = grOK;
    switch (mode) {
    case gmCurrent:
        if (m_pos < 0 || m_pos >= count)
            result = grError;
        break;
    case gmNext:
        // With three rows and m_pos 2, this sets m_pos to 3 and reports grEOF; a gmPrior from
        // there returns row 2 again.
        if (m_pos + 1 < count) {
            ++m_pos;
        } else {
            m_pos = count;
            result = grEOF;
        }
        break;
    case gmPrior:
        if (m_pos - 1 >= 0 && m_pos - 1 < count) {
            --m_pos;
        } else {
            m_pos = -1;
            result = grBOF;
        }
        break;
    }
    if (result == grOK) {
        const Row& row = m_rows[std::size_t(m_pos)];
        buffer.Data = row.values;
        // Gives the buffer one value per field, whatever length the row was stored with.
        buffer.Data.resize(std::size_t(FieldCount()));
        SetBookmarkData(buffer, row.id);
        SetBookmarkFlag(buffer, bfCurrent);
    } else if (result == grError && doCheck) {
        throw EDatabaseError(QStringLiteral("No current record"));
    }
    return result;
}

void TMemTable::InternalGotoBookmark(int32_t bookmark)
{
    const int index = IndexOf(bookmark);
    // An unknown id leaves the cursor after the last record, where gmCurrent fails.
    m_pos = index < 0 ? int(m_rows.size()) : index;
}

void TMemTable::InternalPost()
{
    if (State() == dsEdit) {
        if (m_pos < 0 || m_pos >= int(m_rows.size()))
            throw EDatabaseError(QStringLiteral("Record not found"));
        // The id stays, so bookmarks and the row order are unaffected and RowsChanged is not
        // needed.
        m_rows[std::size_t(m_pos)].values = ActiveBuffer().Data;
        return;
    }
    // Inserted before the record the cursor is on, or at the end.
    m_pos = std::clamp(m_pos, 0, int(m_rows.size()));
    // Ids only grow: a record placed at the end keeps the rows in id order.
    const bool atEnd = m_pos == int(m_rows.size());
    // The cursor ends on the new row: with m_pos 1 it becomes index 1 and the former row 1 moves
    // to 2.
    m_rows.insert(m_rows.begin() + m_pos, Row{m_nextId++, ActiveBuffer().Data});
    RowsChanged(atEnd);
}

void TMemTable::InternalDelete()
{
    if (m_pos < 0 || m_pos >= int(m_rows.size()))
        throw EDatabaseError(QStringLiteral("Record not found"));
    // m_pos now denotes the row that followed, or size() when the last one went.
    m_rows.erase(m_rows.begin() + m_pos);
    RowsChanged(true);
}
