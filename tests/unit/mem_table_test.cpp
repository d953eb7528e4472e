// The in-memory criteria table and the Begin < End rule.

#include "engine/unt_Criteria.h"
#include "toolkit/MemTable.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <optional>

namespace {

using OptInt = std::optional<int32_t>;

// An absent value becomes a null field and not a zero. The table must already be inserting or
// editing, as the callers see to.
void SetInt(TField& field, OptInt value)
{
    if (value)
        field.SetAsInteger(*value);
    else
        field.Clear();
}

// Leaves the third field untouched and therefore null. After the post the new record is the last
// one and the current one.
void AppendSet(TDataSet& table, OptInt begin, OptInt end)
{
    table.Append();
    SetInt(table.Fields(0), begin);
    SetInt(table.Fields(1), end);
    table.Post();
}

// Begin texts from the first record to the last, "-" for a null.
QStringList Begins(TDataSet& table)
{
    // Moves the cursor: afterwards the table is at Eof with its last record current, which callers
    // use to check the record number. An empty table is at Eof at once and gives an empty list.
    QStringList list;
    for (table.First(); !table.Eof(); table.Next())
        list << (table.Fields(0).IsNull() ? QStringLiteral("-") : table.Fields(0).AsString());
    return list;
}

// The framework builds a new fixture for each test, so each starts with its own table, open and
// without records.
class CriteriaTable : public ::testing::Test {
protected:
    // The table comes with its fields defined but closed, and it has to be opened before records
    // can be added.
    void SetUp() override { table->CreateDataSet(); }
    std::unique_ptr<TMemTable> table = NewCriteriaTable();
};

TEST_F(CriteriaTable, HasTheThreeNullableFieldsInOrder)
{
    // Fatal because the loop below indexes the fields, which would throw if there were fewer.
    ASSERT_EQ(table->FieldCount(), 3);
    const QStringList names{"Begin", "End", "Results"};
    const TFieldType types[] = {ftInteger, ftInteger, ftFloat};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table->Fields(i).FieldName(), names[i]);
        EXPECT_EQ(table->Fields(i).DataType(), types[i]);
        // Fields that are not required are what allows a record to be posted with nulls in it.
        EXPECT_FALSE(table->Fields(i).Required());
    }
    EXPECT_TRUE(table->IsEmpty());
    EXPECT_EQ(table->RecordCount(), 0);
    // Records are numbered from 1, so 0 means that there is no current record.
    EXPECT_EQ(table->RecNo(), 0);
    EXPECT_THROW(table->Fields(3), EListError);
}

TEST_F(CriteriaTable, RecordsKeepInsertionOrder)
{
    AppendSet(*table, 1, 2);
    AppendSet(*table, 3, 4);
    AppendSet(*table, 5, 6);
    EXPECT_EQ(Begins(*table), QStringList({"1", "3", "5"}));

    // Insert goes before the current record, and the new record becomes current.
    table->First();
    // The cursor is now on the second record, Begin 3. The insert puts 2 before it, giving 1, 2,
    // 3, 5, and the new record takes number 2.
    table->Next();
    table->Insert();
    table->Fields(0).SetAsInteger(2);
    table->Post();
    EXPECT_EQ(table->RecNo(), 2);
    EXPECT_EQ(table->Fields(0).AsInteger(), 2);
    // Append from the middle still goes to the end.
    table->Append();
    table->Fields(0).SetAsInteger(9);
    table->Post();
    // The cursor was on record 2 when Append was called, yet the new record is number 5 of 5.
    EXPECT_EQ(table->RecNo(), 5);
    EXPECT_EQ(table->RecordCount(), 5);
    EXPECT_EQ(Begins(*table), QStringList({"1", "2", "3", "5", "9"}));

    std::vector<int> recNos;
    for (table->First(); !table->Eof(); table->Next())
        recNos.push_back(table->RecNo());
    EXPECT_EQ(recNos, std::vector<int>({1, 2, 3, 4, 5}));
    // Next from the last record sets Eof and keeps the last one current.
    EXPECT_EQ(table->RecNo(), 5);
}

TEST_F(CriteriaTable, InsertIntoAnEmptyTableAndBeforeTheFirst)
{
    table->Insert();
    table->Fields(0).SetAsInteger(7);
    // A new record has no number until it is posted. The -1 tells this state from the 0 of an
    // empty table.
    EXPECT_EQ(table->RecNo(), -1);
    table->Post();
    table->First();
    table->Insert();
    table->Fields(0).SetAsInteger(6);
    table->Post();
    EXPECT_EQ(Begins(*table), QStringList({"6", "7"}));
}

// Follows one table through its state changes, so the steps depend on each other: the record left
// current by one step is the one the next step works on.
TEST_F(CriteriaTable, EditPostCancelAndDelete)
{
    AppendSet(*table, 1, 2);
    AppendSet(*table, 3, 4);
    AppendSet(*table, 5, 6);

    table->First();
    table->Next();
    table->Edit();
    table->Fields(2).SetAsFloat(12.5);
    table->Post();
    EXPECT_EQ(table->RecNo(), 2);
    EXPECT_DOUBLE_EQ(table->Fields(2).AsFloat(), 12.5);

    // Cancelling an edit brings back the posted 12.5 and drops the 99.
    table->Edit();
    table->Fields(2).SetAsFloat(99);
    table->Cancel();
    EXPECT_DOUBLE_EQ(table->Fields(2).AsFloat(), 12.5);

    // Cancelling an append discards the new record and returns to the one that was current before
    // it, number 2, instead of staying at the end.
    table->Append();
    table->Fields(0).SetAsInteger(100);
    table->Cancel();
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_EQ(table->RecNo(), 2);

    // Delete moves to the next record, or the previous one at the end.
    table->Delete();
    // Deleting the record with Begin 3 makes 5 current, the one after it. Deleting 5, now the
    // last, falls back to 1, and deleting that empties the table.
    EXPECT_EQ(table->Fields(0).AsInteger(), 5);
    table->Delete();
    EXPECT_EQ(table->Fields(0).AsInteger(), 1);
    table->Delete();
    EXPECT_TRUE(table->IsEmpty());
    EXPECT_THROW(table->Delete(), EDatabaseError);
}

// Records are found by bookmark for edits, cancels and the record number;
// the lookup changes kind once an insert breaks the order of the ids, and
// back after the table is emptied. A plain list is the reference.
TEST_F(CriteriaTable, RecordsAreFoundAfterInsertsAndDeletesAnywhere)
{
    // Holds the expected Begin values in order. Each change to the table is repeated here by hand
    // before the two are compared.
    std::vector<int> model;
    // Overwrites the Results of all records and leaves the cursor at Bof, so each step that
    // follows positions the cursor itself. A mismatch in the list ends only this lambda and not
    // the test.
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        QStringList expected;
        for (int v : model)
            expected << QString::number(v);
        ASSERT_EQ(Begins(*table), expected);
        // At the end the last record is current, found by its bookmark.
        EXPECT_EQ(table->RecNo(), int(model.size()));
        // Each record edited in place, walking forwards and backwards.
        int n = 0;
        for (table->First(); !table->Eof(); table->Next()) {
            table->Edit();
            // Each record stores its own position, 1, 2, 3 and so on. On the way back the stored
            // value must equal the record number, so an edit that landed on the wrong record shows
            // up.
            table->Fields(2).SetAsFloat(++n);
            table->Post();
            EXPECT_EQ(table->RecNo(), n);
        }
        for (table->Last(); !table->Bof(); table->Prior())
            EXPECT_DOUBLE_EQ(table->Fields(2).AsFloat(), table->RecNo());
    };
    for (int v : {10, 20, 30, 40})
        AppendSet(*table, v, v + 1);
    model = {10, 20, 30, 40};
    check("appended");

    // Two steps from the first record reach 30, so 25 goes in before it: 10, 20, 25, 30, 40. Its
    // id is newer than those of the records after it, which breaks the ascending order.
    table->First();
    table->Next();
    table->Next();
    table->Insert();
    table->Fields(0).SetAsInteger(25);
    table->Post();
    model.insert(model.begin() + 2, 25);
    check("inserted in the middle");

    // The cancelled insert returns to the first record, 10. From there two steps reach 25, the
    // third record, which is then deleted.
    table->First();
    table->Insert();
    table->Fields(0).SetAsInteger(5);
    table->Cancel();
    EXPECT_EQ(table->RecNo(), 1);
    table->Next();
    table->Next();
    table->Delete(); // 25
    model.erase(model.begin() + 2);
    AppendSet(*table, 50, 51);
    model.push_back(50);
    check("deleted and appended");

    // After emptying, plain appends bring the ids back into ascending order, so the same checks
    // run over the other kind of lookup again.
    table->EmptyTable();
    model.clear();
    for (int v : {1, 2, 3}) {
        AppendSet(*table, v, v + 1);
        model.push_back(v);
    }
    check("emptied and appended again");
}

// A null reads as the number 0 but as an empty text, so it remains distinguishable from a stored
// zero.
TEST_F(CriteriaTable, NullsStayNullAndReadAsZero)
{
    AppendSet(*table, std::nullopt, 5);
    table->First();
    EXPECT_TRUE(table->Fields(0).IsNull());
    EXPECT_EQ(table->Fields(0).AsString(), QString());
    EXPECT_EQ(table->Fields(0).AsFloat(), 0);
    EXPECT_TRUE(table->Fields(2).IsNull());
    EXPECT_EQ(table->Fields(2).AsString(), QString());
}

TEST_F(CriteriaTable, EmptyTableDropsEveryRecordAndPendingEdits)
{
    AppendSet(*table, 1, 2);
    AppendSet(*table, 3, 4);
    // The table is emptied while this record is still unposted. It must vanish as well, and the
    // table must return to browsing without a post or cancel.
    table->Append();
    table->Fields(0).SetAsInteger(8);
    table->EmptyTable();
    // Emptying keeps the table open, so records can be appended again without creating it anew.
    EXPECT_TRUE(table->Active());
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_TRUE(table->IsEmpty());
    EXPECT_TRUE(table->Eof());
    EXPECT_EQ(table->RecordCount(), 0);
    AppendSet(*table, 5, 6);
    EXPECT_EQ(Begins(*table), QStringList({"5"}));
}

TEST_F(CriteriaTable, CreatingAnOpenTableFailsAndCloseDropsRecords)
{
    AppendSet(*table, 1, 2);
    // The failed call must leave the open table as it was, with its one record.
    EXPECT_THROW(table->CreateDataSet(), EDatabaseError);
    EXPECT_EQ(table->RecordCount(), 1);
    table->Close();
    table->CreateDataSet();
    EXPECT_TRUE(table->IsEmpty());

    // A table without any field defined cannot be created and stays closed.
    TMemTable bare;
    EXPECT_THROW(bare.CreateDataSet(), EDatabaseError);
    EXPECT_FALSE(bare.Active());
}

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
// An absent begin or end stands for a null field.
struct RuleCase {
    const char* name;
    OptInt begin;
    OptInt end;
    bool accepted;
};

class CriteriaRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CriteriaRule, BeginMustBeBelowEndWithNullAsZero)
{
    const RuleCase& c = GetParam();
    auto table = NewCriteriaTable();
    // The check runs inside Post before the record is stored. By throwing it stops the post, which
    // is why a refused record is not counted and the table is still inserting.
    table->BeforePost = CheckCriteriaRecord;
    table->CreateDataSet();
    table->Append();
    SetInt(table->Fields(0), c.begin);
    SetInt(table->Fields(1), c.end);
    if (c.accepted) {
        EXPECT_NO_THROW(table->Post());
        EXPECT_EQ(table->RecordCount(), 1);
        EXPECT_EQ(table->State(), dsBrowse);
    } else {
        try {
            table->Post();
            FAIL() << "posted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("The beginning of the range must be less than the end of the range."));
        }
        // The refused record stays in editing with what was typed.
        EXPECT_EQ(table->State(), dsInsert);
        EXPECT_EQ(table->RecordCount(), 0);
        // A null begin has no typed value to compare with.
        if (c.begin)
            EXPECT_EQ(table->Fields(0).AsInteger(), *c.begin);
    }
}

// With null taken as 0, a begin of -3 alone passes because -3 is below 0, while an end of -1 alone
// fails because 0 is not below -1. Two nulls compare 0 with 0 and are refused like any equal pair.
INSTANTIATE_TEST_SUITE_P(CriteriaTable, CriteriaRule,
    ::testing::Values(RuleCase{"Equal", 5, 5, false}, RuleCase{"Above", 6, 5, false},
                      RuleCase{"Below", 5, 6, true}, RuleCase{"Negatives", -10, -2, true},
                      RuleCase{"OnlyBeginZero", 0, std::nullopt, false},
                      RuleCase{"OnlyBeginPositive", 3, std::nullopt, false},
                      RuleCase{"OnlyBeginNegative", -3, std::nullopt, true},
                      RuleCase{"OnlyEndPositive", std::nullopt, 4, true},
                      RuleCase{"OnlyEndZero", std::nullopt, 0, false},
                      RuleCase{"OnlyEndNegative", std::nullopt, -1, false},
                      RuleCase{"Neither", std::nullopt, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
