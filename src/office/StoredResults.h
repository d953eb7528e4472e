#pragma once

// The results an .xls workbook stores with its formulas, kept through the
// office's import, which drops every one that is not a number.

#include <com/sun/star/lang/XComponent.hpp>

namespace office {

// Called right after loading, with automatic calculation off: every formula
// whose stored result the import dropped is calculated once. `writable`: the
// workbook may be saved.
void CalculateDroppedResults(const css::uno::Reference<css::lang::XComponent>& doc, bool writable);

} // namespace office
