// The checks a run passes before the engine starts, shared by the wizard and
// ranvelo-batch: texts, order, existing files and the stored output keys.

#include "engine/cls_DataList.h"
#include "engine/unt_Checks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class RunChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Touch(existingBook);
        Touch(existingText);
    }

    void Touch(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    QTemporaryDir dir;
    const QString existingBook = dir.filePath(QStringLiteral("old book.xls"));
    const QString existingText = dir.filePath(QStringLiteral("old.txt"));
    const QString newBook = dir.filePath(QStringLiteral("new.xls"));
    const QString newText = dir.filePath(QStringLiteral("new.txt"));
    const QStringList listed = {QStringLiteral("Data"), QStringLiteral("Sheet2")};
};

using D = TOutputDestination;
using F = TOutputFormat;
using S = TOutputStep;
using C = TOutputControl;

TEST_F(RunChecks, NextOnTheOutputPageFollowsTheOutcomeTable)
{
    const QString sep = QStringLiteral("  ");
    struct Case {
        const char* what;
        TOutputChoice choice;
        TOutputStep step;
        QString text; // the question or the problem
        TOutputControl focus;
    };
    const Case cases[] = {
        {"nothing chosen", {D::None, {}, {}, {}, {}, F::None}, S::Refuse,
         QStringLiteral("You must select one of the output options."), C::OutputToNewWorksheet},
        {"worksheet blank", {D::ThisWorkbook, QStringLiteral(" \t"), {}, {}, {}, F::None}, S::Refuse,
         QStringLiteral("You must enter a worksheet name."), C::NewWorksheetName},
        {"worksheet listed, other case", {D::ThisWorkbook, QStringLiteral("dATA"), {}, {}, {}, F::None}, S::Refuse,
         QStringLiteral("This worksheet already exists."), C::NewWorksheetName},
        {"listed name with blanks is not listed", {D::ThisWorkbook, QStringLiteral(" Data "), {}, {}, {}, F::None},
         S::Store, {}, C::None},
        {"new worksheet", {D::ThisWorkbook, QStringLiteral("Results"), {}, {}, {}, F::None}, S::Store, {}, C::None},
        {"workbook blank", {D::OtherWorkbook, {}, {}, QStringLiteral("R"), {}, F::None}, S::Refuse,
         QStringLiteral("You must specify the name of the workbook in which to store your results."), C::NewWorkbook},
        {"workbook exists, worksheet blank", {D::OtherWorkbook, {}, existingBook, {}, {}, F::None},
         S::AskAddToWorkbook,
         QStringLiteral("The file old book.xls already exists.  Do you wish to add the results to it?"), C::NewWorkbook},
        {"workbook exists", {D::OtherWorkbook, {}, existingBook, QStringLiteral("R"), {}, F::None}, S::AskAddToWorkbook,
         QStringLiteral("The file old book.xls already exists.  Do you wish to add the results to it?"), C::NewWorkbook},
        {"new workbook, worksheet blank", {D::OtherWorkbook, {}, newBook, QStringLiteral(" "), {}, F::None}, S::Refuse,
         QStringLiteral("You must specify the name of the worksheet in which to store your results."),
         C::NewWorkbookWorksheetName},
        {"new workbook", {D::OtherWorkbook, {}, newBook, QStringLiteral("R"), {}, F::None}, S::Store, {}, C::None},
        {"text, no format, no name", {D::TextFile, {}, {}, {}, {}, F::None}, S::Refuse,
         QStringLiteral("You must specify the file format that you would like to use."), C::CSV},
        {"text, name blank", {D::TextFile, {}, {}, {}, QStringLiteral(" "), F::CommaSeparated}, S::Refuse,
         QStringLiteral("You must specify the name of the text file in which to store your results."), C::TextFile},
        {"text file exists", {D::TextFile, {}, {}, {}, existingText, F::CrLf}, S::AskOverwriteTextFile,
         QStringLiteral("The file old.txt already exists.  Do you wish to overwrite it?"), C::TextFile},
        {"text file exists, no format", {D::TextFile, {}, {}, {}, existingText, F::None}, S::AskOverwriteTextFile,
         QStringLiteral("The file old.txt already exists.  Do you wish to overwrite it?"), C::TextFile},
        {"new text file, no format", {D::TextFile, {}, {}, {}, newText, F::None}, S::Refuse,
         QStringLiteral("You must specify the file format that you would like to use."), C::CSV},
        {"new text file", {D::TextFile, {}, {}, {}, newText, F::CommaSeparated}, S::Store, {}, C::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TOutputDecision d = DecideOutput(c.choice, listed);
        EXPECT_EQ(d.Step, c.step);
        EXPECT_EQ(OutputPageComplete(c.choice, listed), c.step == S::Store);
        if (c.step == S::Refuse) {
            EXPECT_EQ(d.Problem.Text, c.text);
            EXPECT_EQ(d.Problem.Focus, c.focus);
        } else if (c.step != S::Store) {
            EXPECT_EQ(d.Question, c.text);
            EXPECT_EQ(d.QuestionFocus, c.focus);
        }
    }
}

TEST_F(RunChecks, AWorkbookNamedWithoutItsExtensionIsStillAskedAbout)
{
    // The workbook is saved with the .xls extension forced, so "old book" would add to "old book.xls".
    const TOutputChoice choice{D::OtherWorkbook, {}, dir.filePath(QStringLiteral("old book")), QStringLiteral("R"), {},
                               F::None};
    const TOutputDecision d = DecideOutput(choice, listed);
    EXPECT_EQ(d.Step, S::AskAddToWorkbook);
    EXPECT_EQ(d.Question, QStringLiteral("The file old book.xls already exists.  Do you wish to add the results to it?"));
}

TEST_F(RunChecks, ProblemsAreWrappedInThePageWarning)
{
    EXPECT_EQ(PageErrorText(QStringLiteral("This worksheet already exists.")),
              QStringLiteral("There is an error in the current page [This worksheet already exists.].  "
                             "Please correct this before continuing."));
}

TEST_F(RunChecks, FilePageNamesTheFirstMissingKey)
{
    TclsDataList p;
    EXPECT_EQ(FilePageProblem(p), QStringLiteral("Problem with Excel File"));
    p.Item(QStringLiteral("ExcelFileName")).SetAsString(existingBook);
    EXPECT_EQ(FilePageProblem(p), QStringLiteral("Problem with Excel Worksheet"));
    p.Item(QStringLiteral("RangeColumn")).SetAsString(QStringLiteral("2"));
    EXPECT_EQ(FilePageProblem(p), QStringLiteral("Problem with Excel Worksheet"));
    p.Item(QStringLiteral("ExcelWorksheet")).SetAsString(QStringLiteral("Data"));
    EXPECT_EQ(FilePageProblem(p), QStringLiteral("Problem with First Dats Row Selection"));
    // Completeness leaves the first data row out.
    p.Item(QStringLiteral("ValueColumn")).SetAsString(QStringLiteral("3"));
    EXPECT_TRUE(FilePageComplete(p));
    p.Item(QStringLiteral("FirstDataRow")).SetAsString(QStringLiteral("1"));
    EXPECT_EQ(FilePageProblem(p), QString());
    p.Item(QStringLiteral("ValueColumn")).SetAsString(QString());
    EXPECT_FALSE(FilePageComplete(p));
    EXPECT_EQ(FilePageProblem(p), QStringLiteral("Problem with Value Column Selection"));
}

TEST_F(RunChecks, CriteriaNeedOnePostedRecord)
{
    EXPECT_EQ(CriteriaProblem(0), QStringLiteral("You must specify at least one set of analysis parameters."));
    EXPECT_EQ(CriteriaProblem(1), QString());
}

TEST_F(RunChecks, StoringWritesOnlyTheChosenDestinationsKeys)
{
    TclsDataList p;
    StoreOutputChoice(p, {D::TextFile, {}, {}, {}, newText, F::CrLf});
    EXPECT_EQ(p.Strings(), QStringList({QStringLiteral("OutputType=2"), QStringLiteral("OutputFileName=") + newText,
                                        QStringLiteral("OutputFormat=1")}));
    StoreOutputChoice(p, {D::ThisWorkbook, QStringLiteral("  R  "), {}, {}, {}, F::None});
    EXPECT_EQ(p.Strings(), QStringList({QStringLiteral("OutputType=0"), QStringLiteral("OutputFileName=") + newText,
                                        QStringLiteral("OutputFormat=1"), QStringLiteral("OutputWorksheet=  R  ")}));
    TclsDataList q;
    StoreOutputChoice(q, {D::OtherWorkbook, {}, existingBook, QString(), {}, F::None});
    EXPECT_EQ(q.Strings(), QStringList({QStringLiteral("OutputType=1"), QStringLiteral("OutputFileName=") + existingBook,
                                        QStringLiteral("OutputWorksheet= ")}));
    TclsDataList none;
    StoreOutputChoice(none, {});
    EXPECT_TRUE(none.Strings().isEmpty());
    EXPECT_EQ(OutputFolder({D::OtherWorkbook, {}, existingBook, {}, {}, F::None}), dir.path() + QLatin1Char('/'));
    EXPECT_EQ(OutputFolder({D::ThisWorkbook, QStringLiteral("R"), {}, {}, {}, F::None}), QString());
}

TEST_F(RunChecks, EditFileNamesLoseTheirQuotesAndOverwrittenFilesGo)
{
    EXPECT_EQ(EditFileName(QStringLiteral("\"/a b/c.xls\"")), QStringLiteral("/a b/c.xls"));
    EXPECT_EQ(EditFileName(QStringLiteral("/a/c.xls")), QStringLiteral("/a/c.xls"));
    DeleteOverwrittenTextFile(existingText);
    EXPECT_FALSE(QFileInfo::exists(existingText));
}

TEST_F(RunChecks, TheSavedToLineNamesTheDestination)
{
    TclsDataList p;
    p.Item(QStringLiteral("ExcelFileName")).SetAsString(QStringLiteral("/d/in.xls"));
    StoreOutputChoice(p, {D::ThisWorkbook, QStringLiteral("Results"), {}, {}, {}, F::None});
    EXPECT_EQ(SavedToLine(p), QStringLiteral("The results of your analysis have been saved to the new worksheet "
                                             "\"Results\" of the workbook /d/in.xls."));
    StoreOutputChoice(p, {D::OtherWorkbook, {}, QStringLiteral("/d/out"), QStringLiteral("R"), {}, F::None});
    EXPECT_EQ(SavedToLine(p), QStringLiteral("The results of your analysis have been saved to the worksheet \"R\" of "
                                             "the workbook /d/out.xls."));
    StoreOutputChoice(p, {D::TextFile, {}, {}, {}, QStringLiteral("/d/out.txt"), F::CommaSeparated});
    EXPECT_EQ(SavedToLine(p), QStringLiteral("The results of your analysis have been saved to the text file /d/out.txt."));
}

} // namespace
