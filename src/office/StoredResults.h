#pragma once

// The results a workbook stores with its formulas, kept through the office's
// import: the .xls import drops every one that is not a number, and a
// formula an .xlsx stores without a result would be saved as 0.

#include <com/sun/star/lang/XComponent.hpp>

namespace office {

// Called right after loading, with automatic calculation off: every formula
// whose stored result the import dropped is calculated once. `writable`: the
// workbook may be saved. `storedKinds`: the import keeps results of every
// kind (.xlsx), and only formulas it holds no result for are calculated.
void CalculateDroppedResults(const css::uno::Reference<css::lang::XComponent>& doc, bool writable, bool storedKinds);

} // namespace office
