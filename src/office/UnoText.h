#pragma once

// QString and OUString are both UTF-16: the texts cross without conversion.

#include <QString>
#include <rtl/ustring.hxx>

namespace office {

inline rtl::OUString ToOUString(const QString& text)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), text.size());
}

inline QString FromOUString(const rtl::OUString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getStr()), text.getLength());
}

} // namespace office
