/*
 * Exercises TDataSet through MemTable, an in-memory subclass that supplies the hooks the base
 * class calls to open, move, read, post and delete. The tests make public calls and then compare
 * the stored rows, the current record, Eof and Bof, the events and, where order matters, the log
 * of hook calls. Base and subclass share the cursor pos and the record buffers, which GetRecord
 * fills and InternalPost stores. The last part reads and writes fields of three types under a
 * chosen decimal separator.
 */
#include "toolkit/DataSet.h"
#include "toolkit/NumberText.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Rows in memory; a row's bookmark is its id, so bookmarks survive inserts
// and deletes. Every hook call is logged for the order checks.
class MemTable : public TDataSet {
public:
    MemTable() { ResetDefs(); }
    // Closes here because virtual calls made from the base destructor would no longer reach these
    // hooks, and rows and log would already be gone.
    ~MemTable() override { Close(); }

    void ResetDefs()
    {
        // The tests address these fields by index: 0 is the string, 1 the integer, 2 the float.
        // The 10 limits the length of text written to Name.
        FieldDefs() = {{"Name", ftString, 10, false}, {"Count", ftInteger, 0, false}, {"Price", ftFloat, 0, false}};
    }

    void AddRow(const QVariant& name, const QVariant& count = {}, const QVariant& price = {})
    {
        // Ids count up from 1, so the second row added has bookmark 2; the order checks rely on
        // this when they expect Goto:2.
        rows.push_back({nextId++, {name, count, price}});
    }
    QStringList Names() const
    {
        QStringList names;
        for (const auto& row : rows)
            names << row.values[0].toString();
        return names;
    }

    struct Row {
        int32_t id;
        std::vector<QVariant> values;
    };
    std::vector<Row> rows;
    int32_t nextId = 1;
    // Index of the cursor row, with one place on either side: -1 lies before the first row and
    // rows.size() past the last.
    int pos = -1;
    QStringList log;
    // Makes InternalPost throw before it touches rows, so a failed post leaves the stored data as
    // it was.
    bool failPost = false;

protected:
    void InternalOpen() override
    {
        // The fields are built anew from FieldDefs at each open. The cursor starts before the
        // first row, so that a gmNext read lands on row 0.
        InternalInitFieldDefs();
        CreateFields();
        pos = -1;
    }
    void InternalClose() override { log << "InternalClose"; }
    bool IsCursorOpen() const override { return Active(); }
    void InternalInitFieldDefs() override {}
    void InternalFirst() override
    {
        log << "InternalFirst";
        pos = -1;
    }
    void InternalLast() override
    {
        log << "InternalLast";
        pos = int(rows.size());
    }
    // Moves the cursor as mode asks and, on grOK, copies the row into the buffer with its id as
    // bookmark. gmCurrent does not move and gives grError when the cursor is off the rows. A
    // failed move parks the cursor just outside, so the opposite move returns to the end row: with
    // 3 rows, gmNext from 2 sets pos to 3, and gmPrior then reads row 2.
    TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) override
    {
        // Indexed by the mode's enum value, so the order must match gmCurrent, gmNext, gmPrior for
        // the log to name the right read.
        static const char* const names[] = {"current", "next", "prior"};
        log << QString("GetRecord:%1").arg(names[mode]);
        TGetResult result = grOK;
        switch (mode) {
        case gmCurrent:
            if (pos < 0 || pos >= int(rows.size()))
                result = grError;
            break;
        case gmNext:
            if (pos + 1 < int(rows.size()))
                ++pos;
            else {
                pos = int(rows.size());
                result = grEOF;
            }
            break;
        case gmPrior:
            if (pos - 1 >= 0 && pos - 1 < int(rows.size()))
                --pos;
            else {
                pos = -1;
                result = grBOF;
            }
            break;
        }
        if (result == grError && doCheck)
            throw EDatabaseError("No current record");
        if (result == grOK) {
            buffer.Data = rows[std::size_t(pos)].values;
            SetBookmarkData(buffer, rows[std::size_t(pos)].id);
            SetBookmarkFlag(buffer, bfCurrent);
        }
        return result;
    }
    void InternalGotoBookmark(int32_t bookmark) override
    {
        log << QString("Goto:%1").arg(bookmark);
        // An id that is not found leaves the cursor past the end, where a gmCurrent read gives
        // grError.
        pos = int(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].id == bookmark)
                pos = int(i);
        }
    }
    void InternalPost() override
    {
        log << "InternalPost";
        if (failPost)
            throw EDatabaseError("post failed");
        // An edit overwrites the row under the cursor, so the caller must have positioned on the
        // right record first.
        if (State() == dsEdit) {
            rows[std::size_t(pos)].values = ActiveBuffer().Data;
            return;
        }
        // A new row goes in front of the cursor row; after InternalLast with 3 rows pos is 3,
        // which appends. The insert leaves pos on the new row, so a gmCurrent read returns it.
        pos = std::min(pos, int(rows.size()));
        rows.insert(rows.begin() + pos, Row{nextId++, ActiveBuffer().Data});
    }
    void InternalDelete() override
    {
        log << "InternalDelete";
        // The row behind the erased one slides into pos, so gmCurrent then reads the next record.
        // After the last row is erased pos equals rows.size(), and gmPrior is needed to reach a
        // record.
        rows.erase(rows.begin() + pos);
    }
};

QString Current(const MemTable& t)
{
    // Asks IsEmpty first, since an empty table has no record for Fields(0) to read.
    return t.IsEmpty() ? QString("-") : t.Fields(0).AsString();
}

// ------------------------------------------------------------ navigation

struct NavCase {
    const char* name;
    int rowCount;
    const char* moves; // F first, L last, N next, P prior
    const char* current; // "-" for none
    bool eof;
    bool bof;
};

class Navigation : public testing::TestWithParam<NavCase> {};

TEST_P(Navigation, EndsAndCurrentRecord)
{
    const NavCase& c = GetParam();
    MemTable t;
    for (int i = 1; i <= c.rowCount; ++i)
        t.AddRow(QString("r%1").arg(i));
    t.Open();
    for (const char* m = c.moves; *m; ++m) {
        switch (*m) {
        case 'F': t.First(); break;
        case 'L': t.Last(); break;
        case 'N': t.Next(); break;
        case 'P': t.Prior(); break;
        }
    }
    EXPECT_EQ(Current(t), QString(c.current));
    EXPECT_EQ(t.Eof(), c.eof);
    EXPECT_EQ(t.Bof(), c.bof);
}

// Eof is raised by Last or by a Next that finds no further record, not by arriving at the last
// one: with 3 rows NN stands on r3 with Eof false, and a third N sets it and keeps r3. A step back
// clears it, so NNNPN ends on r3 with Eof false. Bof is set by opening, by First and by a Prior
// that finds no earlier record.
INSTANTIATE_TEST_SUITE_P(DataSet, Navigation,
    testing::Values(
        NavCase{"OpenEmpty", 0, "", "-", true, true},
        NavCase{"EmptyNextPriorLast", 0, "NPL", "-", true, true},
        NavCase{"OpenOnFirst", 3, "", "r1", false, true},
        NavCase{"NextClearsBof", 3, "N", "r2", false, false},
        NavCase{"NextToLast", 3, "NN", "r3", false, false},
        NavCase{"NextPastLastKeepsLast", 3, "NNN", "r3", true, false},
        NavCase{"NextAtEofStays", 3, "NNNNN", "r3", true, false},
        NavCase{"FirstClearsEof", 3, "NNNF", "r1", false, true},
        NavCase{"PriorFromFirstSetsBof", 3, "NPP", "r1", false, true},
        NavCase{"Last", 3, "L", "r3", true, false},
        NavCase{"PriorFromLast", 3, "LP", "r2", false, false},
        NavCase{"PriorPastFirst", 3, "LPPP", "r1", false, true},
        NavCase{"NextAfterEofPrior", 3, "NNNPN", "r3", false, false},
        NavCase{"SingleRecordNext", 1, "N", "r1", true, false},
        NavCase{"SingleRecordLast", 1, "L", "r1", true, false}),
    [](const testing::TestParamInfo<NavCase>& info) { return std::string(info.param.name); });

TEST(DataSet, WalkingForwardVisitsEveryRecordOnce)
{
    MemTable t;
    for (const char* n : {"a", "b", "c"})
        t.AddRow(QString(n));
    t.Open();
    QStringList seen;
    // This loop depends on Eof turning true at the Next that fails after c. If reaching c set it,
    // c would be left out.
    for (t.First(); !t.Eof(); t.Next())
        seen << t.Fields(0).AsString();
    EXPECT_EQ(seen, QStringList({"a", "b", "c"}));
}

TEST(DataSet, ClosedDatasetRefusesOperations)
{
    MemTable t;
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.State(), dsInactive);
    for (auto op : std::vector<std::function<void()>>{[&] { t.First(); }, [&] { t.Next(); }, [&] { t.Append(); },
             [&] { t.Edit(); }, [&] { t.Delete(); }, [&] { t.Post(); }}) {
        try {
            op();
            // ADD_FAILURE records the missing exception and lets the loop go on to the next
            // operation, where FAIL would leave the test.
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), "Cannot perform this operation on a closed dataset");
        }
    }
}

TEST(DataSet, OpenAndCloseEventsAndState)
{
    MemTable t;
    t.AddRow("a");
    QStringList events;
    // The handlers note what is in place when they run: Active is still false in BeforeOpen, the
    // first record is readable in AfterOpen, and BeforeClose still sees an open dataset.
    t.BeforeOpen = [&](TDataSet& d) { events << QString("BeforeOpen:%1").arg(d.Active()); };
    t.AfterOpen = [&](TDataSet& d) { events << "AfterOpen:" + static_cast<MemTable&>(d).Fields(0).AsString(); };
    t.BeforeClose = [&](TDataSet& d) { events << QString("BeforeClose:%1").arg(d.Active()); };
    t.AfterClose = [&](TDataSet& d) { events << QString("AfterClose:%1").arg(d.Active()); };
    t.SetActive(true);
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.FieldCount(), 3);
    t.Close();
    EXPECT_EQ(t.FieldCount(), 0);
    EXPECT_EQ(events, QStringList({"BeforeOpen:0", "AfterOpen:a", "BeforeClose:1", "AfterClose:0"}));
    // MemTable overrides neither of these, so the -1 for a closed dataset comes from TDataSet
    // itself.
    EXPECT_EQ(t.RecNo(), -1);
    EXPECT_EQ(t.RecordCount(), -1);
}

TEST(DataSet, FailedOpenRunsTheCloseHookAndStaysClosed)
{
    MemTable t;
    t.AddRow("a");
    t.AfterOpen = [](TDataSet&) { throw EDatabaseError("refused"); };
    EXPECT_THROW(t.Open(), EDatabaseError);
    EXPECT_FALSE(t.Active());
    // Checked while t is alive, so the entry comes from the failed Open and not from the Close in
    // the destructor.
    EXPECT_TRUE(t.log.contains("InternalClose"));
}

// ------------------------------------------------------------ editing

class Editing : public testing::Test {
protected:
    void SetUp() override
    {
        // The rows get ids 1, 2 and 3 and a value in every column; a is current when a test
        // begins.
        for (const char* n : {"a", "b", "c"})
            t.AddRow(QString(n), 1, 1.5);
        t.Open();
    }
    MemTable t;
};

TEST_F(Editing, AppendPostsAtTheEndThroughInternalLast)
{
    t.Append();
    EXPECT_EQ(t.State(), dsInsert);
    EXPECT_TRUE(t.Fields(0).IsNull());
    t.Fields(0).SetAsString("d");
    // Drops the hook calls made by Open and Append, so that the comparison covers Post alone.
    t.log.clear();
    t.Post();
    // InternalLast sets pos to 3, InternalPost inserts there, and the last read reloads the stored
    // row as the current record.
    EXPECT_EQ(t.log, QStringList({"InternalLast", "InternalPost", "GetRecord:current"}));
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.Names(), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(t.Fields(0).AsString(), "d");
}

TEST_F(Editing, EditPostsToTheRecordsOwnPlace)
{
    t.Next();
    t.Edit();
    EXPECT_EQ(t.State(), dsEdit);
    t.Fields(0).SetAsString("B");
    t.log.clear();
    t.Post();
    // InternalPost writes to whichever row the cursor is on, so the jump to bookmark 2, the id of
    // b, has to come before it.
    EXPECT_EQ(t.log, QStringList({"Goto:2", "InternalPost", "GetRecord:current"}));
    EXPECT_EQ(t.Names(), QStringList({"a", "B", "c"}));
    EXPECT_EQ(t.Fields(0).AsString(), "B");
}

TEST_F(Editing, InsertTakesThePlaceOfTheCurrentRecord)
{
    t.Next();
    t.Insert();
    t.Fields(0).SetAsString("x");
    t.Post();
    EXPECT_EQ(t.Names(), QStringList({"a", "x", "b", "c"}));
    EXPECT_EQ(t.Fields(0).AsString(), "x");
    // x took index 1 and pushed b to 2, so reaching b shows that the cursor stands on the new row.
    t.Next();
    EXPECT_EQ(t.Fields(0).AsString(), "b");
}

TEST_F(Editing, CancelRestoresRecordAndPosition)
{
    t.Next();
    t.Edit();
    t.Fields(0).SetAsString("zz");
    EXPECT_TRUE(t.Modified());
    t.Cancel();
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.Fields(0).AsString(), "b");
    t.Append();
    t.Fields(0).SetAsString("new");
    t.Cancel();
    EXPECT_EQ(t.Fields(0).AsString(), "b");
    // Reaching c shows that Cancel put the cursor back on b as well as the field values; from the
    // append position there would be no next row.
    t.Next();
    EXPECT_EQ(t.Fields(0).AsString(), "c");
    EXPECT_EQ(t.Names(), QStringList({"a", "b", "c"}));
}

TEST_F(Editing, ThrowingBeforePostRefusesThePost)
{
    t.BeforePost = [](TDataSet& d) {
        if (static_cast<MemTable&>(d).Fields(0).AsString() == "bad")
            throw EDatabaseError("refused");
    };
    t.Append();
    t.Fields(0).SetAsString("bad");
    EXPECT_THROW(t.Post(), EDatabaseError);
    // The refusal comes before anything is stored and leaves the insert open, so the same record
    // can be corrected and posted again.
    EXPECT_EQ(t.State(), dsInsert);
    EXPECT_EQ(t.Names(), QStringList({"a", "b", "c"}));
    t.Fields(0).SetAsString("ok");
    t.Post();
    EXPECT_EQ(t.Names(), QStringList({"a", "b", "c", "ok"}));
}

TEST_F(Editing, FailedPostKeepsTheStateAndRetryWorks)
{
    t.Edit();
    t.Fields(0).SetAsString("A");
    t.failPost = true;
    EXPECT_THROW(t.Post(), EDatabaseError);
    EXPECT_EQ(t.State(), dsEdit);
    int calls = 0;
    // With no handler the first Post let the error out. This one removes the cause and asks for a
    // retry, so InternalPost throws once more, the handler runs once and the next attempt stores
    // A, which the buffer has kept through both failures.
    t.OnPostError = [&](TDataSet& d, const Exception& e, TDataAction& action) {
        EXPECT_EQ(e.Message(), "post failed");
        ++calls;
        static_cast<MemTable&>(d).failPost = false;
        action = daRetry;
    };
    t.Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(t.Names(), QStringList({"A", "b", "c"}));
}

TEST_F(Editing, NavigatingPostsAModifiedRecordAndDropsAnUntouchedOne)
{
    t.Edit();
    t.Fields(0).SetAsString("A");
    t.Next();
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.Names(), QStringList({"A", "b", "c"}));
    // Next posted the edit above because a field had changed. This append gets no value, so Last
    // abandons it and no row is added.
    t.Append();
    t.Last();
    EXPECT_EQ(t.Names(), QStringList({"A", "b", "c"}));
}

TEST_F(Editing, RequiredFieldMustHaveAValue)
{
    // A definition takes effect when the fields are created, so the dataset that SetUp opened must
    // be closed before Required is changed.
    t.Close();
    t.FieldDefs()[1].Required = true;
    t.Open();
    t.Append();
    t.Fields(0).SetAsString("d");
    try {
        t.Post();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'Count' must have a value");
    }
}

TEST_F(Editing, WritingABrowsedRecordIsRefused)
{
    // The state here is dsBrowse; a field can be written once Edit, Insert or Append has been
    // called.
    EXPECT_THROW(t.Fields(0).SetAsString("x"), EDatabaseError);
}

TEST_F(Editing, EditOnAnEmptyDatasetInserts)
{
    MemTable empty;
    empty.Open();
    // With no record to edit, the call starts an insert instead. The post then takes down the Eof
    // flag that opening an empty table had set.
    empty.Edit();
    EXPECT_EQ(empty.State(), dsInsert);
    empty.Fields(0).SetAsString("only");
    empty.Post();
    EXPECT_EQ(empty.Names(), QStringList({"only"}));
    EXPECT_FALSE(empty.Eof());
}

struct DeleteCase {
    const char* name;
    int moves; // Next calls before the delete
    const char* remaining;
    const char* current;
};

class Deleting : public testing::TestWithParam<DeleteCase> {};

TEST_P(Deleting, ResyncsToNextElsePriorElseEmpty)
{
    const DeleteCase& c = GetParam();
    MemTable t;
    for (const char* n : {"a", "b", "c"})
        t.AddRow(QString(n));
    t.Open();
    for (int i = 0; i < c.moves; ++i)
        t.Next();
    t.Delete();
    EXPECT_EQ(t.Names().join(""), QString(c.remaining));
    EXPECT_EQ(Current(t), QString(c.current));
}

// Deleting a or b makes the following row current. Deleting c leaves no following row, so the
// prior one, b, is taken.
INSTANTIATE_TEST_SUITE_P(DataSet, Deleting,
    testing::Values(DeleteCase{"First", 0, "bc", "b"}, DeleteCase{"Middle", 1, "ac", "c"},
        DeleteCase{"Last", 2, "ab", "b"}),
    [](const testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

TEST(DataSet, DeletingEveryRecordLeavesAnEmptyDataset)
{
    MemTable t;
    t.AddRow("a");
    t.AddRow("b");
    t.Open();
    t.Delete();
    t.Delete();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.Bof());
    try {
        // The dataset is still open, so this error has its own text, different from the one for a
        // closed dataset.
        t.Delete();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Cannot perform this operation on an empty dataset");
    }
}

TEST(DataSet, DeletePositionsOnTheRecordFirst)
{
    MemTable t;
    t.AddRow("a");
    t.AddRow("b");
    t.Open();
    t.Next();
    t.log.clear();
    t.Delete();
    // Goto:2 puts the cursor on b before the erase. Then pos is 1 with one row left, so the
    // gmCurrent read fails and gmPrior steps back to a.
    EXPECT_EQ(t.log, QStringList({"Goto:2", "InternalDelete", "GetRecord:current", "GetRecord:prior"}));
}

TEST(DataSet, EditingEventsComeInOrder)
{
    MemTable t;
    t.AddRow("a");
    // Destroyed before t, whose destructor closes the open dataset, so a recorder on BeforeClose
    // or AfterClose would write to a dead list here.
    QStringList events;
    // The inner lambda copies name, since the parameter is gone by the time an event fires, and
    // refers to the one shared list.
    auto record = [&events](const char* name) { return [&events, name](TDataSet&) { events << name; }; };
    t.BeforeInsert = record("BeforeInsert");
    t.AfterInsert = record("AfterInsert");
    t.OnNewRecord = record("OnNewRecord");
    t.BeforeEdit = record("BeforeEdit");
    t.AfterEdit = record("AfterEdit");
    t.BeforePost = record("BeforePost");
    t.AfterPost = record("AfterPost");
    t.BeforeCancel = record("BeforeCancel");
    t.AfterCancel = record("AfterCancel");
    t.BeforeDelete = record("BeforeDelete");
    t.AfterDelete = record("AfterDelete");
    t.Open();
    t.Append();
    t.Post();
    t.Edit();
    t.Cancel();
    t.Delete();
    EXPECT_EQ(events, QStringList({"BeforeInsert", "OnNewRecord", "AfterInsert", "BeforePost", "AfterPost", "BeforeEdit",
                          "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeDelete", "AfterDelete"}));
}

TEST(DataSet, NewRecordHandlerValuesDoNotCountAsChanges)
{
    MemTable t;
    // The insert is already under way when this runs, so the field can be written. A record
    // holding just such defaults still counts as unmodified.
    t.OnNewRecord = [](TDataSet& d) { static_cast<MemTable&>(d).Fields(1).SetAsInteger(7); };
    t.Open();
    t.Append();
    EXPECT_FALSE(t.Modified());
    EXPECT_EQ(t.Fields(1).AsInteger(), 7);
}

TEST(DataSet, ControlsCounterNests)
{
    MemTable t;
    t.DisableControls();
    t.DisableControls();
    t.EnableControls();
    EXPECT_TRUE(t.ControlsDisabled());
    t.EnableControls();
    EXPECT_FALSE(t.ControlsDisabled());
    // One enable more than there were disables must not leave the controls disabled.
    t.EnableControls();
    EXPECT_FALSE(t.ControlsDisabled());
}

// ------------------------------------------------------------ fields

TEST(DataSet, FieldsByIndexAndName)
{
    MemTable t;
    t.Open();
    EXPECT_EQ(t.Fields(2).FieldName(), "Price");
    // Comparing addresses shows that lookup by name ignores case and gives the very object the
    // index gives. For an unknown name FindField returns nullptr, while FieldByName throws.
    EXPECT_EQ(&t.FieldByName("price"), &t.Fields(2));
    EXPECT_EQ(t.FindField("nope"), nullptr);
    for (int bad : {-1, 3}) {
        try {
            t.Fields(bad);
            ADD_FAILURE();
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), QString("List index out of bounds (%1)").arg(bad));
        }
    }
    try {
        t.FieldByName("nope");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'nope' not found");
    }
}

struct ReadCase {
    const char* name;
    int field; // 0 string, 1 integer, 2 float
    QVariant stored;
    QChar separator;
    const char* asString;
    double asFloat; // NaN: conversion error
    bool isNull;
};

class FieldReads : public testing::TestWithParam<ReadCase> {};

TEST_P(FieldReads, Convert)
{
    const ReadCase& c = GetParam();
    // Must be a named object: a temporary would be destroyed at the end of this statement, before
    // any field is read.
    DecimalSeparatorScope sep(c.separator);
    MemTable t;
    // The two columns not under test stay null, and the row is pushed directly so that the stored
    // value reaches the field as it is.
    std::vector<QVariant> values(3);
    values[std::size_t(c.field)] = c.stored;
    t.rows.push_back({1, values});
    t.Open();
    TField& f = t.Fields(c.field);
    EXPECT_EQ(f.IsNull(), c.isNull);
    EXPECT_EQ(f.AsString(), QString(c.asString));
    // NaN is unequal even to itself, so the marker has to be tested with isnan. The message quotes
    // the stored text, which for a null string leaves nothing between the quotes.
    if (std::isnan(c.asFloat)) {
        try {
            f.AsFloat();
            FAIL();
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QString("'%1' is not a valid floating point value").arg(c.asString));
        }
    } else {
        EXPECT_DOUBLE_EQ(f.AsFloat(), c.asFloat);
    }
}

const double kFails = std::nan("");

// The separator decides which text is a number: "12.5" fails under a comma. A null integer or
// float reads as 0, while a null string is a conversion error. One third is written with 15
// significant digits, and 1e20 in exponent form without a plus sign.
INSTANTIATE_TEST_SUITE_P(DataSet, FieldReads,
    testing::Values(ReadCase{"StringNumber", 0, QString("12.5"), '.', "12.5", 12.5, false},
        ReadCase{"StringCommaNumber", 0, QString("12,5"), ',', "12,5", 12.5, false},
        ReadCase{"StringPointUnderComma", 0, QString("12.5"), ',', "12.5", kFails, false},
        ReadCase{"StringText", 0, QString("abc"), '.', "abc", kFails, false},
        ReadCase{"StringNull", 0, QVariant(), '.', "", kFails, true},
        ReadCase{"IntegerValue", 1, QVariant(-42), '.', "-42", -42, false},
        ReadCase{"IntegerNull", 1, QVariant(), '.', "", 0, true},
        ReadCase{"FloatValue", 2, QVariant(1.0 / 3), '.', "0.333333333333333", 1.0 / 3, false},
        ReadCase{"FloatComma", 2, QVariant(12.5), ',', "12,5", 12.5, false},
        ReadCase{"FloatLarge", 2, QVariant(1e20), '.', "1E20", 1e20, false},
        ReadCase{"FloatNull", 2, QVariant(), '.', "", 0, true}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(DataSet, NullNumbersReadAsZeroIntegers)
{
    MemTable t;
    t.rows.push_back({1, {QVariant(), QVariant(), QVariant()}});
    t.Open();
    EXPECT_EQ(t.Fields(1).AsInteger(), 0);
    EXPECT_EQ(t.Fields(2).AsInteger(), 0);
    // A null string has no number to convert, so this read throws where the number fields give 0.
    EXPECT_THROW(t.Fields(0).AsInteger(), EConvertError);
}

TEST(DataSet, FieldWritesConvertToTheFieldsType)
{
    DecimalSeparatorScope sep(',');
    MemTable t;
    t.Open();
    // Fields of a browsed record refuse writes, so an insert is opened; it is not posted, and the
    // values are read back from the buffer.
    t.Append();
    TField& name = t.Fields(0);
    TField& count = t.Fields(1);
    TField& price = t.Fields(2);

    // The text is cut and not rounded: the zero, the comma and eight sixes fill the ten places,
    // where rounding would end in 7.
    name.SetAsFloat(2.0 / 3);
    EXPECT_EQ(name.AsString(), "0,66666666"); // cut to the field's size of 10
    name.SetAsFloat(12.5);
    EXPECT_EQ(name.AsString(), "12,5");
    name.SetAsInteger(-7);
    EXPECT_EQ(name.AsString(), "-7");

    count.SetAsFloat(2.5);
    EXPECT_EQ(count.AsInteger(), 2); // halves to even
    count.SetAsFloat(3.5);
    EXPECT_EQ(count.AsInteger(), 4);
    count.SetAsString("15");
    EXPECT_DOUBLE_EQ(count.AsFloat(), 15);
    // Text is not rounded as a float is: "1,5" is a number under this separator and still no
    // integer.
    EXPECT_THROW(count.SetAsString("1,5"), EConvertError);
    // Empty text makes the field null instead of raising a conversion error.
    count.SetAsString("");
    EXPECT_TRUE(count.IsNull());

    price.SetAsString("0,25");
    EXPECT_DOUBLE_EQ(price.AsFloat(), 0.25);
    price.SetAsInteger(3);
    EXPECT_EQ(price.AsString(), "3");
    price.Clear();
    EXPECT_TRUE(price.IsNull());
    EXPECT_EQ(price.AsString(), "");
}

} // namespace
