/*
 * Keeps name=value lines in their order and reads, writes or deletes one at a time by name. The
 * list owns one item, which holds both the lines and the current key; a caller binds the key
 * through Item and then uses the item's accessors. These look the line up anew on each call, so
 * changes made directly to the lines are seen at once.
 */
#include "engine/cls_DataList.h"

#include "toolkit/ClassRegistry.h"
#include "toolkit/NumberText.h"
#include "engine/unt_StrFuncs.h"

namespace {

const QChar NameValueSeparator = QLatin1Char('=');

} // namespace

// The name is whatever stands before the first "=", compared whole and untrimmed: "a=b=c" has the
// name "a" and the value "b=c". A line without "=" never matches.
qsizetype TclsDataItem::IndexOfName(const QString& name) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString& line = m_lines.at(i);
        const qsizetype eq = line.indexOf(NameValueSeparator);
        if (eq < 0)
            continue;
        if (QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TclsDataItem::Value(const QString& name) const
{
    const qsizetype i = IndexOfName(name);
    if (i < 0)
        return QString();
    const QString& line = m_lines.at(i);
    return line.mid(line.indexOf(NameValueSeparator) + 1);
}

// An empty value deletes the line, which ClearValue relies on and SetAsString has to avoid. Only
// the first line of the name is touched; after a deletion, a duplicate further down is the one
// found next.
void TclsDataItem::SetValue(const QString& name, const QString& value)
{
    const qsizetype i = IndexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0)
            m_lines.removeAt(i);
        return;
    }
    // The line takes the writer's spelling of the name.
    const QString line = name + NameValueSeparator + value;
    if (i >= 0)
        m_lines[i] = line;
    else
        m_lines.append(line);
}

int32_t TclsDataItem::AsInteger() const
{
    return StrToIntDef(Value(m_key), 0);
}

void TclsDataItem::SetAsInteger(int32_t value)
{
    SetValue(m_key, IntToStr(value));
}

QString TclsDataItem::AsString() const
{
    return TrimControl(Value(m_key));
}

QString TclsDataItem::AsExactString() const
{
    const QString value = Value(m_key);
    return IsBlank(value) ? QString() : value;
}

void TclsDataItem::SetAsString(const QString& value)
{
    if (!value.isEmpty()) {
        SetValue(m_key, value);
        return;
    }
    // An empty write must not delete the entry: it stays, holding a blank.
    if (IndexOfName(m_key) < 0)
        m_lines.append(m_key + QStringLiteral("= "));
    else
        SetValue(m_key, QStringLiteral(" "));
}

void TclsDataItem::AddBlank()
{
    for (const QString& line : std::as_const(m_lines)) {
        if (line.compare(m_key, Qt::CaseInsensitive) == 0) {
            // The loop must end right after this append, which can move the lines it is walking
            // over. The bare line itself stays.
            m_lines.append(m_key + QStringLiteral("= "));
            return;
        }
    }
}

bool TclsDataItem::HasValue() const
{
    // An entry that an empty SetAsString has kept holds only a space, so it counts as having no
    // value.
    return !AsString().isEmpty();
}

void TclsDataItem::ClearValue()
{
    SetValue(m_key, QString());
}

TclsDataItem& TclsDataList::Item(const QString& key)
{
    m_sharedItem.SetKey(TrimControl(key));
    return m_sharedItem;
}

void TclsDataList::AddItem(const QString& key)
{
    Item(key).AddBlank();
}

void TclsDataList::ClearAll()
{
    // This is the live list, not a copy. With "a=1" and "a=2", the pass at index 1 deletes the
    // first match, "a=1"; "a=2" moves up to index 0 and goes in the next pass.
    const QStringList& lines = m_sharedItem.Lines();
    // Each pass deletes at most one line, so index i is always in range.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString& line = lines.at(i);
        const qsizetype eq = line.indexOf(NameValueSeparator);
        // The name is copied out because `line` refers into the list that ClearValue is about to
        // change.
        const QString name = eq < 0 ? QString() : line.left(eq);
        Item(name).ClearValue();
    }
}

void RegisterDataListClasses()
{
    RegisterClasses({
        {QStringLiteral("TclsDataItem"), [] { return std::make_unique<TclsDataItem>(); }},
        {QStringLiteral("TclsDataList"), [] { return std::make_unique<TclsDataList>(); }},
    });
}

void UnRegisterDataListClasses()
{
    UnRegisterClasses({QStringLiteral("TclsDataItem"), QStringLiteral("TclsDataList")});
}
