// The analysis engine against a real headless office and real .xls files:
// results, failures and phases from real worksheets, and every destination
// read back from the files afterwards.

#include "EngineRun.h"
#include "FileSnapshot.h"
#include "HostileFiles.h"
#include "QtPrint.h"
#include "UnoFixtures.h"
#include "UnoProbe.h"
#include "../common/XlrdBook.h"
#include "engine/unt_Criteria.h"
#include "engine/unt_XLData.h"
#include "engine/unt_XLDataHeader.h"
#include "readers/NativeReaders.h"
#include "office/Automation.h"
#include "office/LoadedDocuments.h"
#include "toolkit/NumberText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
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

// One workbook holding a worksheet per scenario; numbers become number cells.
const std::map<QString, Rows>& Scenarios()
{
    // The map hands the scenarios back in the order of their names, so the worksheets are added as
    // BlankFirst, BlankMiddle, Fractions and so on, not as written here. Table puts a header row
    // before its rows, so "OneToFive" fills six rows and the first pair, 1 and 10, sits in row 2.
    // HeaderOnly is spelled out because it has nothing below that header.
    static const std::map<QString, Rows> sheets{
        {"OneToFive", Table({{"1", "10"}, {"2", "20"}, {"3", "30"}, {"4", "40"}, {"5", "50"}})},
        {"Negatives", Table({{"1", "-5"}, {"2", "-2"}, {"3", "-9"}})},
        {"Gap", Table({{"1", "10"}, {"8", "80"}, {"9", "90"}})},
        {"Unsorted", Table({{"1", "10"}, {"5", "50"}, {"3", "30"}})},
        {"BlankFirst", Table({{"1", "10"}, {"2", ""}, {"3", "30"}, {"4", "40"}})},
        {"BlankMiddle", Table({{"1", "10"}, {"2", "20"}, {"3", ""}, {"4", "40"}})},
        {"HeaderOnly", Rows{{"Range", "Value"}}},
        {"LastBlank", Table({{"1", "10"}, {"2", "20"}, {"3", ""}})},
        {"Fractions", Table({{"-3", "1"}, {"-2", "0"}, {"-1", "0"}, {"1", "10"}, {"5", "15"}, {"11", "1E20"}})},
    };
    return sheets;
}

// The scenario workbook is built once for a suite and shared by its tests through the static
// members, while the parameters, the criteria and the work folder are new for each test. Because
// the workbook is shared, a run that writes into the workbook it analyses must be given a copy, or
// later tests would read changed data.
class EngineOffice : public ::testing::Test {
protected:
    // GoogleTest calls this once for each suite. The fixtures derived from this one inherit it, so
    // each of those suites builds the workbook again in a folder of its own, using the same two
    // static members one suite after another.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        source = dir->filePath(QStringLiteral("scenarios.xls"));
        auto app = office::CreateApplication();
        office::Workbook* book = app->Add();
        for (const auto& [name, rows] : Scenarios()) {
            book->AddWorksheet(name);
            office::Worksheet* sheet = book->OpenWorksheet(name);
            // Rows and cells count from 0 here and from 1 in the office, hence the added ones:
            // rows[0][1], the header "Value", goes to row 1, column 2. An empty text is skipped,
            // so a blank in a scenario is a cell that was never set, not a cell holding an empty
            // text.
            for (std::size_t r = 0; r < rows.size(); ++r)
                for (std::size_t c = 0; c < rows[r].size(); ++c)
                    if (!rows[r][c].isEmpty())
                        sheet->SetCell(int(r) + 1, int(c) + 1, rows[r][c]);
        }
        // The workbook has to be on disk before the office quits, because the tests know it by its
        // path alone.
        book->SaveAs(source);
        app->Quit();
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir removes the folder with the workbook in it. The pointer is
        // cleared because the next suite's setup assigns a new folder to the same static member.
        delete dir;
        dir = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a workbook that could not
        // be made is reported here and not as a string of wrong results.
        ASSERT_TRUE(QFile::exists(source));
        // This is the row of the header, and the data starts in the row below it. With 1, the
        // scenario's first pair is read from row 2; the test with its header in row 3 sets 3 and
        // has its data from row 4 on.
        params.Item(xlkeys::FirstDataRow).SetAsInteger(1);
        params.Item(xlkeys::RangeColumn).SetAsInteger(1);
        params.Item(xlkeys::ValueColumn).SetAsInteger(2);
        // Tests that look at a destination replace this value. The analysis cases leave it and
        // name no output file or worksheet, so they look at results, errors and phases alone.
        params.Item(xlkeys::OutputType).SetAsInteger(9);
        criteria->BeforePost = CheckCriteriaRecord;
        criteria->CreateDataSet();
    }

    // A private copy of the scenario workbook, for runs that write into it.
    QString CopyOfSource(const QString& name)
    {
        // The work folder belongs to one test and goes with it. QFile::copy does not overwrite, so
        // a name must be new within the test, which is why a loop over cases numbers its copies.
        const QString path = work.filePath(name);
        QFile::copy(source, path);
        return path;
    }

    // Adds the sets to those already in the criteria table and runs the engine. The table is not
    // emptied here, so a test that runs twice must call EmptyTable in between, or the second run
    // would analyse the first run's sets again. An empty file name means the shared scenario
    // workbook; a run with otThisWorkbook must pass its own copy instead.
    Outcome Run(const QString& worksheet, const Sets& sets, uint8_t testType = ttAverage,
                bool withCallback = true, const QString& file = QString())
    {
        enginerun::AddSets(*criteria, sets);
        params.Item(xlkeys::ExcelWorksheet).SetAsString(worksheet);
        return enginerun::Execute(file.isEmpty() ? source : file, params, *criteria, testType, withCallback);
    }

    // A file that cannot be opened gives a marker and not an empty array, so a missing file is not
    // mistaken for an empty one and shows up readably in a failed comparison. The file is opened
    // without text translation, so line ends are compared byte for byte.
    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The static pair lives as long as the suite. The members after it are built anew for each
    // test, since GoogleTest makes a fresh fixture object every time, so no sets or parameters
    // leak from one test into the next.
    static QTemporaryDir* dir;
    static QString source;
    QTemporaryDir work;
    TclsDataList params;
    std::unique_ptr<TMemTable> criteria = NewCriteriaTable();
};

QTemporaryDir* EngineOffice::dir = nullptr;
QString EngineOffice::source;

// A set that got no result, which is not the same as a result of 0.
const OptDouble none;

// One run on a scenario worksheet. The results hold one entry for each set, in order, including
// the sets a failure kept from being analysed, which are expected as none. An empty error means
// the run must succeed.
struct AnalysisCase {
    const char* name;
    const char* sheet;
    Sets sets;
    uint8_t testType;
    std::vector<OptDouble> results;
    const char* error;
};

class EngineOfficeAnalysis : public EngineOffice, public ::testing::WithParamInterface<AnalysisCase> {};

TEST_P(EngineOfficeAnalysis, ResultsAndFirstFailure)
{
    const AnalysisCase& c = GetParam();
    const Outcome outcome = Run(QString::fromLatin1(c.sheet), c.sets, c.testType);
    EXPECT_EQ(outcome.error, QString::fromUtf8(c.error));
    EXPECT_EQ(outcome.ok, *c.error == 0);
    // Phase 5 is expected last after a failure as well as after a success. The list can be asked
    // for its last entry because Run passes a callback by default; without one no phases are
    // recorded.
    EXPECT_EQ(outcome.phases.back(), 5);
    // This check and the one on has_value are fatal: the loop indexes both lists together, and a
    // result is dereferenced only once both sides are known to hold one.
    ASSERT_EQ(outcome.results.size(), c.results.size());
    for (std::size_t i = 0; i < c.results.size(); ++i) {
        ASSERT_EQ(outcome.results[i].has_value(), c.results[i].has_value()) << "set " << i + 1;
        if (c.results[i])
            EXPECT_DOUBLE_EQ(*outcome.results[i], *c.results[i]) << "set " << i + 1;
    }
}

// Average over 2 to 4 is (20 + 30 + 40) / 3 = 30. In "Gap", 2 to 5 matches no row, since the
// values jump from 1 to 8, and gives no result but no error either; 8 to 9 gives (80 + 90) / 2 =
// 85. A begin above every value, such as 500, is an error, and the sets after it stay without
// results. A blank value at the start or end of the matched rows is passed over, while one between
// 1 and 4 fails the conversion.
INSTANTIATE_TEST_SUITE_P(EngineOffice, EngineOfficeAnalysis, ::testing::Values(
    AnalysisCase{"Average", "OneToFive", {{2, 4}, {1, 5}}, ttAverage, {30.0, 30.0}, ""},
    AnalysisCase{"Floor", "OneToFive", {{2, 4}}, ttFloor, {20.0}, ""},
    AnalysisCase{"Ceiling", "OneToFive", {{2, 4}}, ttCeiling, {40.0}, ""},
    AnalysisCase{"NegativesCeiling", "Negatives", {{1, 3}}, ttCeiling, {-2.0}, ""},
    AnalysisCase{"NegativesFloor", "Negatives", {{1, 3}}, ttFloor, {-9.0}, ""},
    AnalysisCase{"StartRowAboveEnd", "Gap", {{2, 5}, {8, 9}}, ttAverage, {none, 85.0}, ""},
    AnalysisCase{"Unsorted", "Unsorted", {{2, 4}}, ttAverage, {none}, ""},
    AnalysisCase{"BeginAboveEveryValue", "OneToFive", {{1, 2}, {500, 600}, {3, 4}}, ttAverage, {15.0, none, none},
                 "Could not find starting criteria for 500.00"},
    AnalysisCase{"BlankFirstIsSkipped", "BlankFirst", {{2, 3}}, ttAverage, {30.0}, ""},
    AnalysisCase{"BlankInTheMiddleFails", "BlankMiddle", {{1, 4}}, ttAverage, {none}, "'' is not a valid floating point value"},
    AnalysisCase{"HeaderWithoutData", "HeaderOnly", {{1, 2}}, ttAverage, {none}, "'' is not a valid floating point value"},
    AnalysisCase{"LastRowBlankDoesNotHang", "LastBlank", {{1, 2}, {3, 4}}, ttAverage, {15.0, none}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Phase 1 is reported once for each set as it starts, with its detail text, and the other phases
// once for the run. The second half shows what a failure cuts out of that sequence.
TEST_F(EngineOffice, PhasesOfSuccessAndOfAFailureInTheSecondSet)
{
    params.Item(xlkeys::OutputType).SetAsInteger(otTextFile);
    params.Item(xlkeys::OutputFileName).SetAsString(work.filePath(QStringLiteral("phases.txt")));
    const Outcome good = Run(QStringLiteral("OneToFive"), {{1, 2}, {2, 3}, {3, 4}});
    EXPECT_TRUE(good.ok) << good.error.toStdString();
    EXPECT_EQ(good.phases, std::vector<int>({0, 1, 1, 1, 2, 3, 4, 5}));
    EXPECT_EQ(good.details, QStringList({"Analyzing Set 1 of 3", "Analyzing Set 2 of 3", "Analyzing Set 3 of 3"}));

    // Run adds to the table, so the first run's three sets must go first. Its text file goes too,
    // so that the check at the end speaks of the failed run alone.
    criteria->EmptyTable();
    QFile::remove(work.filePath(QStringLiteral("phases.txt")));
    const Outcome bad = Run(QStringLiteral("OneToFive"), {{1, 2}, {500, 600}, {3, 4}});
    EXPECT_FALSE(bad.ok);
    // Two sets were started and the third was not. The phases 2, 3 and 4 of the good run are left
    // out, and 5 still closes the run.
    EXPECT_EQ(bad.phases, std::vector<int>({0, 1, 1, 5}));
    // The first set keeps its result, (10 + 20) / 2 = 15, although the run as a whole failed.
    EXPECT_EQ(bad.results, std::vector<OptDouble>({15.0, none, none}));
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("phases.txt"))));
}

TEST_F(EngineOffice, AnUnassignedCallbackGivesTheSameResults)
{
    // The last argument leaves the callback out. Ceiling takes the largest value in each set: 30
    // for 1 to 3 and 50 for 4 to 5.
    const Outcome outcome = Run(QStringLiteral("OneToFive"), {{1, 3}, {4, 5}}, ttCeiling, false);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.phases.empty());
    EXPECT_EQ(outcome.results, std::vector<OptDouble>({30.0, 50.0}));
}


class EngineOfficeText : public EngineOffice, public ::testing::WithParamInterface<TextCase> {};

TEST_P(EngineOfficeText, BytesOfTheFile)
{
    const TextCase& c = GetParam();
    // The workbook's numbers are read and the file written with this separator.
    DecimalSeparatorScope scope(c.separator);
    // The work folder is new for each test, so the file cannot be left over from another case, and
    // the bytes compared below come from this run.
    const QString out = work.filePath(QStringLiteral("out.txt"));
    params.Item(xlkeys::OutputType).SetAsInteger(otTextFile);
    params.Item(xlkeys::OutputFormat).SetAsInteger(c.format);
    params.Item(xlkeys::OutputFileName).SetAsString(out);
    // This worksheet has negative range values, zeros and a value of 1E20, so the number
    // formatting meets signs and very large results as well as plain ones.
    const Outcome outcome = Run(QStringLiteral("Fractions"), TextOutputSets);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(ReadFile(out), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(EngineOffice, EngineOfficeText, ::testing::ValuesIn(TextOutputCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineOffice, ThisWorkbookReceivesANewWorksheetWithTheResults)
{
    const QString file = CopyOfSource(QStringLiteral("this.xls"));
    // The names are taken before the run, because the new worksheet is expected in front of them
    // with the old ones following in unchanged order.
    const QStringList before = probe::SheetNames(file);
    params.Item(xlkeys::OutputType).SetAsInteger(otThisWorkbook);
    params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("Results"));
    const Outcome outcome = Run(QStringLiteral("Gap"), {{0, 1}, {2, 5}, {8, 9}}, ttAverage, true, file);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.phases, std::vector<int>({0, 1, 1, 1, 2, 3, 4, 5}));

    // Read back from the file once the engine is gone.
    EXPECT_EQ(probe::SheetNames(file), QStringList{"Results"} + before);
    // The range 0 to 1 matches only the row of 1, so its result is 10. The range 2 to 5 matches
    // nothing: its row is still written, with the result cell left empty, so that the result rows
    // stay in step with the sets.
    const QString expected[4][3] = {{"Begin", "End", "Result"}, {"0", "1", "10"}, {"2", "5", ""}, {"8", "9", "85"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(probe::ReadCell(file, "Results", r + 1, c + 1).text, expected[r][c]) << "row " << r + 1 << " column " << c + 1;
    // Row 5 is the first after the header and three results, so a text here would mean a row too
    // many.
    EXPECT_EQ(probe::ReadCell(file, "Results", 5, 1).text, QString());
    // The analysed worksheet is untouched.
    EXPECT_EQ(probe::ReadCell(file, "Gap", 3, 2).text, QStringLiteral("80"));
    // Gap has a header and three rows of data, so anything in row 5 would be results added below
    // the analysed table.
    EXPECT_EQ(probe::ReadCell(file, "Gap", 5, 1).text, QString());
}

TEST_F(EngineOffice, ThisWorkbookWithAHeaderFurtherDownStillFillsFromRowOne)
{
    const QString file = work.filePath(QStringLiteral("lower.xls"));
    {
        // The office is closed again before the engine opens the file, in a block of its own so
        // that nothing of it outlives the setup.
        auto app = office::CreateApplication();
        office::Workbook* book = app->Add();
        // The worksheet a new workbook starts with is used as it is. The run below asks for it as
        // "Sheet1", so the test relies on the office giving it that name.
        office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
        sheet->SetCell(1, 1, QStringLiteral("Title"));
        sheet->SetCell(3, 1, QStringLiteral("Range"));
        sheet->SetCell(3, 2, QStringLiteral("Value"));
        // The data lands in rows 4 to 6 as the pairs 1 and 2, 2 and 4, 3 and 6, so the average
        // over 1 to 3 is (2 + 4 + 6) / 3 = 4.
        for (int i = 1; i <= 3; ++i) {
            sheet->SetCell(3 + i, 1, QString::number(i));
            sheet->SetCell(3 + i, 2, QString::number(i * 2));
        }
        book->SaveAs(file);
        app->Quit();
    }
    params.Item(xlkeys::FirstDataRow).SetAsInteger(3);
    params.Item(xlkeys::OutputType).SetAsInteger(otThisWorkbook);
    params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("Out"));
    const Outcome outcome = Run(QStringLiteral("Sheet1"), {{1, 3}}, ttAverage, false, file);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    // The results start in row 1 of the new worksheet wherever the analysed table starts: the
    // header is looked for in row 1 and not in row 3.
    EXPECT_EQ(probe::ReadCell(file, "Out", 1, 3).text, QStringLiteral("Result"));
    EXPECT_EQ(probe::ReadCell(file, "Out", 2, 3).text, QStringLiteral("4"));
}

TEST_F(EngineOffice, ADifferentWorkbookIsCreatedAndSavedOrExtended)
{
    const QString other = work.filePath(QStringLiteral("other.xls"));
    params.Item(xlkeys::OutputType).SetAsInteger(otOtherWorkbook);
    params.Item(xlkeys::OutputFileName).SetAsString(other);
    params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("First"));
    // The output file does not exist yet, so this run has to create it. The analysed workbook is
    // the shared one, which may be used directly because the results go elsewhere.
    const Outcome first = Run(QStringLiteral("OneToFive"), {{1, 2}, {3, 5}});
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(first.phases, std::vector<int>({0, 1, 1, 2, 3, 4, 5}));
    ASSERT_TRUE(QFile::exists(other));
    EXPECT_TRUE(probe::SheetNames(other).contains(QStringLiteral("First")));
    // The results are (10 + 20) / 2 = 15 and (30 + 40 + 50) / 3 = 40.
    const QString rows1[3][3] = {{"Begin", "End", "Result"}, {"1", "2", "15"}, {"3", "5", "40"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(probe::ReadCell(other, "First", r + 1, c + 1).text, rows1[r][c]);

    // A second run adds another worksheet to the existing workbook and keeps the first.
    criteria->EmptyTable();
    params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("Second"));
    const Outcome second = Run(QStringLiteral("OneToFive"), {{4, 5}}, ttFloor);
    ASSERT_TRUE(second.ok) << second.error.toStdString();
    const QStringList names = probe::SheetNames(other);
    EXPECT_TRUE(names.contains(QStringLiteral("First")) && names.contains(QStringLiteral("Second")));
    // Both cells read 40 but come from different runs: here it is the floor of 40 and 50 in the
    // first result row, and below it is the first run's average in its second result row.
    EXPECT_EQ(probe::ReadCell(other, "Second", 2, 3).text, QStringLiteral("40"));
    EXPECT_EQ(probe::ReadCell(other, "First", 3, 3).text, QStringLiteral("40"));
}

TEST_F(EngineOffice, AnOutputTypeOutsideTheThreeWritesNothing)
{
    const QString file = CopyOfSource(QStringLiteral("untouched.xls"));
    const QByteArray before = ReadFile(file);
    params.Item(xlkeys::OutputType).SetAsInteger(-1);
    // A file name is given although it should not be used, so that a run that wrote to it
    // regardless would be caught.
    params.Item(xlkeys::OutputFileName).SetAsString(work.filePath(QStringLiteral("never.txt")));
    const Outcome outcome = Run(QStringLiteral("OneToFive"), {{1, 2}}, ttAverage, true, file);
    EXPECT_TRUE(outcome.ok);
    // Phase 3, present in the runs that have a destination, is missing here, while 2, 4 and 5 are
    // still reported.
    EXPECT_EQ(outcome.phases, std::vector<int>({0, 1, 2, 4, 5}));
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("never.txt"))));
}

// What a run costs is mostly its loads and saves of workbooks: whatever the
// destination, the analysed workbook is loaded once (the worksheet list asked
// for first included) and each workbook written is saved once.
TEST_F(EngineOffice, EachWorkbookIsLoadedOnceAndEachWrittenOneSavedOnce)
{
    // The office's loads are counted: the workbooks only read go to it too.
    readers::SetNativeReading(false);
    // The reading switch outlasts this test, and a failed ASSERT returns from the middle of it.
    // The destructor switches native reading on again on either way out, so later tests do not run
    // with it off.
    struct NativeAgain {
        ~NativeAgain() { readers::SetNativeReading(true); }
    } nativeAgain;
    struct Case {
        const char* name;
        int32_t destination;
        bool listFirst;      // the worksheet list asked for before the run, as ranvelo-batch does
        bool existingOutput; // the other workbook is there already
        // One save when the analysed workbook is itself the destination, none when it is only
        // read.
        int analysedSaves;
        // One load when the output workbook is already there and must be extended, none when it is
        // made new.
        int outputLoads;
    };
    const Case cases[] = {
        {"text file", otTextFile, false, false, 0, 0},
        {"text file, worksheets listed first", otTextFile, true, false, 0, 0},
        {"this workbook", otThisWorkbook, false, false, 1, 0},
        {"this workbook, worksheets listed first", otThisWorkbook, true, false, 1, 0},
        {"a new workbook", otOtherWorkbook, false, false, 0, 0},
        {"an existing workbook, worksheets listed first", otOtherWorkbook, true, true, 0, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets files of its own, numbered by n, so neither the files nor their load and
        // save counts are mixed up between cases.
        const QString file = CopyOfSource(QStringLiteral("analysed%1.xls").arg(++n));
        const QString output = work.filePath(QStringLiteral("output%1.%2").arg(n).arg(c.destination == otTextFile ? "txt" : "xls"));
        if (c.existingOutput)
            QFile::copy(source, output);
        criteria->EmptyTable();
        params.Item(xlkeys::OutputType).SetAsInteger(c.destination);
        params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("Results"));
        params.Item(xlkeys::OutputFileName).SetAsString(output);
        params.Item(xlkeys::OutputFormat).SetAsInteger(ofCommaSeparated);
        params.Item(xlkeys::ExcelWorksheet).SetAsString(QStringLiteral("Gap"));
        // The set 2 to 9 matches the rows of 8 and 9 and gives (80 + 90) / 2 = 85. As the second
        // set it stands in row 3 of the results, where the end of the loop looks for it.
        enginerun::AddSets(*criteria, {{0, 1}, {2, 9}});
        const QString analysedKey = office::FileKey(file);
        const QString outputKey = office::FileKey(output);
        // The counters keep running, so they are noted before the run and only the differences are
        // compared.
        const int loadsBefore = office::LoadedDocuments::LoadCount(analysedKey);
        const int savesBefore = office::LoadedDocuments::SaveGeneration(analysedKey);
        const int outputLoadsBefore = office::LoadedDocuments::LoadCount(outputKey);
        const int outputSavesBefore = office::LoadedDocuments::SaveGeneration(outputKey);
        {
            // The engine is used directly and not through Run, because the worksheet list and the
            // analysis must come from the same object for the test to show that they share one
            // load. The block ends the engine before the counts are compared.
            TclsXLData engine(file);
            engine.SetTestType(ttAverage);
            if (c.listFirst) {
                QStringList names;
                ASSERT_TRUE(engine.WorksheetNames(c.destination, names));
                EXPECT_TRUE(names.contains(QStringLiteral("Gap")));
            }
            ASSERT_TRUE(engine.Execute(params, *criteria, {})) << engine.ErrorMessage().toStdString();
        }
        // The same single load is expected whether or not the worksheet names were asked for
        // first.
        EXPECT_EQ(office::LoadedDocuments::LoadCount(analysedKey) - loadsBefore, 1) << "loads of the analysed workbook";
        EXPECT_EQ(office::LoadedDocuments::SaveGeneration(analysedKey) - savesBefore, c.analysedSaves) << "its saves";
        // The output counts matter only for a separate workbook: a text file is not one, and with
        // otThisWorkbook the file named as output is not the destination.
        if (c.destination == otOtherWorkbook) {
            EXPECT_EQ(office::LoadedDocuments::LoadCount(outputKey) - outputLoadsBefore, c.outputLoads) << "loads of the output";
            EXPECT_EQ(office::LoadedDocuments::SaveGeneration(outputKey) - outputSavesBefore, 1) << "its saves";
        }
        // The results are there all the same.
        if (c.destination != otTextFile) {
            // The counts have been compared by now, so opening the file to read it back cannot
            // disturb them.
            const QString written = c.destination == otThisWorkbook ? file : output;
            EXPECT_EQ(probe::ReadCell(written, "Results", 3, 3).text, QStringLiteral("85"));
        }
    }
}

TEST_F(EngineOffice, AColumnOutsideTheHeaderFails)
{
    // The worksheet has two columns. Columns count from 1 and the header list from 0, so column 3
    // asks for index 3 - 1 = 2, the number in the expected message.
    params.Item(xlkeys::ValueColumn).SetAsInteger(3);
    const Outcome outcome = Run(QStringLiteral("OneToFive"), {{1, 2}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, QStringLiteral("List index out of bounds (2)"));
}

// The office's .xls import keeps only the numbers stored with formulas; a
// worksheet the run never touches must still be saved with every result it
// held, texts, errors and truth values included, as another reader sees them.
TEST_F(EngineOffice, AWorksheetTheRunNeverTouchesKeepsEveryStoredResult)
{
    // The cells of the "Notes" worksheet as xlrdbook lists them, each with its kind and value. The
    // kind is part of the text, so a truth value saved back as the number 1 would not match.
    const QStringList stored = {"B1 text 'abc'",      "B2 text ''",  "B3 error '#DIV/0!'", "B4 error '#N/A'",
                                "B5 bool 1",          "B6 bool 1",   "B7 number 2.0",      "B8 number 0.0"};
    struct Case {
        const char* what;
        int outputType;
    };
    for (const Case& c : {Case{"this workbook", otThisWorkbook}, Case{"a different workbook", otOtherWorkbook}}) {
        SCOPED_TRACE(c.what);
        const QString file = work.filePath(QStringLiteral("stored %1.xls").arg(c.outputType));
        fixtures::MakeStoredResultsWorkbook(file);
        // The fixture is checked before the run, so a difference found afterwards comes from the
        // run and not from the way the file was made.
        ASSERT_EQ(xlrdbook::Cells(file, QStringLiteral("Notes")), stored);
        criteria->EmptyTable();
        params.Item(xlkeys::OutputType).SetAsInteger(c.outputType);
        params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("Results"));
        params.Item(xlkeys::OutputFileName).SetAsString(file);
        // In the first case the file is both analysed and written to, with its own "Data"
        // worksheet as input. In the second it is only the destination, and the shared workbook's
        // "OneToFive" is analysed.
        const bool intoItself = c.outputType == otThisWorkbook;
        const Outcome outcome = Run(intoItself ? QStringLiteral("Data") : QStringLiteral("OneToFive"), {{1, 3}}, ttAverage, true,
                                    intoItself ? file : QString());
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        // The first three cells are the header and are skipped. Both inputs give 20 for 1 to 3;
        // for "OneToFive" that is (10 + 20 + 30) / 3.
        EXPECT_EQ(xlrdbook::Cells(file, QStringLiteral("Results")).mid(3), QStringList({"A2 number 1.0", "B2 number 3.0", "C2 number 20.0"}));
        EXPECT_EQ(xlrdbook::Cells(file, QStringLiteral("Notes")), stored);
    }
}

// The office calculates the first cells of the sheet it shows while it loads
// a workbook; their results must keep their kind as well.
TEST_F(EngineOffice, TheFirstCellsOfTheFirstWorksheetKeepTheirStoredResults)
{
    const QString file = work.filePath(QStringLiteral("first.xls"));
    // The two formulas stand in the header row, so they occupy the first cells of the worksheet
    // while the numbers to be analysed stay plain.
    fixtures::MakeTableWorkbook(file, {{"=1=1", "=\"Value\""}, {"1", "10"}, {"2", "20"}, {"3", "30"}});
    const QStringList table = xlrdbook::Cells(file, QStringLiteral("Table"));
    // Makes sure the file starts out with a truth value and a text in these cells; without that,
    // the comparison at the end would prove nothing about their kinds.
    ASSERT_EQ(table.mid(0, 2), QStringList({"A1 bool 1", "B1 text 'Value'"}));
    params.Item(xlkeys::OutputType).SetAsInteger(otThisWorkbook);
    params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("Results"));
    const Outcome outcome = Run(QStringLiteral("Table"), {{1, 3}}, ttAverage, true, file);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.results, std::vector<OptDouble>({20.0}));
    // The whole worksheet is compared with its listing from before the run, not just the two
    // formula cells.
    EXPECT_EQ(xlrdbook::Cells(file, QStringLiteral("Table")), table);
}

// A formula's result is read as the workbook holds it: a number counts, and
// an error, a text or a truth value is no number, so the run fails on it with
// the conversion error, as on a typed "n/a", in a value cell or a range cell.
TEST_F(EngineOffice, FormulaResultsThatAreNoNumbersFailTheRun)
{
    // Describes one row set between two good ones. The set analysed is 1 to 3, so the row under
    // test lies inside it.
    struct Case {
        const char* what;
        QString range, value; // between the rows 1, 10 and 3, 30
        const char* error;
        int below = 0; // rows 1, 10 more before it: read by another path from row 33 on
    };
    const Case cases[] = {
        {"a number", "2", "=5*4", ""},
        {"a typed n/a", "2", "n/a", "'n/a' is not a valid floating point value"},
        {"#DIV/0!", "2", "=1/0", "'#DIV/0!' is not a valid floating point value"},
        {"#N/A", "2", "=NA()", "'#N/A' is not a valid floating point value"},
        {"a text", "2", "=\"abc\"", "'abc' is not a valid floating point value"},
        {"an empty text", "2", "=\"\"", "'' is not a valid floating point value"},
        {"TRUE", "2", "=TRUE()", "'TRUE' is not a valid floating point value"},
        {"a comparison", "2", "=2>1", "'TRUE' is not a valid floating point value"},
        {"FALSE", "2", "=1>2", "'FALSE' is not a valid floating point value"},
        {"a range cell's #DIV/0!", "=1/0", "20", "'#DIV/0!' is not a valid floating point value"},
        {"a range cell's TRUE", "=TRUE()", "20", "'TRUE' is not a valid floating point value"},
        {"TRUE further down", "2", "=TRUE()", "'TRUE' is not a valid floating point value", 40},
        {"a range cell's FALSE further down", "=1>2", "20", "'FALSE' is not a valid floating point value", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The position of the case in the array names its file, 0.xls, 1.xls and so on. This needs
        // c to be a reference into the array; with a copy the subtraction would have no meaning.
        const QString file = work.filePath(QStringLiteral("%1.xls").arg(&c - cases));
        std::vector<std::vector<QString>> rows{{"Range", "Value"}, {"1", "10"}};
        // Adds the same row c.below times, and nothing for 0. With 40, the header and first row
        // are followed by rows 3 to 42, which puts the row under test in row 43, past the row 33
        // named above; without them it is in row 3.
        rows.insert(rows.end(), c.below, {"1", "10"});
        rows.insert(rows.end(), {{c.range, c.value}, {"3", "30"}});
        fixtures::MakeTableWorkbook(file, rows);
        criteria->EmptyTable();
        const Outcome outcome = Run(QStringLiteral("Table"), {{1, 3}}, ttAverage, true, file);
        EXPECT_EQ(outcome.error, QString::fromUtf8(c.error));
        // Only the case with a real number succeeds: =5*4 counts as 20, and (10 + 20 + 30) / 3 =
        // 20.
        if (!*c.error)
            EXPECT_EQ(outcome.results, std::vector<OptDouble>({20.0}));
    }
}

// ---- Hostile destinations and files, the engine run directly (no checks
// before it): each case in a folder of its own holding a fresh copy of the
// scenario workbook, everything in that folder compared before and after.

using snapshot::DestinationCheck;
using snapshot::Listing;
using snapshot::ListFolder;

// What a single set 2 to 4 on "OneToFive" leaves in a new worksheet: the header and (20 + 30 + 40)
// / 3 = 30.
const Rows Results24 = {{"Begin", "End", "Result"}, {"2", "4", "30"}};

// One run of the engine and the one change it may make. The fields with defaults can be left off
// the end of a case, so a refused destination names just its error, and everything left empty
// after it means that no file in the folder may change.
struct HostileCase {
    const char* what;
    int outputType;
    QString worksheet; // OutputWorksheet
    QString file; // OutputFileName, %D the case's folder
    int sets = 1; // the set 2:4, this many times
    std::function<void(const QString& folder)> setup = nullptr;
    QString error = {}; // "" for success; %D the case's folder
    QString destination = {}; // the file that changes, in the case's folder
    QByteArray text = {}; // what a text destination holds; null: looked at by the test itself
    QString sheet = {}; // the new worksheet of a workbook destination, first
    Rows rows = {};
};

class EngineOfficeHostile : public EngineOffice {
protected:
    // Makes a numbered folder with the workbook to analyse, a second workbook, a CSV file and a
    // text file to serve as destinations. The checks inside are EXPECT and not ASSERT, because a
    // fatal check cannot be used in a function that returns a value.
    QString CaseFolder()
    {
        const QString folder = work.filePath(QStringLiteral("case-%1").arg(++cases));
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(QFile::copy(source, folder + QStringLiteral("/book.xls")));
        EXPECT_TRUE(QFile::copy(source, folder + QStringLiteral("/other.xls")));
        QFile csv(folder + QStringLiteral("/values.csv"));
        EXPECT_TRUE(csv.open(QIODevice::WriteOnly));
        // Values such as 007, 1e3 and 0.10 would not keep their spelling if they were read as
        // numbers and saved again, so a rewritten file would differ from this one.
        csv.write("Key,Value\r\n007,3/4/2021\r\n1e3,0.10\r\n");
        QFile text(folder + QStringLiteral("/old.txt"));
        EXPECT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("keep me\r\n");
        return folder;
    }

    // Runs the engine on book.xls, worksheet OneToFive, and compares.
    void Check(const HostileCase& c, const TAnalysisProgressEvent& callback = nullptr)
    {
        SCOPED_TRACE(c.what);
        const QString folder = CaseFolder();
        // The setup runs before the folder is recorded below, so the links, pipes and folders it
        // makes belong to the starting state and are not taken for changes made by the run.
        if (c.setup)
            c.setup(folder);
        QString file = c.file;
        file.replace(QStringLiteral("%D"), folder);
        QString error = c.error;
        error.replace(QStringLiteral("%D"), folder);
        const QString destination = c.destination.isEmpty() ? QString() : folder + QLatin1Char('/') + c.destination;
        // Records the folder as it is now, so it must stand after the setup and before the engine
        // runs. The last argument says whether a new worksheet is expected in the destination.
        const DestinationCheck destinationCheck(folder, destination, !c.sheet.isEmpty());

        criteria->EmptyTable();
        // Adds the same set again and again, which is how the cases with tens of thousands of rows
        // are made.
        for (int i = 0; i < c.sets; ++i)
            enginerun::AddSets(*criteria, {{2, 4}});
        // A list of its own and not the fixture's params, so a case depends only on the values set
        // here.
        TclsDataList p;
        p.Item(xlkeys::ExcelFileName).SetAsString(folder + QStringLiteral("/book.xls"));
        p.Item(xlkeys::ExcelWorksheet).SetAsString(QStringLiteral("OneToFive"));
        p.Item(xlkeys::FirstDataRow).SetAsInteger(1);
        p.Item(xlkeys::RangeColumn).SetAsInteger(1);
        p.Item(xlkeys::ValueColumn).SetAsInteger(2);
        p.Item(xlkeys::OutputType).SetAsInteger(c.outputType);
        p.Item(xlkeys::OutputWorksheet).SetAsString(c.worksheet);
        p.Item(xlkeys::OutputFileName).SetAsString(file);
        p.Item(xlkeys::OutputFormat).SetAsInteger(ofCommaSeparated);
        bool ok = false;
        QString message;
        {
            // The engine lives in this block and is gone before the folder is compared. Its
            // message is copied out first, since it cannot be asked for afterwards.
            TclsXLData engine(folder + QStringLiteral("/book.xls"));
            // The engine gets a callback in every case; it passes the report on only when the test
            // supplied one.
            ok = engine.Execute(p, *criteria, [&](TclsDataList& report) {
                if (callback)
                    callback(report);
            });
            message = engine.ErrorMessage();
        }
        EXPECT_EQ(message, error);
        EXPECT_EQ(ok, error.isEmpty());

        // The text is handed over only when no worksheet is expected and the case gave one. A null
        // text passes nullptr, which leaves the content of the destination to the test itself.
        destinationCheck.ExpectOnlyDestinationChanged(c.sheet.isEmpty() && !c.text.isNull() ? &c.text : nullptr, c.sheet,
                                                      c.rows);
    }

    // Numbers the folders made by CaseFolder. The tests below have local lists of the same name,
    // which hide this counter inside them but do not touch it.
    static inline int cases = 0;
};

// Results go only where they were asked for, and never into a worksheet that
// is there or that Excel refuses: the writers refuse before anything is written.
TEST_F(EngineOfficeHostile, DestinationCases)
{
    const QString exists = QStringLiteral("This worksheet already exists.");
    const QString chars = QStringLiteral("a worksheet name cannot contain any of [ ] : * ? / \\.");
    // The %D in this text, as in those of the cases, is replaced by the case's folder in Check,
    // because the folder does not exist yet when the list is built.
    const QString csv = QStringLiteral("The file %D/values.csv is a CSV file: results are added only to Excel workbooks "
                                       "(.xls), because saving a CSV file would rewrite its values.");
    const QString noName = QStringLiteral("You must specify the name of the worksheet in which to store your results.");
    // Names are compared after trimming and without regard to case, so "gAP" with a blank and a
    // tab behind it meets "Gap". For the row limit the header counts too: 65536 sets need 65537
    // rows, one more than a worksheet has. In the other row case 65531 sets and a header, 65532
    // rows, would fit an empty worksheet, but with the 6 rows already used they come to 65538.
    const std::vector<HostileCase> cases = {
        {"existing worksheet after trimming", otThisWorkbook, QStringLiteral(" OneToFive"), {}, 1, nullptr, exists},
        {"existing worksheet, other case, blank after", otThisWorkbook, QStringLiteral("gAP \t"), {}, 1, nullptr, exists},
        {"blank worksheet name", otThisWorkbook, QStringLiteral(" \t "), {}, 1, nullptr,
         QStringLiteral("You must enter a worksheet name.")},
        {"a trimmed new name is the name used", otThisWorkbook, QStringLiteral(" Results "), {}, 1, nullptr, {},
         QStringLiteral("book.xls"), {}, QStringLiteral("Results"), Results24},
        {"a name Excel refuses", otThisWorkbook, QStringLiteral("a*b"), {}, 1, nullptr,
         QStringLiteral("The worksheet name \"a*b\" contains *: ") + chars},
        {"History", otThisWorkbook, QStringLiteral("HISTORY"), {}, 1, nullptr,
         QStringLiteral("The worksheet name \"HISTORY\" is reserved by Excel.")},
        {"65,536 sets do not fit a new worksheet", otThisWorkbook, QStringLiteral("Many"), {}, 65536, nullptr,
         QStringLiteral("The worksheet \"Many\" cannot hold the results: they need 65537 rows (a header and 65536 result "
                        "rows), and a worksheet of an .xls workbook has 65,536 rows.")},
        {"existing workbook, blank worksheet", otOtherWorkbook, QStringLiteral("  "), QStringLiteral("%D/other.xls"), 1,
         nullptr, noName},
        {"existing workbook, empty worksheet", otOtherWorkbook, QString(), QStringLiteral("%D/other.xls"), 1, nullptr,
         noName},
        {"existing CSV file as results workbook", otOtherWorkbook, QStringLiteral("R"), QStringLiteral("%D/values.csv"), 1,
         nullptr, csv},
        {"new CSV file as results workbook: no .xls either", otOtherWorkbook, QStringLiteral("R"),
         QStringLiteral("%D/new.csv"), 1, nullptr,
         QStringLiteral("The file %D/new.csv is a CSV file: results are added only to Excel workbooks (.xls), because "
                        "saving a CSV file would rewrite its values.")},
        {"new workbook, a name Excel refuses: no workbook made", otOtherWorkbook, QStringLiteral("'R"),
         QStringLiteral("%D/new.xls"), 1, nullptr,
         QStringLiteral("The worksheet name \"'R\" begins or ends with an apostrophe, which a worksheet name cannot.")},
        {"rows already in a worksheet count", otOtherWorkbook, QStringLiteral("OneToFive"), QStringLiteral("%D/other.xls"),
         65531, nullptr,
         QStringLiteral("The worksheet \"OneToFive\" cannot hold the results: it already uses 6 rows, the results need "
                        "65532 more (a header and 65531 result rows), and a worksheet of an .xls workbook has 65,536 rows.")},
        {"a new worksheet in an existing workbook", otOtherWorkbook, QStringLiteral(" R "), QStringLiteral("%D/other.xls"),
         1, nullptr, {}, QStringLiteral("other.xls"), {}, QStringLiteral("R"), Results24},
    };
    for (const HostileCase& c : cases)
        Check(c);
}

// A worksheet of that name added to the analysed workbook after the analysis
// loaded it: the writer still never writes into it, and saves nothing.
TEST_F(EngineOfficeHostile, AWorksheetAddedDuringTheRunIsNeverWrittenInto)
{
    // Check makes the folder itself, so the setup function stores its path here for the callback,
    // which runs later, to find the workbook.
    QString folder;
    QByteArray afterTheirs;
    // The results are asked for in "theirs" while the other writer adds "Theirs", so the refusal
    // has to ignore case. The workbook is named as the file that changes because the other writer
    // does change it; the text is left null, and the content is compared after Check.
    const HostileCase c{"added during the run", otThisWorkbook, QStringLiteral("theirs"), {}, 1,
                        [&](const QString& f) { folder = f; }, QStringLiteral("This worksheet already exists."),
                        QStringLiteral("book.xls"), {}, {}, {}};
    Check(c, [&](TclsDataList& report) {
        // The callback hears every phase, but the worksheet must be added just once, when the
        // analysed workbook has been read and the output has not begun.
        if (report.Item(xlkeys::Phase).AsInteger() != phFormulatingResults)
            return;
        // Someone else adds "Theirs" and saves, between the analysis and the output.
        auto app = office::CreateApplication();
        office::Workbook* book = app->Open(folder + QStringLiteral("/book.xls"));
        book->AddWorksheet(QStringLiteral("Theirs"));
        book->OpenWorksheet(QStringLiteral("Theirs"))->SetCell(1, 1, QStringLiteral("mine"));
        book->Save();
        app->Quit();
        QFile f(folder + QStringLiteral("/book.xls"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // Taken after the other writer has saved and quit, so it holds the bytes that must still
        // be there when the run has been refused.
        afterTheirs = f.readAll();
    });
    // The workbook is exactly as the other writer left it.
    QFile f(folder + QStringLiteral("/book.xls"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // This would also fail if the callback had not added the worksheet, because afterTheirs would
    // then be empty.
    EXPECT_EQ(f.readAll(), afterTheirs);
    EXPECT_EQ(probe::ReadCell(folder + QStringLiteral("/book.xls"), "Theirs", 1, 1).text, QStringLiteral("mine"));
    // The worksheet held a single cell, so a text in row 2 would be results added below it.
    EXPECT_EQ(probe::ReadCell(folder + QStringLiteral("/book.xls"), "Theirs", 2, 1).text, QString());
}

// The text destination: replaced only by a complete new file, never the
// analysed workbook nor anything that is not a regular file.
TEST_F(EngineOfficeHostile, FileCases)
{
    using hostile::IsTheWorkbook;
    using hostile::Link;
    using hostile::NotRegular;
    // A case with an error names no destination, so the whole folder must stay as it was. The text
    // cases write one line for each set, "2,4,30" ending in CR and LF, without a header; the case
    // with two sets therefore expects that line twice. Where the destination is a link, the file
    // named as changed is the target, old.txt or made.txt, and not the link.
    const std::vector<HostileCase> cases = {
        {"an existing text file is replaced whole", otTextFile, {}, QStringLiteral("%D/old.txt"), 1, nullptr, {},
         QStringLiteral("old.txt"), "2,4,30\r\n"},
        {"a new text file", otTextFile, {}, QStringLiteral("%D/new.txt"), 2, nullptr, {}, QStringLiteral("new.txt"),
         "2,4,30\r\n2,4,30\r\n"},
        {"the analysed workbook", otTextFile, {}, QStringLiteral("%D/book.xls"), 1, nullptr, IsTheWorkbook("book.xls")},
        {"a link to the analysed workbook", otTextFile, {}, QStringLiteral("%D/book.txt"), 1, Link("book.xls", "book.txt"),
         IsTheWorkbook("book.txt")},
        {"a hard link of the analysed workbook", otTextFile, {}, QStringLiteral("%D/hard.txt"), 1,
         [](const QString& folder) {
             // A hard link is a second name for the same file and has no target to follow, so the
             // two paths alone do not show that this is the analysed workbook.
             ASSERT_EQ(::link(QFile::encodeName(folder + "/book.xls").constData(),
                              QFile::encodeName(folder + "/hard.txt").constData()),
                       0);
         },
         IsTheWorkbook("hard.txt")},
        {"a named pipe", otTextFile, {}, QStringLiteral("%D/pipe"), 1,
         [](const QString& folder) { ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600), 0); },
         NotRegular("pipe", "a named pipe")},
        {"a folder", otTextFile, {}, QStringLiteral("%D/out.txt"), 1,
         [](const QString& folder) { ASSERT_TRUE(QDir(folder).mkdir("out.txt")); }, NotRegular("out.txt", "a folder")},
        {"a link to a device", otTextFile, {}, QStringLiteral("%D/null.txt"), 1, Link("/dev/null", "null.txt"),
         NotRegular("null.txt", "a device")},
        {"a link is followed: its target is replaced and the link stays", otTextFile, {}, QStringLiteral("%D/link.txt"), 1,
         Link("old.txt", "link.txt"), {}, QStringLiteral("old.txt"), "2,4,30\r\n"},
        {"a chain of links to a file not there yet", otTextFile, {}, QStringLiteral("%D/first.txt"), 1,
         [](const QString& folder) {
             // The first link holds a relative target and the second an absolute one, and made.txt
             // does not exist yet. The output has to go through both links and create the file at
             // the end of the chain.
             ASSERT_TRUE(QFile::link(QStringLiteral("second.txt"), folder + QStringLiteral("/first.txt")));
             ASSERT_TRUE(QFile::link(folder + QStringLiteral("/made.txt"), folder + QStringLiteral("/second.txt")));
         },
         {}, QStringLiteral("made.txt"), "2,4,30\r\n"},
        {"a folder that is not there", otTextFile, {}, QStringLiteral("%D/none/new.txt"), 1, nullptr,
         QStringLiteral("Cannot create file \"%D/none/new.txt\". No such file or directory")},
    };
    for (const HostileCase& c : cases)
        Check(c);
}

// A failed analysis leaves the text file it would have replaced.
TEST_F(EngineOfficeHostile, AFailedRunKeepsTheOldTextFile)
{
    // The folder is made here directly because this test goes through Run and compares the folder
    // itself, without a HostileCase.
    const QString folder = CaseFolder();
    const Listing before = ListFolder(folder);
    params.Item(xlkeys::OutputType).SetAsInteger(otTextFile);
    params.Item(xlkeys::OutputFileName).SetAsString(folder + QStringLiteral("/old.txt"));
    // The first set succeeds before the second fails, so the run already has a result when it
    // stops, and old.txt must be kept even so.
    const Outcome outcome = Run(QStringLiteral("OneToFive"), {{1, 2}, {500, 600}}, ttAverage, true,
                                folder + QStringLiteral("/book.xls"));
    EXPECT_EQ(outcome.error, QStringLiteral("Could not find starting criteria for 500.00"));
    // The whole folder is compared and not just old.txt, so a partly written file left beside it
    // would be noticed too.
    EXPECT_EQ(ListFolder(folder), before);
}

} // namespace
