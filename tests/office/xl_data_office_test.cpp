// The analysis engine against a real headless office and real .xls files:
// results, failures and phases from real worksheets, and every destination
// read back from the files afterwards.

#include "EngineRun.h"
#include "UnoProbe.h"
#include "engine/unt_Criteria.h"
#include "engine/unt_XLData.h"
#include "engine/unt_XLDataHeader.h"
#include "office/Automation.h"
#include "toolkit/NumberText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <optional>

namespace {

using enginerun::OptDouble;
using enginerun::Outcome;
using enginerun::Rows;
using enginerun::Sets;
using enginerun::Table;
using enginerun::TextCase;

// One workbook holding a worksheet per scenario; numbers become number cells.
const std::map<QString, Rows>& Scenarios()
{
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

class EngineOffice : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        source = dir->filePath(QStringLiteral("scenarios.xls"));
        auto app = office::CreateApplication();
        office::Workbook* book = app->Add();
        for (const auto& [name, rows] : Scenarios()) {
            book->AddWorksheet(name);
            office::Worksheet* sheet = book->OpenWorksheet(name);
            for (std::size_t r = 0; r < rows.size(); ++r)
                for (std::size_t c = 0; c < rows[r].size(); ++c)
                    if (!rows[r][c].isEmpty())
                        sheet->SetCell(int(r) + 1, int(c) + 1, rows[r][c]);
        }
        book->SaveAs(source);
        app->Quit();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(source));
        params.Item(xlkeys::FirstDataRow).SetAsInteger(1);
        params.Item(xlkeys::RangeColumn).SetAsInteger(1);
        params.Item(xlkeys::ValueColumn).SetAsInteger(2);
        params.Item(xlkeys::OutputType).SetAsInteger(9);
        criteria->BeforePost = CheckCriteriaRecord;
        criteria->CreateDataSet();
    }

    // A private copy of the scenario workbook, for runs that write into it.
    QString CopyOfSource(const QString& name)
    {
        const QString path = work.filePath(name);
        QFile::copy(source, path);
        return path;
    }

    Outcome Run(const QString& worksheet, const Sets& sets, uint8_t testType = ttAverage,
                bool withCallback = true, const QString& file = QString())
    {
        enginerun::AddSets(*criteria, sets);
        params.Item(xlkeys::ExcelWorksheet).SetAsString(worksheet);
        return enginerun::Execute(file.isEmpty() ? source : file, params, *criteria, testType, withCallback);
    }

    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    static QTemporaryDir* dir;
    static QString source;
    QTemporaryDir work;
    TclsDataList params;
    std::unique_ptr<TMemTable> criteria = NewCriteriaTable();
};

QTemporaryDir* EngineOffice::dir = nullptr;
QString EngineOffice::source;

const OptDouble none;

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
    EXPECT_EQ(outcome.phases.back(), 5);
    ASSERT_EQ(outcome.results.size(), c.results.size());
    for (std::size_t i = 0; i < c.results.size(); ++i) {
        ASSERT_EQ(outcome.results[i].has_value(), c.results[i].has_value()) << "set " << i + 1;
        if (c.results[i])
            EXPECT_DOUBLE_EQ(*outcome.results[i], *c.results[i]) << "set " << i + 1;
    }
}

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

TEST_F(EngineOffice, PhasesOfSuccessAndOfAFailureInTheSecondSet)
{
    params.Item(xlkeys::OutputType).SetAsInteger(otTextFile);
    params.Item(xlkeys::OutputFileName).SetAsString(work.filePath(QStringLiteral("phases.txt")));
    const Outcome good = Run(QStringLiteral("OneToFive"), {{1, 2}, {2, 3}, {3, 4}});
    EXPECT_TRUE(good.ok) << good.error.toStdString();
    EXPECT_EQ(good.phases, std::vector<int>({0, 1, 1, 1, 2, 3, 4, 5}));
    EXPECT_EQ(good.details, QStringList({"Analyzing Set 1 of 3", "Analyzing Set 2 of 3", "Analyzing Set 3 of 3"}));

    criteria->EmptyTable();
    QFile::remove(work.filePath(QStringLiteral("phases.txt")));
    const Outcome bad = Run(QStringLiteral("OneToFive"), {{1, 2}, {500, 600}, {3, 4}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.phases, std::vector<int>({0, 1, 1, 5}));
    EXPECT_EQ(bad.results, std::vector<OptDouble>({15.0, none, none}));
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("phases.txt"))));
}

TEST_F(EngineOffice, AnUnassignedCallbackGivesTheSameResults)
{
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
    const QString out = work.filePath(QStringLiteral("out.txt"));
    params.Item(xlkeys::OutputType).SetAsInteger(otTextFile);
    params.Item(xlkeys::OutputFormat).SetAsInteger(c.format);
    params.Item(xlkeys::OutputFileName).SetAsString(out);
    const Outcome outcome = Run(QStringLiteral("Fractions"), {{1, 5}, {6, 10}, {-3, -1}, {std::nullopt, 2}, {11, 12}});
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(ReadFile(out), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(EngineOffice, EngineOfficeText, ::testing::Values(
    TextCase{"CommaSeparated", ofCommaSeparated, QLatin1Char('.'),
             "1,5,12.5\r\n6,10,\r\n-3,-1,0.333333333333333\r\n,2,10\r\n11,12,1E20\r\n"},
    TextCase{"TabsWithExtraLineEnd", ofCrLf, QLatin1Char('.'),
             "1\t5\t12.5\r\n\r\n6\t10\t\r\n\r\n-3\t-1\t0.333333333333333\r\n\r\n\t2\t10\r\n\r\n11\t12\t1E20\r\n\r\n"},
    TextCase{"CommaLocale", ofCommaSeparated, QLatin1Char(','),
             "1,5,12,5\r\n6,10,\r\n-3,-1,0,333333333333333\r\n,2,10\r\n11,12,1E20\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineOffice, ThisWorkbookReceivesANewWorksheetWithTheResults)
{
    const QString file = CopyOfSource(QStringLiteral("this.xls"));
    const QStringList before = probe::SheetNames(file);
    params.Item(xlkeys::OutputType).SetAsInteger(otThisWorkbook);
    params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("Results"));
    const Outcome outcome = Run(QStringLiteral("Gap"), {{0, 1}, {2, 5}, {8, 9}}, ttAverage, true, file);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.phases, std::vector<int>({0, 1, 1, 1, 2, 3, 4, 5}));

    // Read back from the file once the engine is gone.
    EXPECT_EQ(probe::SheetNames(file), QStringList{"Results"} + before);
    const QString expected[4][3] = {{"Begin", "End", "Result"}, {"0", "1", "10"}, {"2", "5", ""}, {"8", "9", "85"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(probe::ReadCell(file, "Results", r + 1, c + 1).text, expected[r][c]) << "row " << r + 1 << " column " << c + 1;
    EXPECT_EQ(probe::ReadCell(file, "Results", 5, 1).text, QString());
    // The analysed worksheet is untouched.
    EXPECT_EQ(probe::ReadCell(file, "Gap", 3, 2).text, QStringLiteral("80"));
    EXPECT_EQ(probe::ReadCell(file, "Gap", 5, 1).text, QString());
}

TEST_F(EngineOffice, ThisWorkbookWithAHeaderFurtherDownStillFillsFromRowOne)
{
    const QString file = work.filePath(QStringLiteral("lower.xls"));
    {
        auto app = office::CreateApplication();
        office::Workbook* book = app->Add();
        office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
        sheet->SetCell(1, 1, QStringLiteral("Title"));
        sheet->SetCell(3, 1, QStringLiteral("Range"));
        sheet->SetCell(3, 2, QStringLiteral("Value"));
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
    EXPECT_EQ(probe::ReadCell(file, "Out", 1, 3).text, QStringLiteral("Result"));
    EXPECT_EQ(probe::ReadCell(file, "Out", 2, 3).text, QStringLiteral("4"));
}

TEST_F(EngineOffice, ADifferentWorkbookIsCreatedAndSavedOrExtended)
{
    const QString other = work.filePath(QStringLiteral("other.xls"));
    params.Item(xlkeys::OutputType).SetAsInteger(otOtherWorkbook);
    params.Item(xlkeys::OutputFileName).SetAsString(other);
    params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("First"));
    const Outcome first = Run(QStringLiteral("OneToFive"), {{1, 2}, {3, 5}});
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(first.phases, std::vector<int>({0, 1, 1, 2, 3, 4, 5}));
    ASSERT_TRUE(QFile::exists(other));
    EXPECT_TRUE(probe::SheetNames(other).contains(QStringLiteral("First")));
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
    EXPECT_EQ(probe::ReadCell(other, "Second", 2, 3).text, QStringLiteral("40"));
    EXPECT_EQ(probe::ReadCell(other, "First", 3, 3).text, QStringLiteral("40"));
}

TEST_F(EngineOffice, AnOutputTypeOutsideTheThreeWritesNothing)
{
    const QString file = CopyOfSource(QStringLiteral("untouched.xls"));
    const QByteArray before = ReadFile(file);
    params.Item(xlkeys::OutputType).SetAsInteger(-1);
    params.Item(xlkeys::OutputFileName).SetAsString(work.filePath(QStringLiteral("never.txt")));
    const Outcome outcome = Run(QStringLiteral("OneToFive"), {{1, 2}}, ttAverage, true, file);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.phases, std::vector<int>({0, 1, 2, 4, 5}));
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("never.txt"))));
}

TEST_F(EngineOffice, AColumnOutsideTheHeaderFails)
{
    params.Item(xlkeys::ValueColumn).SetAsInteger(3);
    const Outcome outcome = Run(QStringLiteral("OneToFive"), {{1, 2}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, QStringLiteral("List index out of bounds (2)"));
}

} // namespace
