// The real window driven with the keyboard alone: the file-name edits open
// their dialogs from keys and their browse buttons are in the tab order, and
// a destination chosen with the arrow keys does what a click or Space does.

#include "MainWindow.h"

#include <QFileInfo>
#include <QPlainTextEdit>

namespace {

class Keyboard : public MainWindow {
protected:
    // A key to whatever has the focus, as a user presses it.
    void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, mods);
    }
    void Typed(const QString& text)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClicks(focus, text);
    }
    QWidget* Focus() { return QApplication::focusWidget(); }
    // The workbook page answered from the keyboard, from the worksheet list on.
    void AnswerFilePageByKeys()
    {
        ASSERT_EQ(Focus(), Pages().Control<QComboBox>("cbxAnalysisWorksheet"));
        // "Zeta" is listed first: keys 2, 3, 4 with values 20, 30, 40.
        Press(Qt::Key_Down);
        ASSERT_EQ(Pages().Control<QComboBox>("cbxAnalysisWorksheet")->currentText(), Q("Zeta"));
        Press(Qt::Key_Tab);
        ASSERT_EQ(Focus(), Pages().Control<TCalcEdit>("txtFirstDataRow"));
        Typed(Q("2"));
        Press(Qt::Key_Tab);
        ASSERT_EQ(Focus(), Pages().Control<TCalcEdit>("txtRange"));
        Press(Qt::Key_Backspace);
        Typed(Q("1"));
        Press(Qt::Key_Tab);
        ASSERT_EQ(Focus(), Pages().Control<TCalcEdit>("txtValues"));
        Press(Qt::Key_Backspace);
        Typed(Q("2"));
    }
    // From the Welcome page to the output page with keys only; the grid
    // gets one row, 2 to 4.
    void ToOutputPageByKeys()
    {
        Open();
        Press(Qt::Key_Return);
        ASSERT_EQ(Page(), mpFileProperties);
        dialogs::SetNextFileName(FirstBook());
        Press(Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
        AnswerFilePageByKeys();
        Press(Qt::Key_Return);
        ASSERT_EQ(Page(), mpAnalysisParameters);
        for (int i = 0; i < 8 && Focus() != Grid(); ++i)
            Press(Qt::Key_Tab);
        ASSERT_EQ(Focus(), Grid());
        Typed(Q("2"));
        Press(Qt::Key_Tab);
        Typed(Q("4"));
        // Tab from the last cell keeps the row and opens a new one, which Escape gives up.
        Press(Qt::Key_Tab);
        Press(Qt::Key_Escape);
        Press(Qt::Key_Return);
        ASSERT_EQ(Page(), mpOutputParameters);
        ASSERT_EQ(Focus(), Pages().Control<TRadioButton>("rbOutputToNewWorksheet"));
        dialogs::ClearShown();
    }
};

// ---- The workbook ---------------------------------------------------------------

struct OpenKeys {
    const char* name;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys; // pressed in the workbook edit
};

void PrintTo(const OpenKeys& c, std::ostream* os)
{
    *os << c.name;
}

class WorkbookByKeys : public Keyboard, public ::testing::WithParamInterface<OpenKeys> {};

TEST_P(WorkbookByKeys, OpensTheDialogAndTheWholePageIsAnsweredWithoutAMouse)
{
    Open();
    Press(Qt::Key_Return);
    ASSERT_EQ(Page(), mpFileProperties);
    // The page's first control, read-only yet reached.
    ASSERT_EQ(Focus(), Pages().Control<TFilenameEdit>("txtExcelFileName")->Edit());
    dialogs::SetNextFileName(FirstBook());
    for (const auto& [key, mods] : GetParam().keys)
        Press(key, mods);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
    ASSERT_EQ(dialogs::ShownFileDialogs().size(), 1);
    EXPECT_FALSE(dialogs::ShownFileDialogs()[0].Save);
    EXPECT_EQ(Pages().Control<TFilenameEdit>("txtExcelFileName")->Text(), Q("\"%1\"").arg(FirstBook()));
    EXPECT_EQ(Key(xlkeys::ExcelFileName), FirstBook());
    AnswerFilePageByKeys();
    Press(Qt::Key_Return);
    EXPECT_EQ(Page(), mpAnalysisParameters);
    EXPECT_TRUE(Messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Window, WorkbookByKeys,
    ::testing::Values(OpenKeys{"CtrlEnter", {{Qt::Key_Return, Qt::ControlModifier}}},
                      OpenKeys{"CtrlEnterOnTheKeypad", {{Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier}}},
                      OpenKeys{"AltDown", {{Qt::Key_Down, Qt::AltModifier}}},
                      OpenKeys{"TabToTheBrowseButtonThenSpace", {{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier}}}),
    [](const ::testing::TestParamInfo<OpenKeys>& info) { return std::string(info.param.name); });

TEST_F(Keyboard, TheBrowseButtonsStandInTheTabOrderAfterTheirEdits)
{
    ToOutputPageByKeys();
    Press(Qt::Key_Down);
    ASSERT_EQ(Focus(), Pages().Control<TFilenameEdit>("txtNewWorkbook")->Edit());
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focus(), Pages().Control<TFilenameEdit>("txtNewWorkbook")->BrowseButton());
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focus(), Pages().Control<QLineEdit>("txtNewWorkbookWorksheetName"));
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(Focus(), Pages().Control<TFilenameEdit>("txtNewWorkbook")->BrowseButton());
    // A read-only edit takes no typing, a key that opens nothing does nothing.
    Pages().Control<TFilenameEdit>("txtNewWorkbook")->Edit()->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Down);
    Press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(dialogs::ShownFileDialogs().isEmpty());
    EXPECT_EQ(Page(), mpOutputParameters);
}

// ---- The destinations -------------------------------------------------------------

struct ArrowCase {
    const char* name;
    const char* from; // the destination button with the focus, none checked
    Qt::Key key;
    const char* checked; // the destination checked then
};

void PrintTo(const ArrowCase& c, std::ostream* os)
{
    *os << c.name;
}

class DestinationKeys : public Keyboard, public ::testing::WithParamInterface<ArrowCase> {
protected:
    TRadioButton* Button(const QString& name) { return F().findChild<TRadioButton*>(name); }
    // The edit a destination's click gives the focus to.
    QLineEdit* FirstEdit(const QString& destination)
    {
        if (destination == Q("rbOutputToNewWorksheet"))
            return Pages().Control<QLineEdit>("txtNewWorksheetName");
        if (destination == Q("rbOutputToNewWorkbook"))
            return Pages().Control<TFilenameEdit>("txtNewWorkbook")->Edit();
        return Pages().Control<TFilenameEdit>("txtTextFile")->Edit();
    }
};

TEST_P(DestinationKeys, CheckAndMoveTheFocusAsAClickDoes)
{
    const ArrowCase& c = GetParam();
    ToOutputPageByKeys();
    TRadioButton* from = Button(Q(c.from));
    ASSERT_NE(from, nullptr);
    from->setFocus(Qt::TabFocusReason);
    Press(c.key);
    TRadioButton* checked = Button(Q(c.checked));
    ASSERT_NE(checked, nullptr);
    EXPECT_TRUE(checked->isChecked());
    QLineEdit* edit = FirstEdit(Q(c.checked));
    EXPECT_EQ(Focus(), edit);
    // What the user types next lands in the destination's edit.
    if (!edit->isReadOnly()) {
        Typed(Q("typed"));
        EXPECT_EQ(edit->text(), Q("typed"));
    }
    EXPECT_EQ(Pages().Control<TRadioButton>("rbCSV")->isChecked(), Q(c.checked) == Q("rbOutputToTextFile"));
}

INSTANTIATE_TEST_SUITE_P(
    Window, DestinationKeys,
    ::testing::Values(ArrowCase{"DownFromThisWorkbook", "rbOutputToNewWorksheet", Qt::Key_Down, "rbOutputToNewWorkbook"},
                      ArrowCase{"RightFromThisWorkbook", "rbOutputToNewWorksheet", Qt::Key_Right, "rbOutputToNewWorkbook"},
                      ArrowCase{"DownFromADifferentWorkbook", "rbOutputToNewWorkbook", Qt::Key_Down, "rbOutputToTextFile"},
                      ArrowCase{"DownFromATextFileGoesRound", "rbOutputToTextFile", Qt::Key_Down, "rbOutputToNewWorksheet"},
                      ArrowCase{"UpFromATextFile", "rbOutputToTextFile", Qt::Key_Up, "rbOutputToNewWorkbook"},
                      ArrowCase{"LeftFromADifferentWorkbook", "rbOutputToNewWorkbook", Qt::Key_Left, "rbOutputToNewWorksheet"},
                      ArrowCase{"SpaceOnThisWorkbook", "rbOutputToNewWorksheet", Qt::Key_Space, "rbOutputToNewWorksheet"},
                      ArrowCase{"SpaceOnATextFile", "rbOutputToTextFile", Qt::Key_Space, "rbOutputToTextFile"}),
    [](const ::testing::TestParamInfo<ArrowCase>& info) { return std::string(info.param.name); });

// ---- Whole runs -----------------------------------------------------------------

struct OutputKeys {
    const char* name;
    Qt::Key arrows; // pressed on "This Workbook" to reach the destination
    int presses;
    Qt::Key key; // opens the dialog from the file-name edit
    Qt::KeyboardModifiers mods;
    const char* file;
    bool save; // the dialog asked for is a save dialog
};

void PrintTo(const OutputKeys& c, std::ostream* os)
{
    *os << c.name;
}

class OutputByKeys : public Keyboard, public ::testing::WithParamInterface<OutputKeys> {};

// Another workbook and a text file chosen in their dialogs and the run made,
// all from the keyboard; the results are where the dialog said.
TEST_P(OutputByKeys, ChoosesTheFileInItsDialogAndRuns)
{
    const OutputKeys& c = GetParam();
    ToOutputPageByKeys();
    for (int i = 0; i < c.presses; ++i)
        Press(c.arrows);
    const QString file = dir.filePath(Q(c.file));
    dialogs::SetNextFileName(file);
    Press(c.key, c.mods);
    ASSERT_EQ(dialogs::ShownFileDialogs().size(), 1);
    EXPECT_EQ(dialogs::ShownFileDialogs()[0].Save, c.save);
    if (Pages().Control<TRadioButton>("rbOutputToNewWorkbook")->isChecked()) {
        EXPECT_EQ(Pages().Control<TFilenameEdit>("txtNewWorkbook")->Text(), Q("\"%1\"").arg(file));
        Press(Qt::Key_Tab);
        Press(Qt::Key_Tab);
        ASSERT_EQ(Focus(), Pages().Control<QLineEdit>("txtNewWorkbookWorksheetName"));
        Typed(Q("Results"));
    } else {
        EXPECT_EQ(Pages().Control<TFilenameEdit>("txtTextFile")->Text(), Q("\"%1\"").arg(file));
    }
    Press(Qt::Key_Return);
    ASSERT_EQ(Page(), mpFinished);
    EXPECT_EQ(Pages().Control<QPlainTextEdit>("memResults")->toPlainText().split(QLatin1Char('\n')).value(0), Q("Your analysis was successfully completed."));
    EXPECT_TRUE(QFileInfo::exists(file));
    if (!Pages().Control<TRadioButton>("rbOutputToNewWorkbook")->isChecked())
        EXPECT_EQ(ReadAll(file), QByteArray("2,4,30\r\n"));
    EXPECT_TRUE(Messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Window, OutputByKeys,
    ::testing::Values(
        OutputKeys{"OtherWorkbookByCtrlEnter", Qt::Key_Down, 1, Qt::Key_Return, Qt::ControlModifier, "other book.xls", true},
        OutputKeys{"TextFileByAltDown", Qt::Key_Up, 1, Qt::Key_Down, Qt::AltModifier, "by keys.csv", true}),
    [](const ::testing::TestParamInfo<OutputKeys>& info) { return std::string(info.param.name); });

} // namespace
