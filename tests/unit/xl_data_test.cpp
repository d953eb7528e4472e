// The analysis engine's rules, on an in-memory spreadsheet back end. The same
// behaviours are proved against the real office in tests/office.

#include "EngineRun.h"
#include "FakeOffice.h"
#include "engine/unt_Criteria.h"
#include "engine/unt_XLData.h"
#include "engine/unt_XLDataHeader.h"
#include "toolkit/NumberText.h"
#include "toolkit/Screen.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

using enginerun::OptDouble;
using enginerun::Outcome;
using enginerun::Rows;
using enginerun::Sets;
using enginerun::Table;
using enginerun::TextCase;
using enginerun::TextOutputCases;
using enginerun::TextOutputSets;

// The range column holds 1 to 5 and the value column ten times that, so a result tells which rows
// were taken: an average of 30 for the set 2 to 4 comes from 20, 30 and 40.
const Rows OneToFive = Table({{"1", "10"}, {"2", "20"}, {"3", "30"}, {"4", "40"}, {"5", "50"}});

// The tests change params and criteria, which SetUp fills with working defaults, and then call
// Run. It stores the rows as a workbook in the fake office, adds the sets and lets the engine
// analyse them. The Outcome brings back success, error text, results, row counts and reported
// phases. Tests that need the engine object itself, or a callback of their own, do these steps by
// hand.
class Engine : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    void SetUp() override
    {
        params.Item(xlkeys::ExcelWorksheet).SetAsString(QStringLiteral("Data"));
        // Despite the name of the key, this is the header's row: a value of 300 is refused below
        // because the data would start at row 301.
        params.Item(xlkeys::FirstDataRow).SetAsString(QStringLiteral("1"));
        // Columns count from 1, and an index one lower is used inside the engine, as the messages
        // for bad columns show.
        params.Item(xlkeys::RangeColumn).SetAsString(QStringLiteral("1"));
        params.Item(xlkeys::ValueColumn).SetAsString(QStringLiteral("2"));
        params.Item(xlkeys::OutputType).SetAsInteger(9); // no destination
        // The hook runs when a record is posted, and that includes the engine's own post of a
        // result.
        criteria->BeforePost = CheckCriteriaRecord;
        criteria->CreateDataSet();
    }

    void AddSets(const Sets& sets) { enginerun::AddSets(*criteria, sets); }

    // Sets are added to those already in the table, so a second run in one test needs
    // criteria->EmptyTable() first. The workbook is always data.xls in the test's folder, the name
    // by which tests find it again.
    Outcome Run(const Rows& rows, const Sets& sets, uint8_t testType = ttAverage, bool withCallback = true)
    {
        const QString file = Path(QStringLiteral("data.xls"));
        office.Put(file, rows);
        AddSets(sets);
        return enginerun::Execute(file, params, *criteria, testType, withCallback);
    }

    QByteArray ReadFile(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    fake::Office office;
    // It refers to office, so office must stay declared before it: members are built in order of
    // declaration and destroyed in reverse.
    fake::Installed installed{office};
    TclsDataList params;
    std::unique_ptr<TMemTable> criteria = NewCriteriaTable();
};

// One run with its sets and what each must give. The results stand in the order of the sets, with
// none for a set that has no result, whether it found no rows, failed, or came after a failure.
struct AnalysisCase {
    const char* name;
    Rows rows;
    Sets sets;
    uint8_t testType;
    std::vector<OptDouble> results;
    // Compared as a whole, not as a part, and also the source of the expected ok flag.
    const char* error; // "" for success
};

class Analysis : public Engine, public ::testing::WithParamInterface<AnalysisCase> {};

TEST_P(Analysis, ResultsAndFirstFailure)
{
    const AnalysisCase& c = GetParam();
    const Outcome outcome = Run(c.rows, c.sets, c.testType);
    EXPECT_EQ(outcome.error, QString::fromUtf8(c.error));
    EXPECT_EQ(outcome.ok, *c.error == 0);
    // Both vectors are indexed together below, so a difference in length has to end the test here.
    ASSERT_EQ(outcome.results.size(), c.results.size());
    for (std::size_t i = 0; i < c.results.size(); ++i) {
        // Stops before the dereference below, which needs a value on both sides.
        ASSERT_EQ(outcome.results[i].has_value(), c.results[i].has_value()) << "set " << i + 1;
        if (c.results[i])
            EXPECT_DOUBLE_EQ(*outcome.results[i], *c.results[i]) << "set " << i + 1;
    }
}

// The expected result of a set without one; an empty optional differs from a result of 0.
const OptDouble none;

// A set starts at the first row, searched from the top, whose range reaches its begin, and runs
// until a range exceeds its end. Rows in between are not tested against the begin. In
// UnsortedStartSearchFromTheTop the set 2 to 5 starts at 5, takes in the 1 below it and stops at
// 7: (50 + 10) / 2 = 30. MedianEven takes 10 to 40 and gives (20 + 30) / 2 = 25. In
// BeginAboveEveryValue the second set fails, so the third stays empty although its rows exist,
// while the first keeps 15.
INSTANTIATE_TEST_SUITE_P(Engine, Analysis, ::testing::Values(
    AnalysisCase{"Average", OneToFive, {{2, 4}}, ttAverage, {30.0}, ""},
    AnalysisCase{"Floor", OneToFive, {{2, 4}}, ttFloor, {20.0}, ""},
    AnalysisCase{"Ceiling", OneToFive, {{2, 4}}, ttCeiling, {40.0}, ""},
    AnalysisCase{"MedianOdd", OneToFive, {{2, 4}}, ttMedian, {30.0}, ""},
    AnalysisCase{"MedianEven", OneToFive, {{1, 4}}, ttMedian, {25.0}, ""},
    AnalysisCase{"SeveralSetsOverlapping", OneToFive, {{1, 2}, {2, 5}, {4, 9}}, ttAverage, {15.0, 35.0, 45.0}, ""},
    AnalysisCase{"NegativesCeiling", Table({{"1", "-5"}, {"2", "-2"}, {"3", "-9"}}), {{1, 3}}, ttCeiling, {-2.0}, ""},
    AnalysisCase{"NegativesFloor", Table({{"1", "-5"}, {"2", "-2"}, {"3", "-9"}}), {{1, 3}}, ttFloor, {-9.0}, ""},
    AnalysisCase{"StartRowAboveEnd", Table({{"1", "10"}, {"8", "80"}, {"9", "90"}}), {{2, 5}, {8, 9}}, ttAverage, {none, 85.0}, ""},
    AnalysisCase{"UnsortedStopsAtFirstRowAboveEnd", Table({{"1", "10"}, {"5", "50"}, {"3", "30"}}), {{2, 4}}, ttAverage, {none}, ""},
    AnalysisCase{"BeginAboveEveryValue", OneToFive, {{1, 2}, {500, 600}, {3, 4}}, ttAverage, {15.0, none, none},
                 "Could not find starting criteria for 500.00"},
    AnalysisCase{"BlankValueFirstInIntervalIsSkipped", Table({{"1", "10"}, {"2", ""}, {"3", "30"}, {"4", "40"}}), {{2, 3}}, ttAverage, {30.0}, ""},
    AnalysisCase{"BlankValueInTheMiddleFails", Table({{"1", "10"}, {"2", "20"}, {"3", ""}, {"4", "40"}}), {{1, 4}}, ttAverage, {none},
                 "'' is not a valid floating point value"},
    AnalysisCase{"HeaderWithoutData", Rows{{"Range", "Value"}}, {{1, 2}}, ttAverage, {none}, "'' is not a valid floating point value"},
    AnalysisCase{"LastRowBlankValueDoesNotHang", Table({{"1", "10"}, {"2", "20"}, {"3", ""}}), {{1, 2}, {3, 4}}, ttAverage, {15.0, none}, ""},
    AnalysisCase{"TextEndingTheRunFails", Table({{"1", "10"}, {"2", "20"}, {"x", "30"}}), {{1, 2}}, ttAverage, {none},
                 "'x' is not a valid floating point value"},
    AnalysisCase{"TextInRangeFailsWithItsText", Table({{"1", "10"}, {"two", "20"}, {"3", "30"}}), {{3, 4}}, ttAverage, {none},
                 "'two' is not a valid floating point value"},
    AnalysisCase{"TextBelowTheRunIsNeverRead", Table({{"1", "10"}, {"2", "20"}, {"3", "30"}, {"x", "40"}}), {{1, 2}}, ttAverage, {15.0}, ""},
    AnalysisCase{"TextMetByTheStartSearchFails", Table({{"1", "10"}, {"2", "20"}, {"3", "30"}, {"x", "40"}}), {{1, 2}, {5, 6}}, ttAverage, {15.0, none},
                 "'x' is not a valid floating point value"},
    AnalysisCase{"UnsortedStartSearchFromTheTop", Table({{"5", "50"}, {"1", "10"}, {"7", "70"}}), {{6, 8}, {2, 5}}, ttAverage, {70.0, 30.0}, ""},
    AnalysisCase{"LastRowCountsOnce", OneToFive, {{4, 100}}, ttAverage, {45.0}, ""},
    AnalysisCase{"DecimalsAndThirds", Table({{"1", "1"}, {"2", "0"}, {"3", "0"}}), {{1, 3}}, ttAverage, {1.0 / 3.0}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The rows each set took in, as the results window shows them: a set that
// finds no row counts 0, the last row once, a set after a failure 0.
struct RowCountCase {
    const char* name;
    Rows rows;
    Sets sets;
    std::vector<int64_t> counts;
};

// googletest finds this by the type of its argument, so it must stay in the same namespace as
// RowCountCase. Failures then show the name of the case instead of its raw bytes.
void PrintTo(const RowCountCase& c, std::ostream* os)
{
    *os << c.name;
}

class RowCounts : public Engine, public ::testing::WithParamInterface<RowCountCase> {};

TEST_P(RowCounts, AreCountedPerSetInCriteriaOrder)
{
    const RowCountCase& c = GetParam();
    EXPECT_EQ(Run(c.rows, c.sets).rowCounts, c.counts);
}

// With ranges 1 to 5, the set 1 to 2 takes two rows, 2 to 5 four, and 4 to 9 the two rows 4 and 5.
// In NoRowInTheSet the search for 2 lands on 8, already above the end 5, which counts 0 and is no
// failure.
INSTANTIATE_TEST_SUITE_P(Engine, RowCounts, ::testing::Values(
    RowCountCase{"Overlapping", OneToFive, {{1, 2}, {2, 5}, {4, 9}}, {2, 4, 2}},
    RowCountCase{"NoRowInTheSet", Table({{"1", "10"}, {"8", "80"}, {"9", "90"}}), {{2, 5}, {8, 9}}, {0, 2}},
    RowCountCase{"LastRowOnce", OneToFive, {{4, 100}}, {2}},
    RowCountCase{"AfterAFailure", OneToFive, {{1, 2}, {500, 600}, {3, 4}}, {2, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine, PhasesOfASuccessfulRunWithATextFile)
{
    params.Item(xlkeys::OutputType).SetAsInteger(otTextFile);
    params.Item(xlkeys::OutputFormat).SetAsInteger(ofCommaSeparated);
    params.Item(xlkeys::OutputFileName).SetAsString(Path(QStringLiteral("out.txt")));
    const Outcome outcome = Run(OneToFive, {{1, 2}, {2, 3}, {3, 4}});
    EXPECT_TRUE(outcome.ok);
    // Phase 1 comes once for each set, here three times, and the others once each.
    EXPECT_EQ(outcome.phases, std::vector<int>({0, 1, 1, 1, 2, 3, 4, 5}));
    EXPECT_EQ(outcome.details, QStringList({"Analyzing Set 1 of 3", "Analyzing Set 2 of 3", "Analyzing Set 3 of 3"}));
}

TEST_F(Engine, AFailureInTheSecondSetEndsTheRunButPhaseFiveComes)
{
    params.Item(xlkeys::OutputType).SetAsInteger(otTextFile);
    params.Item(xlkeys::OutputFileName).SetAsString(Path(QStringLiteral("out.txt")));
    const Outcome outcome = Run(OneToFive, {{1, 2}, {500, 600}, {3, 4}});
    EXPECT_FALSE(outcome.ok);
    // The second set is announced before it fails, hence two phases of 1. The third set and phases
    // 2 to 4 are left out, so the output file is never begun.
    EXPECT_EQ(outcome.phases, std::vector<int>({0, 1, 1, 5}));
    EXPECT_EQ(outcome.details, QStringList({"Analyzing Set 1 of 3", "Analyzing Set 2 of 3"}));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("out.txt"))));
}

// Without a callback nothing records phases, but the results must not depend on that: 15 from 10
// and 20, 40 from 30, 40 and 50.
TEST_F(Engine, AnUnassignedCallbackGivesTheSameResults)
{
    const Outcome outcome = Run(OneToFive, {{1, 2}, {3, 5}}, ttAverage, false);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.phases.empty());
    EXPECT_EQ(outcome.results, std::vector<OptDouble>({15.0, 40.0}));
}

// Each case overrides a single default of SetUp with a text value; the rest of the run is valid.
struct ParameterCase {
    const char* name;
    const char* key;
    const char* value;
    const char* error;
};

class BadParameters : public Engine, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(BadParameters, FailWithTheirMessage)
{
    const ParameterCase& c = GetParam();
    params.Item(QString::fromLatin1(c.key)).SetAsString(QString::fromLatin1(c.value));
    const Outcome outcome = Run(OneToFive, {{1, 2}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, QString::fromLatin1(c.error));
    // The closing phase is reported even after a failure. back() needs at least one recorded
    // phase, so Run has to keep its callback here.
    EXPECT_EQ(outcome.phases.back(), 5);
}

// The messages give the index from 0: column 3 becomes 2 and column 7 becomes 6. An empty text
// reads as 0 and becomes -1.
INSTANTIATE_TEST_SUITE_P(Engine, BadParameters, ::testing::Values(
    ParameterCase{"RangeColumnBeyondHeader", "RangeColumn", "3", "List index out of bounds (2)"},
    ParameterCase{"RangeColumnZero", "RangeColumn", "", "List index out of bounds (-1)"},
    ParameterCase{"ValueColumnBeyondHeader", "ValueColumn", "7", "List index out of bounds (6)"},
    ParameterCase{"HeaderRowZero", "FirstDataRow", "0", "No predefined fields available"},
    ParameterCase{"HeaderRowTooLarge", "FirstDataRow", "300", "The first data row 301 lies outside 1 to 256"},
    ParameterCase{"MissingWorksheet", "ExcelWorksheet", "Nope", "The workbook has no worksheet named Nope"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine, ColumnsOutsideTheHeaderAreHarmlessWithoutSets)
{
    // The header has two columns, but column 50 is only looked up when a set is analysed. Without
    // sets the run succeeds and phase 1 never comes.
    params.Item(xlkeys::RangeColumn).SetAsInteger(50);
    const Outcome outcome = Run(OneToFive, {});
    EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.phases, std::vector<int>({0, 2, 4, 5}));
}

TEST_F(Engine, AnUnknownTestTypeFailsInsteadOfGivingZero)
{
    const Outcome outcome = Run(OneToFive, {{1, 2}}, 7);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, QStringLiteral("Unknown test type 7"));
    // The set stays without a result, so the failure cannot pass for a computed 0.
    EXPECT_EQ(outcome.results, std::vector<OptDouble>({none}));
}

TEST_F(Engine, ARefusedResultPostFailsTheRunAndLeavesNoEdit)
{
    // This replaces the check from SetUp. Field 2 is the result, counted from 0: it is still null
    // when the sets are added, so those posts pass and only the engine's post of a result is
    // refused.
    criteria->BeforePost = [](TDataSet& d) {
        if (!d.Fields(2).IsNull())
            throw Exception(QStringLiteral("refused"));
    };
    const Outcome outcome = Run(OneToFive, {{1, 2}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, QStringLiteral("refused"));
    // The edit begun for the result must be cancelled, otherwise the table would be left in an
    // edit state after the run.
    EXPECT_EQ(criteria->State(), dsBrowse);
    EXPECT_EQ(outcome.results, std::vector<OptDouble>({none}));
}

// Success must not be judged by whether an error text exists: the exception thrown here has an
// empty one.
TEST_F(Engine, AFailureWithoutAMessageStillFails)
{
    const QString file = Path(QStringLiteral("data.xls"));
    office.Put(file, OneToFive);
    AddSets({{1, 2}});
    TclsXLData engine(file);
    int calls = 0;
    const bool ok = engine.Execute(params, *criteria, [&](TclsDataList&) {
        // Only the first report throws; later ones, such as the closing phase, go through.
        if (++calls == 1)
            throw Exception(QString());
    });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(engine.ErrorMessage().isEmpty());
}

TEST_F(Engine, ConstructorNeedsAnExistingFile)
{
    const QString missing = Path(QStringLiteral("nowhere/missing.xls"));
    try {
        TclsXLData engine(missing);
        // Reached only if the constructor did not throw; FAIL leaves the test at once.
        FAIL() << "constructed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The Excel File %1 does not exist").arg(missing));
    }
    EXPECT_THROW(TclsXLData(dir.path()), Exception); // a folder is no file
}

TEST_F(Engine, HourGlassDuringTheRunAndTheCursorBackAfter)
{
    // A cursor other than the default shows that the earlier one is put back, and not simply
    // crDefault.
    SetScreenCursor(crSQLWait);
    std::vector<int> seen;
    const QString file = Path(QStringLiteral("data.xls"));
    office.Put(file, OneToFive);
    AddSets({{1, 2}});
    TclsXLData engine(file);
    engine.Execute(params, *criteria, [&](TclsDataList& report) {
        // Only the first phase is sampled, so exactly one cursor is expected in the list.
        if (report.Item(xlkeys::Phase).AsInteger() == 0)
            seen.push_back(ScreenCursor());
    });
    EXPECT_EQ(seen, std::vector<int>({crHourGlass}));
    EXPECT_EQ(ScreenCursor(), crSQLWait);
    // The cursor is shared by the whole process, so it is reset for the tests that follow.
    SetScreenCursor(crDefault);
}

// ------------------------------------------------------------ text output


class TextOutput : public Engine, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextOutput, BytesOfTheFile)
{
    const TextCase& c = GetParam();
    // The object lives to the end of the test, so the separator holds while the run writes its
    // numbers.
    DecimalSeparatorScope scope(c.separator);
    const QString out = Path(QStringLiteral("out.txt"));
    // An older, longer file is replaced whole.
    {
        // The inner block closes the file, and so writes out its bytes, before the run replaces
        // it.
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(500, 'x'));
    }
    params.Item(xlkeys::OutputType).SetAsInteger(otTextFile);
    params.Item(xlkeys::OutputFormat).SetAsInteger(c.format);
    params.Item(xlkeys::OutputFileName).SetAsString(out);
    // Values 10 and 15 give 12.5; nothing lies in 6..10; -3..-1 has one third.
    const Rows rows = Table({{"-3", "1"}, {"-2", "0"}, {"-1", "0"}, {"1", "10"}, {"5", "15"}, {"11", "1E20"}});
    const Outcome outcome = Run(rows, TextOutputSets);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    // Compared byte for byte, so line ends, separators and any leftover x count too.
    EXPECT_EQ(ReadFile(out), c.bytes);
}

// The shared cases are extended by one that belongs here alone: format 5 is unknown, and the run
// still succeeds and leaves an empty file in place of the old 500 bytes.
INSTANTIATE_TEST_SUITE_P(Engine, TextOutput, ::testing::ValuesIn([] {
    std::vector<TextCase> cases = TextOutputCases();
    cases.push_back(TextCase{"UnknownFormatWritesAnEmptyFile", 5, QLatin1Char('.'), ""});
    return cases;
}()), [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine, ATextFileThatCannotBeCreatedFailsNamingIt)
{
    const QString out = Path(QStringLiteral("no/such/folder/out.txt"));
    params.Item(xlkeys::OutputType).SetAsInteger(otTextFile);
    params.Item(xlkeys::OutputFileName).SetAsString(out);
    const Outcome outcome = Run(OneToFive, {{1, 2}});
    EXPECT_FALSE(outcome.ok);
    // Only the start is compared, since the reason given by the system follows it.
    EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("Cannot create file \"%1\".").arg(out))) << outcome.error.toStdString();
    // The sets are all analysed before the file is opened. Unlike a failing set, which skips to 5,
    // a failure while writing still lets phase 4 come.
    EXPECT_EQ(outcome.phases, std::vector<int>({0, 1, 2, 3, 4, 5}));
}

TEST_F(Engine, AnOutputTypeOutsideTheThreeWritesNothingAndSucceeds)
{
    params.Item(xlkeys::OutputType).SetAsInteger(3);
    const Outcome outcome = Run(OneToFive, {{1, 2}});
    EXPECT_TRUE(outcome.ok);
    // Phase 3 is missing because there is no destination to write to, and the fake office has
    // saved nothing.
    EXPECT_EQ(outcome.phases, std::vector<int>({0, 1, 2, 4, 5}));
    EXPECT_EQ(office.saves, 0);
}

// ------------------------------------------------------------ worksheet output

std::map<std::pair<int, int>, QString> CellsOf(fake::Office& office, const QString& path, const QString& sheet)
{
    fake::Sheet* s = office.files[fake::Office::Key(path)].Find(sheet);
    // Cells count from 1, so the entry at 0, 0 cannot equal a real sheet's content, and the
    // mismatch prints "no sheet".
    return s ? s->cells : std::map<std::pair<int, int>, QString>{{{0, 0}, QStringLiteral("no sheet")}};
}

TEST_F(Engine, ThisWorkbookGetsTheResultsInANewWorksheetFromRowOne)
{
    params.Item(xlkeys::OutputType).SetAsInteger(otThisWorkbook);
    params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("Results"));
    params.Item(xlkeys::FirstDataRow).SetAsInteger(3); // header further down: results still start at row 1
    // A title and an empty row push the header down to row 3, matching the parameter above.
    Rows rows{{"title"}, {}, {"Range", "Value"}};
    for (int i = 1; i <= 5; ++i)
        rows.push_back({QString::number(i), QString::number(i * 10)});
    // The set 6 to 8 needs a row at or above 6 to start from. The search lands on 9, beyond the
    // end, and gives no result; without this row it would fail with "Could not find starting
    // criteria" and end the run.
    rows.push_back({"9", "90"});
    const Outcome outcome = Run(rows, {{1, 2}, {6, 8}, {4, 5}});
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    const std::map<std::pair<int, int>, QString> expected{
        {{1, 1}, "Begin"}, {{1, 2}, "End"}, {{1, 3}, "Result"},
        {{2, 1}, "1"}, {{2, 2}, "2"}, {{2, 3}, "15"},
        {{3, 1}, "6"}, {{3, 2}, "8"}, // no result: no cell
        {{4, 1}, "4"}, {{4, 2}, "5"}, {{4, 3}, "45"}};
    // The whole map is compared, so a stray cell fails the test as well. The set 6 to 8 must have
    // no third cell at all, not an empty one.
    EXPECT_EQ(CellsOf(office, Path("data.xls"), "Results"), expected);
}

// The worksheet list asked for before a run comes from the load the run then
// analyses, loaded the way the destination needs it; a workbook only writing
// cannot load (locked by someone) still lists from a load for reading, and the
// run then fails on the lock.
TEST_F(Engine, TheWorksheetListComesFromTheLoadTheRunAnalyses)
{
    struct Case {
        const char* name;
        int32_t destination;
        bool locked;
        // The modes of all attempts to open, in order, including those that fail.
        std::vector<office::OpenMode> loads;
        bool ok;
    };
    using office::OpenMode;
    const Case cases[] = {
        {"text file", otTextFile, false, {OpenMode::ReadOnly}, true},
        {"this workbook", otThisWorkbook, false, {OpenMode::ReadWrite}, true},
        {"this workbook, locked", otThisWorkbook, true, {OpenMode::ReadWrite, OpenMode::ReadOnly, OpenMode::ReadWrite}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Path(QStringLiteral("data.xls"));
        // Stored afresh each round, because the run into this workbook adds a Results sheet that
        // would otherwise appear in the next list of names.
        office.Put(file, OneToFive);
        office.locked.clear();
        if (c.locked)
            office.locked.insert(fake::Office::Key(file));
        // The record of opens and the criteria table outlive a round, so both are emptied;
        // otherwise loads and sets of earlier cases would add up.
        office.opens.clear();
        criteria->EmptyTable();
        AddSets({{1, 2}});
        params.Item(xlkeys::OutputType).SetAsInteger(c.destination);
        params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("Results"));
        params.Item(xlkeys::OutputFileName).SetAsString(Path(QStringLiteral("out.txt")));
        params.Item(xlkeys::OutputFormat).SetAsInteger(ofCommaSeparated);
        TclsXLData engine(file);
        QStringList names;
        // Asked of the same engine object that then runs, with the same destination, since the
        // destination decides how the workbook is loaded.
        EXPECT_TRUE(engine.WorksheetNames(c.destination, names));
        EXPECT_EQ(names, QStringList{QStringLiteral("Data")});
        EXPECT_EQ(engine.Execute(params, *criteria, {}), c.ok) << engine.ErrorMessage().toStdString();
        std::vector<OpenMode> loads;
        for (const auto& [path, mode] : office.opens)
            loads.push_back(mode);
        // One entry means the list and the run shared a load. For the locked workbook there are
        // three: writing fails, reading gives the names, and the run tries writing again and
        // fails.
        EXPECT_EQ(loads, c.loads);
    }
}

TEST_F(Engine, ADifferentWorkbookIsCreatedWhenMissingAndNeverReplaced)
{
    params.Item(xlkeys::OutputType).SetAsInteger(otOtherWorkbook);
    params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("Out"));
    // Given without extension: the dataset writes out.xls, which already exists.
    office.Put(Path("out.xls"), {{"keep"}});
    params.Item(xlkeys::OutputFileName).SetAsString(Path("out"));
    const Outcome outcome = Run(OneToFive, {{1, 2}});
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    const auto& book = office.files[fake::Office::Key(Path("out.xls"))];
    // The old sheet plus the new one: a workbook replaced whole would hold only one.
    ASSERT_EQ(book.sheets.size(), 2u);
    // The sheet that was there is now at index 1, so the new worksheet was put in front of it.
    EXPECT_EQ(book.sheets[1].cells.at({1, 1}), QStringLiteral("keep"));
    // Row 2 is the first below the header and column 3 holds the result, the average of 10 and 20.
    EXPECT_EQ(CellsOf(office, Path("out.xls"), "Out").at({2, 3}), QStringLiteral("15"));
}

TEST_F(Engine, AFailedWorkbookWriterReleasesItsDataset)
{
    params.Item(xlkeys::OutputType).SetAsInteger(otOtherWorkbook);
    params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("Out"));
    // A file that is there but no workbook: the dataset cannot add the worksheet.
    fake::Office::Touch(Path("junk.xls"));
    params.Item(xlkeys::OutputFileName).SetAsString(Path("junk.xls"));
    const QString file = Path(QStringLiteral("data.xls"));
    office.Put(file, OneToFive);
    AddSets({{1, 2}});
    // The engine is built here and not by Run, because its dataset is looked at after the run.
    TclsXLData engine(file);
    EXPECT_FALSE(engine.Execute(params, *criteria, {}));
    EXPECT_EQ(engine.ErrorMessage(), QStringLiteral("Unable to launch Excel"));
    // A dataset still held after the failure would show here as a pointer that is not null.
    EXPECT_EQ(engine.OutputDataSet(), nullptr);
}

} // namespace
