// The analysis run from the real window through the real office: the
// Working page's checklist, detail line and bar as the run goes, the
// Finished page's text, and what the window does while the run lasts.

#include "MainWindow.h"

#include "../common/FileSnapshot.h"
#include "../common/XlrdBook.h"

#include "widgets/InstallLabel.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>

namespace {

// The Working page as the window shows it at one moment.
struct Progress {
    QString marked; // one character per checklist line: 1 black, 0 grey
    int bar;
    QString detail; // "" while the detail line is hidden

    // Run uses this to drop repeated states, and the tests use it through std::vector's
    // comparison, so a difference in marks, bar or detail makes a new state.
    bool operator==(const Progress& o) const { return marked == o.marked && bar == o.bar && detail == o.detail; }
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison of state lists prints
// as {110000 1 "Analyzing Set 1 of 2"} instead of raw bytes.
void PrintTo(const Progress& p, std::ostream* os)
{
    *os << '{' << p.marked.toStdString() << ' ' << p.bar << " \"" << p.detail.toStdString() << "\"}";
}

// Puts a test on the criteria page with the focus in the grid. A test then types its sets with
// PostRows, calls Run, and compares the states gathered in seen, the Finished page's lines and the
// file at textFile.
class RunFromWindow : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        OpenCriteriaPage();
        Grid()->setFocus();
    }
    // Types one set per pair and ends it with Tab. The grid must have the focus beforehand: SetUp
    // gives it, and a test that clicks elsewhere first has to give it back.
    void PostRows(const std::vector<std::pair<const char*, const char*>>& rows)
    {
        for (const auto& [begin, end] : rows) {
            TypeRow(Q(begin), Q(end));
            Key(Qt::Key_Tab);
        }
    }
    Progress Now()
    {
        Progress p;
        // Image index 1 counts as marked and any other index as not, so the string has six
        // characters whatever the images are.
        for (int line = 0; line < 6; ++line)
            p.marked += Pages().Control<TInstallLabel>("jvInstallLabel")->ImageIndex(line) == 1 ? QLatin1Char('1') : QLatin1Char('0');
        p.bar = Pages().Control<QProgressBar>("pbrWorking")->value();
        // isHidden looks at the label's own flag, while isVisible would also be false whenever the
        // page around it is not showing. Text left in a hidden label is read as no detail.
        p.detail = Pages().Control<QLabel>("lblInstallAdditionalInfo")->isHidden() ? QString() : Pages().Control<QLabel>("lblInstallAdditionalInfo")->text();
        return p;
    }
    // From the criteria page through the output page into the run; every
    // state of the Working page the window lets through is written down.
    void Run()
    {
        Click(bkNext);
        ASSERT_EQ(Page(), mpOutputParameters);
        textFile = ChooseTextFileOutput();
        QTimer watch;
        // With an interval of 0 the timer fires whenever the event loop is processed, so a state
        // is caught when the run lets events through while showing it.
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [this] {
            // Clicking Next processes events outside the run too; those moments are not part of
            // the recorded sequence.
            if (!F().Running())
                return;
            EXPECT_EQ(Page(), mpWorking);
            const Progress now = Now();
            // Compares with the last state alone: a state that lasts over several ticks is kept
            // once, but a return to an earlier one would be recorded again and break the expected
            // list.
            if (seen.empty() || !(seen.back() == now))
                seen.push_back(now);
        });
        watch.start();
        // The whole run takes place inside this click, so when it returns the page is already the
        // Finished one and the watch can stop.
        Click(bkNext);
        watch.stop();
    }
    QStringList Finished() { return Pages().Control<QPlainTextEdit>("memResults")->toPlainText().split(QLatin1Char('\n')); }
    // The caller gives the lines that depend on the outcome; the five empty lines and the closing
    // sentence are the same after success and failure.
    static QStringList FinishedText(const QStringList& first)
    {
        return first + QStringList({Q(""), Q(""), Q(""), Q(""), Q(""), Q("Click Finish below to exit the Ranvelo.")});
    }

    QString textFile;
    std::vector<Progress> seen;
};

struct RunCase {
    const char* name;
    const char* testType; // the button clicked, "" for none
    QByteArray written;
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class SuccessfulRun : public RunFromWindow, public ::testing::WithParamInterface<RunCase> {};

TEST_P(SuccessfulRun, ShowsEveryPhaseAndEndsOnTheFinishedPage)
{
    const RunCase& c = GetParam();
    // An empty name leaves the choice the window opens with, which the Average case relies on.
    if (*c.testType) {
        auto* button = F().findChild<QRadioButton*>(Q(c.testType));
        ASSERT_NE(button, nullptr);
        // Aims near the left edge, where the circle is drawn, rather than at the widget's centre,
        // which mouseClick takes by default.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(Scaled(7), button->height() / 2));
        // The click on the radio button may have taken the focus, and PostRows needs it in the
        // grid.
        Grid()->setFocus();
    }
    PostRows({{"2", "3"}, {"3", "4"}});
    Run();
    // The bar equals the phase number, and marks add up from left to right. Phase 1 appears twice
    // because its detail changes with the set: two sets give seven states for six phases. The
    // detail line is hidden again once the sets are done.
    const std::vector<Progress> expected = {
        {Q("100000"), 0, Q("")},
        {Q("110000"), 1, Q("Analyzing Set 1 of 2")},
        {Q("110000"), 1, Q("Analyzing Set 2 of 2")},
        {Q("111000"), 2, Q("")},
        {Q("111100"), 3, Q("")},
        {Q("111110"), 4, Q("")},
        {Q("111111"), 5, Q("")},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Page(), mpFinished);
    EXPECT_EQ(Pages().Control<TWizardPage>("jvwpFinished")->Subtitle(), Q("The analysis was successfully completed"));
    EXPECT_EQ(Finished(),
              FinishedText({Q("Your analysis was successfully completed."),
                            Q("The results of your analysis have been saved to the text file %1.").arg(textFile)}));
    EXPECT_EQ(ReadAll(textFile), c.written);
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(Pages().Control<TWizard>("jvwMain")->Button(bkFinish)->isEnabled());
    EXPECT_FALSE(Pages().Control<TWizard>("jvwMain")->Button(bkBack)->isEnabled());
    EXPECT_FALSE(Pages().Control<TWizard>("jvwMain")->Button(bkNext)->isEnabled());
    // The small static text takes the focus, not the result text.
    EXPECT_EQ(QApplication::focusWidget(), Pages().Control("txtFocus"));
}

// One pair of sets, three outcomes. For the set 2 to 3, whose rows hold 20 and 30, the average is
// 25, floor gives 20 and ceiling 30; the set 3 to 4 gives 35, 30 and 40.
INSTANTIATE_TEST_SUITE_P(Window, SuccessfulRun,
                         ::testing::Values(RunCase{"Average", "", "2,3,25\r\n3,4,35\r\n"},
                                           RunCase{"Floor", "rbFloor", "2,3,20\r\n3,4,30\r\n"},
                                           RunCase{"Ceiling", "rbCeiling", "2,3,30\r\n3,4,40\r\n"}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// No key reaches 500, so the first set fails and the second is never announced. The run jumps from
// phase 1 to the last line: lines three to five stay grey, giving 110001, while the bar still goes
// to 5.
TEST_F(RunFromWindow, AFailureOnTheFirstSetShowsTheEnginesMessage)
{
    PostRows({{"500", "600"}, {"2", "3"}});
    Run();
    const std::vector<Progress> expected = {
        {Q("100000"), 0, Q("")},
        {Q("110000"), 1, Q("Analyzing Set 1 of 2")},
        {Q("110001"), 5, Q("")},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Page(), mpFinished);
    EXPECT_EQ(Pages().Control<TWizardPage>("jvwpFinished")->Subtitle(), Q("The analysis was not successfully completed"));
    EXPECT_EQ(Finished(), FinishedText({Q("Your analysis was not successfully completed."),
                                        Q("The following error was encountered:"),
                                        Q("Could not find starting criteria for 500.00")}));
    // The third line of the page must be the engine's own message, unaltered.
    EXPECT_EQ(Finished()[2], F().XLData->ErrorMessage());
    EXPECT_FALSE(QFileInfo::exists(textFile));
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(RunFromWindow, TheCloseBoxDuringTheRunEndsTheProgramOnceTheRunReturns)
{
    PostRows({{"2", "3"}, {"3", "4"}});
    Click(bkNext);
    textFile = ChooseTextFileOutput();
    // Kept to compare addresses later: a different pointer would mean that the engine was replaced
    // under the running analysis.
    TclsXLData* engine = F().XLData.get();
    bool during = false;
    // The checks sit in a callback that works while the analysis is under way; the flag during
    // proves afterwards that it was really called, since otherwise its expectations would pass
    // unseen.
    DuringRun([&] {
        during = true;
        F().close();
        // Nothing the user reaches now starts another run or replaces the engine.
        for (TJvWizardButtonKind kind : {bkBack, bkNext, bkCancel, bkFinish})
            QTest::mouseClick(Pages().Control<TWizard>("jvwMain")->Button(kind), Qt::LeftButton);
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return})
            QTest::keyClick(&F(), key);
        // Called directly, past the buttons and keys, so that a second start has to be turned away
        // by the method itself.
        F().RunAnalysis();
        // Another workbook chosen in the workbook edit's dialog is refused.
        TFilenameEdit* workbook = Pages().WorkbookEdit();
        const QString shown = workbook->Text();
        dialogs::SetNextFileName(SecondBook());
        workbook->Browse();
        EXPECT_EQ(workbook->Text(), shown);
        EXPECT_EQ(F().XLData.get(), engine);
        EXPECT_EQ(Page(), mpWorking);
    });
    // A second run would move the bar back.
    QList<int> bar;
    // valueChanged is emitted on a change of value, so the starting 0 leaves no entry and one run
    // gives exactly 1 to 5. A restart would add a step back to 0 and further values.
    QObject::connect(Pages().Control<QProgressBar>("pbrWorking"), &QProgressBar::valueChanged, [&](int value) { bar.append(value); });
    // The window's own modal loop, with the run started from inside it.
    QTimer::singleShot(0, [this] { Click(bkNext); });
    const int result = F().ShowModal();
    EXPECT_TRUE(during);
    // The close asked for during the run is what ends the modal loop, although the analysis itself
    // succeeded.
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(bar, QList<int>({1, 2, 3, 4, 5}));
    // The run went to its end before the window went.
    EXPECT_EQ(Page(), mpFinished);
    EXPECT_EQ(ReadAll(textFile), QByteArray("2,3,25\r\n3,4,35\r\n"));
    EXPECT_TRUE(Messages().isEmpty());
    form.reset();
    EXPECT_TRUE(QFileInfo::exists(Ini()));
}

// Worksheets "Data" and " Data" are two: the one picked in the list is the
// one analysed, blanks and all.
TEST_F(MainWindow, TheWorksheetPickedIsAnalysedBlanksAndAll)
{
    const QString book = dir.filePath(Q("blanks.xls"));
    {
        auto app = office::CreateApplication();
        office::Workbook* workbook = app->Add();
        // The factors make the two worksheets tell themselves apart in the output: keys 2 and 3
        // average to 250 on " Data" and to 25 on "Data".
        for (const auto& [name, factor] : {std::pair{" Data", 100}, std::pair{"Data", 10}}) {
            workbook->AddWorksheet(Q(name));
            office::Worksheet* sheet = workbook->OpenWorksheet(Q(name));
            sheet->SetCell(1, 1, Q("Key"));
            sheet->SetCell(1, 2, Q("Value"));
            for (int r = 2; r <= 4; ++r) {
                sheet->SetCell(r, 1, QString::number(r));
                sheet->SetCell(r, 2, QString::number(r * factor));
            }
        }
        workbook->SaveAs(book);
        app->Quit();
    }
    for (const char* picked : {" Data", "Data"}) {
        SCOPED_TRACE(picked);
        OpenCriteriaPage(book, Q(picked));
        // The worksheet added last comes first in the list, and the workbook's own Sheet1 ends up
        // last.
        ASSERT_EQ(Items(), QStringList({Q("Data"), Q(" Data"), Q("Sheet1")}));
        // The stored name must keep its leading blank, or both picks would name the same
        // worksheet.
        EXPECT_EQ(Key(xlkeys::ExcelWorksheet), std::optional<QString>(Q(picked)));
        Grid()->setFocus();
        TypeRow(Q("2"), Q("3"));
        Key(Qt::Key_Tab);
        Click(bkNext);
        ASSERT_EQ(Page(), mpOutputParameters);
        // A file for each pass, so the second cannot be satisfied by the first one's output.
        const QString out = ChooseTextFileOutput(dir.filePath(*picked == ' ' ? Q("blank.txt") : Q("plain.txt")));
        Click(bkNext);
        ASSERT_EQ(Page(), mpFinished) << Messages().join(Q("\n")).toStdString();
        EXPECT_TRUE(Pages().Control<QPlainTextEdit>("memResults")->toPlainText().startsWith(Q("Your analysis was successfully completed.")))
            << Pages().Control<QPlainTextEdit>("memResults")->toPlainText().toStdString();
        EXPECT_EQ(ReadAll(out), *picked == ' ' ? QByteArray("2,3,250\r\n") : QByteArray("2,3,25\r\n"));
        Click(bkFinish);
        // The next pass opens a new window on the same workbook.
        form.reset();
    }
}

// A run into a new worksheet of the analysed workbook, on a copy of its own.
class RunIntoTheWorkbook : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        // The run writes into the workbook it analyses, so it gets a copy and FirstBook stays as
        // it was for other tests.
        book = dir.filePath(Q("own copy.xls"));
        ASSERT_TRUE(QFile::copy(FirstBook(), book));
        OpenCriteriaPage(book);
        Grid()->setFocus();
    }
    QString book;
};

// Watches the workbook's file identity from before the run until the window is gone, with a close
// asked for midway. The file may change once, from the old content to the content with results;
// the sheets read before the run are then compared with those after it.
TEST_F(RunIntoTheWorkbook, TheCloseBoxDuringTheRunLeavesTheWorkbookChangedOnceWhole)
{
    for (const auto& [begin, end] : {std::pair{"2", "3"}, std::pair{"3", "4"}}) {
        TypeRow(Q(begin), Q(end));
        Key(Qt::Key_Tab);
    }
    Click(bkNext);
    ASSERT_EQ(Page(), mpOutputParameters);
    ClickRadio(Pages().Control<TRadioButton>("rbOutputToNewWorksheet"));
    TypeInto(Pages().Control<QLineEdit>("txtNewWorksheetName"), Q("Results"));
    const std::vector<xlrdbook::Sheet> before = xlrdbook::Read(book);
    ASSERT_FALSE(before.empty());
    // Every file the workbook's name shows while the run lets events through, and after.
    std::vector<std::string> states{snapshot::FileIdentity(book)};
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (snapshot::FileIdentity(book) != states.back())
            states.push_back(snapshot::FileIdentity(book));
    });
    watch.start();
    DuringRun([this] { F().close(); });
    QTimer::singleShot(0, [this] { Click(bkNext); });
    EXPECT_EQ(F().ShowModal(), mrCancel);
    watch.stop();
    EXPECT_EQ(Pages().Control<TWizardPage>("jvwpFinished")->Subtitle(), Q("The analysis was successfully completed"));
    form.reset();
    // The watch has stopped and the window is destroyed by now; this catches a last change made in
    // between.
    if (snapshot::FileIdentity(book) != states.back())
        states.push_back(snapshot::FileIdentity(book));
    EXPECT_EQ(states.size(), 2u) << "the workbook was written before its results were in it";
    std::vector<xlrdbook::Sheet> wanted = before;
    // The new worksheet goes ahead of the existing ones, which must read back exactly as before.
    wanted.insert(wanted.begin(), xlrdbook::Sheet{Q("Results"), 3, {{"Begin", "End", "Result"}, {"2", "3", "25"}, {"3", "4", "35"}}});
    EXPECT_EQ(xlrdbook::Read(book), wanted);
    EXPECT_TRUE(Messages().isEmpty());
}

// ---- The progress handler on its own ------------------------------------------

struct ReportCase {
    const char* name;
    // nullopt leaves the item out of the report altogether, which is not the same as giving it an
    // empty string.
    std::optional<const char*> phase;
    std::optional<const char*> info;
    const char* marked;
    int bar;
    const char* detail;
    const char* failure; // "" when the report is taken
};

void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgressReport : public MainWindow, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ProgressReport, MarksItsLineAndSetsTheDetailAndBar)
{
    const ReportCase& c = GetParam();
    Open();
    // No run is started here, so the test sets the range itself: 0 to 5 matches the indexes of the
    // six checklist lines.
    Pages().Control<QProgressBar>("pbrWorking")->setRange(0, 5);
    TclsDataList report;
    if (c.phase)
        report.Item(xlkeys::Phase).SetAsString(Q(*c.phase));
    if (c.info)
        report.Item(xlkeys::AdditonalProcessInfo).SetAsString(Q(*c.info));
    // The message is compared as well as the type, so the exception is caught by hand; ADD_FAILURE
    // marks a report that was accepted when it should have been refused.
    if (*c.failure) {
        try {
            F().AnalysisProgress(report);
            ADD_FAILURE() << "taken";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), Q(c.failure));
        }
    } else {
        F().AnalysisProgress(report);
    }
    QString marked;
    for (int line = 0; line < 6; ++line)
        marked += QString::number(Pages().Control<TInstallLabel>("jvInstallLabel")->ImageIndex(line));
    // One report marks one line, so phase 4 gives 000010 here, not the accumulated marks of a
    // whole run. After a refused report all lines are still 0 and the bar has not moved.
    EXPECT_EQ(marked, Q(c.marked));
    EXPECT_EQ(Pages().Control<QProgressBar>("pbrWorking")->value(), c.bar);
    EXPECT_EQ(Pages().Control<QLabel>("lblInstallAdditionalInfo")->isHidden() ? Q("") : Pages().Control<QLabel>("lblInstallAdditionalInfo")->text(), Q(c.detail));
}

// Covers both edges of the list: 6 is the first index past the last line, 5, and -1 the first
// below it. The first case also shows that blanks around the detail are trimmed, and the third
// that a report without a phase counts as phase 0.
INSTANTIATE_TEST_SUITE_P(
    Window, ProgressReport,
    ::testing::Values(ReportCase{"PhaseWithDetail", "1", "  Analyzing Set 1 of 1 ", "010000", 1, "Analyzing Set 1 of 1", ""},
                      ReportCase{"PhaseWithoutDetail", "4", std::nullopt, "000010", 4, "", ""},
                      ReportCase{"NoPhaseIsPhase0", std::nullopt, std::nullopt, "100000", 0, "", ""},
                      ReportCase{"BeyondTheList", "6", std::nullopt, "000000", 0, "", "List index out of bounds (6)"},
                      ReportCase{"BelowTheList", "-1", std::nullopt, "000000", 0, "", "List index out of bounds (-1)"}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

} // namespace
