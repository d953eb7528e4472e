#pragma once

// An office call as every unit that works on a loaded document makes it:
// watched against a frozen office, its failures turned into EOleError; and
// the property lists the office's load and store calls take.

#include "office/OfficeProcess.h"
#include "office/OleError.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>

#include <QString>
#include <vector>

namespace office {

// `what` failed, for `reason` (which may be empty).
EOleError Failure(const QString& what, const QString& reason);

// Runs a block of UNO calls and turns the office's exceptions into ours.
template <typename F>
auto Uno(const QString& what, F&& f) -> decltype(f())
{
    CallWatch watch; // a frozen office is ended, and the call fails
    try {
        return f();
    } catch (const css::lang::DisposedException&) {
        watch.Failed(what);
        throw EOleError(QStringLiteral("%1: the office ended unexpectedly").arg(what));
    } catch (const css::uno::Exception&) {
        watch.Failed(what);
        // The office's own texts name its source files and error codes, which
        // tell the user nothing: where a cause is known, the call site says it.
        throw EOleError(what);
    }
}

// Unloads a document that is being given up; a frozen office is ended
// rather than waited for, and an office already gone has nothing to unload.
void CloseDocument(const css::uno::Reference<css::lang::XComponent>& doc);

css::beans::PropertyValue Property(const char* name, const css::uno::Any& value);
css::uno::Sequence<css::beans::PropertyValue> Properties(const std::vector<css::beans::PropertyValue>& list);

} // namespace office
