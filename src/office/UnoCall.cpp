#include "office/UnoCall.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <vector>

using namespace com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace office {

// Unloads a document that is being given up; a frozen office is ended
// rather than waited for, and an office already gone has nothing to unload.
void CloseDocument(const Reference<lang::XComponent>& doc)
{
    CallWatch watch;
    try {
        Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
    } catch (const uno::Exception&) {
        try {
            watch.Failed(QString());
        } catch (const EOleError&) {
        }
    }
}

beans::PropertyValue Property(const char* name, const Any& value)
{
    beans::PropertyValue p;
    p.Name = rtl::OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

Sequence<beans::PropertyValue> Properties(const std::vector<beans::PropertyValue>& list)
{
    Sequence<beans::PropertyValue> seq(static_cast<sal_Int32>(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        seq.getArray()[i] = list[i];
    return seq;
}

EOleError Failure(const QString& what, const QString& reason)
{
    return EOleError(reason.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, reason), reason);
}

} // namespace office
