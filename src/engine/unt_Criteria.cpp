/*
 * Builds the criteria table from one field layout and supplies the range check that its owner
 * attaches separately.
 */
#include "engine/unt_Criteria.h"

std::vector<TFieldDef> CriteriaFieldDefs()
{
    // The order must match the Criteria...Field constants, because records are read by position.
    return {{QStringLiteral("Begin"), ftInteger, 0, false},
            {QStringLiteral("End"), ftInteger, 0, false},
            {QStringLiteral("Results"), ftFloat, 0, false}};
}

std::unique_ptr<TMemTable> NewCriteriaTable()
{
    auto table = std::make_unique<TMemTable>();
    table->FieldDefs() = CriteriaFieldDefs();
    return table;
}

void CheckCriteriaRecord(TDataSet& dataSet)
{
    const int32_t end = dataSet.Fields(CriteriaEndField).AsInteger();
    const int32_t begin = dataSet.Fields(CriteriaBeginField).AsInteger();
    // Equal bounds fail too: 5 and 5 throws, as does a record with both null (0 and 0).
    if (!(begin < end))
        throw Exception(QStringLiteral("The beginning of the range must be less than the end of the range."));
}
