// The Output Parameters page on the real window, Next on it through the page
// gate with every outcome, and the results of real runs read back from every
// destination through the office.

#include "MainWindow.h"

#include "../common/FileSnapshot.h"

#include "widgets/Label.h"
#include "widgets/Wizard.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>

#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Sets = std::vector<std::pair<const char*, const char*>>;

// The output page's controls, found by their names.
struct OutputControls {
    // Looks each control up once, at construction. The pointers hold only while that window lives,
    // so after form.reset() a new set is needed; C() builds one on each call.
    explicit OutputControls(const windowdriver::MainPages& pages)
        : jvwpOutputParameters(pages.Control<TWizardPage>("jvwpOutputParameters")),
          rbOutputToNewWorksheet(pages.Control<TRadioButton>("rbOutputToNewWorksheet")),
          lblNewWorksheetName(pages.Control<TLabel>("lblNewWorksheetName")),
          txtNewWorksheetName(pages.Control<QLineEdit>("txtNewWorksheetName")),
          rbOutputToNewWorkbook(pages.Control<TRadioButton>("rbOutputToNewWorkbook")),
          lblNewWorkbook(pages.Control<TLabel>("lblNewWorkbook")),
          txtNewWorkbook(pages.Control<TFilenameEdit>("txtNewWorkbook")),
          lblNewWorkbookWorksheetName(pages.Control<TLabel>("lblNewWorkbookWorksheetName")),
          txtNewWorkbookWorksheetName(pages.Control<QLineEdit>("txtNewWorkbookWorksheetName")),
          rbOutputToTextFile(pages.Control<TRadioButton>("rbOutputToTextFile")),
          pnlOutputTextFileFormat(pages.Control("pnlOutputTextFileFormat")),
          lblTextFileFormat(pages.Control<TLabel>("lblTextFileFormat")),
          rbCSV(pages.Control<TRadioButton>("rbCSV")),
          lblCSV(pages.Control<TLabel>("lblCSV")),
          rbCRLF(pages.Control<TRadioButton>("rbCRLF")),
          lblCRLF(pages.Control<TLabel>("lblCRLF")),
          lblTextFile(pages.Control<TLabel>("lblTextFile")),
          txtTextFile(pages.Control<TFilenameEdit>("txtTextFile"))
    {
    }
    TWizardPage* jvwpOutputParameters;
    TRadioButton* rbOutputToNewWorksheet;
    TLabel* lblNewWorksheetName;
    QLineEdit* txtNewWorksheetName;
    TRadioButton* rbOutputToNewWorkbook;
    TLabel* lblNewWorkbook;
    TFilenameEdit* txtNewWorkbook;
    TLabel* lblNewWorkbookWorksheetName;
    QLineEdit* txtNewWorkbookWorksheetName;
    TRadioButton* rbOutputToTextFile;
    QWidget* pnlOutputTextFileFormat;
    TLabel* lblTextFileFormat;
    TRadioButton* rbCSV;
    TLabel* lblCSV;
    TRadioButton* rbCRLF;
    TLabel* lblCRLF;
    TLabel* lblTextFile;
    TFilenameEdit* txtTextFile;
};

// The using-declarations make these three members callable from the free lambdas further down
// (worksheet, workbook, textFile, typed), which take the fixture as an argument and are not
// members of it.
class OutputPage : public MainWindow {
public:
    using MainWindow::Pages;
    using MainWindow::TypeInto;
    using MainWindow::ClickRadio;

    // QFile::copy() returns false when the target exists instead of overwriting it, so each test
    // must start with a folder that lacks these names. A fatal failure in SetUp() makes GoogleTest
    // skip the test's body. The bytes of the old text file are compared literally later on.
    void SetUp() override
    {
        MainWindow::SetUp();
        ASSERT_TRUE(QFile::copy(FirstBook(), Analysed()));
        ASSERT_TRUE(QFile::copy(SecondBook(), OldBook()));
        WriteAll(OldText(), "old results\r\n");
    }

    // Copies of the suite's workbooks, so that runs may write into them.
    QString Analysed() const { return dir.filePath(Q("analysed.xls")); }
    // The blank in this name and the next one matters: a name chosen in a dialog then shows in its
    // edit within quotes, while the stored key and the question to the user have to carry it
    // without them.
    QString OldBook() const { return dir.filePath(Q("old book.xls")); }
    QString OldText() const { return dir.filePath(Q("old results.txt")); }
    QString Folder() const { return dir.path() + QLatin1Char('/'); }
    // The case tables are built before the test's folder is known, so they hold placeholders that
    // are filled in here when a test runs. With the folder /tmp/t, "{dir}/old book.xls" becomes
    // "/tmp/t/old book.xls". QString::replace() changes the string in place, hence the copy.
    QString Expand(const QString& text) const
    {
        QString t = text;
        return t.replace(Q("{dir}"), dir.path()).replace(Q("{analysed}"), Analysed());
    }

    // The window on the output page of a run on "Zeta" of the analysed copy
    // (keys 2, 3, 4 with values 20, 30, 40), the sets posted.
    void Enter(const Sets& sets = {{"2", "3"}, {"3", "4"}})
    {
        // The default sets give the results that tests expect: keys 2 to 3 have the values 20 and
        // 30, whose mean is 25, and keys 3 to 4 have 30 and 40, whose mean is 35.
        OpenCriteriaPage(Analysed());
        Grid()->setFocus();
        for (const auto& [begin, end] : sets) {
            TypeRow(Q(begin), Q(end));
            // Tab follows the last row as well, so that no set is still half entered when Next is
            // clicked.
            Key(Qt::Key_Tab);
        }
        Click(bkNext);
        // An ASSERT in a helper returns from the helper only. If the page is wrong, the calling
        // test still goes on, without the ClearShown() below, so the failure reported here is the
        // first to look at.
        ASSERT_EQ(Page(), mpOutputParameters);
        // Drops whatever was shown on the way here, so that Boxes() and ShownFileDialogs() report
        // only what the output page brings up.
        dialogs::ClearShown();
    }
    void Choose(TRadioButton* button) { ClickRadio(button); }
    // A name chosen in a file-name edit's dialog.
    void Browse(TFilenameEdit* edit, std::optional<QString> name)
    {
        // The answer is queued before the click because the dialog is answered while the click is
        // being handled. std::nullopt stands for a cancelled dialog.
        dialogs::SetNextFileName(std::move(name));
        QTest::mouseClick(edit->BrowseButton(), Qt::LeftButton);
    }
    // Boxes shown, "W " for a warning, "Q " for a question, then title and text.
    QStringList Boxes()
    {
        // Gives one string for each box, in the order of the list, such as "Q Warning: The file
        // old book.xls already exists. ...". A type that is neither question nor warning shows as
        // "? " and so fails a comparison. The list is not cleared here: a test that presses Next
        // twice calls ClearShown() in between.
        QStringList boxes;
        for (const TShownMessage& m : dialogs::ShownMessages())
            boxes.append((m.Type == TMsgDlgType::Question ? Q("Q ") : m.Type == TMsgDlgType::Warning ? Q("W ") : Q("? "))
                         + m.Title + Q(": ") + m.Text);
        return boxes;
    }
    // The output keys in the parameter list, in a fixed order.
    QStringList OutputKeys()
    {
        // A key that is absent is left out, whereas one stored with an empty value appears as
        // "name=", so the two cases stay distinct. Expected lists are compared in order and must
        // follow type, worksheet, file name, format.
        QStringList keys;
        for (const QString& key : {xlkeys::OutputType, xlkeys::OutputWorksheet, xlkeys::OutputFileName,
                                   xlkeys::OutputFormat})
            if (const std::optional<QString> value = Key(key))
                keys.append(key + QLatin1Char('=') + *value);
        return keys;
    }
    // The widget that takes the focus for a control of the page.
    QWidget* Focusable(QWidget* control)
    {
        // A file-name edit is a compound widget and the focus lands on the line edit inside it, so
        // comparing QApplication::focusWidget() with the compound itself would fail.
        if (auto* edit = dynamic_cast<TFilenameEdit*>(control))
            return edit->Edit();
        return control;
    }
    // Turns the name in GateCase::focus into the widget to compare with the focus. A name outside
    // the list gives null, which the caller asserts against, so a new row that names another
    // control needs that control added here.
    QWidget* Control(const QString& name)
    {
        if (name == Q("Next"))
            return Pages().Button(bkNext);
        for (const char* known : {"rbOutputToNewWorksheet", "txtNewWorksheetName", "txtNewWorkbook",
                                  "txtNewWorkbookWorksheetName", "rbCSV", "txtTextFile"})
            if (name == QLatin1String(known))
                return Focusable(Pages().Control(known));
        return nullptr;
    }
    // The output page's controls.
    OutputControls C() { return OutputControls(Pages()); }
    QStringList Finished() { return Pages().Results().split(QLatin1Char('\n')); }
};

// What the page shows for each destination: which entries are available and
// what they hold.
struct PageState {
    // Comparing whole PageState values checks the entries that must be empty along with those that
    // must not. Fields left out of an initializer are empty, and Qt treats a null QString as equal
    // to an empty one, so PageState{} describes a page with nothing chosen, typed or available.
    QString destination; // the checked destination button's caption, "" for none
    // The letters come in the order S, W, T, as State() tests the groups in that order.
    QString available; // "S" worksheet, "W" workbook, "T" text file: labels normal and controls enabled
    QString worksheet, workbook, workbookWorksheet, textFile;
    QString format; // "CSV", "CRLF" or ""

    bool operator==(const PageState&) const = default;
};

// GoogleTest calls this when a comparison fails. The fields come in declaration order, so the
// worksheet destination with a name typed in prints as "{This Workbook [S] Results||| format }".
void PrintTo(const PageState& s, std::ostream* os)
{
    *os << '{' << s.destination.toStdString() << " [" << s.available.toStdString() << "] "
        << s.worksheet.toStdString() << '|' << s.workbook.toStdString() << '|' << s.workbookWorksheet.toStdString()
        << '|' << s.textFile.toStdString() << " format " << s.format.toStdString() << '}';
}

// Reads the page into one comparable value. It changes nothing, so a test may call it between any
// two steps.
PageState State(const OutputControls& f)
{
    PageState s;
    // The captions are appended, not assigned: if two buttons were checked at once, both captions
    // would run together and the comparison would fail, where an assignment would hide the first.
    for (TRadioButton* b : {f.rbOutputToNewWorksheet, f.rbOutputToNewWorkbook, f.rbOutputToTextFile})
        if (b->isChecked())
            s.destination += b->text();
    // A control's enabled state and its label's colour go together; a mismatch shows as "?".
    auto group = [&](QChar letter, std::initializer_list<TLabel*> labels, std::initializer_list<QWidget*> controls) {
        // Counts how many members of the group are on. The text file group has four labels and
        // three controls: 7 of 7 adds "T", 0 adds nothing, and 6, with one label still grey, adds
        // "?", which matches no expected value.
        int on = 0, total = 0;
        for (TLabel* l : labels) {
            on += !l->Greyed();
            ++total;
        }
        for (QWidget* c : controls) {
            on += c->isEnabled();
            ++total;
        }
        if (on == total)
            s.available += letter;
        else if (on != 0)
            s.available += QLatin1Char('?');
    };
    // The order of these three calls fixes the order of the letters in `available`.
    group(QLatin1Char('S'), {f.lblNewWorksheetName}, {f.txtNewWorksheetName});
    group(QLatin1Char('W'), {f.lblNewWorkbook, f.lblNewWorkbookWorksheetName}, {f.txtNewWorkbook, f.txtNewWorkbookWorksheetName});
    group(QLatin1Char('T'), {f.lblTextFileFormat, f.lblCSV, f.lblCRLF, f.lblTextFile}, {f.rbCSV, f.rbCRLF, f.txtTextFile});
    s.worksheet = f.txtNewWorksheetName->text();
    // The text as the edit shows it, so a name with a blank that came from a dialog carries its
    // quotes here.
    s.workbook = f.txtNewWorkbook->Text();
    s.workbookWorksheet = f.txtNewWorkbookWorksheetName->text();
    s.textFile = f.txtTextFile->Text();
    // The format is read whatever the destination, so a format button left checked after a change
    // to another destination shows up as a difference.
    s.format = f.rbCSV->isChecked() ? Q("CSV") : f.rbCRLF->isChecked() ? Q("CRLF") : Q("");
    return s;
}

// ---- The page -----------------------------------------------------------------

TEST_F(OutputPage, OpensWithNothingChosenAndEveryEntryUnavailable)
{
    Enter();
    const OutputControls f = C();
    EXPECT_EQ(f.jvwpOutputParameters->Title(), Q("Output Parameters"));
    EXPECT_EQ(f.jvwpOutputParameters->Subtitle(), Q("Specify how you want the output of your analysis to be formatted."));
    // No destination is checked, the labels and controls of the three groups are off, the entries
    // are empty and no format is chosen.
    EXPECT_EQ(State(f), PageState{});
    // Focus and choice are separate: the first button has the focus, while the comparison above
    // has shown that it is not checked.
    EXPECT_EQ(QApplication::focusWidget(), f.rbOutputToNewWorksheet);
    // Captions, the format buttons as circles on their own panel with their labels beside them.
    EXPECT_EQ(f.rbOutputToNewWorksheet->text(), Q("This Workbook"));
    EXPECT_EQ(f.rbOutputToNewWorkbook->text(), Q("A Different Workbook"));
    EXPECT_EQ(f.rbOutputToTextFile->text(), Q("A Text File"));
    const QStringList labels = {f.lblNewWorksheetName->text(), f.lblNewWorkbook->text(),
                                f.lblNewWorkbookWorksheetName->text(), f.lblTextFileFormat->text(),
                                f.lblCSV->text(), f.lblCRLF->text(), f.lblTextFile->text()};
    EXPECT_EQ(labels, QStringList({Q("Worksheet:"), Q("Workbook:"), Q("Worksheet:"), Q("Select Text File Format"),
                                   Q("Comma Separated"), Q("Carriage Return/Line Feed"), Q("Text File:")}));
    for (TRadioButton* b : {f.rbCSV, f.rbCRLF}) {
        // The coordinates compared below are relative to the parent, so they mean something only
        // because button and label share this panel.
        EXPECT_EQ(b->parentWidget(), f.pnlOutputTextFileFormat);
        EXPECT_EQ(b->width(), Scaled(16));
        EXPECT_TRUE(b->text().isEmpty());
    }
    for (auto [button, label] : {std::pair{f.rbCSV, f.lblCSV}, {f.rbCRLF, f.lblCRLF}}) {
        EXPECT_EQ(label->parentWidget(), f.pnlOutputTextFileFormat);
        // QRect::right() is x + width - 1, the last column inside the button. With a button at x
        // 10 and width 16 it is 25, so a label at 26 passes as touching without overlap and one at
        // 25 fails. The next check limits the gap.
        EXPECT_GT(label->x(), button->geometry().right());
        EXPECT_LT(label->x() - button->geometry().right(), Scaled(8));
        EXPECT_EQ(label->y(), button->y());
    }
    // The tab order: a file-name edit's browse button follows its edit.
    const std::vector<QWidget*> order = {f.rbOutputToNewWorksheet, f.txtNewWorksheetName, f.rbOutputToNewWorkbook,
                                         f.txtNewWorkbook->Edit(), f.txtNewWorkbook->BrowseButton(),
                                         f.txtNewWorkbookWorksheetName, f.rbOutputToTextFile, f.rbCSV, f.rbCRLF,
                                         f.txtTextFile->Edit(), f.txtTextFile->BrowseButton()};
    // Checks neighbours pair by pair, eleven widgets giving ten pairs; the index printed on
    // failure is that of the first widget of the pair.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        // Qt's focus chain also links widgets that Tab does not stop at, such as labels and
        // panels, so these are stepped over. The two file-name edits are skipped by name because
        // the expected order lists their inner edit and browse button instead of the compound
        // widget.
        while (next->focusPolicy() == Qt::NoFocus || next == f.txtNewWorkbook || next == f.txtTextFile)
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << i;
    }
    EXPECT_EQ(f.txtNewWorkbook->Kind(), TFilenameEdit::DialogKind::Save);
    EXPECT_EQ(f.txtTextFile->Kind(), TFilenameEdit::DialogKind::Save);
    EXPECT_EQ(f.txtNewWorkbook->Filter(),
              Q("Workbooks (*.xls *.xlsx *.ods)|*.xls;*.xlsx;*.ods|Excel Workbook (*.xls)|*.xls|"
                "Excel workbooks (*.xlsx)|*.xlsx|OpenDocument spreadsheets (*.ods)|*.ods"));
    EXPECT_EQ(f.txtTextFile->Filter(),
              Q("Comma Separated File (*.csv)|*.csv|Text File (*.txt)|*.txt|All files (*.*)|*.*"));
    // Worksheet names: at most 50 characters can be typed.
    const QString long60 = QString(60, QLatin1Char('x'));
    // The destination has to be chosen before typing, since its entries are disabled until then.
    // Of the 60 characters typed, the first 50 must remain.
    Choose(f.rbOutputToNewWorksheet);
    TypeInto(f.txtNewWorksheetName, long60);
    EXPECT_EQ(f.txtNewWorksheetName->text(), long60.left(50));
    Choose(f.rbOutputToNewWorkbook);
    TypeInto(f.txtNewWorkbookWorksheetName, long60);
    EXPECT_EQ(f.txtNewWorkbookWorksheetName->text(), long60.left(50));
}

// Goes through the nine ordered pairs of the three destinations and looks at the page at three
// moments: after the first choice, after filling its entries, and after the second choice. Text
// left over from one destination, or an entry opened for the wrong one, shows as a difference in
// State().
TEST_F(OutputPage, EveryDestinationChangeClearsThePageAndOpensOnlyItsEntries)
{
    Enter();
    const OutputControls f = C();
    // The page states are written by position: caption, available letters, worksheet, workbook,
    // workbook's worksheet, text file, format. In the text file row, "CSV" already stands in
    // `chosen`, because choosing that destination selects this format by itself.
    struct Destination {
        TRadioButton* button;
        QWidget* focus;
        PageState chosen; // right after choosing it
        PageState filled; // after typing into every entry it opens
    };
    const std::vector<Destination> destinations = {
        {f.rbOutputToNewWorksheet, f.txtNewWorksheetName, {Q("This Workbook"), Q("S")},
         {Q("This Workbook"), Q("S"), Q("Results")}},
        {f.rbOutputToNewWorkbook, f.txtNewWorkbook->Edit(), {Q("A Different Workbook"), Q("W")},
         {Q("A Different Workbook"), Q("W"), {}, Q("/x/book.xls"), Q("R")}},
        {f.rbOutputToTextFile, f.txtTextFile->Edit(), {Q("A Text File"), Q("T"), {}, {}, {}, {}, Q("CSV")},
         {Q("A Text File"), Q("T"), {}, {}, {}, Q("/x/results.txt"), Q("CRLF")}},
    };
    // Types into the entries the destination opens, and no others. For a text file it picks CRLF,
    // which differs from the CSV that the page selects, so a reset that left the format alone
    // would be noticed.
    auto fill = [&](const Destination& d) {
        if (d.button == f.rbOutputToNewWorksheet) {
            TypeInto(f.txtNewWorksheetName, Q("Results"));
        } else if (d.button == f.rbOutputToNewWorkbook) {
            TypeInto(f.txtNewWorkbook->Edit(), Q("/x/book.xls"));
            TypeInto(f.txtNewWorkbookWorksheetName, Q("R"));
        } else {
            ClickRadio(f.rbCRLF);
            TypeInto(f.txtTextFile->Edit(), Q("/x/results.txt"));
        }
    };
    for (const Destination& from : destinations) {
        for (const Destination& to : destinations) {
            SCOPED_TRACE(from.button->text().toStdString() + " then " + to.button->text().toStdString());
            // Chosen from another destination, so that the choice is a change.
            const Destination& other = &from == &destinations[0] ? destinations[1] : destinations[0];
            // `other` is the second destination when `from` is the first, and the first otherwise,
            // so it always differs from `from`. Without this step, a pass that follows one ending
            // on `from` would find its button already checked: nothing would change, and the text
            // typed earlier would still be there.
            Choose(other.button);
            Choose(from.button);
            EXPECT_EQ(State(f), from.chosen);
            EXPECT_EQ(QApplication::focusWidget(), from.focus);
            fill(from);
            EXPECT_EQ(State(f), from.filled);
            Choose(to.button);
            if (&from == &to) {
                // The button already checked: no click, everything typed stays.
                EXPECT_EQ(State(f), from.filled);
            } else {
                EXPECT_EQ(State(f), to.chosen);
                EXPECT_EQ(QApplication::focusWidget(), to.focus);
            }
        }
    }
    // Checked by the program, a destination is chosen as by a click.
    f.rbOutputToNewWorksheet->setChecked(true);
    EXPECT_EQ(State(f), destinations[0].chosen);
    EXPECT_EQ(QApplication::focusWidget(), f.txtNewWorksheetName);
}

// Fills the page completely and leaves it by Back. What was typed must not reach the parameter
// list, and must not be there when the page is entered again.
TEST_F(OutputPage, BackStoresNothingAndNextResetsThePage)
{
    Enter();
    Choose(C().rbOutputToNewWorkbook);
    TypeInto(C().txtNewWorkbook->Edit(), dir.filePath(Q("new.xls")));
    TypeInto(C().txtNewWorkbookWorksheetName, Q("R"));
    Click(bkBack);
    EXPECT_EQ(Page(), mpAnalysisParameters);
    EXPECT_TRUE(OutputKeys().isEmpty());
    Click(bkNext);
    ASSERT_EQ(Page(), mpOutputParameters);
    EXPECT_EQ(State(C()), PageState{});
    // Neither leaving a filled page by Back nor coming to it again asks or warns about anything.
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_TRUE(OutputKeys().isEmpty());
    // The settings file is written when the window goes, so it can be read only after this. The
    // folder of a name that was typed but never accepted by Next must not be in it.
    form.reset();
    EXPECT_FALSE(ReadAll(Ini()).contains("OutputPath"));
}

// Both save dialogs start in the remembered folder, else in the analysed
// workbook's folder; whatever is chosen there lands in the edit.
struct FolderCase {
    const char* name;
    // std::nullopt writes no settings file at all, while "" writes the key with an empty value.
    // The two differ in effect: without the key the dialogs start beside the analysed workbook,
    // with an empty one they are given an empty folder.
    std::optional<const char*> outputPath; // in the settings file when the window opens
    const char* initialDir; // {books}: the folder of the suite's workbooks
};

// GoogleTest finds this by argument type, so it must stay in the same namespace as the struct.
// Without it, a failing case would be printed as the raw bytes of the parameter. The other case
// structs have theirs for the same use.
void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialogFolders : public OutputPage, public ::testing::WithParamInterface<FolderCase> {};

// Takes the steps to the output page itself instead of calling Enter(), because Enter() analyses
// the copy in the test's own folder. Here the suite's workbook is analysed, so that the expected
// folder is that of the suite's books.
TEST_P(DialogFolders, StartWhereTheSettingsSayElseBesideTheAnalysedWorkbook)
{
    const FolderCase& c = GetParam();
    // Tests whether the optional holds a value, not whether the text is empty, so the case with ""
    // writes a file too. It must be written before Open(), since the window reads it when it
    // opens.
    if (c.outputPath)
        WriteAll(Ini(), Q("[Main]\r\nOutputPath=%1\r\n").arg(Q(*c.outputPath)).toLocal8Bit());
    Open();
    Click(bkNext);
    // The workbook of the suite, whose name has a blank: its folder is taken without the edit's quotes.
    CompleteFilePage();
    Click(bkNext);
    Grid()->setFocus();
    TypeRow(Q("2"), Q("3"));
    Key(Qt::Key_Down);
    Click(bkNext);
    ASSERT_EQ(Page(), mpOutputParameters);
    dialogs::ClearShown();
    // Each destination is chosen before its dialog is opened: until then the file-name edit is
    // disabled, and a click on a disabled button does nothing. The order also fixes the positions
    // read below, 0 for the workbook dialog and 1 for the text file dialog.
    Choose(C().rbOutputToNewWorkbook);
    Browse(C().txtNewWorkbook, std::nullopt);
    Choose(C().rbOutputToTextFile);
    Browse(C().txtTextFile, std::nullopt);
    const QString expected = Q(c.initialDir).replace(Q("{books}"), BooksFolder());
    // Ends the test here if a dialog is missing, because the checks below read positions 0 and 1.
    ASSERT_EQ(dialogs::ShownFileDialogs().size(), 2);
    for (const auto& shown : dialogs::ShownFileDialogs()) {
        EXPECT_TRUE(shown.Save);
        EXPECT_EQ(shown.InitialDir, expected);
    }
    // The edit's filter is one string of caption and pattern pairs split by "|"; the dialog gets
    // one entry for each pair.
    EXPECT_EQ(dialogs::ShownFileDialogs()[0].Filters,
              QStringList({Q("Workbooks (*.xls *.xlsx *.ods)"), Q("Excel Workbook (*.xls)"),
                           Q("Excel workbooks (*.xlsx)"), Q("OpenDocument spreadsheets (*.ods)")}));
    // The edit's "*.*" reaches the dialog as "*". As a Qt name filter, "*.*" would match only
    // names that contain a dot.
    EXPECT_EQ(dialogs::ShownFileDialogs()[1].Filters,
              QStringList({Q("Comma Separated File (*.csv)"), Q("Text File (*.txt)"), Q("All files (*)")}));
    // A cancelled dialog leaves the edit empty.
    EXPECT_EQ(C().txtTextFile->Text(), Q(""));
}

INSTANTIATE_TEST_SUITE_P(
    Window, DialogFolders,
    ::testing::Values(FolderCase{"NoRememberedFolder", std::nullopt, "{books}"},
                      FolderCase{"RememberedFolder", "/remembered folder/", "/remembered folder/"},
                      FolderCase{"EmptyRememberedFolder", "", ""}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// A file chosen in a dialog, its name with blanks: stored without the quotes
// the edit shows, its folder remembered, and the next run's dialogs start there.
class RememberedFolder : public OutputPage, public ::testing::WithParamInterface<bool> {};

// Carries one folder through two windows: the first stores it by a finished run, the second must
// offer it. The parameter says whether the first run writes to a workbook (true) or to a text file
// (false).
TEST_P(RememberedFolder, IsReadByTheNextWindow)
{
    const bool workbook = GetParam();
    // The slash at the end belongs to the expected value: the setting holds the folder with its
    // final separator, and the next dialogs get exactly that text.
    const QString folder = dir.filePath(Q("my results")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + (workbook ? Q("year end.xls") : Q("year end.txt"));
    Enter();
    if (workbook) {
        Choose(C().rbOutputToNewWorkbook);
        Browse(C().txtNewWorkbook, file);
        EXPECT_EQ(C().txtNewWorkbook->Text(), Q("\"%1\"").arg(file));
        TypeInto(C().txtNewWorkbookWorksheetName, Q("R"));
    } else {
        Choose(C().rbOutputToTextFile);
        Browse(C().txtTextFile, file);
        EXPECT_EQ(C().txtTextFile->Text(), Q("\"%1\"").arg(file));
    }
    Click(bkNext);
    EXPECT_EQ(Page(), mpFinished);
    // Key() gives an optional, so a key that was never stored fails this comparison as well. The
    // value has no quotes, unlike the edit's text checked above.
    EXPECT_EQ(Key(xlkeys::OutputFileName), file);
    EXPECT_TRUE(QFileInfo::exists(file));
    Click(bkFinish);
    // Ends the first window so that its settings are on disk before they are read here, and before
    // the second window reads them.
    form.reset();
    EXPECT_TRUE(ReadAll(Ini()).contains(Q("OutputPath=%1\r\n").arg(folder).toLocal8Bit()));

    // The next run of the program.
    dialogs::ClearShown();
    // Enter() opens a new window over the same test folder, and so over the settings file that the
    // first one left.
    Enter();
    Choose(C().rbOutputToNewWorkbook);
    Browse(C().txtNewWorkbook, std::nullopt);
    Choose(C().rbOutputToTextFile);
    Browse(C().txtTextFile, std::nullopt);
    // Both dialogs must start in the folder although the first run used only one of them: the
    // remembered folder is shared by the two destinations.
    ASSERT_EQ(dialogs::ShownFileDialogs().size(), 2);
    EXPECT_EQ(dialogs::ShownFileDialogs()[0].InitialDir, folder);
    EXPECT_EQ(dialogs::ShownFileDialogs()[1].InitialDir, folder);
}

INSTANTIATE_TEST_SUITE_P(Window, RememberedFolder, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Workbook" : "TextFile");
                         });

// The window's workbook destinations are not reached through a link that
// another user (nobody) made in a sticky folder everyone can write to: Next
// refuses it with the reason, the focus goes to the edit that named it, and
// the workbook behind the link stays as it was. As the analysed workbook,
// the link is still read: the run to a text file goes through.
TEST_F(OutputPage, AnotherUsersLinkInAStickyFolderIsNoWorkbookDestination)
{
    // The effective user decides whether ownership may be changed, so that is the one tested.
    // GTEST_SKIP() leaves the test at once and reports it as skipped, not as passed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link that belongs to another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    const QString sticky = dir.filePath(Q("sticky"));
    ASSERT_TRUE(QDir().mkdir(sticky));
    // 01777 is the sticky bit plus read, write and search for everyone. It is set by chmod()
    // because the mode of a newly made folder is cut down by the umask, which chmod() does not
    // apply.
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    // Makes a link to the target in the sticky folder and hands it to nobody. lchown() changes the
    // link itself, where chown() would follow it and change the workbook's owner; gid_t(-1) leaves
    // the group as it is. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    auto plant = [&](const QString& target, const char* name) {
        const QString link = sticky + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(QFile::link(target, link));
        EXPECT_EQ(::lchown(QFile::encodeName(link).constData(), nobody->pw_uid, gid_t(-1)), 0);
        return link;
    };
    const QString theirBook = plant(OldBook(), "book.xls");
    const QString theirAnalysed = plant(Analysed(), "analysed.xls");
    // Builds the whole box as Boxes() gives it. The arg() with two arguments fills %1 and %2 in
    // one pass, so a "%1" or "%2" inside a path would not be replaced in its turn.
    auto refusal = [&](const QString& link) {
        return Q("W ") + PageError(qPrintable(Q("The file %1 is a link that another user made in %2, a folder that "
                                                "everyone can write to: such a link is not followed.")
                                                  .arg(link, sticky)));
    };
    // Taken before any window opens, so that the bytes after the refusal can be compared with
    // these.
    const QByteArray analysed = ReadAll(Analysed());

    Enter();
    Choose(C().rbOutputToNewWorkbook);
    TypeInto(C().txtNewWorkbook->Edit(), theirBook);
    TypeInto(C().txtNewWorkbookWorksheetName, Q("R"));
    Click(bkNext);
    EXPECT_EQ(Page(), mpOutputParameters);
    // The list holds the refusal and nothing else: the workbook behind the link exists, yet the
    // question whether to add to it does not come up.
    EXPECT_EQ(Boxes(), QStringList{refusal(theirBook)});
    EXPECT_EQ(QApplication::focusWidget(), Focusable(C().txtNewWorkbook));
    // The old book was made as a copy of the second book, so equal bytes mean that it was not
    // written to.
    EXPECT_EQ(ReadAll(OldBook()), ReadAll(SecondBook()));
    form.reset();

    // The second half needs a window that analyses the link. Enter() would open the copy by its
    // own path, so its steps are repeated here with the link.
    OpenCriteriaPage(theirAnalysed);
    Grid()->setFocus();
    TypeRow(Q("2"), Q("3"));
    Key(Qt::Key_Tab);
    Click(bkNext);
    ASSERT_EQ(Page(), mpOutputParameters);
    dialogs::ClearShown();
    // This destination writes back into the analysed workbook, which here means through the link,
    // so the same refusal is due.
    Choose(C().rbOutputToNewWorksheet);
    TypeInto(C().txtNewWorksheetName, Q("R"));
    Click(bkNext);
    EXPECT_EQ(Page(), mpOutputParameters);
    EXPECT_EQ(Boxes(), QStringList{refusal(theirAnalysed)});
    // No file-name edit belongs to this destination, so the focus goes to the worksheet's name.
    EXPECT_EQ(QApplication::focusWidget(), C().txtNewWorksheetName);
    EXPECT_EQ(ReadAll(Analysed()), analysed);
    dialogs::ClearShown();
    Choose(C().rbOutputToTextFile);
    TypeInto(C().txtTextFile->Edit(), dir.filePath(Q("read.txt")));
    Click(bkNext);
    EXPECT_EQ(Page(), mpFinished) << Boxes().join(Q("\n")).toStdString();
    // One set, keys 2 to 3, gives one line with the mean of 20 and 30. That shows that the
    // workbook was read through the link.
    EXPECT_EQ(ReadAll(dir.filePath(Q("read.txt"))), QByteArray("2,3,25\r\n"));
}

// ---- Next on the page: the gate -----------------------------------------------

// One row of the outcome of Next. In texts, {dir} is the test's folder.
struct GateCase {
    const char* name;
    // Called once the output page is showing, with the fixture as its argument, so it may use only
    // the fixture's public members.
    std::function<void(OutputPage&)> fill;
    // Queued in this order before Next is clicked; a row lists one answer for each question it
    // expects.
    std::vector<TModalAnswer> answers;
    // Also selects the checks: mpOutputParameters means a refusal, with the focus and the
    // untouched files looked at, while another page means that the run took place and reported
    // success.
    TMainPage page; // stays on the output page, or stored, run and finished
    QStringList boxes; // "W " warnings (the problem text only), "Q " questions (the whole text)
    const char* focus; // after staying: the control with the focus
    QStringList keys; // the output keys stored
};

void PrintTo(const GateCase& c, std::ostream* os)
{
    *os << c.name;
}

class NextOnOutputPage : public OutputPage, public ::testing::WithParamInterface<GateCase> {};

// Runs one row: fill the page, queue the answers, press Next, then compare page, boxes, focus or
// outcome, and stored keys.
TEST_P(NextOnOutputPage, FollowsTheOutcomeTable)
{
    const GateCase& c = GetParam();
    Enter();
    c.fill(*this);
    for (TModalAnswer answer : c.answers)
        dialogs::SetNextAnswer(answer);
    QStringList expectedBoxes;
    for (const QString& box : c.boxes) {
        // mid(2) cuts the mark off. A warning's problem text is put through PageError(), which
        // gives the full title and text, while a question is compared in full behind the title
        // "Warning". Placeholders are expanded first, since the boxes show real paths.
        if (box.startsWith(Q("W ")))
            expectedBoxes.append(Q("W ") + PageError(qPrintable(Expand(box.mid(2)))));
        else
            expectedBoxes.append(Q("Q Warning: ") + Expand(box.mid(2)));
    }
    Click(bkNext);
    EXPECT_EQ(Page(), c.page);
    EXPECT_EQ(Boxes(), expectedBoxes);
    if (c.page == mpOutputParameters) {
        QWidget* focus = Control(Q(c.focus));
        // An unknown name in the table gives null and ends the test here with that name, before it
        // can pass for a wrong focus.
        ASSERT_NE(focus, nullptr) << c.focus;
        EXPECT_EQ(QApplication::focusWidget(), focus) << QApplication::focusWidget()->metaObject()->className();
        // A refusal writes nothing: neither the keys nor a file.
        EXPECT_EQ(ReadAll(OldText()), QByteArray("old results\r\n"));
        EXPECT_EQ(ReadAll(OldBook()), ReadAll(SecondBook()));
    } else {
        EXPECT_EQ(Finished().value(0), Q("Your analysis was successfully completed.")) << Finished().join(Q("\n")).toStdString();
    }
    QStringList keys;
    for (const QString& key : c.keys)
        keys.append(Expand(key));
    // Compared after a refusal too, where the expected list is empty: nothing may be stored before
    // the checks and questions of the page are all behind.
    EXPECT_EQ(OutputKeys(), keys);
}

// Returns a function that fills the page later, when the row runs. Only the pointer to the name is
// kept, so the argument has to outlive the table, as a string literal does. The same goes for the
// next three helpers.
const auto worksheet = [](const char* name) {
    return [name](OutputPage& t) {
        t.Choose(t.C().rbOutputToNewWorksheet);
        t.TypeInto(t.C().txtNewWorksheetName, Q(name));
    };
};
// The workbook through its dialog, so that a name with a blank shows quoted.
const auto workbook = [](const char* file, const char* sheet) {
    return [file, sheet](OutputPage& t) {
        t.Choose(t.C().rbOutputToNewWorkbook);
        // An empty name opens no dialog and leaves the entry blank, which is how the rows for a
        // missing workbook name are made. The worksheet's name is typed in either case.
        if (*file)
            t.Browse(t.C().txtNewWorkbook, t.Expand(Q(file)));
        t.TypeInto(t.C().txtNewWorkbookWorksheetName, Q(sheet));
    };
};
const auto textFile = [](const char* file, TOutputFormat format) {
    return [file, format](OutputPage& t) {
        t.Choose(t.C().rbOutputToTextFile);
        // Choosing the destination has already selected CSV, so comma separated needs no step. A
        // click cannot switch a radio button off, so the state without a format has to be set by
        // the program.
        if (format == TOutputFormat::CrLf)
            t.ClickRadio(t.C().rbCRLF);
        else if (format == TOutputFormat::None)
            t.C().rbCSV->SetChecked(false);
        if (*file)
            t.Browse(t.C().txtTextFile, t.Expand(Q(file)));
    };
};

// A name typed into a file-name edit, blanks and all.
const auto typed = [](const char* destination, const char* edit, const char* file,
                      const char* sheet = "") {
    // Types into the inner edit instead of going through the dialog, so a blank at the end stays
    // and no quotes are added. The controls are given by name, which lets one helper serve both
    // file destinations.
    return [=](OutputPage& t) {
        t.Choose(t.Pages().Control<TRadioButton>(destination));
        t.TypeInto(t.Pages().Control<TFilenameEdit>(edit)->Edit(), t.Expand(Q(file)));
        // The default is empty because a text file has no worksheet, and that entry is disabled
        // while the text file is chosen.
        if (*sheet)
            t.TypeInto(t.C().txtNewWorkbookWorksheetName, Q(sheet));
    };
};

const char* const SheetNeeded = "W You must specify the name of the worksheet in which to store your results.";
const char* const FormatNeeded = "W You must specify the file format that you would like to use.";

// Rows that stay name a focus and store no keys; rows that finish have an empty focus and list
// their keys. The type is stored as 0 for this workbook, 1 for another workbook and 2 for a text
// file; the format as 0 for comma separated and 1 for CRLF. The rows also pin the order of the
// checks: a CSV workbook is refused before its blank worksheet name, a blank worksheet name before
// the question about an existing file, and a missing format before a missing text file name.
INSTANTIATE_TEST_SUITE_P(
    Window, NextOnOutputPage,
    ::testing::Values(
        GateCase{"NothingChosen", [](OutputPage&) {}, {}, mpOutputParameters, {Q("W You must select one of the output options.")},
                 "rbOutputToNewWorksheet", {}},
        GateCase{"ThisWorkbookNameBlank", worksheet(" \t "), {}, mpOutputParameters, {Q("W You must enter a worksheet name.")},
                 "txtNewWorksheetName", {}},
        GateCase{"ThisWorkbookNameListedInOtherCase", worksheet("ZETA"), {}, mpOutputParameters, {Q("W This worksheet already exists.")},
                 "txtNewWorksheetName", {}},
        // The engine uses the name trimmed, so blanks around a listed name do not make it new.
        GateCase{"ThisWorkbookNameListedWithBlanksAround", worksheet(" alpha "), {}, mpOutputParameters,
                 {Q("W This worksheet already exists.")}, "txtNewWorksheetName", {}},
        GateCase{"ThisWorkbookNameExcelRefuses", worksheet("a:b"), {}, mpOutputParameters,
                 {Q("W The worksheet name \"a:b\" contains :: a worksheet name cannot contain any of [ ] : * ? / \\.")},
                 "txtNewWorksheetName", {}},
        GateCase{"ThisWorkbookNewNameStoredAsTyped", worksheet("  Results"), {}, mpFinished, {}, "",
                 {Q("OutputType=0"), Q("OutputWorksheet=  Results")}},
        GateCase{"WorkbookBlank", workbook("", "R"), {}, mpOutputParameters,
                 {Q("W You must specify the name of the workbook in which to store your results.")}, "txtNewWorkbook", {}},
        GateCase{"WorkbookExistsAnsweredYes", workbook("{dir}/old book.xls", "R"), {TModalAnswer::Yes}, mpFinished,
                 {Q("Q The file old book.xls already exists.  Do you wish to add the results to it?")}, "",
                 {Q("OutputType=1"), Q("OutputWorksheet=R"), Q("OutputFileName={dir}/old book.xls")}},
        GateCase{"WorkbookExistsAnsweredNo", workbook("{dir}/old book.xls", "R"), {TModalAnswer::No}, mpOutputParameters,
                 {Q("Q The file old book.xls already exists.  Do you wish to add the results to it?")}, "txtNewWorkbook",
                 {}},
        GateCase{"WorkbookExistsQuestionClosed", workbook("{dir}/old book.xls", "R"), {TModalAnswer::Closed}, mpOutputParameters,
                 {Q("Q The file old book.xls already exists.  Do you wish to add the results to it?")}, "txtNewWorkbook",
                 {}},
        // Never added to the workbook's first worksheet: refused before the question.
        GateCase{"WorkbookExistsWorksheetBlank", workbook("{dir}/old book.xls", " "), {}, mpOutputParameters, {Q(SheetNeeded)},
                 "txtNewWorkbookWorksheetName", {}},
        GateCase{"NewWorkbookWorksheetBlank", workbook("{dir}/new book.xls", ""), {}, mpOutputParameters, {Q(SheetNeeded)},
                 "txtNewWorkbookWorksheetName", {}},
        GateCase{"NewWorkbookIsACSVFile", workbook("{dir}/new book.csv", ""), {}, mpOutputParameters,
                 {Q("W The file {dir}/new book.csv is a CSV file: results are added only to Excel workbooks (.xls), "
                    "because saving a CSV file would rewrite its values.")},
                 "txtNewWorkbook", {}},
        GateCase{"NewWorkbook", workbook("{dir}/new book.xls", "R"), {}, mpFinished, {}, "",
                 {Q("OutputType=1"), Q("OutputWorksheet=R"), Q("OutputFileName={dir}/new book.xls")}},
        GateCase{"TextNameBlank", textFile("", TOutputFormat::CommaSeparated), {}, mpOutputParameters,
                 {Q("W You must specify the name of the text file in which to store your results.")}, "txtTextFile", {}},
        GateCase{"TextNoFormatNameBlank", textFile("", TOutputFormat::None), {}, mpOutputParameters, {Q(FormatNeeded)}, "rbCSV", {}},
        GateCase{"TextExistsAnsweredYes", textFile("{dir}/old results.txt", TOutputFormat::CrLf), {TModalAnswer::Yes},
                 mpFinished, {Q("Q The file old results.txt already exists.  Do you wish to overwrite it?")}, "",
                 {Q("OutputType=2"), Q("OutputFileName={dir}/old results.txt"), Q("OutputFormat=1")}},
        GateCase{"TextExistsAnsweredNo", textFile("{dir}/old results.txt", TOutputFormat::CommaSeparated),
                 {TModalAnswer::No}, mpOutputParameters, {Q("Q The file old results.txt already exists.  Do you wish to overwrite it?")},
                 "txtTextFile", {}},
        // The run writes the name trimmed: a blank after an existing file's name still asks.
        GateCase{"TextExistsTypedWithABlankAfterAnsweredNo",
                 typed("rbOutputToTextFile", "txtTextFile", "{dir}/old results.txt "),
                 {TModalAnswer::No}, mpOutputParameters, {Q("Q The file old results.txt already exists.  Do you wish to overwrite it?")},
                 "txtTextFile", {}},
        GateCase{"WorkbookExistsTypedWithABlankAfterAnsweredNo",
                 typed("rbOutputToNewWorkbook", "txtNewWorkbook", "{dir}/old book.xls ", "R"),
                 {TModalAnswer::No}, mpOutputParameters,
                 {Q("Q The file old book.xls already exists.  Do you wish to add the results to it?")}, "txtNewWorkbook",
                 {}},
        GateCase{"TextIsTheAnalysedWorkbook", textFile("{analysed}", TOutputFormat::CommaSeparated), {}, mpOutputParameters,
                 {Q("W The file {analysed} is the workbook being analysed: the results cannot replace it.")},
                 "txtTextFile", {}},
        GateCase{"NewTextNoFormat", textFile("{dir}/new.txt", TOutputFormat::None), {}, mpOutputParameters, {Q(FormatNeeded)}, "rbCSV",
                 {}},
        // The control named cannot take the focus: it stays on Next, and the warning comes all the same.
        GateCase{"NewTextNoFormatButtonsUnavailable",
                 [](OutputPage& t) {
                     // textFile() only returns a function, so it is called on the spot with t. The
                     // button is disabled after that, since choosing the destination is what
                     // enables it.
                     textFile("{dir}/new.txt", TOutputFormat::None)(t);
                     t.C().rbCSV->setEnabled(false);
                 },
                 {}, mpOutputParameters, {Q(FormatNeeded)}, "Next", {}},
        GateCase{"NewTextCommaSeparated", textFile("{dir}/new results.txt", TOutputFormat::CommaSeparated), {}, mpFinished, {},
                 "", {Q("OutputType=2"), Q("OutputFileName={dir}/new results.txt"), Q("OutputFormat=0")}}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// ---- Results at every destination, read back ------------------------------------

enum class Target { Analysed, NewBook, OldBook, NewText, OldText };

// `target` names the file to inspect and `fill` makes the page write to it, so the two must agree.
// A text file row uses `bytes` and leaves the worksheet empty; a workbook row does the reverse.
struct DeliveryCase {
    const char* name;
    std::function<void(OutputPage&)> fill;
    Sets sets;
    std::vector<TModalAnswer> answers;
    Target target;
    const char* worksheet; // the results' worksheet, for workbooks
    QByteArray bytes; // the text file afterwards, for text files
    // An empty text doubles as the sign that Next stays on the page. A run that starts and then
    // fails still reaches the Finished page, so its row needs the first words of the error here.
    const char* finished; // the Finished page's second line, "" when the run does not start
};

void PrintTo(const DeliveryCase& c, std::ostream* os)
{
    *os << c.name;
}

// Worksheets by name with the rows they hold; empty ones left out.
std::map<QString, snapshot::Rows> Sheets(const snapshot::Book& book)
{
    // A map orders the worksheets by name, so their order in the file plays no part in the
    // comparison, and a blank worksheet beside the results does not either.
    std::map<QString, snapshot::Rows> sheets;
    for (const auto& [name, rows] : book)
        if (!rows.empty())
            sheets[name] = rows;
    return sheets;
}

// Keeps the names alone. What is in the files is compared separately, and only for the
// destination.
QStringList Names(const snapshot::Listing& listing)
{
    QStringList names;
    for (const auto& entry : listing)
        names.append(entry.first);
    return names;
}

class ResultsReach : public OutputPage, public ::testing::WithParamInterface<DeliveryCase> {};

// Takes a picture of the destination and the folder, runs, closes the window, and compares again:
// the destination must hold exactly what is expected, and the folder must have gained no other
// name.
TEST_P(ResultsReach, TheirDestinationAndNothingElseChanges)
{
    const DeliveryCase& c = GetParam();
    const QString file = c.target == Target::Analysed ? Analysed()
        : c.target == Target::OldBook                 ? OldBook()
        : c.target == Target::NewBook                 ? dir.filePath(Q("new book.xls"))
        : c.target == Target::OldText                 ? OldText()
                                                      : dir.filePath(Q("new results.txt"));
    const bool workbook = c.target == Target::Analysed || c.target == Target::OldBook || c.target == Target::NewBook;
    // Only a workbook that exists is read. For a new one `before` is empty, so the results'
    // worksheet is then the only one with rows that the file may have.
    const snapshot::Book before = QFileInfo::exists(file) && workbook ? snapshot::ReadBook(file) : snapshot::Book{};
    // Taken before the window opens, so that a file made at any point from opening to closing
    // counts as new.
    const snapshot::Listing folderBefore = snapshot::ListFolder(dir.path());

    Enter(c.sets);
    c.fill(*this);
    for (TModalAnswer answer : c.answers)
        dialogs::SetNextAnswer(answer);
    Click(bkNext);
    if (*c.finished) {
        EXPECT_EQ(Page(), mpFinished);
        EXPECT_EQ(Finished().value(1), Expand(Q(c.finished))) << Finished().join(Q("\n")).toStdString();
    } else {
        EXPECT_EQ(Page(), mpOutputParameters);
    }
    // A run that never started leaves the wizard on the output page, where Cancel is the way out
    // instead of Finish.
    Click(*c.finished ? bkFinish : bkCancel);
    // The program's end: the engine goes, then the settings file is written.
    form.reset();

    if (workbook) {
        std::map<QString, snapshot::Rows> expected = Sheets(before);
        // Adds the results to what the workbook held before, so every other worksheet with rows
        // must come back unchanged. 25 is the mean of 20 and 30, and 35 that of 30 and 40; the
        // cells are compared as text.
        expected[Q(c.worksheet)] = {{Q("Begin"), Q("End"), Q("Result")}, {Q("2"), Q("3"), Q("25")}, {Q("3"), Q("4"), Q("35")}};
        EXPECT_EQ(Sheets(snapshot::ReadBook(file)), expected);
    } else {
        EXPECT_EQ(ReadAll(file), c.bytes);
    }
    // Beside the files: nothing but the destination and the settings file.
    QStringList names = Names(folderBefore);
    // A destination that existed is in the list already: "old book.xls" would stand there twice,
    // and removeDuplicates() leaves one. The sort has to agree with the order that ListFolder()
    // gives. A temporary file left behind by the run would show up as an extra name.
    names << QFileInfo(file).fileName() << Q("ranvelo.INI");
    names.removeDuplicates();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(snapshot::ListFolder(dir.path())), names);
}

// The same bytes that SetUp() writes to the old text file; the two must be changed together.
const QByteArray OldTextBytes = "old results\r\n";

// Comma separated gives "2,3,25" and a line end for each set. The CRLF format puts tabs between
// the values and an empty line after each set. In the failing row, the set 500 to 600 lies outside
// the keys 2, 3 and 4 and comes first, so the error arises although a good set follows it, and the
// old bytes must remain.
INSTANTIATE_TEST_SUITE_P(
    Window, ResultsReach,
    ::testing::Values(
        DeliveryCase{"ThisWorkbook", worksheet("Results"), {{"2", "3"}, {"3", "4"}}, {}, Target::Analysed, "Results", {},
                     "The results of your analysis have been saved to the new worksheet \"Results\" of the workbook "
                     "{analysed}."},
        DeliveryCase{"NewWorkbook", workbook("{dir}/new book.xls", "R"), {{"2", "3"}, {"3", "4"}}, {}, Target::NewBook,
                     "R", {},
                     "The results of your analysis have been saved to the worksheet \"R\" of the workbook "
                     "{dir}/new book.xls."},
        DeliveryCase{"ExistingWorkbookAnsweredYes", workbook("{dir}/old book.xls", "R"), {{"2", "3"}, {"3", "4"}},
                     {TModalAnswer::Yes}, Target::OldBook, "R", {},
                     "The results of your analysis have been saved to the worksheet \"R\" of the workbook "
                     "{dir}/old book.xls."},
        DeliveryCase{"TextCommaSeparated", textFile("{dir}/new results.txt", TOutputFormat::CommaSeparated),
                     {{"2", "3"}, {"3", "4"}}, {}, Target::NewText, "", "2,3,25\r\n3,4,35\r\n",
                     "The results of your analysis have been saved to the text file {dir}/new results.txt."},
        DeliveryCase{"TextCarriageReturnLineFeed", textFile("{dir}/new results.txt", TOutputFormat::CrLf),
                     {{"2", "3"}, {"3", "4"}}, {}, Target::NewText, "", "2\t3\t25\r\n\r\n3\t4\t35\r\n\r\n",
                     "The results of your analysis have been saved to the text file {dir}/new results.txt."},
        DeliveryCase{"ExistingTextAnsweredYesIsReplaced",
                     textFile("{dir}/old results.txt", TOutputFormat::CommaSeparated), {{"2", "3"}, {"3", "4"}},
                     {TModalAnswer::Yes}, Target::OldText, "", "2,3,25\r\n3,4,35\r\n",
                     "The results of your analysis have been saved to the text file {dir}/old results.txt."},
        DeliveryCase{"ExistingTextAnsweredNoIsUntouched",
                     textFile("{dir}/old results.txt", TOutputFormat::CommaSeparated), {{"2", "3"}, {"3", "4"}},
                     {TModalAnswer::No}, Target::OldText, "", OldTextBytes, ""},
        // The old file stays until a complete new one replaces it: a run that fails loses nothing.
        DeliveryCase{"ExistingTextAnsweredYesThenTheRunFails",
                     textFile("{dir}/old results.txt", TOutputFormat::CommaSeparated), {{"500", "600"}, {"2", "3"}},
                     {TModalAnswer::Yes}, Target::OldText, "", OldTextBytes,
                     "The following error was encountered:"}),
    [](const ::testing::TestParamInfo<DeliveryCase>& info) { return std::string(info.param.name); });

// ---- The saved-to line --------------------------------------------------------

struct WrapCase {
    const char* name;
    const char* file; // under the test's folder
};

void PrintTo(const WrapCase& c, std::ostream* os)
{
    *os << c.name;
}

class SavedToLine : public OutputPage, public ::testing::WithParamInterface<WrapCase> {};

// The Finished page's line names the file as one path: a path that fits a
// line is never broken (it begins the next line when the rest of the first
// has no room), a longer one begins a line and breaks only after a separator.
TEST_P(SavedToLine, WrapsItsPathOnlyWhereItMustAndAtItsSeparators)
{
    const QString file = dir.filePath(Q(GetParam().file));
    // Creates the folders above the file, three deep in the long case, so that the run can write
    // there.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    Enter();
    ChooseTextFileOutput(file);
    Click(bkNext);
    ASSERT_EQ(Page(), mpFinished);
    QTextDocument* document = Pages().Control<QPlainTextEdit>("memResults")->document();
    // Blocks count from 0, so this is the second line of the page, the same one that
    // Finished().value(1) returns.
    const QTextBlock block = document->findBlockByNumber(1);
    const QString text = block.text();
    // The positions worked out below are offsets into this text, so the test stops here if the
    // wording differs.
    ASSERT_EQ(text, Q("The results of your analysis have been saved to the text file %1.").arg(file));
    // Called for its effect, not its result: a plain text edit lays a block out only when it is
    // needed, and asking for the rectangle forces that. Without it the layout could still have no
    // lines.
    document->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    // With a single line there would be no break to judge, and the checks below would pass without
    // testing anything.
    ASSERT_GT(layout->lineCount(), 1);
    QStringList lines;
    QList<int> starts;
    for (int i = 0; i < layout->lineCount(); ++i) {
        // Offsets into the block's text where each line starts. They rise from 0, which the search
        // for the previous line below relies on.
        starts.append(layout->lineAt(i).textStart());
        lines.append(text.mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength()));
    }
    const std::string shownLines = lines.join(Q("|")).toStdString();
    const QFontMetricsF metrics(document->defaultFont());
    // The room that the line was given, not the length of the text in it.
    const qreal width = layout->lineAt(0).width();
    auto shown = [&](QString t) {
        // Blanks at the end of a line may hang over the edge when text is wrapped, so they do not
        // count towards its width.
        while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
        return metrics.horizontalAdvance(t);
    };
    for (const QString& line : lines)
        EXPECT_LE(shown(line), width) << shownLines;
    // The path takes up the offsets from pathStart up to but not including pathEnd, where the full
    // stop stands. With a start of 10 and 5 characters, the path is at 10 to 14 and the stop at
    // 15: a line starting at 11 to 15 breaks the path or parts it from its stop, while one
    // starting at 10 is fine.
    const int pathStart = int(text.indexOf(file));
    const int pathEnd = pathStart + int(file.size());
    QList<int> inside;
    for (int at : starts)
        if (at > pathStart && at <= pathEnd)
            inside.append(at);
    // The full stop is measured along with the path because it must not be left alone on the next
    // line. If both fit one line, no break may fall inside.
    if (shown(file + Q(".")) <= width) {
        EXPECT_TRUE(inside.isEmpty()) << shownLines;
    } else {
        EXPECT_TRUE(starts.contains(pathStart)) << shownLines;
        for (int at : inside)
            EXPECT_EQ(text[at - 1], QLatin1Char('/')) << shownLines;
        // Each part went to the next line only because it did not fit.
        for (int at : inside) {
            // There is a previous line: `at` lies beyond pathStart, so it is not the first line,
            // which starts at 0.
            const int before = starts[starts.indexOf(at) - 1];
            const qsizetype separator = text.indexOf(QLatin1Char('/'), at);
            // Finds the end of the part that moved down: just after its separator, or after the
            // full stop for the last part. In "/tmp/aaa/bbb." with the path at 0 and pathEnd 12, a
            // line starting at 5 has its separator at 8 and ends at 9; one starting at 9 has none
            // left and ends at 13.
            const int partEnd = separator < 0 || separator >= pathEnd ? pathEnd + 1 : int(separator) + 1;
            // The previous line together with this part must be too wide; if it were not, the
            // break came earlier than needed.
            EXPECT_GT(shown(text.mid(before, partEnd - before)), width) << shownLines;
        }
    }
    // The text itself is untouched.
    EXPECT_EQ(Finished().value(1), text);
}

// Both paths contain blanks, where ordinary word wrapping would break, so a line that treats the
// path as plain words fails in either case.
INSTANTIATE_TEST_SUITE_P(
    Window, SavedToLine,
    ::testing::Values(WrapCase{"AShortPath", "results file.txt"},
                      WrapCase{"APathLongerThanALine",
                               "a folder with quite a long name/another folder with a long name too/"
                               "and a third one for good measure/results of the analysis.txt"}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

} // namespace
