#pragma once

// A table-like dataset: a cursor over records with typed fields, browse, edit
// and insert states, and the events around them. Concrete datasets supply the
// storage through the protected hooks; the base keeps one active record buffer
// and, while editing, a copy of it to fall back to.

#include "toolkit/Exceptions.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum TFieldType { ftString, ftInteger, ftFloat };
enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataAction { daFail, daRetry };

class TDataSet;

// The changes a bound source hears of, one per After... event that moves or
// changes what controls show.
enum class TDataChange { Opened, Closed, Inserted, Edited, Posted, Cancelled, Deleted, Scrolled };

// Something bound to a dataset. The dataset keeps the bound ones in a list
// apart from its public events, so sources bind and unbind in any order and
// the handlers set on those events stay the owner's own.
class TBoundSource {
public:
    // After the dataset's own After... handler, in the order of binding.
    virtual void DataSetChanged(TDataChange change) = 0;
    // The dataset is being destroyed with the source still bound to it.
    virtual void DataSetDestroyed() = 0;

protected:
    ~TBoundSource() = default;
};

struct TFieldDef {
    QString Name;
    TFieldType DataType = ftString;
    int Size = 0; // characters, string fields only
    bool Required = false;
};

// One record as the hooks see it. What a slot of Data holds is up to the
// concrete dataset; the framework only reads it through GetFieldData.
struct TRecordBuffer {
    std::vector<QVariant> Data;
    int32_t Bookmark = 0;
    TBookmarkFlag BookmarkFlag = bfCurrent;
};

class TField {
public:
    TField(TDataSet& dataSet, const TFieldDef& def, int index);

    const QString& FieldName() const { return m_def.Name; }
    TFieldType DataType() const { return m_def.DataType; }
    int Size() const { return m_def.Size; }
    bool Required() const { return m_def.Required; }
    int Index() const { return m_index; }
    int DisplayWidth() const { return m_displayWidth; }
    void SetDisplayWidth(int width) { m_displayWidth = width; }
    TDataSet& DataSet() const { return m_dataSet; }

    // A field of a closed or empty dataset is null.
    bool IsNull() const;
    QString AsString() const;
    double AsFloat() const;
    int32_t AsInteger() const;

    // Writing needs the dataset in edit or insert state.
    void SetAsString(const QString& value);
    void SetAsFloat(double value);
    void SetAsInteger(int32_t value);
    void Clear();

private:
    bool GetData(QVariant& value) const;
    void SetData(const QVariant& value);

    TDataSet& m_dataSet;
    TFieldDef m_def;
    int m_index;
    int m_displayWidth;
};

class TDataSet {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
    using TDataSetErrorEvent = std::function<void(TDataSet&, const Exception&, TDataAction&)>;

    TDataSet();
    // Hooks are virtual, so a concrete dataset closes itself in its own destructor.
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    bool Active() const { return m_state != dsInactive; }
    void SetActive(bool active);
    void Open();
    void Close();
    TDataSetState State() const { return m_state; }

    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const;
    // -1: the dataset does not know.
    virtual int RecNo() const { return -1; }
    virtual int RecordCount() const { return -1; }

    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const { return m_modified; }

    int FieldCount() const { return int(m_fields.size()); }
    // Throws EListError "List index out of bounds (%d)".
    TField& Fields(int index) const;
    TField* FindField(const QString& name) const;
    TField& FieldByName(const QString& name) const;
    // The definitions fields are made from at open.
    std::vector<TFieldDef>& FieldDefs() { return m_fieldDefs; }
    const std::vector<TFieldDef>& FieldDefs() const { return m_fieldDefs; }

    // Nested; bound controls are not told of changes while the count is above 0.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Binding twice, or unbinding what is not bound, changes nothing.
    void BindSource(TBoundSource* source);
    void UnbindSource(TBoundSource* source);

    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord;
    // Unset: the failure is raised. A handler may ask for another try (daRetry).
    TDataSetErrorEvent OnPostError, OnDeleteError, OnEditError;

protected:
    // Storage hooks.
    virtual void InternalOpen() = 0; // builds the field defs and calls CreateFields
    virtual void InternalClose() = 0; // also runs after a failed open
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalFirst() = 0; // before the first record
    virtual void InternalLast() = 0; // after the last record
    virtual TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) = 0;
    virtual void InternalGotoBookmark(int32_t bookmark) = 0;
    virtual void InternalSetToRecord(const TRecordBuffer& buffer);
    virtual int32_t GetBookmarkData(const TRecordBuffer& buffer) const;
    virtual void SetBookmarkData(TRecordBuffer& buffer, int32_t bookmark);
    virtual TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) const;
    virtual void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag);
    virtual int GetRecordSize() const { return 0; }
    // A new record: InternalInitRecord, then the flag inserted.
    virtual void InitRecord(TRecordBuffer& buffer);
    // Empty contents: every slot null.
    virtual void InternalInitRecord(TRecordBuffer& buffer);
    // Reads the active record; false when the field holds no value.
    virtual bool GetFieldData(const TField& field, QVariant& value) const;
    // Writes into the active record, then FieldChanged.
    virtual void SetFieldData(const TField& field, const QVariant& value);
    virtual void InternalEdit() {}
    virtual void InternalPost() = 0; // the cursor is on the record's place
    virtual void InternalDelete() = 0; // the cursor is on the record
    // Called inside a catch block; the default raises the exception again.
    virtual void InternalHandleException();
    // Runs once the dataset is open: first record, then AfterOpen.
    virtual void InternalAfterOpen();

    // Field objects from FieldDefs; DestroyFields drops them again.
    void CreateFields();
    void DestroyFields();
    TRecordBuffer& ActiveBuffer() { return m_active; }
    const TRecordBuffer& ActiveBuffer() const { return m_active; }
    void FieldChanged(const TField& field);
    void CheckActive() const;
    void CheckInactive() const;

private:
    friend class TField;

    void CheckBrowseMode();
    void CloseCursor();
    void MoveFirst();
    void Resync();
    void SyncCursor();
    void RunOperation(const std::function<void()>& operation, const TDataSetErrorEvent& onError);
    void CheckRequiredFields() const;
    void Notify(const TDataSetNotifyEvent& event) { if (event) event(*this); }
    void Notify(const TDataSetNotifyEvent& event, TDataChange change);
    TRecordBuffer NewBuffer() const;

    TDataSetState m_state = dsInactive;
    std::vector<TFieldDef> m_fieldDefs;
    std::vector<std::unique_ptr<TField>> m_fields;
    TRecordBuffer m_active;
    bool m_hasRecord = false;
    bool m_eof = true;
    bool m_bof = true;
    bool m_modified = false;
    int m_disableCount = 0;
    std::vector<TBoundSource*> m_sources;

    // The browse position to go back to when an edit or insert is cancelled.
    struct Saved {
        TRecordBuffer buffer;
        bool hasRecord = false;
        bool eof = true;
        bool bof = true;
    };
    Saved m_saved;
};
