// Workbooks of each format the window offers, chosen in its real dialogs as
// a user chooses them, analysed and written, the files read back by
// libraries other than the office.

#include "MainWindow.h"

#include "../common/OpenBook.h"
#include "../common/XlrdBook.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QFileInfo>

#include <map>

namespace {

// The open and save lists differ only in their .xls entry, "Excel files" against "Excel Workbook",
// so each dialog is compared with its own list, order included.
const QStringList OpenEntries = {Q("Workbooks (*.xls *.xlsx *.ods)"), Q("Excel files (*.xls)"),
                                 Q("Excel workbooks (*.xlsx)"), Q("OpenDocument spreadsheets (*.ods)")};
const QStringList SaveEntries = {Q("Workbooks (*.xls *.xlsx *.ods)"), Q("Excel Workbook (*.xls)"),
                                 Q("Excel workbooks (*.xlsx)"), Q("OpenDocument spreadsheets (*.ods)")};

using Rows = std::vector<std::vector<QString>>;

// The worksheets that hold something, by name, each row's cells as text, as a
// reader other than the office sees them: xlrd for .xls (its first three rows,
// and a last row saying how many more there are), openpyxl or odfpy otherwise.
std::map<QString, Rows> Filled(const QString& path)
{
    // Keyed by name, the result does not keep the order of the worksheets, so comparing two of
    // these maps says nothing about it.
    std::map<QString, Rows> sheets;
    if (path.endsWith(Q(".xls"), Qt::CaseInsensitive)) {
        for (const xlrdbook::Sheet& sheet : xlrdbook::Read(path)) {
            if (sheet.rows == 0)
                continue;
            Rows rows = sheet.first;
            // With three of ten rows in first, the added row reads "7 more rows", so an .xls with
            // too many rows still fails an exact comparison although their cells are not read.
            if (sheet.rows > int(rows.size()))
                rows.push_back({Q("%1 more rows").arg(sheet.rows - int(rows.size()))});
            sheets[sheet.name] = rows;
        }
        return sheets;
    }
    const QJsonObject book = openbook::Read(path);
    // Only single-letter columns match: a cell such as AA1 is dropped. So is a cell whose row
    // number exceeds the reader's row count, which keeps the index below from running past the end
    // of rows.
    static const QRegularExpression cellRef(Q("^([A-Z])([0-9]+)$"));
    for (const QJsonValue& value : book.value(Q("sheets")).toArray()) {
        const QJsonObject sheet = value.toObject();
        Rows rows(sheet.value(Q("rows")).toInt());
        const QJsonObject cells = sheet.value(Q("cells")).toObject();
        for (auto cell = cells.begin(); cell != cells.end(); ++cell) {
            const QRegularExpressionMatch m = cellRef.match(cell.key());
            if (!m.hasMatch() || m.captured(2).toInt() > int(rows.size()))
                continue;
            std::vector<QString>& row = rows[m.captured(2).toInt() - 1];
            // C2 goes to rows[1], column 2: the row grows to three cells and those passed over
            // stay empty strings. Rows can differ in length, as trailing empty cells are not
            // filled in.
            const int column = m.captured(1).at(0).unicode() - 'A';
            if (int(row.size()) <= column)
                row.resize(column + 1);
            row[column] = cell.value().toObject().value(Q("v")).toString();
        }
        // openpyxl counts one row in an empty worksheet.
        if (!cells.isEmpty())
            sheets[sheet.value(Q("name")).toString()] = rows;
    }
    return sheets;
}

// Holds the step that both parameterised suites below share; one of them varies the workbook read,
// the other the workbook written.
class Formats : public MainWindow {
protected:
    // On the criteria page: the sets 2-3 and 3-4 posted, then Next to the output page.
    void PostSetsAndGoOn()
    {
        // The rows are typed into the grid, so it needs the focus first. The Tab after the second
        // value posts the row and leaves the grid ready for the next.
        Grid()->setFocus();
        for (const auto& [begin, end] : {std::pair{"2", "3"}, std::pair{"3", "4"}}) {
            TypeRow(Q(begin), Q(end));
            Key(Qt::Key_Tab);
        }
        Click(bkNext);
        // A fatal failure here returns from this helper only; the calling test carries on, so its
        // own checks of Page() still matter.
        ASSERT_EQ(Page(), mpOutputParameters);
    }
};

struct AnalysedCase {
    // Becomes the last part of the test's name, so it must be unique in its suite and hold no
    // blanks or punctuation.
    const char* name;
    const char* file;
};

void PrintTo(const AnalysedCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnalysedFormat : public Formats, public ::testing::WithParamInterface<AnalysedCase> {};

TEST_P(AnalysedFormat, IsChosenInTheDialogListedAndAnalysedToATextFile)
{
    const QString book = dir.filePath(Q(GetParam().file));
    // Keys 2, 3 and 4 hold 20, 30 and 40, so the sets 2-3 and 3-4 give 25 and 35, the means of
    // their two values. The second worksheet shows that the list is not limited to the one
    // analysed.
    const QJsonObject data{
        {Q("sheets"), QJsonArray{QJsonObject{{Q("name"), Q("Readings")},
                                             {Q("rows"), QJsonArray{QJsonArray{Q("Key"), Q("Value")}, QJsonArray{2, 20},
                                                                    QJsonArray{3, 30}, QJsonArray{4, 40}}}},
                                 QJsonObject{{Q("name"), Q("Notes")}, {Q("rows"), QJsonArray{QJsonArray{Q("kept as it is")}}}}}}};
    ASSERT_EQ(openbook::Write(book, data), QString());
    const QByteArray bytes = ReadAll(book);
    Open();
    Click(bkNext);
    EXPECT_EQ(ChooseInDialog(Pages().WorkbookEdit(), book), OpenEntries);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(Q("\n")).toStdString();
    EXPECT_EQ(Pages().WorkbookEdit()->Text(), book);
    EXPECT_EQ(Key(xlkeys::ExcelFileName), book);
    ASSERT_EQ(Items(), QStringList({Q("Readings"), Q("Notes")}));
    AnswerRowsAndColumns(Q("Readings"));
    PostSetsAndGoOn();
    const QString text = ChooseTextFileOutput();
    Click(bkNext);
    EXPECT_EQ(Page(), mpFinished) << Pages().Results().toStdString();
    EXPECT_EQ(ReadAll(text), QByteArray("2,3,25\r\n3,4,35\r\n"));
    // Destroying the window first lets whatever it does on closing happen before the bytes are
    // compared.
    form.reset();
    // Only read: the workbook is as it was.
    EXPECT_EQ(ReadAll(book), bytes);
}

INSTANTIATE_TEST_SUITE_P(Window, AnalysedFormat,
                         ::testing::Values(AnalysedCase{"Xlsx", "readings.xlsx"}, AnalysedCase{"Ods", "readings.ods"},
                                           AnalysedCase{"XlsxInCapitals", "READINGS.XLSX"}),
                         [](const ::testing::TestParamInfo<AnalysedCase>& info) { return std::string(info.param.name); });

struct SavedCase {
    const char* name;
    const char* typed; // in the save dialog
    const char* written; // the file the run makes
};

void PrintTo(const SavedCase& c, std::ostream* os)
{
    *os << c.name;
}

class NewWorkbookFormat : public Formats, public ::testing::WithParamInterface<SavedCase> {};

TEST_P(NewWorkbookFormat, IsNamedInTheSaveDialogAndWrittenInItsOwnFormat)
{
    const SavedCase& c = GetParam();
    OpenCriteriaPage();
    PostSetsAndGoOn();
    ClickRadio(Pages().Destination(TOutputDestination::OtherWorkbook));
    auto* edit = Pages().Control<TFilenameEdit>("txtNewWorkbook");
    EXPECT_EQ(ChooseInDialog(edit, dir.filePath(Q(c.typed))), SaveEntries);
    // The edit keeps the name as typed: "results" has no extension here, and only the file made by
    // the run is called results.xls.
    EXPECT_EQ(edit->Text(), dir.filePath(Q(c.typed)));
    TypeInto(Pages().Control<QLineEdit>("txtNewWorkbookWorksheetName"), Q("R"));
    Click(bkNext);
    EXPECT_EQ(Page(), mpFinished) << Pages().Results().toStdString();
    Click(bkFinish);
    // The settings file is written when the window is destroyed, so the folder can be listed only
    // after this.
    form.reset();
    const QString written = dir.filePath(Q(c.written));
    const std::map<QString, Rows> expected = {
        {Q("R"), {{Q("Begin"), Q("End"), Q("Result")}, {Q("2"), Q("3"), Q("25")}, {Q("3"), Q("4"), Q("35")}}}};
    // Comparing the whole map also refuses any further worksheet that holds something. The three
    // expected rows fit in what xlrd gives in full, so an .xls result has no closing count row.
    EXPECT_EQ(Filled(written), expected);
    // Beside it only the settings file: nothing under the name as typed, nothing left over.
    QStringList expectedNames = {QFileInfo(written).fileName(), Q("ranvelo.INI")};
    expectedNames.sort();
    // Hidden entries are included, so a left-over lock file with a leading dot would show as well.
    QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, expectedNames);
}

INSTANTIATE_TEST_SUITE_P(Window, NewWorkbookFormat,
                         ::testing::Values(SavedCase{"WithoutExtensionBecomesXls", "results", "results.xls"},
                                           SavedCase{"Xlsx", "results.xlsx", "results.xlsx"},
                                           SavedCase{"Ods", "results.ods", "results.ods"}),
                         [](const ::testing::TestParamInfo<SavedCase>& info) { return std::string(info.param.name); });

} // namespace
