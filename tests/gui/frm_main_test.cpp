// The real wizard window driven with QTest: start-up and page flow, the
// settings file it leaves, and the workbook page through the real office.

#include "MainWindow.h"

#include "engine/unt_XLDataHeader.h"
#include "forms/frm_Looking.h"
#include "forms/frm_Main.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"
#include "readers/NativeReaders.h"
#include "widgets/CalcEdit.h"
#include "widgets/Dialogs.h"
#include "widgets/FilenameEdit.h"
#include "widgets/Label.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QToolButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <optional>

namespace {


// ---- Start-up and page flow -------------------------------------------------

TEST_F(MainWindow, OpensOnTheWelcomePageWithNothingRun)
{
    Open();
    EXPECT_EQ(F().windowTitle(), Q("Ranvelo"));
    EXPECT_EQ(F().size(), QSize(Scaled(561), Scaled(382)));
    EXPECT_EQ(Page(), mpWelcome);
    EXPECT_EQ(F().LastWizardButton, bkStart);
    EXPECT_TRUE(F().Parameters->Strings().isEmpty());
    // The engine is made only when a workbook is confirmed, so code that runs before that has to
    // expect a null pointer here.
    EXPECT_EQ(F().XLData, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), Pages().Control<QPlainTextEdit>("memWelcome"));
    EXPECT_EQ(Pages().Control<TWizardPage>("jvwpWelcome")->Title(), Q("Welcome"));
    EXPECT_FALSE(Pages().Control<TWizardPage>("jvwpWelcome")->SubtitleVisible());
    const QStringList lines = Pages().Control<QPlainTextEdit>("memWelcome")->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 19);
    EXPECT_EQ(lines[0], Q("Welcome to the Ranvelo Wizard.  This application allows you to "));
    EXPECT_EQ(lines[6], Q("next step.  "));
    EXPECT_EQ(lines[13], Q(""));
    EXPECT_EQ(lines[18], Q("Click Next to continue."));
    // Each line shows as one line, all of them without a scroll bar.
    QTextDocument* doc = Pages().Control<QPlainTextEdit>("memWelcome")->document();
    // The layout counts more than one line as soon as a text wraps, so this fails when the font or
    // the width of the memo no longer lets a line fit.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        EXPECT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString();
    EXPECT_FALSE(Pages().Control<QPlainTextEdit>("memWelcome")->verticalScrollBar()->isVisible());
    EXPECT_LE(Pages().Control<QPlainTextEdit>("memWelcome")->font().pointSizeF(), 9.0);
    // The workbook page's entry action has not run: its dialog has no folder yet.
    EXPECT_EQ(Pages().Control<TFilenameEdit>("txtExcelFileName")->InitialDir(), Q(""));
}

// Walks the whole wizard once, filling in on each page what Next needs there, and compares the
// buttons before leaving it. A change to what a page requires therefore has to be followed in the
// loop below.
TEST_F(MainWindow, ButtonsPerPage)
{
    Open();
    struct Expected {
        int page;
        QString shown, enabled;
    };
    // Gives one letter for each button in a fixed order. On the Welcome page "BNC" shown and "NC"
    // enabled mean that Back is visible but disabled and Finish is hidden.
    auto state = [this](bool enabledOnes) {
        QString s;
        for (auto [kind, letter] : {std::pair{bkBack, 'B'}, {bkNext, 'N'}, {bkFinish, 'F'}, {bkCancel, 'C'}}) {
            QPushButton* b = Pages().Control<TWizard>("jvwMain")->Button(kind);
            if (enabledOnes ? (!b->isHidden() && b->isEnabled()) : !b->isHidden())
                s += QLatin1Char(letter);
        }
        return s;
    };
    EXPECT_EQ(state(false), Q("BNC"));
    EXPECT_EQ(state(true), Q("NC"));
    Click(bkNext);
    CompleteFilePage();
    // Set inside the callback below. Without it, a run that never called the callback would pass
    // with none of the checks on the Working page made.
    bool observed = false;
    for (TMainPage page : {mpFileProperties, mpAnalysisParameters, mpOutputParameters}) {
        EXPECT_EQ(Page(), page);
        EXPECT_EQ(state(false), Q("BNC"));
        EXPECT_EQ(state(true), Q("BNC"));
        if (page == mpAnalysisParameters) {
            Grid()->setFocus();
            TypeRow(Q("1"), Q("2"));
            // Down leaves the typed row and so posts it, as Tab does in other tests; the set has
            // to be in the grid before Next is clicked.
            Key(Qt::Key_Down);
        }
        if (page == mpOutputParameters) {
            ChooseTextFileOutput();
            // The callback has to be in place before the click on Next at the end of the loop,
            // because that one click goes through the Working page and returns with the Finished
            // page showing.
            DuringRun([&] {
                observed = true;
                EXPECT_EQ(Page(), mpWorking);
                EXPECT_EQ(state(false), Q("BNC"));
                EXPECT_EQ(state(true), Q(""));
                // With all four buttons disabled Escape must do nothing: the result stays mrNone,
                // where on the earlier pages the same key gives mrCancel.
                QTest::keyClick(&F(), Qt::Key_Escape);
                EXPECT_EQ(F().ModalResult(), mrNone);
            });
        }
        Click(bkNext);
    }
    // The Working page's action ends by selecting the next page itself.
    EXPECT_TRUE(observed);
    EXPECT_EQ(Page(), mpFinished);
    EXPECT_EQ(state(false), Q("BNF"));
    EXPECT_EQ(state(true), Q("F"));
    // Return goes to the widget with the focus, or to the window if there is none, and acts as
    // Finish, the one button enabled on this page.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &F(), Qt::Key_Return);
    EXPECT_EQ(F().ModalResult(), mrOk);
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(MainWindow, EscapeIsCancelAndEnterIsNextOnTheFirstPages)
{
    Open();
    // The key is sent to the memo and not to the window, which shows that a multi-line text widget
    // holding the focus does not keep Return from the wizard.
    QTest::keyClick(Pages().Control<QPlainTextEdit>("memWelcome"), Qt::Key_Return);
    EXPECT_EQ(Page(), mpFileProperties);
    EXPECT_EQ(F().LastWizardButton, bkNext);
    // Enter on the incomplete page is Next, which the check refuses.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(Page(), mpFileProperties);
    EXPECT_EQ(Messages(), QStringList({PageError("Problem with Excel File")}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(F().ModalResult(), mrCancel);
    EXPECT_EQ(F().LastWizardButton, bkCancel);
}

TEST_F(MainWindow, ARefusedCheckKeepsThePageWithoutExitOrEntry)
{
    Open();
    QStringList events;
    // Both handlers only record. Leaving the first page or entering the second would each add an
    // entry, so an empty list shows that the check comes before either of them.
    Pages().Control<TWizardPage>("jvwpFileProperties")->OnExitPage = [&](TWizardPage*) { events.append(Q("exit 1")); };
    Pages().Control<TWizardPage>("jvwpAnalysisParameters")->OnEnterPage = [&](TWizardPage*) { events.append(Q("enter 2")); };
    Click(bkNext);
    // Only the workbook is answered. The check gets past the file name and stops at the worksheet,
    // the first answer still missing.
    Confirm(FirstBook());
    Click(bkNext);
    EXPECT_EQ(Page(), mpFileProperties);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(Messages(), QStringList({PageError("Problem with Excel Worksheet")}));
    EXPECT_EQ(QApplication::focusWidget(), Pages().Control<QComboBox>("cbxAnalysisWorksheet"));
}

TEST_F(MainWindow, EntryActionsRunOnlyOnNext)
{
    Open();
    Click(bkNext);
    CompleteFilePage();
    Click(bkNext);
    ASSERT_EQ(Page(), mpAnalysisParameters);
    // Back shows the page as it was left.
    Click(bkBack);
    EXPECT_EQ(F().LastWizardButton, bkBack);
    EXPECT_EQ(Page(), mpFileProperties);
    EXPECT_EQ(Pages().Control<TFilenameEdit>("txtExcelFileName")->Text(), Q("\"%1\"").arg(FirstBook()));
    EXPECT_EQ(Pages().Control<QComboBox>("cbxAnalysisWorksheet")->currentText(), Q("alpha"));
    EXPECT_EQ(Pages().Control<TCalcEdit>("txtValues")->text(), Q("2"));
    // Back to Welcome and Next again resets the page, and what it shows is what counts.
    Click(bkBack);
    // Arriving by Next runs the entry action, which clears the edits, the selection and the stored
    // answers. The worksheet names stay in the box, although it is disabled and has none selected.
    Click(bkNext);
    EXPECT_EQ(Page(), mpFileProperties);
    EXPECT_EQ(Pages().Control<TFilenameEdit>("txtExcelFileName")->Text(), Q(""));
    EXPECT_EQ(Pages().Control<QComboBox>("cbxAnalysisWorksheet")->currentIndex(), -1);
    EXPECT_FALSE(Pages().Control<QComboBox>("cbxAnalysisWorksheet")->isEnabled());
    EXPECT_EQ(Items(), QStringList({Q("Zeta"), Q("alpha"), Q("Sheet1")}));
    for (TCalcEdit* e : {Pages().Control<TCalcEdit>("txtFirstDataRow"), Pages().Control<TCalcEdit>("txtRange"), Pages().Control<TCalcEdit>("txtValues")}) {
        // The value column showed "2" before, so its "1" can only come from the reset.
        EXPECT_EQ(e->text(), Q("1"));
        EXPECT_FALSE(e->isEnabled());
    }
    for (TLabel* l : {Pages().Control<TLabel>("lblAnalysisWorksheet"), Pages().Control<TLabel>("lblFirstDataRow"), Pages().Control<TLabel>("lblColumnsUsed"), Pages().Control<TLabel>("lblRange"), Pages().Control<TLabel>("lblValues")})
        EXPECT_TRUE(l->Greyed()) << l->text().toStdString();
    EXPECT_FALSE(Pages().Control<TLabel>("lblExcelFileName")->Greyed());
    // The page shows nothing chosen, so the earlier answers no longer pass:
    // Next asks for the workbook as on the first visit.
    for (const QString* key : {&xlkeys::ExcelFileName, &xlkeys::ExcelWorksheet, &xlkeys::FirstDataRow,
                               &xlkeys::RangeColumn, &xlkeys::ValueColumn})
        EXPECT_EQ(Key(*key), std::nullopt) << key->toStdString();
    Click(bkNext);
    EXPECT_EQ(Page(), mpFileProperties);
    EXPECT_EQ(Messages(), QStringList({PageError("Problem with Excel File")}));
    EXPECT_EQ(QApplication::focusWidget(), Pages().Control<TFilenameEdit>("txtExcelFileName")->Edit());
    // Answered again, the page is left.
    dialogs::ClearShown();
    CompleteFilePage();
    Click(bkNext);
    EXPECT_EQ(Page(), mpAnalysisParameters);
    EXPECT_TRUE(Messages().isEmpty());
}

// How the window ends: Finish, Cancel or the close box.
class WindowEnd : public MainWindow, public ::testing::WithParamInterface<std::string> {};

// Checks the order of destruction: the engine must be gone before the settings file is written.
// The three ways of ending the window share one body, and only Finish goes through a run first.
TEST_P(WindowEnd, FreesTheEngineThenWritesTheSettings)
{
    Open();
    Click(bkNext);
    CompleteFilePage();
    // The engine's worksheet open, so that freeing the engine shows as a close.
    TzupXLDataset* data = F().XLData->DataSet();
    data->Open();
    // Three outcomes are possible: no value while the worksheet is still open, true if it closed
    // after the settings were written, false if it closed before. The test wants no value until
    // the window is destroyed, then false.
    std::optional<bool> settingsWrittenAtClose;
    // Records whether the file exists at the moment of closing. The lambda writes to a local by
    // reference, so the window has to be destroyed while this function is still running, as
    // form.reset() below does.
    data->AfterClose = [&](TDataSet&) { settingsWrittenAtClose = QFileInfo::exists(Ini()); };

    const std::string end = GetParam();
    if (end == "Finish") {
        Click(bkNext);
        Grid()->setFocus();
        TypeRow(Q("1"), Q("2"));
        Key(Qt::Key_Down);
        Click(bkNext);
        ChooseTextFileOutput();
        // The run ends on the Finished page by itself.
        Click(bkNext);
        EXPECT_EQ(Page(), mpFinished);
        Click(bkFinish);
        EXPECT_EQ(F().ModalResult(), mrOk);
        // Finish does not record itself: the value is still the Next that started the run. The
        // close box leaves it alone too, while Cancel through Escape sets bkCancel.
        EXPECT_EQ(F().LastWizardButton, bkNext);
    } else if (end == "Cancel") {
        Click(bkCancel);
        EXPECT_EQ(F().ModalResult(), mrCancel);
    } else {
        F().close();
        EXPECT_EQ(F().ModalResult(), mrCancel);
        EXPECT_EQ(F().LastWizardButton, bkNext);
    }
    // All three ways of ending only set the modal result. The window object, its engine and the
    // open worksheet live on until form.reset().
    EXPECT_FALSE(settingsWrittenAtClose.has_value());
    form.reset();
    EXPECT_EQ(settingsWrittenAtClose, std::optional<bool>(false));
    // A run that stored a text file remembers its folder.
    const QString output = end == "Finish" ? Q("OutputPath=%1\r\n").arg(dir.path() + QLatin1Char('/')) : QString();
    // After Finish the file holds AnalysisPath, then OutputPath, then an empty line. For the other
    // two ends output is empty, so the OutputPath line is missing altogether and not merely blank.
    EXPECT_EQ(ReadAll(Ini()), Q("[Main]\r\nAnalysisPath=%1\r\n%2\r\n").arg(BooksFolder(), output).toLocal8Bit());
    EXPECT_FALSE(QFileInfo::exists(books->filePath(Q(".~lock.data book.xls#"))));
}

INSTANTIATE_TEST_SUITE_P(Window, WindowEnd, ::testing::Values("Finish", "Cancel", "CloseBox"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// ---- The settings file through the window -----------------------------------

// In the texts: {folder} a folder of the test's, {program} the program's
// folder, {books} the folder of the workbook confirmed.
struct SettingsCase {
    const char* name;
    std::optional<const char*> before; // nullopt: no file
    bool confirm; // a workbook is confirmed in the run
    // The folder the dialog must open in. An empty text is an expectation as well: InitialDir has
    // to be empty, and the check is not skipped.
    const char* initialDir;
    const char* after;
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsFile : public MainWindow, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsFile, ReadAtStartAndRewrittenAtTheEnd)
{
    const SettingsCase& c = GetParam();
    // Only the path is built, no folder is made. The dialog must be given the text from the
    // settings as it stands, whether or not such a folder exists.
    const QString folder = dir.filePath(Q("last folder")) + QLatin1Char('/');
    // The folders are known only at run time, so the table of cases holds placeholders that are
    // filled in here, in the same way for the file written, the folder expected and the file read
    // back.
    auto text = [&](const char* t) {
        return Q(t).replace(Q("{folder}"), folder).replace(Q("{program}"), DefaultFolder()).replace(Q("{books}"), BooksFolder());
    };
    // Has to come before Open(), since the settings are read when the window starts.
    if (c.before)
        WriteAll(Ini(), text(*c.before).toLocal8Bit());
    Open();
    Click(bkNext);
    // A cancelled dialog shows the folder it opened in.
    Confirm(std::nullopt);
    ASSERT_EQ(dialogs::ShownFileDialogs().size(), 1);
    // Looked at before any workbook is confirmed, because confirming one moves AnalysisPath to
    // that workbook's folder and the value read at the start could no longer be seen.
    EXPECT_EQ(dialogs::ShownFileDialogs()[0].InitialDir, text(c.initialDir));
    if (c.confirm)
        Confirm(FirstBook());
    Click(bkCancel);
    form.reset();
    EXPECT_EQ(ReadAll(Ini()), text(c.after).toLocal8Bit());
}

// In the third case "[main]\nanalysispath={folder}\n" comes back as
// "[main]\r\nAnalysisPath={books}\r\n\r\n": line ends become CRLF, the section keeps its spelling,
// the key takes that of the code writing it, and an empty line closes the section. A key that is
// not written keeps its spelling, as the second case shows.
INSTANTIATE_TEST_SUITE_P(
    Window, SettingsFile,
    ::testing::Values(
        SettingsCase{"NoFileOpensInTheProgramFolderAndLeavesAnEmptyFile", std::nullopt, false, "{program}", ""},
        SettingsCase{"LowerCaseNamesAreReadAndKept", "[main]\r\nanalysispath={folder}\r\n", false, "{folder}",
                     "[main]\r\nanalysispath={folder}\r\n\r\n"},
        SettingsCase{"AConfirmedWorkbookRewritesTheKeyInItsOwnSpelling", "[main]\nanalysispath={folder}\n", true,
                     "{folder}", "[main]\r\nAnalysisPath={books}\r\n\r\n"},
        SettingsCase{"AnEmptyValueGivesTheEmptyFolder", "[Main]\r\nAnalysisPath=\r\n", false, "",
                     "[Main]\r\nAnalysisPath=\r\n\r\n"},
        SettingsCase{"CommentsAndEmptyLinesAreGone",
                     "[Main]\r\n; mine\r\n\r\nAnalysisPath={folder}\r\nOutputPath=/o/\r\n", false, "{folder}",
                     "[Main]\r\nAnalysisPath={folder}\r\nOutputPath=/o/\r\n\r\n"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// Nothing is set in this run, yet the file is written anew: the comment line goes, the blanks
// around the equals sign go, and an empty line follows the section.
TEST_F(MainWindow, ARunEndingOnTheWelcomePageRewritesTheFile)
{
    WriteAll(Ini(), "; hand-made\r\n[Main]\r\nOutputPath = /out/\r\n");
    Open();
    Click(bkCancel);
    form.reset();
    EXPECT_EQ(ReadAll(Ini()), QByteArray("[Main]\r\nOutputPath=/out/\r\n\r\n"));
}

// ---- The workbook page ------------------------------------------------------

TEST_F(MainWindow, AConfirmedWorkbookListsItsWorksheetsInOrder)
{
    Open();
    Click(bkNext);
    EXPECT_EQ(Pages().Control<TFilenameEdit>("txtExcelFileName")->Filter(),
              Q("Workbooks (*.xls *.xlsx *.ods)|*.xls;*.xlsx;*.ods|Excel files (*.xls)|*.xls|"
                "Excel workbooks (*.xlsx)|*.xlsx|OpenDocument spreadsheets (*.ods)|*.ods"));
    Confirm(FirstBook());
    EXPECT_TRUE(Messages().isEmpty());
    // The edit shows this path in quotes while the parameter list holds it bare, so the two texts
    // cannot be compared directly.
    EXPECT_EQ(Pages().Control<TFilenameEdit>("txtExcelFileName")->Text(), Q("\"%1\"").arg(FirstBook()));
    EXPECT_EQ(Key(xlkeys::ExcelFileName), FirstBook());
    EXPECT_EQ(F().iniSettingsMain().ReadString(Q("AnalysisPath"), Q("")), BooksFolder());
    ASSERT_NE(F().XLData, nullptr);
    EXPECT_EQ(Items(), QStringList({Q("Zeta"), Q("alpha"), Q("Sheet1")}));
    EXPECT_EQ(Pages().Control<QComboBox>("cbxAnalysisWorksheet")->currentIndex(), -1);
    EXPECT_TRUE(Pages().Control<QComboBox>("cbxAnalysisWorksheet")->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), Pages().Control<QComboBox>("cbxAnalysisWorksheet"));
    EXPECT_FALSE(Pages().Control<TLabel>("lblAnalysisWorksheet")->Greyed());
    EXPECT_TRUE(Pages().Control<TLabel>("lblFirstDataRow")->Greyed());
    EXPECT_FALSE(Pages().Control<TCalcEdit>("txtFirstDataRow")->isEnabled());
    EXPECT_EQ(Key(xlkeys::ExcelWorksheet), std::nullopt);
    // The wait window has gone again.
    EXPECT_TRUE(F().findChildren<TfrmLooking*>().isEmpty());
    // The dialog next opens in the workbook's folder.
    Confirm(std::nullopt);
    EXPECT_EQ(dialogs::ShownFileDialogs().last().InitialDir, books->path());
}

// The page opens as a chain: a worksheet enables the first data row, and an answer there enables
// both column edits. An answer reaches the parameter list through a change in its edit, so a "1"
// that is merely shown leaves its key absent and Next refuses the page.
TEST_F(MainWindow, StepsOpenInOrderAndWriteTheParameterList)
{
    Open();
    Click(bkNext);
    Confirm(FirstBook());

    // A worksheet picked while the first data row shows "1": no change fires.
    Pick(Q("alpha"));
    EXPECT_EQ(Key(xlkeys::ExcelWorksheet), Q("alpha"));
    EXPECT_FALSE(Pages().Control<TLabel>("lblFirstDataRow")->Greyed());
    EXPECT_TRUE(Pages().Control<TCalcEdit>("txtFirstDataRow")->isEnabled());
    EXPECT_EQ(Key(xlkeys::FirstDataRow), std::nullopt);
    EXPECT_FALSE(Pages().Control<TCalcEdit>("txtRange")->isEnabled());
    EXPECT_TRUE(Pages().Control<TLabel>("lblColumnsUsed")->Greyed());
    Click(bkNext);
    EXPECT_EQ(Messages(), QStringList({PageError("Problem with First Dats Row Selection")}));
    EXPECT_EQ(QApplication::focusWidget(), Pages().Control<TCalcEdit>("txtFirstDataRow"));
    // Shown messages accumulate. Left in place, this refusal would turn up again in the later
    // comparison, which expects exactly one message.
    dialogs::ClearShown();

    Type(Pages().Control<TCalcEdit>("txtFirstDataRow"), Q("2"));
    // The first data row is stored as one less than typed: "2" gives "1" and "4" gives "3". The
    // column numbers are stored as typed.
    EXPECT_EQ(Key(xlkeys::FirstDataRow), Q("1"));
    for (TCalcEdit* e : {Pages().Control<TCalcEdit>("txtRange"), Pages().Control<TCalcEdit>("txtValues")}) {
        EXPECT_TRUE(e->isEnabled());
        EXPECT_EQ(e->text(), Q("1"));
    }
    for (TLabel* l : {Pages().Control<TLabel>("lblColumnsUsed"), Pages().Control<TLabel>("lblRange"), Pages().Control<TLabel>("lblValues")})
        EXPECT_FALSE(l->Greyed());
    // Leaving the range edit at its "1" keeps the key absent.
    EXPECT_EQ(Key(xlkeys::RangeColumn), std::nullopt);

    Type(Pages().Control<TCalcEdit>("txtRange"), Q("3"));
    EXPECT_EQ(Key(xlkeys::RangeColumn), Q("3"));
    Type(Pages().Control<TCalcEdit>("txtFirstDataRow"), Q("4"));
    EXPECT_EQ(Key(xlkeys::FirstDataRow), Q("3"));
    EXPECT_EQ(Pages().Control<TCalcEdit>("txtRange")->text(), Q("1"));
    // A new first data row puts the range edit back to "1". Here that changes its text from "3",
    // so the key is written; the earlier reset found "1" already there and left the key absent.
    EXPECT_EQ(Key(xlkeys::RangeColumn), Q("1"));

    // Emptying the first data row closes step 4; leaving it shows "1" and changes nothing.
    Type(Pages().Control<TCalcEdit>("txtFirstDataRow"), Q(""));
    // An empty edit stores "0", the same value as a typed "1", so the key alone cannot tell the
    // two apart. The difference shows in the column edits, which are disabled here.
    EXPECT_EQ(Key(xlkeys::FirstDataRow), Q("0"));
    EXPECT_FALSE(Pages().Control<TCalcEdit>("txtRange")->isEnabled());
    EXPECT_FALSE(Pages().Control<TCalcEdit>("txtValues")->isEnabled());
    EXPECT_TRUE(Pages().Control<TLabel>("lblRange")->Greyed());
    // A copy taken before the focus moves. It shows that the "1" put back on leaving the edit is
    // for display only and does not touch the list.
    const QStringList before = F().Parameters->Strings();
    Pages().Control<QComboBox>("cbxAnalysisWorksheet")->setFocus();
    EXPECT_EQ(Pages().Control<TCalcEdit>("txtFirstDataRow")->text(), Q("1"));
    EXPECT_EQ(F().Parameters->Strings(), before);

    // Emptying the range edit leaves a blank key that the check refuses.
    Type(Pages().Control<TCalcEdit>("txtFirstDataRow"), Q("2"));
    // Answered before the range is emptied, so that the range column is the only answer left for
    // the check to refuse.
    Type(Pages().Control<TCalcEdit>("txtValues"), Q("5"));
    Type(Pages().Control<TCalcEdit>("txtRange"), Q(""));
    // The key is present but holds a single space. The "1" shown once the edit is left does not
    // replace it, so the page is refused although every edit on it shows a number.
    EXPECT_EQ(Key(xlkeys::RangeColumn), Q(" "));
    Pages().Control<TCalcEdit>("txtValues")->setFocus();
    EXPECT_EQ(Pages().Control<TCalcEdit>("txtRange")->text(), Q("1"));
    Click(bkNext);
    EXPECT_EQ(Page(), mpFileProperties);
    EXPECT_EQ(Messages(), QStringList({PageError("Problem with Range Column Selection")}));
    EXPECT_EQ(QApplication::focusWidget(), Pages().Control<TCalcEdit>("txtRange"));

    Type(Pages().Control<TCalcEdit>("txtRange"), Q("12"));
    EXPECT_EQ(Key(xlkeys::RangeColumn), Q("12"));
    EXPECT_EQ(Key(xlkeys::ValueColumn), Q("5"));
    Click(bkNext);
    EXPECT_EQ(Page(), mpAnalysisParameters);
}

// Typing the "1" an edit already shows answers its step as any other
// keystroke does; an edit never typed into still does not.
TEST_F(MainWindow, RetypingTheShownValueAnswersTheStep)
{
    Open();
    Click(bkNext);
    Confirm(FirstBook());
    Pick(Q("Zeta"));
    Type(Pages().FirstDataRowEdit(), Q("1"));
    // One less than the typed "1". The text of the edit is the same before and after, so a handler
    // that only compared texts would miss this answer and leave the range edit disabled.
    EXPECT_EQ(Key(xlkeys::FirstDataRow), Q("0"));
    EXPECT_TRUE(Pages().RangeEdit()->isEnabled());
    Type(Pages().RangeEdit(), Q("1"));
    EXPECT_EQ(Key(xlkeys::RangeColumn), Q("1"));
    // This edit shows "1" as well but was not typed into, so its key is absent and the check,
    // satisfied with the range column, stops here.
    EXPECT_EQ(Key(xlkeys::ValueColumn), std::nullopt);
    Click(bkNext);
    EXPECT_EQ(Page(), mpFileProperties);
    EXPECT_EQ(Messages(), QStringList({PageError("Problem with Value Column Selection")}));
    dialogs::ClearShown();
    Type(Pages().ValuesEdit(), Q("1"));
    EXPECT_EQ(Key(xlkeys::ValueColumn), Q("1"));
    Click(bkNext);
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(Page(), mpAnalysisParameters);
}

TEST_F(MainWindow, ACancelledDialogChangesNothing)
{
    Open();
    Click(bkNext);
    Confirm(std::nullopt);
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(F().Parameters->Strings().isEmpty());
    EXPECT_EQ(F().XLData, nullptr);
    EXPECT_EQ(Pages().Control<TFilenameEdit>("txtExcelFileName")->Text(), Q(""));
    EXPECT_FALSE(Pages().Control<QComboBox>("cbxAnalysisWorksheet")->isEnabled());
}

TEST_F(MainWindow, AMissingFileIsRefusedWithAnErrorBox)
{
    Open();
    Click(bkNext);
    // A good workbook comes first so that the refusal has something to undo. Afterwards the edit
    // shows this path again and AnalysisPath is as it was, but the engine and the stored file name
    // are gone.
    Confirm(SecondBook());
    const QString missing = dir.filePath(Q("gone.xls"));
    Confirm(missing);
    EXPECT_EQ(Messages(),
              QStringList({Q("Error: Error Creating Excel Object: The Excel File %1 does not exist").arg(missing)}));
    EXPECT_EQ(dialogs::ShownMessages()[0].Type, TMsgDlgType::Error);
    EXPECT_EQ(Pages().Control<TFilenameEdit>("txtExcelFileName")->Text(), SecondBook());
    EXPECT_EQ(F().XLData, nullptr);
    EXPECT_EQ(Key(xlkeys::ExcelFileName), std::nullopt);
    EXPECT_EQ(F().iniSettingsMain().ReadString(Q("AnalysisPath"), Q("")), BooksFolder());
    // The refused path does not move the dialog's folder.
    Confirm(std::nullopt);
    EXPECT_EQ(dialogs::ShownFileDialogs().last().InitialDir, books->path());
}

TEST_F(MainWindow, ASecondWorkbookFreesTheFirstEngine)
{
    Open();
    Click(bkNext);
    Confirm(FirstBook());
    Pick(Q("alpha"));
    Type(Pages().Control<TCalcEdit>("txtFirstDataRow"), Q("3"));
    Type(Pages().Control<TCalcEdit>("txtRange"), Q("4"));
    // Borrowed from the window, which owns the engine. The pointer dangles once the second
    // workbook is confirmed, so it is used only before that; the dataset is opened so that freeing
    // it shows as a close.
    TclsXLData* first = F().XLData.get();
    first->DataSet()->Open();
    bool firstClosed = false;
    first->DataSet()->AfterClose = [&](TDataSet&) { firstClosed = true; };

    Confirm(SecondBook());
    EXPECT_TRUE(firstClosed);
    ASSERT_NE(F().XLData, nullptr);
    EXPECT_EQ(F().XLData->DataSet()->GetXLFileName(), SecondBook());
    EXPECT_EQ(Items(), QStringList({Q("Other"), Q("Sheet1")}));
    EXPECT_EQ(Pages().Control<QComboBox>("cbxAnalysisWorksheet")->currentIndex(), -1);
    EXPECT_EQ(Key(xlkeys::ExcelWorksheet), Q("alpha"));
    EXPECT_EQ(Key(xlkeys::ExcelFileName), SecondBook());
    EXPECT_TRUE(Pages().Control<TLabel>("lblFirstDataRow")->Greyed());
    EXPECT_FALSE(Pages().Control<TCalcEdit>("txtFirstDataRow")->isEnabled());
    // The first data row keeps the typed "3", while the range edit goes from "4" back to "1". That
    // is a change of text, so the range key follows it.
    EXPECT_EQ(Pages().Control<TCalcEdit>("txtFirstDataRow")->text(), Q("3"));
    // The column edits are reset and greyed but keep their enabled state.
    EXPECT_EQ(Pages().Control<TCalcEdit>("txtRange")->text(), Q("1"));
    EXPECT_EQ(Key(xlkeys::RangeColumn), Q("1"));
    EXPECT_TRUE(Pages().Control<TCalcEdit>("txtRange")->isEnabled());
    EXPECT_TRUE(Pages().Control<TLabel>("lblColumnsUsed")->Greyed());
    EXPECT_TRUE(Pages().Control<TLabel>("lblRange")->Greyed());
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(MainWindow, AWorkbookThatCannotBeOpenedListsNothingWithoutAMessage)
{
    const QString bad = dir.filePath(Q("not a workbook.xls"));
    // The file exists, so it gets past the check that refuses a missing one, but its content is no
    // workbook. The engine is made and the name stored; only the worksheet list stays empty, and
    // Next then stops at the worksheet.
    WriteAll(bad, QByteArray(4096, '\x07'));
    Open();
    Click(bkNext);
    Confirm(bad);
    EXPECT_NE(F().XLData, nullptr);
    EXPECT_EQ(Key(xlkeys::ExcelFileName), bad);
    EXPECT_TRUE(Items().isEmpty());
    EXPECT_TRUE(Messages().isEmpty());
    Click(bkNext);
    EXPECT_EQ(Messages(), QStringList({PageError("Problem with Excel Worksheet")}));
}

// On the office's path (a workbook no native reader reads).
TEST_F(MainWindow, WithoutAnOfficeTheWindowWorksAndTheListStaysEmpty)
{
    office::SetApplicationFactory([]() -> std::unique_ptr<office::Application> {
        throw office::EOleError(Q("LibreOffice is not installed"));
    });
    // Needed for the factory above to matter: this .xls would otherwise be read natively and no
    // office asked for.
    readers::SetNativeReading(false);
    Open();
    Click(bkNext);
    Confirm(FirstBook());
    // Both settings outlast the window, so they are put back before the checks; a later test would
    // otherwise run without native reading or without an office.
    readers::SetNativeReading(true);
    office::SetApplicationFactory({});
    EXPECT_TRUE(Items().isEmpty());
    // The office that cannot be had is told, not left to an empty list.
    EXPECT_EQ(Messages(), QStringList({Q("Ranvelo: Unable to launch Excel: LibreOffice is not installed.")}));
    EXPECT_EQ(Key(xlkeys::ExcelFileName), FirstBook());
}

// The worksheet list of an .xls needs no office: it is read natively, and
// the window up to the output page starts none; a workbook destination
// starts one there, in the background.
TEST_F(MainWindow, TheListingStartsNoOfficeAndAWorkbookDestinationStartsOne)
{
    // An office may still be running from an earlier test, and then the destination chosen below
    // might not need a new start. The count is taken only after it has been shut down.
    office::ShutdownOffice();
    const int before = office::CurrentOfficeInfo().starts;
    // If the listing asked for an office now, it would end in a message and an empty list. The
    // full list without messages therefore shows that it did not.
    office::SetApplicationFactory([]() -> std::unique_ptr<office::Application> {
        throw office::EOleError(Q("LibreOffice is not installed"));
    });
    Open();
    Click(bkNext);
    Confirm(FirstBook());
    // The ordinary factory has to be back before the destination is chosen, since that step must
    // start a real office.
    office::SetApplicationFactory({});
    EXPECT_EQ(Items(), QStringList({Q("Zeta"), Q("alpha"), Q("Sheet1")}));
    EXPECT_TRUE(Messages().isEmpty());
    AnswerRowsAndColumns(Q("Zeta"));
    Grid()->setFocus();
    TypeRow(Q("2"), Q("3"));
    Key(Qt::Key_Tab);
    Click(bkNext);
    ASSERT_EQ(Page(), mpOutputParameters);
    ChooseTextFileOutput();
    EXPECT_EQ(office::CurrentOfficeInfo().starts, before) << "an office was started before a workbook destination was chosen";
    EXPECT_EQ(office::CurrentOfficeInfo().launcherPid, 0);
    ClickRadio(Pages().Destination(TOutputDestination::ThisWorkbook));
    // Exactly one more than at the beginning: the choice must neither go without a start nor make
    // two.
    EXPECT_EQ(office::CurrentOfficeInfo().starts, before + 1) << "choosing a workbook destination started no office";
}

// ---- The program without a display ------------------------------------------

TEST(Program, WithoutADisplaySaysSoInOneLineAndEndsWith1)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Any of the three could give the program a display or a platform that needs none, such as
    // offscreen, and it would then start normally.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(Q(name));
    program.setProcessEnvironment(env);
    // The settings file lies beside the program: /x/ranvelo gives /x/ranvelo.INI. Its existence is
    // compared before and after, not required to be false, since an ordinary run may have left one
    // there.
    const QString ini = QFileInfo(Q(RANVELO_PROGRAM)).absoluteFilePath() + Q(".INI");
    const bool iniBefore = QFileInfo::exists(ini);
    program.start(Q(RANVELO_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    // Without SkipEmptyParts the line feed that ends the message would add an empty second entry,
    // and a single line would count as two.
    const QStringList lines = QString::fromLocal8Bit(program.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(lines[0].contains(Q("ranvelo-batch"))) << lines[0].toStdString();
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    EXPECT_EQ(QFileInfo::exists(ini), iniBefore);
}

// ---- What the program leaves in TMPDIR --------------------------------------

// Without a usable XDG_RUNTIME_DIR, Qt would make and leave "runtime-<user>"
// in TMPDIR. Ended by a signal, or killed outright and followed by another
// start, the program leaves nothing there, nor the missing folder named.
TEST(Program, LeavesNoRuntimeFolderInTmpdir)
{
    const QString ini = QFileInfo(Q(RANVELO_PROGRAM)).absoluteFilePath() + Q(".INI");
    const bool iniBefore = QFileInfo::exists(ini);
    // The empty text leaves the variable unset. The other names a folder two levels below root
    // that does not exist, so the check on "missing" at the end shows that not even its upper
    // level was made.
    for (const char* runtimeDir : {"", "missing/runtime"}) {
        SCOPED_TRACE(std::string("XDG_RUNTIME_DIR: ") + runtimeDir);
        // Each pass has its own root, removed when the pass ends, so what one leaves cannot show
        // up in the other.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString temp = root.filePath(Q("temp"));
        ASSERT_TRUE(QDir().mkpath(temp));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The environment of the test run may hold a usable folder, which would hide the behaviour
        // tested; it is removed before the second case sets its own.
        env.remove(Q("XDG_RUNTIME_DIR"));
        if (*runtimeDir)
            env.insert(Q("XDG_RUNTIME_DIR"), root.filePath(QString::fromLatin1(runtimeDir)));
        env.insert(Q("QT_QPA_PLATFORM"), Q("offscreen"));
        env.insert(Q("TMPDIR"), temp);
        // Up once its runtime folder is there (it starts no office until a
        // workbook destination is chosen); a moment later its window is drawn.
        auto startAndWait = [&](QProcess& program) {
            program.setProcessEnvironment(env);
            program.start(Q(RANVELO_PROGRAM), {});
            // The process number picks out this start's own folder. The second start must not take
            // a folder left by the killed run as a sign that it is up itself.
            const QString folders = Q("ranvelo-runtime-%1-*").arg(program.processId());
            // Up to 600 rounds of 50 ms, about 30 seconds. Waiting on the process instead of
            // sleeping notices at once when it ends early, and the result is then false.
            for (int i = 0; i < 600; ++i) {
                if (!QDir(temp).entryList({folders}, QDir::Dirs).isEmpty()) {
                    // Expected to run into its limit: it is a pause of half a second, cut short if
                    // the program ends, after which the state decides the result.
                    program.waitForFinished(500);
                    return program.state() == QProcess::Running;
                }
                if (program.waitForFinished(50))
                    return false;
            }
            return false;
        };
        {
            QProcess killed;
            ASSERT_TRUE(startAndWait(killed)) << killed.readAllStandardError().toStdString();
            ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
            // SIGKILL cannot be caught, so this run has no chance to clear up after itself. It
            // must have ended before the next start, which has to deal with what it left.
            ASSERT_TRUE(killed.waitForFinished(30000));
        }
        QProcess program;
        ASSERT_TRUE(startAndWait(program)) << program.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(30000));
        // 128 + 15 = 143. The program has to catch SIGTERM and exit with this code itself, which
        // is what gives it the chance to clear its folder.
        EXPECT_EQ(program.exitCode(), 128 + SIGTERM) << program.readAllStandardError().toStdString();
        // The killed run's office goes by itself (its guard clears its profile); allow it a moment.
        for (int i = 0; i < 100 && !QDir(temp).isEmpty(); ++i)
            QThread::msleep(50);
        // Joining the names puts whatever was left into the failure message, hidden entries
        // included.
        EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(Q(" ")).toStdString(), "")
            << "left in TMPDIR";
        EXPECT_FALSE(QFileInfo::exists(root.filePath(Q("missing")))) << "the missing runtime folder was made";
    }
    EXPECT_EQ(QFileInfo::exists(ini), iniBefore);
}

} // namespace
