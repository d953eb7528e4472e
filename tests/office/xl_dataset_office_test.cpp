// The worksheet dataset against a real headless LibreOffice and real .xls files.

#include "UnoProbe.h"
#include "UnoFixtures.h"
#include "ScratchDisk.h"
#include "DatasetRecords.h"
#include "data/cls_zupXLDataset.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"
#include "toolkit/NumberText.h"
#include "toolkit/Screen.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>

#include <functional>
#include <map>

#include <csignal>
#include <unistd.h>

namespace {

// The bytes are decoded as UTF-8, so literals with accents, such as the ü in some of the workbook
// names below, become the right characters whatever the locale of the machine.
QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// One row written into the worksheet "Results" just added, as the engine's writer does.
void WriteResultsHeader(TzupXLDataset& ds)
{
    ds.SetXLWorksheet(Q("Results"));
    // The worksheet is still empty, so the field names are given here; there is no header row to
    // take them from.
    ds.SetXLFields({Q("Begin"), Q("End"), Q("Result")});
    ds.Open();
    ds.Append();
    // The heading goes in as an ordinary record. On an empty worksheet it lands in row 1, column
    // 1, and the other two fields stay null.
    ds.Fields(0).SetAsString(Q("Begin"));
    ds.Post();
    // Closing is what saves the posted row to the file, so callers can look at the workbook on
    // disk as soon as this returns.
    ds.Close();
}

// Fixture for tests that compare three views of a workbook: what the dataset reports, what the
// office reads back from the saved file, and the raw bytes on disk. GoogleTest builds a new
// fixture object for each test, so each starts with its own empty folder and file names may repeat
// between tests. The static helpers make input files and turn thrown errors into text that can be
// compared.
class XLDatasetOffice : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    // A new .xls whose first worksheet holds the rows from row 1.
    static void MakeWorkbook(const QString& path, const std::vector<std::vector<QString>>& rows)
    {
        // The office is driven directly here, without the dataset, so the input of a test does not
        // depend on the class being tested.
        auto app = office::CreateApplication();
        office::Workbook* book = app->Add();
        office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
        // Cells count from 1 and the vectors from 0: rows[2][1] goes to row 3, column 2. Empty
        // strings are skipped, so those cells are left untouched, and an empty inner vector gives
        // a blank row.
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].isEmpty())
                    sheet->SetCell(int(r) + 1, int(c) + 1, rows[r][c]);
        book->SaveAs(path);
        app->Quit();
    }

    // Fingerprint of a file's bytes, taken before and after an operation to show that nothing was
    // rewritten. A failed open is reported with EXPECT, because ASSERT cannot be used in a
    // function that returns a value.
    static QByteArray Hash(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }


    // Every file of a folder, hidden ones included, with its bytes.
    static std::map<QString, QByteArray> Snapshot(const QString& folder)
    {
        std::map<QString, QByteArray> files;
        // Hidden files must be listed because the office's lock files start with a dot. Subfolders
        // are not entered, so tests that compare snapshots give the workbook a folder of its own.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            QFile f(it.next());
            f.open(QIODevice::ReadOnly);
            files[it.fileName()] = f.readAll();
        }
        return files;
    }

    // Replaces the whole content of the file, which is closed when f goes out of scope. The ASSERT
    // leaves just this helper when it fails; the calling test is marked as failed but runs on.
    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // What a caller hears from a dataset operation: "" when it succeeded.
    static QString ErrorOf(const std::function<void()>& action)
    {
        // Exception and the types derived from it become text. Anything else passes through to
        // GoogleTest, which fails the test.
        try {
            action();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }

    // The same as ErrorOf for the commonest case, a plain Open. An empty result means the dataset
    // is open.
    static QString OpenError(TzupXLDataset& ds)
    {
        try {
            ds.Open();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }

    // The folder and all in it are deleted with the fixture, after the test body and its datasets
    // are gone.
    QTemporaryDir dir;
};

TEST_F(XLDatasetOffice, ScanRulesOnARealWorksheet)
{
    const QString path = Path(Q("scan rules ü.xls"));
    // Row 1 is a title, row 2 is blank and row 3 holds the headings, so the table starts below
    // other content. Index i in this vector is worksheet row i + 1.
    std::vector<std::vector<QString>> rows{{Q("Report")}, {}, {Q("Key"), Q("Value"), Q("Note")}};
    for (int r = 4; r <= 10; ++r)
        rows.push_back({QString::number(r), QString::number(r) + Q(".5"), Q("")});
    rows[4][2] = QString(300, QLatin1Char('n')); // row 5
    rows[5][2] = Q("   ");                          // row 6
    rows[6][1] = Q("0.3333333333333333");           // row 7
    // Row 11 is left blank and row 12 holds data again. The two scans below differ in whether they
    // get past that gap.
    rows.push_back({});
    rows.push_back({Q("12"), Q("24")});
    MakeWorkbook(path, rows);

    TzupXLDataset ds;
    ds.SetXLFileName(path);
    // The offset is the row of the headings: with 3, the field names come from row 3 and the first
    // record is row 4.
    ds.SetXLTopOffset(3);
    ds.Open();
    EXPECT_EQ(ds.XLWorksheet(), Q("Sheet1")) << "the first worksheet when none is named";
    EXPECT_EQ(ds.XLFields(), QStringList({Q("Key"), Q("Value"), Q("Note")}));
    // With the default setting the blank row 11 ends the data, so rows 4 to 10 give the 7 records
    // checked below.
    EXPECT_EQ(ds.LastDataRow(), 10);
    auto records = Records(ds);
    ASSERT_EQ(records.size(), 7u);
    // Record index 1 is row 5, whose note of 300 characters is cut to 255 on reading.
    EXPECT_EQ(records[1][2], QString(255, QLatin1Char('n')));
    EXPECT_EQ(records[2][2], QString()) << "blanks read as null";
    // First and two calls of Next lead to the third record, row 6, where the note holds three
    // blanks. The text check above cannot tell null from an empty string, so IsNull is asked as
    // well.
    ds.First();
    ds.Next();
    ds.Next();
    EXPECT_TRUE(ds.Fields(2).IsNull());
    ds.Next();
    EXPECT_EQ(ds.Fields(1).AsString(), Q("0.333333333333333")) << "15 significant digits, as every spreadsheet shows it";
    // The number agrees with the text shown: it is the value rounded to 15 digits, not the
    // 16-digit 0.3333333333333333 that was written.
    EXPECT_EQ(ds.Fields(1).AsFloat(), 0.333333333333333);
    ds.Close();

    // Allowing two null records lets the scan cross the single blank row 11 and reach row 12. The
    // blank row then counts as a record itself, so rows 4 to 12 give 9 records, with the null one
    // at index 7.
    ds.SetXLMaxNullRecords(2);
    ds.Open();
    EXPECT_EQ(ds.LastDataRow(), 12);
    records = Records(ds);
    ASSERT_EQ(records.size(), 9u);
    EXPECT_EQ(records[7], QStringList({QString(), QString(), QString()}));
    EXPECT_EQ(records[8], QStringList({Q("12"), Q("24"), QString()}));
}

TEST_F(XLDatasetOffice, CommaLocaleNumbers)
{
    // The comma is in force both while the workbook is written and while it is read. The text must
    // come back as 12,5 and the number as 12.5, not as 125 or 12.
    DecimalSeparatorScope comma(QLatin1Char(','));
    const QString path = Path(Q("comma.xls"));
    MakeWorkbook(path, {{Q("K")}, {Q("12,5")}});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.Open();
    EXPECT_EQ(ds.Fields(0).AsString(), Q("12,5"));
    EXPECT_DOUBLE_EQ(ds.Fields(0).AsFloat(), 12.5);
}

TEST_F(XLDatasetOffice, ResultsIntoANewWorkbookAndWorksheet)
{
    TzupXLDataset ds;
    // The name asked for ends in .txt, but the workbook is created as .xls: the extension is
    // replaced, not appended, and no .txt file appears.
    ASSERT_TRUE(ds.CreateWorkbook(Path(Q("new results.txt"))));
    const QString path = Path(Q("new results.xls"));
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(Path(Q("new results.txt"))));
    ds.SetXLFileName(path);
    ASSERT_TRUE(ds.AddWorksheet(Q("Results")));
    ds.SetXLWorksheet(Q("Results"));
    // The offset of 5 has no effect on where rows go in an empty worksheet: the four rows appended
    // below are expected in rows 1 to 4.
    ds.SetXLTopOffset(5);
    ds.SetXLFields({Q("Begin"), Q("End"), Q("Result")});
    ds.Open();
    // Zero stands for no data at all. The dataset still opens, and its fields can be read and give
    // null.
    EXPECT_EQ(ds.LastDataRow(), 0);
    EXPECT_TRUE(ds.Fields(0).IsNull());
    // The headings are the first record appended, as in a real results sheet. The empty string in
    // the third row must come back as an empty cell, and the negative and decimal values must keep
    // their text.
    const std::vector<QStringList> rows{
        {Q("Begin"), Q("End"), Q("Result")}, {Q("1"), Q("5"), Q("3")}, {Q("10"), Q("50"), Q("")}, {Q("-3"), Q("7"), Q("2.5")}};
    for (const QStringList& row : rows) {
        ds.Append();
        for (int i = 0; i < 3; ++i)
            ds.Fields(i).SetAsString(row[i]);
        ds.Post();
    }
    ds.Close();

    // The added worksheet is placed in front of the one the new workbook came with.
    EXPECT_EQ(probe::SheetNames(path), QStringList({Q("Results"), Q("Sheet1")}));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(probe::ReadCell(path, Q("Results"), r + 1, c + 1).text, rows[std::size_t(r)][c]) << "row " << r + 1;
    EXPECT_EQ(probe::ReadCell(path, Q("Results"), 4, 3).formula, Q("2.5")) << "a number is stored as a number";
    // Row 5 must be empty: four records were posted, and Close adds no row of its own.
    EXPECT_EQ(probe::ReadCell(path, Q("Results"), 5, 1).text, QString());
}

TEST_F(XLDatasetOffice, AppendBelowDataMovesALaterRowDownAndOnlyWritersSave)
{
    const QString path = Path(Q("below.xls"));
    // The table ends at row 3, row 4 is blank and row 5 holds text that is not part of the table.
    // An append must not overwrite that text or run into it.
    MakeWorkbook(path, {{Q("K"), Q("V")}, {Q("1"), Q("a")}, {Q("2"), Q("b")}, {}, {Q("later")}});
    const QByteArray before = Hash(path);
    {
        TzupXLDataset reader;
        reader.SetXLFileName(path);
        reader.Open();
        EXPECT_EQ(reader.LastDataRow(), 3);
        reader.Close();
    }
    EXPECT_EQ(Hash(path), before) << "a component that only read saves nothing";

    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.Open();
    // The new record takes row 4, right below the data, and what follows moves down by one: the
    // blank row becomes row 5 and "later" goes from row 5 to row 6. The gap that ends the table is
    // kept.
    ds.Append();
    ds.Fields(0).SetAsString(Q("3"));
    // The limit of 255 characters holds for writing as well: 300 are set, and 255 are found in the
    // cell below.
    ds.Fields(1).SetAsString(QString(300, QLatin1Char('c')));
    ds.Post();
    // Editing goes to the existing row in place: the first record is row 2, so its second field is
    // the cell at row 2, column 2.
    ds.First();
    ds.Edit();
    ds.Fields(1).SetAsString(Q("A"));
    ds.Post();
    ds.Close();
    EXPECT_EQ(probe::ReadCell(path, Q("Sheet1"), 2, 2).text, Q("A"));
    EXPECT_EQ(probe::ReadCell(path, Q("Sheet1"), 4, 1).text, Q("3"));
    EXPECT_EQ(probe::ReadCell(path, Q("Sheet1"), 4, 2).text, QString(255, QLatin1Char('c')));
    EXPECT_EQ(probe::ReadCell(path, Q("Sheet1"), 5, 1).text, QString());
    EXPECT_EQ(probe::ReadCell(path, Q("Sheet1"), 6, 1).text, Q("later"));

    // The second opening sees rows 2 to 4 as records, so the last one is the row appended before.
    // Deleting it removes the whole row, which brings "later" back up from row 6 to row 5.
    ds.Open();
    ds.Last();
    ds.Delete();
    ds.Close();
    EXPECT_EQ(probe::ReadCell(path, Q("Sheet1"), 4, 1).text, QString());
    EXPECT_EQ(probe::ReadCell(path, Q("Sheet1"), 5, 1).text, Q("later"));
}

TEST_F(XLDatasetOffice, AddingAWorksheetKeepsTheUsersSheetsFormulasAndFormats)
{
    const QString path = Path(Q("formatted.xls"));
    probe::MakeFormattedWorkbook(path);
    // These cells are read before the dataset touches the file. Adding a worksheet saves the whole
    // workbook again, so the sheets that were not written to have to be compared too.
    const probe::Cell formula = probe::ReadCell(path, Q("Data"), 2, 3);
    const probe::Cell notes = probe::ReadCell(path, Q("Notes"), 2, 1);

    TzupXLDataset ds;
    ds.SetXLFileName(path);
    QStringList names;
    ASSERT_TRUE(ds.GetWorksheetNames(names));
    EXPECT_EQ(names, QStringList({Q("Data"), Q("Notes")}));
    ASSERT_TRUE(ds.AddWorksheet(Q("Results")));
    WriteResultsHeader(ds);

    EXPECT_EQ(probe::SheetNames(path), QStringList({Q("Results"), Q("Data"), Q("Notes")}));
    EXPECT_EQ(probe::ReadCell(path, Q("Results"), 1, 1).text, Q("Begin"));
    const probe::Cell formulaAfter = probe::ReadCell(path, Q("Data"), 2, 3);
    // Comparing with the earlier reading is not enough, since both could be plain values; the
    // equals sign shows that the cell still holds a formula.
    EXPECT_TRUE(formulaAfter.formula.startsWith(QLatin1Char('='))) << formulaAfter.formula.toStdString();
    EXPECT_EQ(formulaAfter.formula, formula.formula);
    EXPECT_EQ(formulaAfter.text, formula.text);
    EXPECT_TRUE(probe::ReadCell(path, Q("Data"), 1, 1).bold);
    EXPECT_EQ(probe::ReadCell(path, Q("Notes"), 2, 1).formula, notes.formula);

    // A name already taken is answered with false and not with an exception, and the workbook
    // keeps its worksheets. The text file in the next test is refused with an exception instead.
    EXPECT_FALSE(ds.AddWorksheet(Q("Data"))) << "a name the workbook already has";
    EXPECT_EQ(probe::SheetNames(path), QStringList({Q("Results"), Q("Data"), Q("Notes")}));
}

TEST_F(XLDatasetOffice, ATextWorkbookTakesNoSecondWorksheet)
{
    const QString path = Path(Q("list.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Range,Value\n1,10\n2,20\n");
    // Closed here so that the bytes are on disk before the office, a separate process, reads the
    // file.
    f.close();
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.Open();
    // The text file is read like a worksheet: its first line gives the field names and the other
    // two lines are the records.
    EXPECT_EQ(Records(ds), (std::vector<QStringList>{{Q("1"), Q("10")}, {Q("2"), Q("20")}}));
    ds.Close();
    const QByteArray before = Hash(path);
    // The exception is caught by its own type, because both the type and the message matter here.
    // The message gives the file name without its folder.
    try {
        ds.AddWorksheet(Q("Results"));
        ADD_FAILURE() << "a second worksheet in a text file";
    } catch (const EExcelOleError& e) {
        EXPECT_EQ(e.Message(), Q("Unable to add worksheet Results to list.csv: a text (.csv) file holds one worksheet only"));
    }
    EXPECT_EQ(Hash(path), before);
}

TEST_F(XLDatasetOffice, BadFilesFailToOpenAndTheNextOpenWorks)
{
    const QString good = Path(Q("good.xls"));
    MakeWorkbook(good, {{Q("K")}, {Q("ok")}});
    QFile whole(good);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Takes a name inside the test's folder and writes the bytes as they are, so a file can be
    // called .xls whatever it holds.
    auto write = [this](const QString& name, const QByteArray& data) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    QByteArray noise(4096, '\0');
    // The bytes come from a formula and not from a random generator, so each run tests the same
    // content. The first two are 13 and 151.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    write(Q("noise.xls"), noise);
    // The first third of a real workbook: it begins like an .xls but breaks off early.
    write(Q("truncated.xls"), bytes.left(bytes.size() / 3));
    write(Q("empty.xls"), QByteArray());
    // The next three are valid files of other formats under an .xls name. The messages expected
    // below name the real format, so it has to be found from the content and not from the
    // extension.
    fixtures::MakeDataWorkbookAs(Path(Q("newer.xls")), "Calc MS Excel 2007 XML");
    fixtures::MakeDataWorkbookAs(Path(Q("open.xls")), "calc8");
    fixtures::MakeDataWorkbookAs(Path(Q("page.xls")), "HTML (StarCalc)");
    write(Q("tabs.xls"), "Range\tValue\n1\t10\n2\t20\n");
    // The result is kept and checked at the very end, so when no protected workbook can be made,
    // the other cases still run before the test fails.
    const bool havePassword = probe::MakeProtectedWorkbook(Path(Q("secret.xls")), Q("pw"));

    struct Case {
        QString name;
        QString message;
    };
    std::vector<Case> cases{{Q("missing"), Q("File does not exist")},
                            {Q("noise"), Q("Unable to open file")},
                            {Q("truncated"), Q("Unable to open file")},
                            {Q("empty"), Q("Unable to open file: the file is empty")},
                            {Q("newer"), Q("Unable to open file: the file is an Excel 2007 or later workbook (.xlsx), not an .xls workbook")},
                            {Q("open"), Q("Unable to open file: the file is an OpenDocument spreadsheet (.ods), not an .xls workbook")},
                            {Q("page"), Q("Unable to open file: the file is a web page (HTML), not an .xls workbook")},
                            {Q("tabs"), Q("Unable to open file: the file is tab-separated text, not an .xls workbook")}};
    if (havePassword)
        cases.push_back({Q("secret"), Q("Unable to open file: the workbook is protected by a password")});
    for (const Case& c : cases) {
        TzupXLDataset ds;
        ds.SetXLDirectory(dir.path());
        // The name is given without its extension; the directory and the name together must lead
        // to the .xls file.
        ds.SetXLWorkbook(c.name);
        EXPECT_EQ(OpenError(ds), c.message) << c.name.toStdString();
        // A failed open must leave nothing behind: no connection is kept and the cursor is back to
        // the default one.
        EXPECT_EQ(ds.Connection(), nullptr);
        EXPECT_EQ(ScreenCursor(), crDefault);
        QStringList names;
        // Listing the worksheets of the same bad file gives false, where Open throws.
        EXPECT_FALSE(ds.GetWorksheetNames(names));

        // A second dataset opens a good workbook after each bad one, while the failed dataset
        // still exists. This shows that one bad file does not spoil the office for the next user.
        TzupXLDataset next;
        next.SetXLFileName(good);
        next.Open();
        EXPECT_EQ(next.Fields(0).AsString(), Q("ok")) << "after " << c.name.toStdString();
    }
    EXPECT_TRUE(havePassword) << "the office wrote no protected workbook to test with";
}

TEST_F(XLDatasetOffice, AKilledOfficeGivesAClearErrorAndTheNextOpenWorks)
{
    const QString path = Path(Q("killed.xls"));
    MakeWorkbook(path, {{Q("K")}, {Q("1")}, {Q("2")}});
    {
        TzupXLDataset ds;
        ds.SetXLFileName(path);
        ds.Open();
        // The row is posted but not yet in the file when the office dies, so it depends on a Close
        // that can no longer save it.
        ds.Append();
        ds.Fields(0).SetAsString(Q("3"));
        ds.Post();
        const office::OfficeInfo info = office::CurrentOfficeInfo();
        // The pid is negated in the kill below, so the signal reaches the whole process group of
        // the launcher and not just one process. It must be above 0 here: kill with 0 would strike
        // the group of the test itself.
        ASSERT_GT(info.launcherPid, 0);
        ::kill(-static_cast<pid_t>(info.launcherPid), SIGKILL);
        // Gives the killed processes a moment to end, so that Close meets an office that is gone.
        usleep(200 * 1000);
        EXPECT_THROW(ds.Close(), office::EOleError) << "the rows written were not saved, and the caller hears of it";
        // The connection is dropped although Close threw, so the dataset does not hold on to a
        // dead office.
        EXPECT_EQ(ds.Connection(), nullptr);
    }
    TzupXLDataset next;
    next.SetXLFileName(path);
    next.Open();
    // The file still has its two original records; the posted 3 is lost, as the exception from
    // Close announced.
    EXPECT_EQ(Records(next), (std::vector<QStringList>{{Q("1")}, {Q("2")}}));
}

// The run only reads a workbook when the results go elsewhere, and it lists
// the worksheets of every workbook that loads; none of this may change a file
// or leave one behind. Writing the same workbook is refused with the cause
// where something stands in the way, and works where nothing does.
TEST_F(XLDatasetOffice, ReadingCasesChangeNothingAndWritesMeetTheCause)
{
    const std::vector<std::vector<QString>> table{{Q("Range"), Q("Value")}, {Q("1"), Q("10")}, {Q("2"), Q("20")}};
    // Used in the lock file of the dead-lock case, which must name this very machine to count as a
    // leftover from here.
    const QString host = QSysInfo::machineHostName();
    // One workbook in one situation. The loop at the end lists, reads and then writes it, and
    // compares the whole folder after each stage, which is why nearly all cases get a folder made
    // just for them.
    struct Case {
        const char* what;
        QString workbook;
        QString sheet;           // the worksheet to read and write; "" for the first
        QStringList names;       // the listing
        QStringList firstRecord; // read only
        QString writeError;      // "" when a write works
    };
    std::vector<Case> cases;

    QDir().mkpath(Path(Q("cover")));
    fixtures::MakeCoverSheetWorkbook(Path(Q("cover/cover.xls")));
    // The data is on the second worksheet, so the case names it; an empty name would select the
    // cover sheet.
    cases.push_back({"a cover sheet first", Path(Q("cover/cover.xls")), Q("Data"), {Q("Cover"), Q("Data")}, {Q("1"), Q("10")}, {}});

    QDir().mkpath(Path(Q("upper")));
    MakeWorkbook(Path(Q("upper/REPORT.XLS")), table);
    cases.push_back({".XLS in capitals", Path(Q("upper/REPORT.XLS")), {}, {Q("Sheet1")}, {Q("1"), Q("10")}, {}});

    QDir().mkpath(Path(Q("empty-lock")));
    MakeWorkbook(Path(Q("empty-lock/data.xls")), table);
    // The lock file of data.xls is .~lock.data.xls# in the same folder. An empty one still blocks
    // writing, but reading goes on as if it were not there.
    WriteFile(Path(Q("empty-lock/.~lock.data.xls#")), QByteArray());
    cases.push_back({"an empty lock file", Path(Q("empty-lock/data.xls")), {}, {Q("Sheet1")}, {Q("1"), Q("10")},
                     Q("Unable to open file: the workbook is locked: its lock file %1 names no owner").arg(Path(Q("empty-lock/.~lock.data.xls#")))});

    QDir().mkpath(Path(Q("other-lock")));
    MakeWorkbook(Path(Q("other-lock/data.xls")), table);
    // The fields are full name, user name, machine, time and profile, separated by commas. The
    // message uses the full name when there is one; the cases that leave it empty expect the user
    // name instead.
    WriteFile(Path(Q("other-lock/.~lock.data.xls#")), "Jane Doe,jane,otherhost,15.12.2026 10:00,file:///home/jane/.config/libreoffice/4;\n");
    cases.push_back({"a lock of someone on another machine", Path(Q("other-lock/data.xls")), {}, {Q("Sheet1")}, {Q("1"), Q("10")},
                     Q("Unable to open file: the workbook is locked by Jane Doe on otherhost since 15.12.2026 10:00 (lock file %1)")
                         .arg(Path(Q("other-lock/.~lock.data.xls#")))});

    QDir().mkpath(Path(Q("dead-lock")));
    MakeWorkbook(Path(Q("dead-lock/data.xls")), table);
    // The lock names this machine, but its office is no longer running. Reading leaves the lock
    // file in place; writing works, and afterwards the lock is gone, as the check for a single
    // remaining file shows.
    WriteFile(Path(Q("dead-lock/.~lock.data.xls#")), ",me," + host.toUtf8() + ",16.12.2026 10:00,file:///tmp/ranvelo-office-Gone34;\n");
    cases.push_back({"the lock of an office that died here", Path(Q("dead-lock/data.xls")), {}, {Q("Sheet1")}, {Q("1"), Q("10")}, {}});

    QDir().mkpath(Path(Q("formula")));
    // The number has 17 significant digits; rounded to 15 it reads as 3, which is the first value
    // expected.
    MakeWorkbook(Path(Q("formula/data.xls")), {{Q("Range"), Q("Value")}, {Q("3.0000000000000004"), Q("10")}});
    cases.push_back({"a number a hair above 3", Path(Q("formula/data.xls")), {}, {Q("Sheet1")}, {Q("3"), Q("10")}, {}});

    // In a file URL, # starts a fragment, ? starts a query and %41 stands for A. A path passed on
    // without escaping would lead to another file, so this case needs the conversion to be right
    // in both folder and file name.
    const QString odd = Path(Q("a #1 %41 ?x é"));
    QDir().mkpath(odd);
    MakeWorkbook(odd + Q("/b #2 %41 ?y ü.xls"), table);
    cases.push_back({"blank, #, %, ? and accents in the path", odd + Q("/b #2 %41 ?y ü.xls"), {}, {Q("Sheet1")}, {Q("1"), Q("10")}, {}});
    const QString oddLocked = Path(Q("c #3 %25 ?z ø"));
    QDir().mkpath(oddLocked);
    MakeWorkbook(oddLocked + Q("/d #4 %.xls"), table);
    WriteFile(oddLocked + Q("/.~lock.d #4 %.xls#"), ",someone,otherhost,15.12.2026 10:00,file:///x;\n");
    // The path put into the message contains %25, which looks like a place marker to QString::arg.
    // A single call fills in the path last, so it is not scanned again.
    cases.push_back({"a lock in a path with odd characters", oddLocked + Q("/d #4 %.xls"), {}, {Q("Sheet1")}, {Q("1"), Q("10")},
                     Q("Unable to open file: the workbook is locked by someone on otherhost since 15.12.2026 10:00 (lock file %1)")
                         .arg(oddLocked + Q("/.~lock.d #4 %.xls#"))});

    // A folder nothing can be written to, even by root.
    ScratchDisk readOnly(Path(Q("read-only disk")), "size=1m");
    // The workbook has to be written before the disk is made read-only. If either step is not
    // possible here, the case is left out.
    if (readOnly.Mounted()) {
        MakeWorkbook(readOnly.Path() + Q("/data.xls"), table);
        if (readOnly.MakeReadOnly())
            cases.push_back({"a folder on a read-only disk", readOnly.Path() + Q("/data.xls"), {}, {Q("Sheet1")}, {Q("1"), Q("10")},
                             Q("Unable to open file: the folder %1 is on a read-only disk").arg(readOnly.Path())});
    }
    // Eight cases are added above without a disk, so fewer than nine means the disk case is
    // missing. The number must change when a case is added.
    if (cases.size() < 9)
        std::printf("[ skipped  ] the read-only disk case: no tmpfs can be mounted here\n");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QFileInfo(c.workbook).absolutePath();
        // Taken before the dataset is used, with any lock file the case has put there, so that
        // file must survive the reading too.
        const auto before = Snapshot(folder);

        TzupXLDataset ds;
        ds.SetXLFileName(c.workbook);
        QStringList names;
        EXPECT_TRUE(ds.GetWorksheetNames(names));
        EXPECT_EQ(names, c.names);

        ds.SetXLWorksheet(c.sheet);
        ds.SetXLReadOnly(true);
        ASSERT_EQ(OpenError(ds), QString());
        // Fails when a lock file exists now that was not there before. Cases that bring their own
        // lock file are let through. It is checked while the dataset is open, since a lock could
        // vanish again on Close.
        EXPECT_FALSE(QFileInfo::exists(folder + Q("/.~lock.") + QFileInfo(c.workbook).fileName() + Q("#"))
                     && !before.count(Q(".~lock.") + QFileInfo(c.workbook).fileName() + Q("#")))
            << "a workbook only read gets no lock file";
        const auto records = Records(ds);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front(), c.firstRecord);
        ds.Close();
        EXPECT_EQ(Snapshot(folder), before) << "the run only read";

        ds.SetXLReadOnly(false);
        // The whole sequence is in one action because a refusal may come at any step, and Close
        // belongs to it since that is where the file is saved.
        const QString error = ErrorOf([&] {
            ds.Open();
            ds.Append();
            ds.Fields(0).SetAsString(Q("9"));
            ds.Fields(1).SetAsString(Q("90"));
            ds.Post();
            ds.Close();
        });
        EXPECT_EQ(error, c.writeError);
        EXPECT_EQ(ds.Connection(), nullptr);
        const auto after = Snapshot(folder);
        if (!c.writeError.isEmpty()) {
            EXPECT_EQ(after, before) << "a refused write changes nothing";
            continue;
        }
        // Written: the workbook holds the new row, and no lock or other file stays.
        EXPECT_EQ(after.size(), 1u);
        // The one remaining file must be the workbook itself under its old name, not a renamed or
        // temporary copy.
        EXPECT_EQ(after.count(QFileInfo(c.workbook).fileName()), 1u);
        // A fresh dataset reads the file again, so the row comes from the disk and not from the
        // memory of the writer. The new record must be the last one.
        TzupXLDataset check;
        check.SetXLFileName(c.workbook);
        check.SetXLWorksheet(c.sheet);
        check.SetXLReadOnly(true);
        check.Open();
        EXPECT_EQ(Records(check).back(), QStringList({Q("9"), Q("90")}));
    }
}

// Where the results cannot go, the message says why, and the destination is
// left exactly as it was.
TEST_F(XLDatasetOffice, DestinationsThatCannotTakeTheResultsSayWhy)
{
    const std::vector<std::vector<QString>> table{{Q("Range"), Q("Value")}, {Q("1"), Q("10")}, {Q("2"), Q("20")}};
    // The workbook gives the folder to compare and the file name set on the dataset; the function
    // does the writing that is expected to fail with the error.
    struct Case {
        const char* what;
        QString workbook;
        std::function<void(TzupXLDataset&)> write;
        QString error;
    };
    auto addResults = [](TzupXLDataset& ds) {
        // A name already taken gives false and no exception. It is turned into one here, so that
        // ErrorOf can compare it like the other causes.
        if (!ds.AddWorksheet(Q("Results")))
            throw Exception(Q("(already there)"));
        WriteResultsHeader(ds);
    };
    auto appendRows = [](int rows) {
        // The count is captured by value because the returned function runs long after this call
        // has ended.
        return [rows](TzupXLDataset& ds) {
            ds.SetXLWorksheet(Q("Data"));
            ds.Open();
            for (int r = 0; r < rows; ++r) {
                ds.Append();
                ds.Fields(0).SetAsFloat(r + 0.5);
                ds.Fields(1).SetAsString(Q("some text to take room %1").arg(r));
                // When a row is refused, the exception leaves from here and the Close below is
                // skipped. The dataset then stays open until the loop at the end closes it.
                ds.Post();
            }
            ds.Close();
        };
    };
    std::vector<Case> cases;

    QDir().mkpath(Path(Q("locked")));
    MakeWorkbook(Path(Q("locked/out.xls")), table);
    WriteFile(Path(Q("locked/.~lock.out.xls#")), ",someone,otherhost,15.12.2026 10:00,file:///home/someone/.config/libreoffice/4;\n");
    cases.push_back({"locked by someone else", Path(Q("locked/out.xls")), addResults,
                     Q("Unable to open file: the workbook is locked by someone on otherhost since 15.12.2026 10:00 (lock file %1)")
                         .arg(Path(Q("locked/.~lock.out.xls#")))});

    QDir().mkpath(Path(Q("structure")));
    // The two flags choose the protection: the first protects the structure of the workbook, the
    // second, used in the next case, the worksheet.
    fixtures::MakeDataWorkbook(Path(Q("structure/out.xls")), true, false);
    cases.push_back({"a workbook whose structure is protected", Path(Q("structure/out.xls")), addResults,
                     Q("Unable to add worksheet Results to out.xls: the workbook is protected: no worksheet can be added")});

    QDir().mkpath(Path(Q("sheet")));
    fixtures::MakeDataWorkbook(Path(Q("sheet/out.xls")), false, true);
    cases.push_back({"a protected worksheet", Path(Q("sheet/out.xls")), appendRows(1),
                     Q("Unable to write to worksheet Data: the worksheet Data is protected")});

    QDir().mkpath(Path(Q("exists")));
    MakeWorkbook(Path(Q("exists/out.xls")), table);
    cases.push_back({"a worksheet of that name", Path(Q("exists/out.xls")),
                     [](TzupXLDataset& ds) {
                         // The workbook has "Sheet1" and the name asked for is "sheet1": worksheet
                         // names that differ in capitals alone count as the same.
                         if (!ds.AddWorksheet(Q("sheet1")))
                             throw Exception(Q("(already there)"));
                     },
                     Q("(already there)")});

    ScratchDisk readOnly(Path(Q("read-only disk")), "size=1m");
    if (readOnly.Mounted()) {
        MakeWorkbook(readOnly.Path() + Q("/out.xls"), table);
        if (readOnly.MakeReadOnly()) {
            cases.push_back({"a read-only disk", readOnly.Path() + Q("/out.xls"), addResults,
                             Q("Unable to open file: the folder %1 is on a read-only disk").arg(readOnly.Path())});
            // This case creates another file, so the existing workbook serves to name the folder
            // and must stay unchanged. The function refers to readOnly, which has to live until
            // the loop has run.
            cases.push_back({"a new workbook on a read-only disk", readOnly.Path() + Q("/out.xls"),
                             [&](TzupXLDataset& ds) { ds.CreateWorkbook(readOnly.Path() + Q("/new.xls")); },
                             Q("Unable to create the workbook %1: the folder %2 is on a read-only disk")
                                 .arg(readOnly.Path() + Q("/new.xls"), readOnly.Path())});
        }
    }
    // 64 kB: the workbook, a file that takes most of the rest, and room for a lock file.
    ScratchDisk full(Path(Q("full disk")), "size=64k");
    if (full.Mounted()) {
        fixtures::MakeDataWorkbook(full.Path() + Q("/out.xls"));
        // 40000 of the 65536 bytes are taken, so the small workbook can be opened and locked,
        // while a much larger one does not fit.
        WriteFile(full.Path() + Q("/filler"), QByteArray(40000, 'x'));
        // 2000 rows with differing texts make the workbook outgrow the space left, so the save
        // itself fails. The old file must still be complete afterwards.
        cases.push_back({"a disk that fills up while saving", full.Path() + Q("/out.xls"), appendRows(2000),
                         Q("Unable to save %1: the disk holding the folder %2 is full").arg(full.Path() + Q("/out.xls"), full.Path())});
        cases.push_back({"a new workbook on a full disk", full.Path() + Q("/out.xls"),
                         [&](TzupXLDataset& ds) {
                             // The rest of the disk is filled when the case runs, not when it is
                             // set up, because the case before it needs room for its lock file.
                             // For the same reason this case must stay the last one on this disk.
                             WriteFile(full.Path() + Q("/filler2"), QByteArray(16384, 'x'));
                             const QByteArray more(4096, 'x');
                             QFile f(full.Path() + Q("/filler2"));
                             f.open(QIODevice::Append);
                             // Adds 4096 bytes at a time until no more fit. The flush is needed
                             // because QFile buffers: a write can report success before the bytes
                             // have reached the disk.
                             while (f.write(more) == more.size() && f.flush()) {
                             }
                             f.close();
                             ds.CreateWorkbook(full.Path() + Q("/new.xls"));
                         },
                         Q("Unable to create the workbook %1: the disk holding the folder %2 is full").arg(full.Path() + Q("/new.xls"), full.Path())});
    }
    if (!readOnly.Mounted() || !full.Mounted())
        std::printf("[ skipped  ] the read-only and full disk cases: no tmpfs can be mounted here\n");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QFileInfo(c.workbook).absolutePath();
        const auto before = Snapshot(folder);
        TzupXLDataset ds;
        ds.SetXLFileName(c.workbook);
        EXPECT_EQ(ErrorOf([&] { c.write(ds); }), c.error);
        // As the engine does in the end: a failed post leaves the dataset open.
        EXPECT_EQ(ErrorOf([&] { ds.Close(); }), QString());
        EXPECT_EQ(ds.Connection(), nullptr);
        auto after = Snapshot(folder);
        after.erase(Q("filler2")); // the test's own
        // Names each extra file on its own, so the cause is easy to see. The comparison after it
        // also finds files that were changed or removed.
        for (const auto& [name, bytes] : after)
            if (!before.count(name))
                ADD_FAILURE() << "left behind: " << name.toStdString() << " (" << bytes.size() << " bytes)";
        EXPECT_EQ(after, before) << "the destination is left as it was, with no lock or temporary file";
    }
}

// The office recalculates every formula of an .xls when it loads one; a
// function it does not have (a user's own, from an add-in) would become an
// error in every sheet a save writes back. Loaded workbooks keep the results
// they hold.
TEST_F(XLDatasetOffice, FormulaResultsTheOfficeCannotMakeSurviveReadingAndSaving)
{
    const QString path = Path(Q("udf.xls"));
    fixtures::MakeUserFunctionWorkbook(path);
    // Checks the input before the office has loaded it. Without a stored 42 the later checks would
    // prove nothing, so the test stops here if it is missing.
    ASSERT_EQ(fixtures::StoredFormulaResult(path, 1, 2), 42.0);

    TzupXLDataset reader;
    reader.SetXLFileName(path);
    reader.SetXLWorksheet(Q("Notes"));
    // With offset 0 there is no heading row: the data starts in row 1, and the field names have to
    // be given.
    reader.SetXLTopOffset(0);
    reader.SetXLFields({Q("Date"), Q("Later")});
    reader.SetXLReadOnly(true);
    reader.Open();
    EXPECT_EQ(Records(reader), (std::vector<QStringList>{{Q("40000"), Q("42")}})) << "the stored result, as Excel computed it";
    reader.Close();

    TzupXLDataset ds;
    ds.SetXLFileName(path);
    // The results go to a new worksheet, but saving writes all worksheets again, including the one
    // with the formula. That is the moment when its stored result could be lost.
    ASSERT_TRUE(ds.AddWorksheet(Q("Results")));
    WriteResultsHeader(ds);

    EXPECT_EQ(probe::SheetNames(path), QStringList({Q("Results"), Q("Data"), Q("Notes")}));
    EXPECT_EQ(fixtures::StoredFormulaResult(path, 1, 2), 42.0) << "not #ADDIN? or #VALUE!";
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the saved file for the name of the function, so a formula replaced
    // by its plain value 42 would be noticed.
    EXPECT_TRUE(saved.readAll().contains("MYUDF")) << "the formula itself is kept";
}

} // namespace

// An encrypted .ods ends with the password message, for reading and for
// writing alike, leaves the file as it was, and the next load works. (The
// office's .xlsx export writes no encrypted file through this interface, and
// no encrypting writer is at hand; an encrypted .xlsx is an OLE2 file that
// the content check tells from an .xls by its encrypted package.)
TEST_F(XLDatasetOffice, EncryptedNewFormatsAskForNoPasswordAndSaySo)
{
    const QString good = Path(Q("good.xls"));
    MakeWorkbook(good, {{Q("K")}, {Q("ok")}});
    // A list with one entry at present; another format is added as a further pair of file name and
    // export filter.
    for (const auto& [name, filter] : {std::pair{"secret.ods", "calc8"}}) {
        SCOPED_TRACE(name);
        const QString path = Path(Q(name));
        ASSERT_TRUE(probe::MakeProtectedWorkbook(path, Q("pw"), filter)) << "the office wrote no encrypted workbook";
        const QByteArray before = Hash(path);
        // Both ways of opening must end with the same message, so the password is reported whether
        // or not the file is to be written.
        for (const bool readOnly : {false, true}) {
            TzupXLDataset ds;
            ds.SetXLFileName(path);
            ds.SetXLReadOnly(readOnly);
            EXPECT_EQ(OpenError(ds), Q("Unable to open file: the workbook is protected by a password"));
            EXPECT_EQ(ds.Connection(), nullptr);
        }
        TzupXLDataset ds;
        ds.SetXLFileName(path);
        QStringList names;
        EXPECT_FALSE(ds.GetWorksheetNames(names));
        // Compared after two failed opens and one failed listing, so it covers all three.
        EXPECT_EQ(Hash(path), before);
        // The good workbook is opened last, to show that the refused ones did not leave the office
        // waiting for a password.
        TzupXLDataset next;
        next.SetXLFileName(good);
        next.Open();
        EXPECT_EQ(next.Fields(0).AsString(), Q("ok"));
    }
}
