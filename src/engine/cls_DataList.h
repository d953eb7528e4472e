#pragma once

#include "toolkit/Persistent.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// Accessor for one name=value line of a parameter list, the line being the
// first one whose name equals Key() (letter case ignored).
// Reads of an absent or malformed value give "", 0 or false; nothing throws.
class TclsDataItem : public TPersistent {
public:
    TclsDataItem() = default;
    TclsDataItem(const TclsDataItem&) = delete;
    TclsDataItem& operator=(const TclsDataItem&) = delete;

    QStringList& Lines() { return m_lines; }
    const QStringList& Lines() const { return m_lines; }

    const QString& Key() const { return m_key; }
    // Taken as given; TclsDataList::Item trims before it binds.
    void SetKey(const QString& key) { m_key = key; }

    // 0 when absent, blank or not wholly a 32-bit decimal integer.
    int32_t AsInteger() const;
    void SetAsInteger(int32_t value);
    // The value with control characters and blanks trimmed off both ends.
    QString AsString() const;
    // The value as it was written, blanks around it kept, for a name that is
    // matched exactly (a worksheet " Data" is not "Data"); "" when it is
    // absent or blank.
    QString AsExactString() const;
    // The empty text keeps the entry, with the value one space.
    void SetAsString(const QString& value);
    // Appends "Key= " only when some line is exactly Key, name-less.
    void AddBlank();
    bool HasValue() const;
    // Deletes the line named Key, if there is one.
    void ClearValue();

private:
    qsizetype IndexOfName(const QString& name) const;
    QString Value(const QString& name) const;
    void SetValue(const QString& name, const QString& value);

    QStringList m_lines;
    QString m_key;
};

// Ordered list of name=value lines reached through one shared item.
// Item() re-binds that item on every call, so a reference from Item() only
// stays on its key until the next Item, AddItem or ClearAll of this list.
class TclsDataList : public TPersistent {
public:
    TclsDataList() = default;
    TclsDataList(const TclsDataList&) = delete;
    TclsDataList& operator=(const TclsDataList&) = delete;

    virtual TclsDataItem& Item(const QString& key);
    virtual void AddItem(const QString& key);
    // Deletes every named line; lines without "=" stay.
    virtual void ClearAll();

    QStringList& Strings() { return m_sharedItem.Lines(); }
    const QStringList& Strings() const { return m_sharedItem.Lines(); }
    TclsDataItem& SharedItem() { return m_sharedItem; }

private:
    TclsDataItem m_sharedItem;
};

// Makes both classes known to the class registry by name, and forgets them.
void RegisterDataListClasses();
void UnRegisterDataListClasses();
