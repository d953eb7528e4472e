#pragma once

// The criteria table: one record per criteria set, fields by position
// 0 Begin (integer), 1 End (integer), 2 Results (float), all nullable.

#include "toolkit/DataSet.h"
#include "toolkit/MemTable.h"

#include <memory>
#include <vector>

constexpr int CriteriaBeginField = 0;
constexpr int CriteriaEndField = 1;
constexpr int CriteriaResultsField = 2;

std::vector<TFieldDef> CriteriaFieldDefs();

// A closed table carrying the three field definitions; CreateDataSet opens it.
// The Begin < End rule is not attached: the owner sets BeforePost.
std::unique_ptr<TMemTable> NewCriteriaTable();

// The Begin < End rule (a null counts as 0), usable as a BeforePost handler.
// Throws Exception "The beginning of the range must be less than the end of the range."
void CheckCriteriaRecord(TDataSet& dataSet);
