// Longer than most units: the dataset's states, navigation, fields and events
// form one contract that each dataset (in-memory table, worksheet) relies on whole.

#include "toolkit/DataSet.h"

#include "toolkit/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

EConvertError InvalidInteger(const QString& text)
{
    return EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

// The range is checked after rounding: 2147483647.4 becomes 2147483647 and passes, while
// 2147483647.5 goes to the even 2147483648 and throws. NaN and infinities throw as well, before
// the cast could meet them.
int32_t RoundToInt32(double value)
{
    // Halves go to the even neighbour, as the platform's Round does.
    const double rounded = std::nearbyint(value);
    if (!std::isfinite(rounded) || rounded < double(std::numeric_limits<int32_t>::min())
        || rounded > double(std::numeric_limits<int32_t>::max()))
        throw InvalidInteger(FloatToStr(value));
    return int32_t(rounded);
}

int DefaultDisplayWidth(const TFieldDef& def)
{
    switch (def.DataType) {
    case ftString:
        // A string field with no positive size has no length limit, so it gets a fixed width
        // instead.
        return def.Size > 0 ? def.Size : 20;
    case ftInteger:
        return 11;
    case ftFloat:
        return 15;
    }
    return 10;
}

} // namespace

// ---------------------------------------------------------------- TField

TField::TField(TDataSet& dataSet, const TFieldDef& def, int index)
    : m_dataSet(dataSet), m_def(def), m_index(index), m_displayWidth(DefaultDisplayWidth(def))
{
}

// A false result means null. While inserting, IsEmpty is false even when nothing is stored yet, so
// the new record's fields can be read.
bool TField::GetData(QVariant& value) const
{
    if (!m_dataSet.Active() || m_dataSet.IsEmpty())
        return false;
    return m_dataSet.GetFieldData(*this, value);
}

// All the setters and Clear end here, so none of them can change a record outside edit or insert
// mode. An invalid QVariant stores null.
void TField::SetData(const QVariant& value)
{
    m_dataSet.CheckActive();
    if (m_dataSet.State() != dsEdit && m_dataSet.State() != dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    m_dataSet.SetFieldData(*this, value);
}

bool TField::IsNull() const
{
    QVariant value;
    return !GetData(value);
}

// Null gives an empty string, the same as a stored empty text; only IsNull tells the two apart.
QString TField::AsString() const
{
    QVariant value;
    if (!GetData(value))
        return QString();
    switch (m_def.DataType) {
    case ftString:
        return value.toString();
    case ftInteger:
        return IntToStr(value.toInt());
    case ftFloat:
        return FloatToStr(value.toDouble());
    }
    return QString();
}

double TField::AsFloat() const
{
    // Text fields are parsed on each read, so this can throw where a numeric field would not. A
    // null numeric field reads as 0.
    if (m_def.DataType == ftString)
        return StrToFloat(AsString());
    QVariant value;
    if (!GetData(value))
        return 0;
    return value.toDouble();
}

int32_t TField::AsInteger() const
{
    switch (m_def.DataType) {
    case ftString: {
        const QString text = AsString();
        int32_t result = 0;
        if (!TryStrToInt32(text, result))
            throw InvalidInteger(text);
        return result;
    }
    case ftInteger: {
        QVariant value;
        return GetData(value) ? value.toInt() : 0;
    }
    case ftFloat: {
        QVariant value;
        // A float is rounded, not cut off: 2.5 reads as 2 and 3.5 as 4. A value outside the 32-bit
        // range throws.
        return GetData(value) ? RoundToInt32(value.toDouble()) : 0;
    }
    }
    return 0;
}

void TField::SetAsString(const QString& value)
{
    switch (m_def.DataType) {
    case ftString:
        // Text beyond the field's size is cut without an error: with size 5, "abcdefg" is stored
        // as "abcde". An empty text is stored as a value, not as null.
        SetData(m_def.Size > 0 ? value.left(m_def.Size) : value);
        return;
    case ftInteger: {
        // For numeric fields an empty text means null. Text that does not parse throws before
        // SetData, so the old value stays.
        if (value.isEmpty()) {
            Clear();
            return;
        }
        int32_t number = 0;
        if (!TryStrToInt32(value, number))
            throw InvalidInteger(value);
        SetData(QVariant(int(number)));
        return;
    }
    case ftFloat:
        if (value.isEmpty())
            Clear();
        else
            SetData(QVariant(StrToFloat(value)));
        return;
    }
}

void TField::SetAsFloat(double value)
{
    switch (m_def.DataType) {
    case ftString:
        // Going through SetAsString applies the size limit to the formatted number too.
        SetAsString(FloatToStr(value));
        return;
    case ftInteger:
        SetData(QVariant(int(RoundToInt32(value))));
        return;
    case ftFloat:
        SetData(QVariant(value));
        return;
    }
}

void TField::SetAsInteger(int32_t value)
{
    switch (m_def.DataType) {
    case ftString:
        // The size limit also cuts digits: 12345 in a string field of size 3 is stored as "123".
        SetAsString(IntToStr(value));
        return;
    case ftInteger:
        SetData(QVariant(int(value)));
        return;
    case ftFloat:
        SetData(QVariant(double(value)));
        return;
    }
}

void TField::Clear()
{
    SetData(QVariant());
}

// ---------------------------------------------------------------- TDataSet

TDataSet::TDataSet() = default;

// Moving the list out first keeps the loop intact if a source calls UnbindSource from
// DataSetDestroyed. The dataset is not closed here, since a derived InternalClose can no longer be
// reached from this destructor.
TDataSet::~TDataSet()
{
    // A source that outlives the dataset must not unbind from it later.
    const auto sources = std::move(m_sources);
    for (TBoundSource* source : sources)
        source->DataSetDestroyed();
}

void TDataSet::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

// Does nothing when already open. An exception from InternalOpen, from the first fetch or from an
// AfterOpen handler leaves the dataset closed again, with its fields destroyed.
void TDataSet::Open()
{
    if (Active())
        return;
    Notify(BeforeOpen);
    try {
        InternalOpen();
        m_state = dsBrowse;
        m_hasRecord = false;
        m_eof = m_bof = true;
        m_modified = false;
        // The state must be dsBrowse by now, because AfterOpen handlers and sources may use the
        // dataset as an open one.
        InternalAfterOpen();
    } catch (...) {
        m_state = dsInactive;
        m_hasRecord = false;
        m_eof = m_bof = true;
        // The open's own failure is the one the caller hears of.
        try {
            CloseCursor();
        } catch (...) {
        }
        // The inner handler has finished, so this rethrows the exception from the open and not one
        // from CloseCursor.
        throw;
    }
}

// The state goes inactive before the cursor is released. If InternalClose throws, the dataset
// therefore still counts as closed, but AfterClose is not sent.
void TDataSet::Close()
{
    if (!Active())
        return;
    Notify(BeforeClose);
    // Pending edits are dropped, not posted.
    m_state = dsInactive;
    m_hasRecord = false;
    m_eof = m_bof = true;
    m_modified = false;
    CloseCursor();
    Notify(AfterClose, TDataChange::Closed);
}

// The fields and the active buffer go even when InternalClose fails. References to fields taken
// while the dataset was open are invalid afterwards.
void TDataSet::CloseCursor()
{
    try {
        InternalClose();
    } catch (...) {
        DestroyFields();
        m_active = TRecordBuffer();
        throw;
    }
    DestroyFields();
    m_active = TRecordBuffer();
}

void TDataSet::InternalAfterOpen()
{
    // Buffers are sized from m_fields, so InternalOpen must have created the fields before this
    // first fetch.
    MoveFirst();
    Notify(AfterOpen, TDataChange::Opened);
}

// A record being inserted counts as content, although m_hasRecord may still be false for it.
bool TDataSet::IsEmpty() const
{
    return !m_hasRecord && m_state != dsInsert;
}

void TDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::CheckInactive() const
{
    if (Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
}

// Settles a pending edit before the dataset moves: a changed record is posted, an untouched one is
// cancelled. If the post throws, the caller's move does not happen and the edit stays open.
void TDataSet::CheckBrowseMode()
{
    CheckActive();
    if (m_state == dsEdit || m_state == dsInsert) {
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

// Gives one slot per field, each an invalid QVariant and so null.
TRecordBuffer TDataSet::NewBuffer() const
{
    TRecordBuffer buffer;
    buffer.Data.resize(m_fields.size());
    return buffer;
}

// InternalFirst has to leave the cursor before the first record, because the fetch then steps
// forward onto it. Sends no events, so Open can share it with First.
void TDataSet::MoveFirst()
{
    InternalFirst();
    TRecordBuffer buffer = NewBuffer();
    if (GetRecord(buffer, gmNext, true) == grOK) {
        m_active = std::move(buffer);
        m_hasRecord = true;
        // Even a single record leaves eof false here, so a loop that runs until eof visits it
        // once.
        m_eof = false;
    } else {
        m_active = NewBuffer();
        m_hasRecord = false;
        m_eof = true;
    }
    m_bof = true;
}

// Puts the storage cursor back on the active record after a fetch that found nothing.
void TDataSet::SyncCursor()
{
    if (m_hasRecord)
        InternalSetToRecord(m_active);
}

// Refetches the active record after a post or delete. When there is no current record to fetch, as
// can follow the delete of the last one, the prior record is taken; if that fails too, the dataset
// is empty.
void TDataSet::Resync()
{
    TRecordBuffer buffer = NewBuffer();
    if (GetRecord(buffer, gmCurrent, false) == grOK || GetRecord(buffer, gmPrior, false) == grOK) {
        m_active = std::move(buffer);
        m_hasRecord = true;
        m_eof = m_bof = false;
    } else {
        m_active = NewBuffer();
        m_hasRecord = false;
        m_eof = m_bof = true;
    }
}

void TDataSet::First()
{
    CheckBrowseMode();
    Notify(BeforeScroll);
    MoveFirst();
    Notify(AfterScroll, TDataChange::Scrolled);
}

// Mirrors MoveFirst: InternalLast leaves the cursor after the last record and the fetch steps back
// onto it. Eof is set at once, without a further Next.
void TDataSet::Last()
{
    CheckBrowseMode();
    Notify(BeforeScroll);
    InternalLast();
    TRecordBuffer buffer = NewBuffer();
    if (GetRecord(buffer, gmPrior, true) == grOK) {
        m_active = std::move(buffer);
        m_hasRecord = true;
        m_bof = false;
    } else {
        m_active = NewBuffer();
        m_hasRecord = false;
        m_bof = true;
    }
    m_eof = true;
    Notify(AfterScroll, TDataChange::Scrolled);
}

void TDataSet::Next()
{
    CheckBrowseMode();
    Notify(BeforeScroll);
    // Eof is set by the fetch that finds nothing, not on reaching the last record. With two
    // records, the first Next shows record 2 with eof false; the second keeps record 2 and sets
    // eof.
    if (m_hasRecord && !m_eof) {
        m_bof = false;
        TRecordBuffer buffer = NewBuffer();
        if (GetRecord(buffer, gmNext, true) == grOK) {
            m_active = std::move(buffer);
        } else {
            m_eof = true;
            SyncCursor();
        }
    }
    Notify(AfterScroll, TDataChange::Scrolled);
}

void TDataSet::Prior()
{
    CheckBrowseMode();
    Notify(BeforeScroll);
    // At the first record the failed fetch sets bof and the record stays active. The scroll events
    // are sent even when nothing moved.
    if (m_hasRecord && !m_bof) {
        m_eof = false;
        TRecordBuffer buffer = NewBuffer();
        if (GetRecord(buffer, gmPrior, true) == grOK) {
            m_active = std::move(buffer);
        } else {
            m_bof = true;
            SyncCursor();
        }
    }
    Notify(AfterScroll, TDataChange::Scrolled);
}

void TDataSet::Append()
{
    CheckBrowseMode();
    Notify(BeforeInsert);
    Notify(BeforeScroll);
    // Cancel returns to this snapshot, so it must be taken before the active buffer is replaced.
    m_saved = Saved{m_active, m_hasRecord, m_eof, m_bof};
    TRecordBuffer buffer = NewBuffer();
    InitRecord(buffer);
    // After the last record: the post goes through InternalLast.
    SetBookmarkFlag(buffer, bfEOF);
    m_active = std::move(buffer);
    m_eof = m_bof = false;
    m_state = dsInsert;
    try {
        // Runs in dsInsert so that the handler can fill in default values through the fields. If
        // it throws, the insert is undone before the caller hears of it.
        Notify(OnNewRecord);
    } catch (...) {
        Cancel();
        throw;
    }
    // Defaults set by OnNewRecord do not count as changes. Moving away from a record that was not
    // touched since then cancels it instead of posting it.
    m_modified = false;
    Notify(AfterInsert, TDataChange::Inserted);
    Notify(AfterScroll, TDataChange::Scrolled);
}

void TDataSet::Insert()
{
    CheckBrowseMode();
    Notify(BeforeInsert);
    Notify(BeforeScroll);
    m_saved = Saved{m_active, m_hasRecord, m_eof, m_bof};
    TRecordBuffer buffer = NewBuffer();
    // The new record takes the place of the current one, which the post finds by bookmark.
    if (m_hasRecord)
        SetBookmarkData(buffer, GetBookmarkData(m_active));
    // InitRecord clears the values and sets the flag to bfInserted but leaves the bookmark alone.
    // The bfEOF flag for an empty dataset must therefore be set after it.
    InitRecord(buffer);
    if (!m_hasRecord)
        SetBookmarkFlag(buffer, bfEOF);
    m_active = std::move(buffer);
    m_eof = m_bof = false;
    m_state = dsInsert;
    try {
        Notify(OnNewRecord);
    } catch (...) {
        Cancel();
        throw;
    }
    m_modified = false;
    Notify(AfterInsert, TDataChange::Inserted);
    Notify(AfterScroll, TDataChange::Scrolled);
}

// Does nothing when already editing or inserting, and starts an insert when there is no record to
// edit.
void TDataSet::Edit()
{
    CheckActive();
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (!m_hasRecord) {
        Insert();
        return;
    }
    Notify(BeforeEdit);
    RunOperation([this] { InternalEdit(); }, OnEditError);
    // Saved only after InternalEdit has succeeded, so a failure there leaves the dataset browsing
    // with the earlier snapshot untouched.
    m_saved = Saved{m_active, m_hasRecord, m_eof, m_bof};
    m_state = dsEdit;
    m_modified = false;
    Notify(AfterEdit, TDataChange::Edited);
}

// If a handler, the required-field check or the storage throws, the state and the typed values
// stay as they were, so the user can correct the record and post again or cancel.
void TDataSet::Post()
{
    CheckActive();
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    Notify(BeforePost);
    // Checked after BeforePost, which gives that handler the chance to fill in missing values.
    CheckRequiredFields();
    RunOperation(
        [this] {
            // Positioning is part of the operation, so a retry places the cursor anew. An appended
            // record, or one inserted into an empty dataset, carries bfEOF and goes to the end;
            // others go to their bookmark.
            if (GetBookmarkFlag(m_active) == bfEOF)
                InternalLast();
            else
                InternalSetToRecord(m_active);
            InternalPost();
        },
        OnPostError);
    m_state = dsBrowse;
    m_modified = false;
    Resync();
    Notify(AfterPost, TDataChange::Posted);
}

// Restores the record, flags and cursor from before the edit or insert. A BeforeCancel handler
// that throws keeps the edit pending.
void TDataSet::Cancel()
{
    CheckActive();
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    Notify(BeforeCancel);
    const bool wasInserting = m_state == dsInsert;
    m_active = m_saved.buffer;
    m_hasRecord = m_saved.hasRecord;
    m_eof = m_saved.eof;
    m_bof = m_saved.bof;
    m_state = dsBrowse;
    m_modified = false;
    SyncCursor();
    Notify(AfterCancel, TDataChange::Cancelled);
    // Cancelling an insert makes another record active, which counts as a scroll; cancelling an
    // edit stays on the same record.
    if (wasInserting)
        Notify(AfterScroll, TDataChange::Scrolled);
}

void TDataSet::Delete()
{
    CheckActive();
    // A record being inserted is not stored yet, so deleting it only means cancelling it.
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (!m_hasRecord)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    Notify(BeforeDelete);
    Notify(BeforeScroll);
    RunOperation(
        [this] {
            InternalSetToRecord(m_active);
            InternalDelete();
        },
        OnDeleteError);
    // Deleting while in edit mode drops the pending changes along with the record.
    m_state = dsBrowse;
    m_modified = false;
    Resync();
    Notify(AfterDelete, TDataChange::Deleted);
    Notify(AfterScroll, TDataChange::Scrolled);
}

// Runs the operation until it succeeds or the handler stops asking for a retry. The action starts
// as daFail on each attempt, so a missing or passive handler lets the original exception through.
// Exceptions not derived from Exception bypass the handler.
void TDataSet::RunOperation(const std::function<void()>& operation, const TDataSetErrorEvent& onError)
{
    for (;;) {
        try {
            operation();
            return;
        } catch (const Exception& e) {
            TDataAction action = daFail;
            if (onError)
                onError(*this, e, action);
            if (action != daRetry)
                throw;
        }
    }
}

void TDataSet::CheckRequiredFields() const
{
    for (const auto& field : m_fields) {
        // Only null counts as missing; an empty text stored in a string field passes.
        if (field->Required() && field->IsNull())
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(field->FieldName()));
    }
}

TField& TDataSet::Fields(int index) const
{
    if (index < 0 || index >= int(m_fields.size()))
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return *m_fields[std::size_t(index)];
}

// Returns nullptr for an unknown name, where FieldByName throws. Letter case is ignored, and the
// first of several matching fields wins.
TField* TDataSet::FindField(const QString& name) const
{
    for (const auto& field : m_fields) {
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    }
    return nullptr;
}

TField& TDataSet::FieldByName(const QString& name) const
{
    if (TField* field = FindField(name))
        return *field;
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

void TDataSet::DisableControls()
{
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
    // A call without a matching DisableControls is ignored, so the count never goes below zero.
    if (m_disableCount > 0)
        --m_disableCount;
}

void TDataSet::BindSource(TBoundSource* source)
{
    // A source is held once however often it is bound, so it hears of each change once.
    if (source && std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end())
        m_sources.push_back(source);
}

void TDataSet::UnbindSource(TBoundSource* source)
{
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}

// The event handler runs before the bound sources; if it throws, they are not told of the change.
void TDataSet::Notify(const TDataSetNotifyEvent& event, TDataChange change)
{
    Notify(event);
    // A source may unbind itself or another while it hears of the change:
    // only those still bound hear of it.
    const auto sources = m_sources;
    for (TBoundSource* source : sources) {
        // Compares pointers before the call, because a source unbound during this loop may already
        // be destroyed.
        if (std::find(m_sources.begin(), m_sources.end(), source) != m_sources.end())
            source->DataSetChanged(change);
    }
}

// The index given to each field is also its slot in the record buffer. Any fields from an earlier
// call are destroyed first.
void TDataSet::CreateFields()
{
    m_fields.clear();
    for (std::size_t i = 0; i < m_fieldDefs.size(); ++i)
        m_fields.push_back(std::make_unique<TField>(*this, m_fieldDefs[i], int(i)));
}

void TDataSet::DestroyFields()
{
    m_fields.clear();
}

// Marks the record as changed, which makes CheckBrowseMode post it instead of cancelling it.
void TDataSet::FieldChanged(const TField&)
{
    m_modified = true;
}

// Only the bookmark is used to find the record; the values in the buffer play no part.
void TDataSet::InternalSetToRecord(const TRecordBuffer& buffer)
{
    InternalGotoBookmark(GetBookmarkData(buffer));
}

int32_t TDataSet::GetBookmarkData(const TRecordBuffer& buffer) const
{
    return buffer.Bookmark;
}

void TDataSet::SetBookmarkData(TRecordBuffer& buffer, int32_t bookmark)
{
    buffer.Bookmark = bookmark;
}

TBookmarkFlag TDataSet::GetBookmarkFlag(const TRecordBuffer& buffer) const
{
    return buffer.BookmarkFlag;
}

void TDataSet::SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag)
{
    buffer.BookmarkFlag = flag;
}

void TDataSet::InitRecord(TRecordBuffer& buffer)
{
    InternalInitRecord(buffer);
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::InternalInitRecord(TRecordBuffer& buffer)
{
    buffer.Data.assign(m_fields.size(), QVariant());
}

bool TDataSet::GetFieldData(const TField& field, QVariant& value) const
{
    const auto index = std::size_t(field.Index());
    // An invalid QVariant is how a buffer holds null, and a slot the buffer lacks reads as null
    // too.
    if (index >= m_active.Data.size() || !m_active.Data[index].isValid())
        return false;
    value = m_active.Data[index];
    return true;
}

void TDataSet::SetFieldData(const TField& field, const QVariant& value)
{
    const auto index = std::size_t(field.Index());
    if (index >= m_active.Data.size())
        m_active.Data.resize(index + 1);
    m_active.Data[index] = value;
    FieldChanged(field);
}

// Rethrows the exception being handled, so it may be called only from within a catch block;
// elsewhere the bare throw ends the program.
void TDataSet::InternalHandleException()
{
    throw;
}
