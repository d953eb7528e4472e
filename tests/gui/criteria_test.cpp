// The criteria page of the real window: the grid typed into with keys, the
// table behind it, the before-post rule, leaving the page, the test type.

#include "MainWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <functional>
#include <QRadioButton>

#include "widgets/FramedBox.h"

namespace {

// Each test starts on the criteria page with the keyboard focus in the grid, so typed keys land in
// the first cell without a click. In the expected rows of the tests below, "|" parts the Begin and
// End cells; a leading "*" goes with a row being inserted, "I" with one being edited and ">" with
// the current row when nothing is pending. A lone "|" is the blank row that an empty table shows.
class CriteriaPage : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        OpenCriteriaPage();
        Grid()->setFocus();
    }
    // On the button's circle, where a click counts.
    // A row typed and posted by Tab from its last cell, which appends the
    // next row and goes to its first cell.
    void PostRow(const char* begin, const char* end)
    {
        // Typing alone leaves the row pending in its last cell; it is the Tab that follows which
        // posts it. After an accepted row the table is therefore already inserting the next, blank
        // one, and many tests press Escape to drop that before they go on.
        TypeRow(Q(begin), Q(end));
        Key(Qt::Key_Tab);
    }
};

// ---- The before-post rule ---------------------------------------------------

struct PostCase {
    const char* name;
    const char* begin; // "" leaves the cell untouched
    const char* end;
    bool posted;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const PostCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture comes from CriteriaPage, so only the parameter interface is added here;
// TestWithParam would bring in a second Test base.
class BeforePost : public CriteriaPage, public ::testing::WithParamInterface<PostCase> {};

TEST_P(BeforePost, PostsOrKeepsTheRowAsTyped)
{
    const PostCase& c = GetParam();
    // The same text serves both outcomes: as it stands for a posted row, and behind "*" for a
    // refused one. An untouched cell adds nothing, so "-3" with no end gives "-3|".
    const QString row = Q(c.begin) + Q("|") + Q(c.end);
    PostRow(c.begin, c.end);
    if (c.posted) {
        EXPECT_TRUE(Messages().isEmpty());
        // Leaving the last row appended a new one.
        EXPECT_EQ(Shown(), QStringList({row, Q("*|")}));
        // Escape cancels the blank appended row, which leaves only the typed record to compare.
        Key(Qt::Key_Escape);
        EXPECT_EQ(Posted(), QStringList({row}));
    } else {
        EXPECT_EQ(Messages(), QStringList({ErrorBox()}));
        EXPECT_EQ(dialogs::ShownMessages()[0].Type, TMsgDlgType::Error);
        EXPECT_EQ(Shown(), QStringList({Q("*") + row}));
        // A refused post must not end the insert: the row stays pending with its values and does
        // not count as a record yet.
        EXPECT_EQ(Table().State(), dsInsert);
        EXPECT_EQ(Table().RecordCount(), 0);
    }
}

// The outcomes fit one rule: begin must be strictly less than end, with a blank cell compared as
// 0. Thus -3 with no end passes (-3 < 0), 4 with no end fails, and 7 with no begin passes (0 < 7).
// The extremes guard against comparing by subtraction, which would overflow 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Grid, BeforePost,
    ::testing::Values(PostCase{"BeginBelowEnd", "5", "6", true}, PostCase{"Negatives", "-10", "-2", true},
                      PostCase{"Equal", "5", "5", false}, PostCase{"BeginAboveEnd", "9", "2", false},
                      PostCase{"OnlyBeginNegative", "-3", "", true}, PostCase{"OnlyBeginZero", "0", "", false},
                      PostCase{"OnlyBeginPositive", "4", "", false}, PostCase{"OnlyEndPositive", "", "7", true},
                      PostCase{"OnlyEndZero", "", "0", false}, PostCase{"OnlyEndNegative", "", "-1", false},
                      PostCase{"Extremes", "-2147483648", "2147483647", true}),
    [](const ::testing::TestParamInfo<PostCase>& info) { return std::string(info.param.name); });

// ---- The field's own validation ---------------------------------------------

struct CellCase {
    const char* name;
    const char* typed;
    const char* shown; // what the cell editor holds after typing
    const char* refusal; // the report's text, "" when taken
    // Left at 0 by the cases whose keys are all accepted, including those whose finished text is
    // refused later.
    int beeps = 0; // keystrokes refused, each with a beep
};

void PrintTo(const CellCase& c, std::ostream* os)
{
    *os << c.name;
}

// Two stages of checking are told apart here: single keystrokes are filtered while typing, and the
// whole text is converted to an integer only when Tab leaves the cell.
class CellText : public CriteriaPage, public ::testing::WithParamInterface<CellCase> {};

TEST_P(CellText, IsTakenOrRefusedByTheIntegerField)
{
    const CellCase& c = GetParam();
    // The counter keeps running, so the beeps of this typing are measured as a difference.
    const int beeps = BeepCount();
    Keys(Q(c.typed));
    ASSERT_NE(Grid()->Editor(), nullptr);
    EXPECT_EQ(Grid()->Editor()->text(), Q(c.shown));
    // A keystroke the cell does not take is never dropped silently.
    EXPECT_EQ(BeepCount() - beeps, c.beeps);
    Key(Qt::Key_Tab);
    // An empty string begins with its terminating zero, so this branch runs only for cases that
    // expect a report.
    if (*c.refusal) {
        EXPECT_EQ(Messages(), QStringList({Q("Ranvelo: ") + Q(c.refusal)}));
        EXPECT_EQ(dialogs::ShownMessages()[0].Type, TMsgDlgType::Exception);
        // The cell stays open with the text, the field keeps no value.
        ASSERT_NE(Grid()->Editor(), nullptr);
        EXPECT_EQ(Grid()->Editor()->text(), Q(c.shown));
        // The failed conversion also has to stop the Tab, otherwise the cursor would stand in End
        // while Begin held unusable text.
        EXPECT_EQ(Grid()->currentIndex().column(), 0);
        EXPECT_TRUE(Table().Fields(0).IsNull());
        // Escape gives the row up.
        Key(Qt::Key_Escape);
        EXPECT_EQ(Grid()->Editor(), nullptr);
        EXPECT_EQ(Table().State(), dsBrowse);
        EXPECT_EQ(Shown(), QStringList({Q("|")}));
    } else {
        EXPECT_TRUE(Messages().isEmpty());
        EXPECT_EQ(Grid()->currentIndex().column(), 1);
        // The typed text has now passed through the integer field and come back, so "a4b2" has to
        // read "42" here as well as in the editor.
        EXPECT_EQ(Table().Fields(0).AsString(), Q(c.shown));
    }
}

// A minus sign is accepted at any position while typing, so "12-3" gives no beep and fails only as
// a whole. Letters, "." and "," are refused key by key: "a4b2" loses two characters and beeps
// twice, "-2,5" becomes "-25" with one beep. 2147483648 is one more than a signed 32-bit integer
// can hold.
INSTANTIATE_TEST_SUITE_P(
    Grid, CellText,
    ::testing::Values(CellCase{"Number", "42", "42", ""}, CellCase{"LettersAreNotTyped", "a4b2", "42", "", 2},
                      CellCase{"SignInside", "12-3", "12-3", "'12-3' is not a valid integer value."},
                      CellCase{"SignAlone", "-", "-", "'-' is not a valid integer value."},
                      CellCase{"Above32Bits", "2147483648", "2147483648", "'2147483648' is not a valid integer value."},
                      CellCase{"FractionNotTyped", "1.5", "15", "", 1},
                      CellCase{"DecimalCommaNotTyped", "-2,5", "-25", "", 1}),
    [](const ::testing::TestParamInfo<CellCase>& info) { return std::string(info.param.name); });

// The "." of "1.5" is refused where it is typed, audibly and visibly: a beep,
// and the cell goes on showing what it held, so "15" is never a surprise.
TEST_F(CriteriaPage, ARefusedKeystrokeBeepsAndTheCellKeepsWhatItHeld)
{
    const int before = BeepCount();
    Keys(Q("1"));
    ASSERT_NE(Grid()->Editor(), nullptr);
    EXPECT_EQ(BeepCount(), before);
    Keys(Q("."));
    EXPECT_EQ(BeepCount(), before + 1);
    EXPECT_EQ(Grid()->Editor()->text(), Q("1"));
    // The cursor must stay behind the "1", because the next digit goes in at that place and has to
    // give "15", not "51".
    EXPECT_EQ(Grid()->Editor()->cursorPosition(), 1);
    Keys(Q("5"));
    EXPECT_EQ(BeepCount(), before + 1);
    EXPECT_EQ(Grid()->Editor()->text(), Q("15"));
    // The first key of a cell opens it: refused there too, the cell stays empty.
    Key(Qt::Key_Tab);
    Keys(Q("."));
    EXPECT_EQ(BeepCount(), before + 2);
    // The refused key still opens the editor, which is checked before its text is read.
    ASSERT_NE(Grid()->Editor(), nullptr);
    EXPECT_EQ(Grid()->Editor()->text(), Q(""));
}

// ---- Keys typed at once after a move ------------------------------------------

// What the user does before typing "57" with no pause at all: the digits must
// all reach the cell where the move left the grid.
class FastTyping;

struct FastTypingCase {
    const char* name;
    // Receives the running fixture, since the steps are lambdas outside any class and have to work
    // on the window of the current test.
    std::function<void(FastTyping&)> move;
    // Zero-based row and column of the cell that should be current once the move is done, and so
    // the one that receives the digits.
    int row;
    int column;
};

void PrintTo(const FastTypingCase& c, std::ostream* os)
{
    *os << c.name;
}

// The using declarations make these helpers public. The lambdas in the case table are not members
// of the fixture and could not call PostRow, which CriteriaPage declares as protected.
class FastTyping : public CriteriaPage, public ::testing::WithParamInterface<FastTypingCase> {
public:
    using CriteriaPage::ClickRow;
    using CriteriaPage::Key;
    using CriteriaPage::PostRow;
};

TEST_P(FastTyping, EveryKeyReachesTheCell)
{
    const FastTypingCase& c = GetParam();
    c.move(*this);
    // No wait stands between the move and the digits; a pause here would hide a key lost while an
    // editor is still opening or closing.
    Keys(Q("57"));
    ASSERT_NE(Grid()->Editor(), nullptr);
    EXPECT_EQ(Grid()->currentIndex(), Grid()->model()->index(c.row, c.column));
    EXPECT_EQ(Grid()->Editor()->text(), Q("57"));
    // Nothing that the click left pending opens the cell again over the digits.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    // Checked again after the wait, since a delayed reaction to the click could have closed or
    // replaced the editor in the meantime.
    ASSERT_NE(Grid()->Editor(), nullptr);
    EXPECT_EQ(Grid()->Editor()->text(), Q("57"));
    // Until the commit the digits exist only in the editor; the model reads "57" once they have
    // been handed to the field.
    ASSERT_TRUE(Grid()->CommitEdit());
    EXPECT_EQ(Grid()->model()->index(c.row, c.column).data().toString(), Q("57"));
}

INSTANTIATE_TEST_SUITE_P(
    Grid, FastTyping,
    ::testing::Values(
        FastTypingCase{"ClickOnTheCurrentCell", [](FastTyping& t) { t.ClickRow(0, 0); }, 0, 0},
        FastTypingCase{"ClickOnTheSecondColumnTwice",
                       [](FastTyping& t) {
                           // The second click falls on a cell that the first has already made
                           // current, a different situation from a click that moves the cursor.
                           t.ClickRow(0, 1);
                           t.ClickRow(0, 1);
                       },
                       0, 1},
        FastTypingCase{"ClickThenTab",
                       [](FastTyping& t) {
                           t.ClickRow(0, 0);
                           t.Key(Qt::Key_Tab);
                       },
                       0, 1},
        FastTypingCase{"ClickThenLeft",
                       [](FastTyping& t) {
                           t.ClickRow(0, 1);
                           t.Key(Qt::Key_Left);
                       },
                       0, 0},
        FastTypingCase{"ClickIntoTheCellThenDown",
                       [](FastTyping& t) {
                           t.PostRow("1", "2");
                           // Without this Escape the blank appended row would still stand below,
                           // and Down would move onto it instead of appending a row from the last
                           // record.
                           t.Key(Qt::Key_Escape);
                           t.ClickRow(0, 0);
                           t.ClickRow(0, 0);
                           t.Key(Qt::Key_Down);
                       },
                       1, 0},
        FastTypingCase{"ClickOnANewRow",
                       [](FastTyping& t) {
                           t.PostRow("1", "2");
                           // Clicks the blank row that PostRow has just appended and left pending,
                           // so the click must not drop it.
                           t.ClickRow(1, 0);
                       },
                       1, 0},
        FastTypingCase{"ClickThenInsert",
                       [](FastTyping& t) {
                           t.PostRow("1", "2");
                           t.Key(Qt::Key_Escape);
                           t.ClickRow(0, 0);
                           t.ClickRow(0, 0);
                           // The new row takes the place of the current one and pushes "1|2" down,
                           // so the digits belong in row 0 although that is also where the clicks
                           // were.
                           t.Key(Qt::Key_Insert);
                       },
                       0, 0}),
    [](const ::testing::TestParamInfo<FastTypingCase>& info) { return std::string(info.param.name); });

// ---- Moving, inserting, deleting --------------------------------------------

TEST_F(CriteriaPage, AnEditedRowIsPostedWhenAnotherRowIsClicked)
{
    PostRow("1", "5");
    PostRow("6", "9");
    Key(Qt::Key_Escape);
    EXPECT_EQ(Shown(), QStringList({Q("1|5"), Q(">6|9")}));
    // Column 1 is the End cell, so the "8" typed next is meant to replace the 5.
    ClickRow(0, 1);
    Keys(Q("8"));
    // The field takes the text when the cell is left.
    EXPECT_EQ(Shown(), QStringList({Q("I1|5"), Q("6|9")}));
    EXPECT_EQ(Grid()->Editor()->text(), Q("8"));
    // One click does three things in order: the editor's "8" goes into the field, the row 1|8 is
    // posted, and only then does the cursor move to the second row.
    ClickRow(1);
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(Shown(), QStringList({Q("1|8"), Q(">6|9")}));
    EXPECT_EQ(Posted(), QStringList({Q("1|8"), Q("6|9")}));
}

TEST_F(CriteriaPage, ARefusedRowStaysAsTypedUntilEscape)
{
    PostRow("1", "5");
    PostRow("6", "9");
    Key(Qt::Key_Escape);
    ClickRow(0);
    // Begin becomes 7 against an End of 5, which breaks the before-post rule while the row is an
    // edit of an existing record, not an insert.
    Keys(Q("7"));
    // Up, Down and a click on another row all post, and all are refused.
    Key(Qt::Key_Down);
    ClickRow(1);
    Key(Qt::Key_Up);
    EXPECT_EQ(Messages(), QStringList({ErrorBox(), ErrorBox(), ErrorBox()}));
    // Here the row shows 7 because the first attempt to leave has already moved the text into the
    // field; only the post was refused. Escape later restores the posted 1.
    EXPECT_EQ(Shown(), QStringList({Q("I7|5"), Q("6|9")}));
    EXPECT_EQ(Table().State(), dsEdit);
    Key(Qt::Key_Escape);
    EXPECT_EQ(Shown(), QStringList({Q(">1|5"), Q("6|9")}));
    EXPECT_EQ(Posted(), QStringList({Q("1|5"), Q("6|9")}));
}

TEST_F(CriteriaPage, TabGoesCellByCellAndAppendsAfterTheLastCell)
{
    Keys(Q("1"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Grid()->currentIndex().column(), 1);
    Keys(Q("2"));
    Key(Qt::Key_Tab);
    // Posted, and a new row below begins at its first cell.
    EXPECT_EQ(Shown(), QStringList({Q("1|2"), Q("*|")}));
    EXPECT_EQ(Grid()->currentIndex(), Grid()->model()->index(1, 0));
    // Shift+Tab from there drops the untouched row and goes to the last cell above.
    Key(Qt::Key_Backtab);
    EXPECT_EQ(Shown(), QStringList({Q(">1|2")}));
    EXPECT_EQ(Grid()->currentIndex(), Grid()->model()->index(0, 1));
    Key(Qt::Key_Backtab);
    EXPECT_EQ(Grid()->currentIndex(), Grid()->model()->index(0, 0));
    EXPECT_EQ(Posted(), QStringList({Q("1|2")}));
}

TEST_F(CriteriaPage, DownOnAnUntouchedNewRowAppendsNoOther)
{
    PostRow("1", "2");
    // PostRow has left a blank row pending. Down would append a row below a finished last record,
    // but a blank one must not breed further blanks.
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(Shown(), QStringList({Q("1|2"), Q("*|")}));
    Key(Qt::Key_Up);
    EXPECT_EQ(Shown(), QStringList({Q(">1|2")}));
}

TEST_F(CriteriaPage, InsertPutsARowBeforeTheCurrentOne)
{
    PostRow("1", "2");
    PostRow("5", "6");
    Key(Qt::Key_Escape);
    // The Escape before this leaves the cursor on 5|6, so the new row opens between the two
    // records and not at the end.
    Key(Qt::Key_Insert);
    EXPECT_EQ(Shown(), QStringList({Q("1|2"), Q("*|"), Q("5|6")}));
    TypeRow(Q("3"), Q("4"));
    // Leaving upwards posts the typed row just as Tab or a click does, and it keeps its place in
    // the middle.
    Key(Qt::Key_Up);
    EXPECT_EQ(Shown(), QStringList({Q(">1|2"), Q("3|4"), Q("5|6")}));
    EXPECT_EQ(Posted(), QStringList({Q("1|2"), Q("3|4"), Q("5|6")}));
    // An untouched inserted row goes when the cursor leaves it.
    Key(Qt::Key_Insert);
    // The blank row was inserted above 1|2, so Down lands on 1|2 again, which is the first row
    // once the blank one is gone.
    Key(Qt::Key_Down);
    EXPECT_EQ(Shown(), QStringList({Q(">1|2"), Q("3|4"), Q("5|6")}));
}

struct DeleteCase {
    const char* name;
    TModalAnswer answer;
    // Expected rows after the dialog, with the current-row mark, so the cursor's position is
    // tested along with the deletion.
    QStringList after;
};

void PrintTo(const DeleteCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeleteRecord : public CriteriaPage, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteRecord, CtrlDeleteAsksFirst)
{
    PostRow("1", "2");
    PostRow("3", "4");
    Key(Qt::Key_Escape);
    ClickRow(0);
    dialogs::ClearShown();
    // The answer has to be set before the key is pressed, because the question is asked and
    // answered while the keystroke is handled.
    dialogs::SetNextAnswer(GetParam().answer);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(dialogs::ShownMessages().size(), 1);
    EXPECT_EQ(dialogs::ShownMessages()[0].Type, TMsgDlgType::Confirmation);
    EXPECT_EQ(Messages(), QStringList({Q("Confirm: Delete record?")}));
    EXPECT_EQ(Shown(), GetParam().after);
}

// Closing the dialog without choosing counts as No. After Yes the cursor stands on the record that
// followed the deleted one.
INSTANTIATE_TEST_SUITE_P(Grid, DeleteRecord,
                         ::testing::Values(DeleteCase{"Yes", TModalAnswer::Yes, {Q(">3|4")}},
                                           DeleteCase{"No", TModalAnswer::No, {Q(">1|2"), Q("3|4")}},
                                           DeleteCase{"Closed", TModalAnswer::Closed, {Q(">1|2"), Q("3|4")}}),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

TEST_F(CriteriaPage, DeletingTheLastRecordLeavesTheEmptyRowToTypeInto)
{
    PostRow("1", "2");
    Key(Qt::Key_Escape);
    dialogs::SetNextAnswer(TModalAnswer::Yes);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Shown(), QStringList({Q("|")}));
    EXPECT_EQ(Table().RecordCount(), 0);
    // The blank row shown for an empty table is no record, yet typing into it starts an insert
    // without Insert or Down being pressed first.
    PostRow("3", "4");
    Key(Qt::Key_Escape);
    EXPECT_EQ(Posted(), QStringList({Q("3|4")}));
}

TEST_F(CriteriaPage, EscapeCancelsTheRowAndIsOtherwiseTheWindowsCancel)
{
    PostRow("1", "2");
    TypeRow(Q("3"), Q("4"));
    Key(Qt::Key_Escape);
    EXPECT_EQ(Shown(), QStringList({Q(">1|2")}));
    // The first Escape is used up by the pending row and must not reach the window, or cancelling
    // a row would close the whole dialog.
    EXPECT_EQ(F().ModalResult(), mrNone);
    Key(Qt::Key_Escape);
    EXPECT_EQ(F().ModalResult(), mrCancel);
}

TEST_F(CriteriaPage, AnUntouchedNewRowIsDroppedWhenTheGridLosesTheFocus)
{
    PostRow("1", "2");
    EXPECT_EQ(Shown(), QStringList({Q("1|2"), Q("*|")}));
    // Moving the focus in code, without a click, shows that the loss of focus itself drops the
    // blank row.
    Pages().Control<QRadioButton>("rbFloor")->setFocus();
    EXPECT_EQ(Shown(), QStringList({Q(">1|2")}));
    EXPECT_EQ(Table().State(), dsBrowse);
    // A typed one stays.
    Grid()->setFocus();
    Key(Qt::Key_Down);
    Keys(Q("7"));
    Pages().Control<QRadioButton>("rbFloor")->setFocus();
    // The typed 7 is carried into its field but the row is not posted: it stays pending, to be
    // finished when the user comes back.
    EXPECT_EQ(Shown(), QStringList({Q("1|2"), Q("*7|")}));
}

// ---- Entering and leaving the page ------------------------------------------

TEST_F(CriteriaPage, NextIsRefusedWithoutAPostedRowAndKeepsTheTypedOne)
{
    TypeRow(Q("1"), Q("2"));
    // The row is complete and would pass the rule, but it is still pending. The page wants a
    // record that is already posted, and the refusal must not post or lose the typed row.
    Click(bkNext);
    EXPECT_EQ(Page(), mpAnalysisParameters);
    EXPECT_EQ(Messages(), QStringList({PageError("You must specify at least one set of analysis parameters.")}));
    EXPECT_EQ(Shown(), QStringList({Q("*1|2")}));
}

TEST_F(CriteriaPage, LeavingPostsThePendingRow)
{
    PostRow("1", "2");
    TypeRow(Q("3"), Q("4"));
    // One record is already posted, so the page may be left, and leaving posts the second row on
    // the way.
    Click(bkNext);
    EXPECT_EQ(Page(), mpOutputParameters);
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(Posted(), QStringList({Q("1|2"), Q("3|4")}));
    // Back keeps every row; Next from the workbook page empties the table.
    Click(bkBack);
    EXPECT_EQ(Page(), mpAnalysisParameters);
    EXPECT_EQ(Posted(), QStringList({Q("1|2"), Q("3|4")}));
    Click(bkBack);
    Click(bkNext);
    EXPECT_EQ(Page(), mpAnalysisParameters);
    EXPECT_EQ(Table().RecordCount(), 0);
    EXPECT_EQ(Shown(), QStringList({Q("|")}));
}

class RefusedExit : public CriteriaPage, public ::testing::WithParamInterface<TJvWizardButtonKind> {};

TEST_P(RefusedExit, KeepsThePageWithTheRowPending)
{
    PostRow("1", "2");
    TypeRow(Q("5"), Q("5"));
    QStringList events;
    // The neighbouring pages on both sides record being entered, so a refused exit is shown never
    // to have reached either page, even for a moment.
    Pages().Control<TWizardPage>("jvwpFileProperties")->OnEnterPage = [&](TWizardPage*) { events.append(Q("enter 1")); };
    Pages().Control<TWizardPage>("jvwpOutputParameters")->OnEnterPage = [&](TWizardPage*) { events.append(Q("enter 3")); };
    Click(GetParam());
    EXPECT_EQ(Page(), mpAnalysisParameters);
    EXPECT_TRUE(Pages().Control<TWizardPage>("jvwpAnalysisParameters")->isVisible());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(Messages(), QStringList({ErrorBox()}));
    EXPECT_EQ(Shown(), QStringList({Q("1|2"), Q("*5|5")}));
    // Corrected, the row goes with the page.
    ClickRow(1, 1);
    // Typing into the cell replaces its text: the row becomes 5|6, not 5|56, which would pass the
    // rule as well.
    Keys(Q("6"));
    Click(GetParam());
    // Only the departure is checked, because the page reached depends on which button the case
    // uses.
    EXPECT_NE(Page(), mpAnalysisParameters);
    EXPECT_EQ(Posted(), QStringList({Q("1|2"), Q("5|6")}));
}

INSTANTIATE_TEST_SUITE_P(Page, RefusedExit, ::testing::Values(bkNext, bkBack),
                         [](const ::testing::TestParamInfo<TJvWizardButtonKind>& info) {
                             return std::string(info.param == bkNext ? "Next" : "Back");
                         });

// ---- Test type --------------------------------------------------------------

TEST_F(CriteriaPage, ShowsItsBoxesAndTheGridsColumns)
{
    EXPECT_EQ(Pages().Control<TFramedBox>("tabTestType")->Heading()->text(), Q(" Test Type"));
    EXPECT_EQ(Pages().Control<TFramedBox>("tabCriteria")->Heading()->text(), Q(" Test Criteria - Click on a cell in the grid to start editing."));
    QAbstractItemModel* m = Grid()->model();
    ASSERT_EQ(m->columnCount(), 2);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), Q("Begin"));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), Q("End"));
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(Grid()->columnWidth(c), Scaled(244));
    EXPECT_TRUE(Grid()->verticalHeader()->isVisible());
    // Interactive sections can be dragged by the user, so the widths checked above are starting
    // values.
    EXPECT_EQ(Grid()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    // The open, empty table shows one row to type into.
    EXPECT_EQ(Shown(), QStringList({Q("|")}));
}

TEST_F(CriteriaPage, TestTypeClicksWriteIntoTheCurrentEngine)
{
    EXPECT_TRUE(Pages().Control<QRadioButton>("rbAverage")->isChecked());
    EXPECT_FALSE(Pages().Control<QRadioButton>("rbMedian")->isEnabled());
    EXPECT_EQ(Pages().Control<QRadioButton>("rbMedian")->text(), Q("Median"));
    // The order matters. Median is disabled, so clicking it must leave the Ceiling written just
    // before, and Average comes last so that its button is the checked one for the check after the
    // loop.
    const std::pair<QRadioButton*, int> clicks[] = {
        {Pages().Control<QRadioButton>("rbFloor"), ttFloor}, {Pages().Control<QRadioButton>("rbCeiling"), ttCeiling}, {Pages().Control<QRadioButton>("rbMedian"), ttCeiling}, {Pages().Control<QRadioButton>("rbAverage"), ttAverage}};
    for (const auto& [button, code] : clicks) {
        ClickRadio(button);
        EXPECT_EQ(F().XLData->TestType(), code) << button->objectName().toStdString();
    }
    // Only a button that becomes checked writes.
    F().XLData->SetTestType(ttCeiling);
    // The engine was changed behind the page's back, so the button still shows Average. Clicking a
    // button that is already checked must not write, and the engine keeps Ceiling.
    ClickRadio(Pages().Control<QRadioButton>("rbAverage"));
    EXPECT_EQ(F().XLData->TestType(), ttCeiling);
}

// The test type shown is the one the engine computes: a new workbook's
// engine starts at Average, and the page shows Average with it; going back
// without another workbook keeps both.
TEST_F(CriteriaPage, ANewWorkbooksEngineStartsAtAverageAndThePageShowsIt)
{
    // A type other than the default is chosen, so that keeping it and resetting it to Average can
    // be told apart.
    ClickRadio(Pages().Control<QRadioButton>("rbFloor"));
    Click(bkBack);
    Click(bkNext);
    ASSERT_EQ(Page(), mpAnalysisParameters);
    EXPECT_TRUE(Pages().Control<QRadioButton>("rbFloor")->isChecked());
    EXPECT_EQ(F().XLData->TestType(), ttFloor);
    Click(bkBack);
    Confirm(SecondBook());
    EXPECT_TRUE(Pages().Control<QRadioButton>("rbAverage")->isChecked());
    EXPECT_FALSE(Pages().Control<QRadioButton>("rbFloor")->isChecked());
    // The reset is already visible on the workbook page, before Next is pressed.
    EXPECT_EQ(F().XLData->TestType(), ttAverage);
    Pick(Q("Other"));
    Type(Pages().Control<TCalcEdit>("txtFirstDataRow"), Q("2"));
    Type(Pages().Control<TCalcEdit>("txtRange"), Q("2"));
    Type(Pages().Control<TCalcEdit>("txtValues"), Q("2"));
    Click(bkNext);
    ASSERT_EQ(Page(), mpAnalysisParameters);
    EXPECT_TRUE(Pages().Control<QRadioButton>("rbAverage")->isChecked());
    EXPECT_EQ(F().XLData->TestType(), ttAverage);
    // The buttons must now write into the new workbook's engine. Two clicks are made so that Floor
    // is reached by way of another type.
    ClickRadio(Pages().Control<QRadioButton>("rbCeiling"));
    ClickRadio(Pages().Control<QRadioButton>("rbFloor"));
    EXPECT_EQ(F().XLData->TestType(), ttFloor);
}

} // namespace
