// The window's controls on their own: the wizard's event order, the numeric
// and file-name edits, greyed labels and the report of an escaped exception.

#include "app/WindowDriver.h"
#include "toolkit/Exceptions.h"
#include "widgets/Application.h"
#include "widgets/CalcEdit.h"
#include "widgets/Dialogs.h"
#include "widgets/FilenameEdit.h"
#include "widgets/Label.h"
#include "widgets/RadioButton.h"
#include "widgets/Wizard.h"

#include "FileDialogUser.h"
#include "GuiTest.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

namespace {

// A window with a wizard of four pages whose every event is written down.
class WizardEvents : public ::testing::Test {
protected:
    // Page 0 is a Welcome page and pages 1 to 3 are Interior ones, each with a single line edit
    // that can take the focus. The handlers capture i by value but reach edits, pages and the
    // switches through this, so they see the state at the time of the event. A test starts on page
    // 0 with an empty log.
    void SetUp() override
    {
        // The shown messages are kept outside the fixture, so one left by an earlier test would
        // spoil a count such as the single message expected after a throwing exit.
        dialogs::ClearShown();
        form.SetClientSize(400, 300);
        wizard = new TWizard(&form);
        wizard->setGeometry(form.rect());
        for (int i = 0; i < 4; ++i) {
            auto* page = new TWizardPage(wizard, i == 0 ? TWizardPage::Style::Welcome : TWizardPage::Style::Interior);
            page->SetTitle(QStringLiteral("Page %1").arg(i));
            auto* edit = new QLineEdit(page);
            edit->setGeometry(200, 100, 100, 20);
            edits.push_back(edit);
            // The kind is written as its number, so in the expected logs 2 is bkBack, 3 is bkNext,
            // 4 is bkFinish and 5 is bkCancel.
            page->OnButtonClick = [this, i](TJvWizardButtonKind kind, bool& stop) {
                Log(QStringLiteral("click %1 on %2").arg(kind).arg(i));
                stop = stopClick;
            };
            // The event is logged before the throw, so the log shows that the page was asked to
            // leave even when the change then fails.
            page->OnExitPage = [this, i](TWizardPage*) {
                Log(QStringLiteral("exit %1").arg(i));
                if (throwOnExit)
                    throw Exception(Q("Cannot leave"));
            };
            page->OnEnterPage = [this, i](TWizardPage*) { Log(QStringLiteral("enter %1").arg(i)); };
            // The 1 or 0 after "focus" tells whether this page's own edit already has the focus
            // when the event runs, which fixes the focus move as coming before OnPage.
            page->OnPage = [this, i] {
                Log(QStringLiteral("page %1 focus %2").arg(i).arg(QApplication::focusWidget() == edits[i]));
            };
            pages.push_back(page);
        }
        // Page 3 shows Back, Next and Finish but enables Finish alone, and leaves Cancel out. The
        // tests of the default button, of Escape and of the disabled Back rely on this mix.
        pages[3]->SetVisibleButtons(ButtonSet({bkBack, bkNext, bkFinish}));
        pages[3]->SetEnabledButtons(ButtonSet({bkFinish}));
        wizard->OnBackButtonClick = [this] { Log(Q("Back")); };
        wizard->OnNextButtonClick = [this] { Log(Q("Next")); };
        wizard->OnFinishButtonClick = [this] { Log(Q("Finish")); };
        wizard->OnCancelButtonClick = [this] { Log(Q("Cancel")); };
        // The target comes by reference, and writing the active page into it refuses the change.
        // The log line comes first, so it names the page that was asked for and not the
        // replacement.
        wizard->OnActivePageChanging = [this](TWizardPage*& to) {
            Log(QStringLiteral("changing %1 to %2").arg(wizard->ActivePageIndex()).arg(wizard->PageIndex(to)));
            if (refuse)
                to = wizard->ActivePage();
        };
        wizard->OnActivePageChanged = [this] { Log(QStringLiteral("changed %1").arg(wizard->ActivePageIndex())); };
        // Makes the wizard's Cancel button the one that Escape clicks in the window; the Escape
        // test depends on it.
        form.SetCancelButton(wizard->Button(bkCancel));
        // The window has to be active before focus can be observed. A failed ASSERT in SetUp keeps
        // the test body from running, so no test goes on with a window that never became active.
        ASSERT_TRUE(ShowActive(&form));
        wizard->SelectFirstPage();
        // Selecting the first page may fire events of its own; they are dropped so that a test
        // sees just what it causes.
        log.clear();
    }

    // Adds the form's modal result as it stands at the moment of the event. That is how a test
    // tells whether the result was set before or after a handler ran: "Cancel [mr 2]" means
    // mrCancel was already there.
    void Log(const QString& event) { log.append(QStringLiteral("%1 [mr %2]").arg(event).arg(form.ModalResult())); }
    void Click(TJvWizardButtonKind kind) { QTest::mouseClick(wizard->Button(kind), Qt::LeftButton); }
    // Moves by the ordinary page change, so the page events do run, and then drops what they
    // logged. Set refuse or throwOnExit after this call, or they act on the move to the starting
    // page as well.
    void GoTo(int index)
    {
        wizard->SetActivePage(pages[std::size_t(index)]);
        log.clear();
    }
    // Asks isHidden and not isVisible, so the answer is about the button itself and does not
    // depend on whether its parents are on the screen.
    bool Shown(TJvWizardButtonKind kind) const { return !wizard->Button(kind)->isHidden(); }
    bool Enabled(TJvWizardButtonKind kind) const { return wizard->Button(kind)->isEnabled(); }

    TForm form;
    TWizard* wizard = nullptr;
    std::vector<TWizardPage*> pages;
    std::vector<QLineEdit*> edits;
    QStringList log;
    // The handlers read these switches each time they run, so a test can flip one between two
    // steps without assigning the handlers anew.
    bool stopClick = false;
    bool refuse = false;
    bool throwOnExit = false;
};

// A click passes the old page's click event, then the wizard's button event, and only then starts
// the change: changing, exit, enter, page, changed. By "page 2" the focus is already in the new
// page's edit, and at "changed" the active index is the new one.
TEST_F(WizardEvents, NextRunsClickEventsThenThePageChangeInOrder)
{
    GoTo(1);
    Click(bkNext);
    EXPECT_EQ(log, QStringList({Q("click 3 on 1 [mr 0]"), Q("Next [mr 0]"), Q("changing 1 to 2 [mr 0]"),
                                Q("exit 1 [mr 0]"), Q("enter 2 [mr 0]"), Q("page 2 focus 1 [mr 0]"),
                                Q("changed 2 [mr 0]")}));
    EXPECT_EQ(wizard->ActivePage(), pages[2]);
    EXPECT_TRUE(pages[2]->isVisible());
    EXPECT_FALSE(pages[1]->isVisible());
}

// The page's click event still sees 0 while the wizard's Cancel event sees 2, so the result is set
// between the two. No "changing" follows, and page 1 stays active.
TEST_F(WizardEvents, CancelSetsTheModalResultBeforeItsClickEventAndSelectsNoPage)
{
    GoTo(1);
    Click(bkCancel);
    EXPECT_EQ(log, QStringList({Q("click 5 on 1 [mr 0]"), Q("Cancel [mr 2]")}));
    EXPECT_EQ(form.ModalResult(), mrCancel);
    EXPECT_EQ(wizard->ActivePage(), pages[1]);
}

// Closing the window on Finish is left to the program: the result is still mrNone after the
// handler has run, so a handler that wants the modal loop to end must set one itself.
TEST_F(WizardEvents, FinishCarriesNoModalResultOfItsOwn)
{
    GoTo(3);
    Click(bkFinish);
    EXPECT_EQ(log, QStringList({Q("click 4 on 3 [mr 0]"), Q("Finish [mr 0]")}));
    EXPECT_EQ(form.ModalResult(), mrNone);
}

// Stopping holds back all that would follow the page's event: the wizard's button event, the page
// change for Next and the modal result for Cancel.
TEST_F(WizardEvents, ThePagesOwnClickEventCanStopTheClick)
{
    GoTo(1);
    stopClick = true;
    Click(bkNext);
    Click(bkCancel);
    EXPECT_EQ(log, QStringList({Q("click 3 on 1 [mr 0]"), Q("click 5 on 1 [mr 0]")}));
    EXPECT_EQ(form.ModalResult(), mrNone);
    EXPECT_EQ(wizard->ActivePage(), pages[1]);
}

// The refusal is found right after the changing event, before the old page is told to leave, so
// neither "exit 1" nor "changed" is logged.
TEST_F(WizardEvents, ATargetReplacedByTheActivePageEndsTheChangeWithoutFurtherEvents)
{
    GoTo(1);
    refuse = true;
    Click(bkNext);
    EXPECT_EQ(log, QStringList({Q("click 3 on 1 [mr 0]"), Q("Next [mr 0]"), Q("changing 1 to 2 [mr 0]")}));
    EXPECT_EQ(wizard->ActivePage(), pages[1]);
    EXPECT_TRUE(pages[1]->isVisible());
}

// The throw comes between exit and enter, so the new page is never entered or shown. The exception
// does not leave the click: it ends as one message, whose text gains a full stop ("Cannot leave"
// becomes "Cannot leave."), and the window stays open.
TEST_F(WizardEvents, AnExceptionOnLeavingKeepsTheOldPageAndIsReported)
{
    GoTo(1);
    throwOnExit = true;
    Click(bkNext);
    EXPECT_EQ(log, QStringList({Q("click 3 on 1 [mr 0]"), Q("Next [mr 0]"), Q("changing 1 to 2 [mr 0]"),
                                Q("exit 1 [mr 0]")}));
    EXPECT_EQ(wizard->ActivePage(), pages[1]);
    EXPECT_TRUE(pages[1]->isVisible());
    EXPECT_FALSE(pages[2]->isVisible());
    ASSERT_EQ(dialogs::ShownMessages().size(), 1);
    EXPECT_EQ(dialogs::ShownMessages()[0].Title, Q("Ranvelo"));
    EXPECT_EQ(dialogs::ShownMessages()[0].Text, Q("Cannot leave."));
    EXPECT_TRUE(form.isVisible());
}

TEST_F(WizardEvents, BackSelectsThePreviousPageAndTheProgramsRequestTheNext)
{
    GoTo(2);
    Click(bkBack);
    EXPECT_EQ(log, QStringList({Q("click 2 on 2 [mr 0]"), Q("Back [mr 0]"), Q("changing 2 to 1 [mr 0]"),
                                Q("exit 2 [mr 0]"), Q("enter 1 [mr 0]"), Q("page 1 focus 1 [mr 0]"),
                                Q("changed 1 [mr 0]")}));
    log.clear();
    // A change asked for by the program runs the same page events but no click events, as no
    // button was pressed.
    wizard->SelectNextPage();
    EXPECT_EQ(log, QStringList({Q("changing 1 to 2 [mr 0]"), Q("exit 1 [mr 0]"), Q("enter 2 [mr 0]"),
                                Q("page 2 focus 1 [mr 0]"), Q("changed 2 [mr 0]")}));
    log.clear();
    // Page 2 is active already, so selecting it again is no change and fires nothing, not even
    // "changing".
    wizard->SetActivePage(pages[2]);
    EXPECT_TRUE(log.isEmpty());
}

// Next from page 1 passes over the disabled page 2 and lands on page 3. There Back is not among
// the enabled buttons, so the second click has no effect.
TEST_F(WizardEvents, DisabledPagesAreSkipped)
{
    GoTo(1);
    pages[2]->SetPageEnabled(false);
    Click(bkNext);
    EXPECT_EQ(wizard->ActivePage(), pages[3]);
    Click(bkBack); // disabled on this page
    EXPECT_EQ(wizard->ActivePage(), pages[3]);
}

TEST_F(WizardEvents, ButtonsFollowThePageAndBackIsNeverEnabledOnTheFirst)
{
    pages[0]->SetEnabledButtons(ButtonSet({bkBack, bkNext, bkCancel}));
    // Page 0 is active after SetUp, and selecting the active page does nothing. Leaving it and
    // coming back makes the wizard take up the button set given above.
    GoTo(1);
    GoTo(0);
    EXPECT_TRUE(Shown(bkBack));
    // Back is in the page's enabled set, yet on the first page the wizard overrides it, since
    // there is no page to go back to.
    EXPECT_FALSE(Enabled(bkBack));
    EXPECT_TRUE(Enabled(bkNext));
    EXPECT_EQ(wizard->DefaultButton(), wizard->Button(bkNext));
    for (TJvWizardButtonKind k : {bkStart, bkLast, bkFinish, bkHelp})
        EXPECT_FALSE(Shown(k)) << k;

    GoTo(3);
    EXPECT_FALSE(Shown(bkCancel));
    EXPECT_TRUE(Shown(bkNext));
    EXPECT_FALSE(Enabled(bkNext));
    // Next is shown but disabled here, so the default passes to Finish. The isDefault checks make
    // sure that the buttons themselves agree with what DefaultButton says.
    EXPECT_EQ(wizard->DefaultButton(), wizard->Button(bkFinish));
    EXPECT_TRUE(wizard->Button(bkFinish)->isDefault());
    EXPECT_FALSE(wizard->Button(bkNext)->isDefault());

    // An empty set disables the page's buttons, which leaves no candidate for the default. The
    // captions do not depend on the enabled state.
    pages[2]->SetEnabledButtons(0);
    GoTo(2);
    EXPECT_EQ(wizard->DefaultButton(), nullptr);
    EXPECT_EQ(wizard->Button(bkNext)->text(), Q("&Next >"));
    EXPECT_EQ(wizard->Button(bkBack)->text(), Q("< &Back"));
}

// Covers the two ways Cancel can be out of reach: on page 2 it is disabled, on page 3 it is not
// shown. In neither case may Escape set a modal result.
TEST_F(WizardEvents, EscapeClicksCancelOnlyWhileItIsVisibleAndEnabled)
{
    GoTo(1);
    QTest::keyClick(edits[1], Qt::Key_Escape);
    EXPECT_EQ(form.ModalResult(), mrCancel);

    // The result of the first Escape stays on the form until it is taken back; without this the
    // mrNone check at the end would fail.
    form.SetModalResult(mrNone);
    pages[2]->SetEnabledButtons(0);
    GoTo(2);
    QTest::keyClick(edits[2], Qt::Key_Escape);
    GoTo(3);
    QTest::keyClick(edits[3], Qt::Key_Escape);
    EXPECT_EQ(form.ModalResult(), mrNone);
    // GoTo clears the log, so this speaks of the Escape on page 3, while the modal result above
    // covers both pages.
    EXPECT_TRUE(log.isEmpty());
}

// Return and the keypad's Enter are different keys in Qt, so both are tried: Return on page 1,
// where Next is the default, and Enter on page 3, where it is Finish.
TEST_F(WizardEvents, EnterClicksTheDefaultButtonAndAltKeysTheirButtons)
{
    GoTo(1);
    QTest::keyClick(edits[1], Qt::Key_Return);
    EXPECT_EQ(wizard->ActivePage(), pages[2]);
    // An access key clicks its button after the button has been drawn pressed.
    QTest::keyClick(edits[2], Qt::Key_B, Qt::AltModifier);
    // The click comes some time after the key, so the test lets events run for up to two seconds
    // until the page has changed. Checking at once could still find the old page.
    EXPECT_TRUE(QTest::qWaitFor([&] { return wizard->ActivePage() == pages[1]; }, 2000));
    QTest::keyClick(edits[1], Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return wizard->ActivePage() == pages[2]; }, 2000));
    wizard->SelectNextPage();
    log.clear();
    QTest::keyClick(edits[3], Qt::Key_Enter);
    EXPECT_EQ(log, QStringList({Q("click 4 on 3 [mr 0]"), Q("Finish [mr 0]")}));
}

TEST(FormTest, TheModalLoopEndsOnceAModalResultIsSetAndHidesTheWindow)
{
    for (const int result : {mrOk, mrCancel}) {
        TForm form;
        // The timer can only fire once an event loop runs, which here is the one inside ShowModal,
        // so the result is set while the window is modal and not before.
        QTimer::singleShot(0, &form, [&form, result] {
            form.SetModalResult(result);
            // Still shown while the handler that set the result runs.
            EXPECT_TRUE(form.isVisible());
        });
        EXPECT_EQ(form.ShowModal(), result);
        EXPECT_FALSE(form.isVisible());
    }
    // Closing the window sets no result explicitly, yet the loop has to end with one: it counts as
    // mrCancel.
    TForm closed;
    QTimer::singleShot(0, &closed, [&closed] { closed.close(); });
    EXPECT_EQ(closed.ShowModal(), mrCancel);
}

// The result is the same as from the Cancel button, but no button is clicked: neither the page's
// click event nor the wizard's Cancel event runs.
TEST_F(WizardEvents, TheCloseBoxSetsCancel)
{
    form.close();
    EXPECT_EQ(form.ModalResult(), mrCancel);
    EXPECT_TRUE(log.isEmpty());
}

// ---- Numeric edit -----------------------------------------------------------

class CalcEditTest : public ::testing::Test {
protected:
    // Each change is recorded with the text shown when it fires. The text starts as "1" and is
    // selected, so the first key typed replaces it and does not append to it. The second edit is
    // there to take the focus away.
    void SetUp() override
    {
        window.resize(200, 100);
        edit = new TCalcEdit(&window);
        other = new QLineEdit(&window);
        other->move(0, 40);
        edit->OnChange = [this] { changes.append(edit->text()); };
        ASSERT_TRUE(ShowActive(&window));
        edit->setFocus();
        edit->selectAll();
    }

    QWidget window;
    TCalcEdit* edit = nullptr;
    QLineEdit* other = nullptr;
    QStringList changes;
};

// Typing 42 over the selected 1 shows "4" and then "42", hence two changes. A 7 would make 427,
// above 99, and x is no digit; both are refused, leave the text as it was and fire nothing.
TEST_F(CalcEditTest, TypingFiresAChangePerShownTextAndRefusesAbove99)
{
    EXPECT_EQ(edit->text(), Q("1"));
    EXPECT_EQ(edit->Value(), 1);
    QTest::keyClicks(edit, Q("42"));
    EXPECT_EQ(edit->text(), Q("42"));
    EXPECT_EQ(edit->Value(), 42);
    QTest::keyClicks(edit, Q("7"));
    EXPECT_EQ(edit->text(), Q("42"));
    QTest::keyClicks(edit, Q("x"));
    EXPECT_EQ(edit->text(), Q("42"));
    // With the whole text selected, 0 would become the entire text. It is refused too, and the 42
    // stays even though it was selected.
    edit->selectAll();
    QTest::keyClicks(edit, Q("0"));
    EXPECT_EQ(edit->text(), Q("42"));
    EXPECT_EQ(changes, QStringList({Q("4"), Q("42")}));
}

// A keystroke is an answer even when the text ends as it was.
TEST_F(CalcEditTest, RetypingTheShownTextFiresAChange)
{
    QTest::keyClicks(edit, Q("1"));
    EXPECT_EQ(edit->text(), Q("1"));
    EXPECT_EQ(changes, QStringList({Q("1")}));
    // The 2 goes after the 1 and gives "12". With all selected again, 1 replaces the text and 2
    // extends it, so "1" and "12" are reported once more although the edit ends where it was.
    QTest::keyClicks(edit, Q("2"));
    edit->selectAll();
    QTest::keyClicks(edit, Q("12"));
    EXPECT_EQ(changes, QStringList({Q("1"), Q("12"), Q("1"), Q("12")}));
}

// Reset puts back "1". From "1" that is no change and stays silent; from "5" it fires one change
// that carries the new text.
TEST_F(CalcEditTest, ResetFiresOnlyWhenTheTextWasNotOne)
{
    edit->Reset();
    EXPECT_TRUE(changes.isEmpty());
    QTest::keyClicks(edit, Q("5"));
    changes.clear();
    edit->Reset();
    EXPECT_EQ(changes, QStringList({Q("1")}));
    EXPECT_EQ(edit->text(), Q("1"));
}

// The text may be empty while the user is editing, and that fires a change, but Value still gives
// 1. Leaving the edit puts the "1" back silently, since the value has not altered.
TEST_F(CalcEditTest, EmptyHasValueOneAndShowsOneAgainOnLeavingWithoutAChange)
{
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), Q(""));
    EXPECT_EQ(edit->Value(), 1);
    EXPECT_EQ(changes, QStringList({Q("")}));
    other->setFocus();
    EXPECT_EQ(edit->text(), Q("1"));
    EXPECT_EQ(changes, QStringList({Q("")}));
    // The next change is seen against the "1" shown now.
    edit->Reset();
    EXPECT_EQ(changes, QStringList({Q("")}));
}

// ---- File-name edit ---------------------------------------------------------

TEST(QtFileFiltersTest, DescriptionsKeepTheirTextAndTakeTheirPatterns)
{
    // A filter is a row of description|patterns pairs with semicolons between patterns. A
    // description without its patterns gets them in brackets, separated by blanks:
    // "Workbooks|*.xls;*.xlt" gives "Workbooks (*.xls *.xlt)". One that already names them is not
    // given them twice, *.* turns into *, and an empty filter gives an empty list.
    const struct {
        const char* filter;
        QStringList qt;
    } cases[] = {
        {"Excel files (*.xls)|*.xls", {Q("Excel files (*.xls)")}},
        {"Comma Separated File (*.csv)|*.csv|Text File (*.txt)|*.txt|All files (*.*)|*.*",
         {Q("Comma Separated File (*.csv)"), Q("Text File (*.txt)"), Q("All files (*)")}},
        {"Workbooks|*.xls;*.xlt", {Q("Workbooks (*.xls *.xlt)")}},
        {"Workbooks (*.xls *.xlsx *.ods)|*.xls;*.xlsx;*.ods|Excel files (*.xls)|*.xls|Excel workbooks (*.xlsx)|*.xlsx|"
         "OpenDocument spreadsheets (*.ods)|*.ods",
         {Q("Workbooks (*.xls *.xlsx *.ods)"), Q("Excel files (*.xls)"), Q("Excel workbooks (*.xlsx)"),
          Q("OpenDocument spreadsheets (*.ods)")}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtFileFilters(Q(c.filter)), c.qt) << c.filter;
}

// Browse is answered by the name given to SetNextFileName, so a test sets one before each call and
// can then look up in ShownFileDialogs what the dialog was asked to show.
class FilenameEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogs::ClearShown();
        edit.SetFilter(Q("Excel files (*.xls)|*.xls"));
        edit.SetInitialDir(Q("/start/"));
        // Both arguments are references. What arrived is recorded first, so seen holds the
        // dialog's own answer ("1" accepted, "0" not) even when the handler then refuses the name.
        edit.OnAfterDialog = [this](QString& name, bool& accept) {
            seen.append(QStringLiteral("%1 %2").arg(name).arg(accept));
            if (name.contains(Q("refused")))
                accept = false;
        };
    }
    TFilenameEdit edit;
    QStringList seen;
};

// The quotes belong to the shown text alone: the handler gets the bare name. Accepting /data/my
// book.xls also makes /data the folder in which the second dialog starts.
TEST_F(FilenameEditTest, AnAcceptedNameIsShownQuotedWhenItHasABlankAndMovesTheFolder)
{
    dialogs::SetNextFileName(Q("/data/my book.xls"));
    edit.Browse();
    EXPECT_EQ(edit.Text(), Q("\"/data/my book.xls\""));
    EXPECT_EQ(edit.InitialDir(), Q("/data"));
    dialogs::SetNextFileName(Q("/other/plain.xls"));
    edit.Browse();
    EXPECT_EQ(edit.Text(), Q("/other/plain.xls"));
    ASSERT_EQ(dialogs::ShownFileDialogs().size(), 2);
    EXPECT_EQ(dialogs::ShownFileDialogs()[0].InitialDir, Q("/start/"));
    EXPECT_EQ(dialogs::ShownFileDialogs()[0].Filters, QStringList({Q("Excel files (*.xls)")}));
    EXPECT_FALSE(dialogs::ShownFileDialogs()[0].Save);
    EXPECT_EQ(dialogs::ShownFileDialogs()[1].InitialDir, Q("/data"));
    EXPECT_EQ(seen, QStringList({Q("/data/my book.xls 1"), Q("/other/plain.xls 1")}));
}

// The dialog itself, shown as a user sees it: its entries in their order,
// each showing only its own files, and the name chosen kept as it is.
struct RealDialogCase {
    // Becomes the end of the test's name, so it must be unique among the cases and hold nothing
    // but letters, digits and underscores.
    const char* name;
    TFilenameEdit::DialogKind kind;
    const char* entry; // the entry the user picks before choosing
    // To be written in sorted order, because the test sorts the names it reads from the dialog
    // before comparing.
    QStringList listed; // the folder's files the dialog shows for that entry
    const char* typed; // the file the user chooses, in the folder or typed as a new name; "" cancels
};

// GoogleTest finds this by the argument's namespace and prints a failing case by its name; without
// it the parameter would be printed as raw bytes.
void PrintTo(const RealDialogCase& c, std::ostream* os)
{
    *os << c.name;
}

class RealFileDialog : public ::testing::TestWithParam<RealDialogCase> {};

TEST_P(RealFileDialog, OffersEveryWorkbookFormatAndKeepsTheNameChosen)
{
    const RealDialogCase& c = GetParam();
    QTemporaryDir folder;
    // Empty files are enough, as the dialog goes by their names. notes.txt and macro.xlsm match
    // none of the entries and must not be listed under any of them.
    for (const char* name : {"book.xls", "table.xlsx", "sheet.ods", "notes.txt", "macro.xlsm"})
        QFile(folder.filePath(Q(name))).open(QIODevice::WriteOnly);
    TFilenameEdit edit;
    edit.SetKind(c.kind);
    edit.SetFilter(Q("Workbooks (*.xls *.xlsx *.ods)|*.xls;*.xlsx;*.ods|Excel files (*.xls)|*.xls|"
                     "Excel workbooks (*.xlsx)|*.xlsx|OpenDocument spreadsheets (*.ods)|*.ods"));
    edit.SetInitialDir(folder.path());
    edit.resize(300, 21);
    edit.show();
    QStringList entries, listed;
    QString firstEntry;
    // The callback works on the dialog while it is open. An ASSERT in it leaves just the callback,
    // not the test, so what was gathered is kept outside and compared after the dialog is gone.
    windowdriver::MainPages::BrowseInDialog(&edit, [&](QFileDialog& dialog) {
        // The children are looked up by the object names that Qt's own widget dialog gives them; a
        // platform's native dialog would have none to find.
        auto* types = dialog.findChild<QComboBox*>(Q("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        for (int i = 0; i < types->count(); ++i)
            entries.append(types->itemText(i));
        // Read before another entry is picked, to check that the dialog opens on the first entry
        // of the filter.
        firstEntry = types->currentText();
        types->setCurrentIndex(types->findText(Q(c.entry)));
        // QComboBox emits activated for a user's choice, not for setCurrentIndex, so it is sent by
        // hand to make the dialog apply the entry.
        emit types->activated(types->currentIndex());
        auto* view = dialog.findChild<QListView*>(Q("listView"));
        ASSERT_NE(view, nullptr);
        // The folder is read in the background: wait until it settles on what the entry shows.
        auto shown = [view] {
            QStringList names;
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                names.append(view->model()->index(r, 0, view->rootIndex()).data().toString());
            names.sort();
            return names;
        };
        // A timeout shows in the comparison of what was listed below.
        (void)QTest::qWaitFor([&] { return shown() == c.listed; }, 5000);
        listed = shown();
        if (*c.typed)
            ChooseInFileDialog(dialog, folder.filePath(Q(c.typed)));
    });
    EXPECT_EQ(entries, QStringList({Q("Workbooks (*.xls *.xlsx *.ods)"), Q("Excel files (*.xls)"),
                                    Q("Excel workbooks (*.xlsx)"), Q("OpenDocument spreadsheets (*.ods)")}));
    EXPECT_EQ(firstEntry, entries.value(0));
    EXPECT_EQ(listed, c.listed);
    // Saving as "results" must give the folder plus "results", with no extension added. Where
    // nothing was typed the dialog is cancelled, and the edit, empty from the start, must stay
    // empty.
    EXPECT_EQ(edit.Text(), *c.typed ? folder.filePath(Q(c.typed)) : Q(""));
}

// Three cases open and two save. The lists show that a single-format entry narrows the view to one
// file, while the combined entry shows the three workbooks. Both names that are saved are new
// ones, not among the folder's files.
INSTANTIATE_TEST_SUITE_P(
    Widgets, RealFileDialog,
    ::testing::Values(
        RealDialogCase{"OpenAnyWorkbook", TFilenameEdit::DialogKind::Open, "Workbooks (*.xls *.xlsx *.ods)",
                       {Q("book.xls"), Q("sheet.ods"), Q("table.xlsx")}, "table.xlsx"},
        RealDialogCase{"OpenXlsOnly", TFilenameEdit::DialogKind::Open, "Excel files (*.xls)", {Q("book.xls")}, ""},
        RealDialogCase{"OpenOdsOnly", TFilenameEdit::DialogKind::Open, "OpenDocument spreadsheets (*.ods)",
                       {Q("sheet.ods")}, ""},
        RealDialogCase{"SaveXlsx", TFilenameEdit::DialogKind::Save, "Excel workbooks (*.xlsx)", {Q("table.xlsx")},
                       "results.xlsx"},
        // The dialog adds no extension of its own: the name goes on as typed.
        RealDialogCase{"SaveWithoutExtension", TFilenameEdit::DialogKind::Save, "Workbooks (*.xls *.xlsx *.ods)",
                       {Q("book.xls"), Q("sheet.ods"), Q("table.xlsx")}, "results"}),
    [](const ::testing::TestParamInfo<RealDialogCase>& info) { return std::string(info.param.name); });

// A refusal by the handler and a cancelled dialog end alike: the text and the starting folder
// stay. The handler runs even after a cancel, with an empty name and accept already false, so it
// must cope with both.
TEST_F(FilenameEditTest, ARefusedOrCancelledChoiceKeepsTheText)
{
    edit.SetText(Q("/before.xls"));
    dialogs::SetNextFileName(Q("/x/refused.xls"));
    edit.Browse();
    dialogs::SetNextFileName(std::nullopt);
    edit.Browse();
    EXPECT_EQ(edit.Text(), Q("/before.xls"));
    EXPECT_EQ(edit.InitialDir(), Q("/start/"));
    EXPECT_EQ(seen, QStringList({Q("/x/refused.xls 1"), Q(" 0")}));
}

TEST_F(FilenameEditTest, TheTextCannotBeTypedOrDroppedOn)
{
    edit.SetTyping(false);
    edit.show();
    edit.Edit()->setFocus();
    QTest::keyClicks(edit.Edit(), Q("abc"));
    EXPECT_EQ(edit.Text(), Q(""));
    EXPECT_FALSE(edit.Edit()->acceptDrops());
    // Both widgets are checked because Qt offers a drop to the parent when the inner widget does
    // not accept drops.
    EXPECT_FALSE(edit.acceptDrops());
}

// ---- Radio buttons ------------------------------------------------------------

TEST(RadioButtonTest, ClickComesOnlyWhenTheButtonBecomesChecked)
{
    // Qt groups auto-exclusive radio buttons by their parent, so a and b form one group, and c and
    // d in the panel another.
    QWidget group;
    group.resize(200, 100);
    auto* a = new TRadioButton(Q("A"), &group);
    auto* b = new TRadioButton(Q("B"), &group);
    a->setGeometry(0, 0, 100, 20);
    b->setGeometry(0, 30, 100, 20);
    // A panel inside the group's parent: a group of its own.
    auto* panel = new QWidget(&group);
    panel->setGeometry(0, 60, 200, 40);
    auto* c = new TRadioButton(Q("C"), panel);
    auto* d = new TRadioButton(Q("D"), panel);
    c->setGeometry(0, 0, 90, 20);
    d->setGeometry(100, 0, 90, 20);
    QStringList clicks;
    a->OnClick = [&] { clicks.append(Q("a")); };
    b->OnClick = [&] { clicks.append(Q("b")); };
    ASSERT_TRUE(ShowActive(&group));
    // A point near the left edge at half the height of a 20 pixel button, so that the click falls
    // on the button's circle.
    const QPoint circle(7, 10);
    QTest::mouseClick(a, Qt::LeftButton, Qt::NoModifier, circle);
    // The button already checked: nothing.
    QTest::mouseClick(a, Qt::LeftButton, Qt::NoModifier, circle);
    // Checked by the program: a click as well; the other one goes unchecked silently.
    b->SetChecked(true);
    EXPECT_FALSE(a->isChecked());
    // Four steps but two entries: a's first click and the program's check of b. The repeated click
    // on a and a's own unchecking add nothing.
    EXPECT_EQ(clicks, QStringList({Q("a"), Q("b")}));
    // The checked button of an exclusive group unchecked: none checked, no click.
    b->SetChecked(false);
    EXPECT_FALSE(a->isChecked());
    EXPECT_FALSE(b->isChecked());
    // Qt by itself refuses to uncheck the checked button of an exclusive group. This makes sure
    // that the button is still exclusive after SetChecked(false) has done it.
    EXPECT_TRUE(b->autoExclusive());
    // The group still works as one afterwards.
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, circle);
    QTest::mouseClick(a, Qt::LeftButton, Qt::NoModifier, circle);
    EXPECT_FALSE(b->isChecked());
    // Unchecking b added nothing, so the list grows by the two clicks alone, b and then a. b fires
    // a second time because it had become unchecked in between.
    EXPECT_EQ(clicks, QStringList({Q("a"), Q("b"), Q("b"), Q("a")}));
    // The panel's buttons neither uncheck the outer ones nor let a click uncheck them.
    QTest::mouseClick(d, Qt::LeftButton, Qt::NoModifier, circle);
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, circle);
    EXPECT_TRUE(a->isChecked());
    QTest::mouseClick(a, Qt::LeftButton, Qt::NoModifier, circle);
    EXPECT_TRUE(a->isChecked());
    EXPECT_TRUE(c->isChecked());
    EXPECT_FALSE(d->isChecked());
    // Clearing the inner group must leave the outer one as it is, so a stays checked.
    c->SetChecked(false);
    EXPECT_FALSE(c->isChecked());
    EXPECT_TRUE(a->isChecked());
}

// ---- Labels and the report --------------------------------------------------

TEST(LabelTest, GreyedAndNormalColours)
{
    TLabel label(Q("Range:"));
    // If the two colours were the same, the palette checks below could not tell a greyed label
    // from a normal one.
    EXPECT_NE(TLabel::GreyedColor(), TLabel::NormalColor());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), TLabel::NormalColor());
    label.SetGreyed(true);
    EXPECT_TRUE(label.Greyed());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), TLabel::GreyedColor());
    label.SetGreyed(false);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), TLabel::NormalColor());
}

// The stop is added only to a text that has some content and does not end in one; an empty text
// stays empty and does not become a lone full stop.
TEST(ExceptionReportTest, AFullStopIsAddedWhenMissingAndTheAbortIsSilent)
{
    EXPECT_EQ(ExceptionReportText(Q("List index out of bounds (7)")), Q("List index out of bounds (7)."));
    EXPECT_EQ(ExceptionReportText(Q("Done.")), Q("Done."));
    EXPECT_EQ(ExceptionReportText(Q("")), Q(""));

    dialogs::ClearShown();
    // Guarded takes in both exceptions, or they would escape and fail the test. EAbort ends the
    // work without a message; the conversion error is shown with the report's title and the added
    // full stop.
    Guarded([] { throw EAbort(); });
    EXPECT_TRUE(dialogs::ShownMessages().isEmpty());
    Guarded([] { throw EConvertError(Q("'x' is not a valid floating point value")); });
    ASSERT_EQ(dialogs::ShownMessages().size(), 1);
    EXPECT_EQ(dialogs::ShownMessages()[0].Type, TMsgDlgType::Exception);
    EXPECT_EQ(dialogs::ShownMessages()[0].Title, Q("Ranvelo"));
    EXPECT_EQ(dialogs::ShownMessages()[0].Text, Q("'x' is not a valid floating point value."));
}

// No Guarded here: the exception is thrown inside Qt's event delivery and has to be caught there,
// before it reaches mouseClick's caller. The click sends a press and a release, but only the press
// throws, hence exactly one message.
TEST(ExceptionReportTest, AnExceptionFromAnEventHandlerIsReportedByTheApplication)
{
    dialogs::ClearShown();
    struct Thrower : QWidget {
        void mousePressEvent(QMouseEvent*) override { throw Exception(Q("From a handler")); }
    } widget;
    widget.resize(50, 50);
    widget.show();
    QTest::mouseClick(&widget, Qt::LeftButton);
    ASSERT_EQ(dialogs::ShownMessages().size(), 1);
    EXPECT_EQ(dialogs::ShownMessages()[0].Text, Q("From a handler."));
}

} // namespace
