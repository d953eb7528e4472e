// The spreadsheet back end against a real headless LibreOffice and real files.

#include "UnoProbe.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"
#include "toolkit/NumberText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

using office::Application;
using office::EOleError;
using office::Workbook;
using office::Worksheet;

// Googletest makes a new fixture object for each test, so every test gets its own empty directory
// and the same file names can be used again. QTemporaryDir removes the directory with the fixture,
// along with whatever a failed test left in it.
class Automation : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    // ASSERT_TRUE needs a function returning void and leaves just this helper, not the test that
    // called it. Opening with WriteOnly empties an existing file first.
    void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        // ASSERT_TRUE cannot be used in a function that returns a value. A failed open marks the
        // test as failed and goes on with empty bytes.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // A new .xls whose first worksheet holds the given rows.
    void MakeWorkbook(const QString& path, const std::vector<std::vector<QString>>& rows)
    {
        // Uses the layer under test itself, so a fault in SetCell or SaveAs shows up in nearly
        // every test here.
        auto app = office::CreateApplication();
        Workbook* book = app->Add();
        Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
        // The vectors count from 0, the worksheet from 1: rows[0][0] goes to A1. An empty list of
        // rows leaves an empty sheet.
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                sheet->SetCell(int(r) + 1, int(c) + 1, rows[r][c]);
        // The save has to come before Quit, which drops what is unsaved.
        book->SaveAs(path);
        app->Quit();
    }

    QTemporaryDir dir;
};

TEST_F(Automation, CellTextsFollowTheNumberRulesBothWays)
{
    const QString path = Path(QStringLiteral("texts.xls"));
    MakeWorkbook(path, {{QStringLiteral("12.5"), QStringLiteral("0.3333333333333333"), QStringLiteral("abc")},
                        {QStringLiteral("=1+1"), QStringLiteral("-2"), QStringLiteral("1E20")},
                        {QStringLiteral(" "), QStringLiteral("007"), QStringLiteral("1.5.1")},
                        {QStringLiteral("3.0000000000000004"), QStringLiteral("100000000000000.5"), QStringLiteral("0.00001")}});
    // A second application opens the stored file, so the values below have gone through the .xls
    // format and not just through memory.
    auto app = office::CreateApplication();
    Worksheet* sheet = app->Open(path)->OpenWorksheet(QStringLiteral("Sheet1"));
    // Numbers read with 15 significant digits, an exact half rounded away from zero.
    const std::vector<std::vector<QString>> expected{
        {QStringLiteral("12.5"), QStringLiteral("0.333333333333333"), QStringLiteral("abc")},
        // a text that looks like a formula stays text: nothing a user types is evaluated
        {QStringLiteral("=1+1"), QStringLiteral("-2"), QStringLiteral("1E20")},
        {QStringLiteral(" "), QStringLiteral("7"), QStringLiteral("1.5.1")},
        {QStringLiteral("3"), QStringLiteral("100000000000001"), QStringLiteral("1E-5")}};
    // Examples of the rules: 100000000000000.5 has 16 significant digits, and its half goes up to
    // 100000000000001; 3.0000000000000004 loses its last digit and reads as 3; "007" became a
    // number and lost its zeros, while "1.5.1" is no number and came back unchanged.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(sheet->Cell(r + 1, c + 1), expected[r][c]) << "row " << r + 1 << " column " << c + 1;
    // A cell far beyond the data reads as empty and is no error, unlike row 0 below.
    EXPECT_EQ(sheet->Cell(100, 100), QString());
    EXPECT_EQ(probe::ReadCell(path, QStringLiteral("Sheet1"), 1, 1).formula, QStringLiteral("12.5"));
    // The probe asks the office directly. Had the text been stored as a formula, the cell would
    // show 2.
    EXPECT_EQ(probe::ReadCell(path, QStringLiteral("Sheet1"), 2, 1).text, QStringLiteral("=1+1"));
    EXPECT_THROW(sheet->Cell(0, 1), EOleError);
}

TEST_F(Automation, CommaLocaleReadsAndWritesNumbersWithAComma)
{
    const QString path = Path(QStringLiteral("comma.xls"));
    {
        // The scope covers both writing and reading, and ends with the block, so that the last
        // check runs under the default separator.
        DecimalSeparatorScope comma(QLatin1Char(','));
        MakeWorkbook(path, {{QStringLiteral("3,25"), QStringLiteral("3.25")}});
        auto app = office::CreateApplication();
        Worksheet* sheet = app->Open(path)->OpenWorksheet(QStringLiteral("Sheet1"));
        EXPECT_EQ(sheet->Cell(1, 1), QStringLiteral("3,25"));
        EXPECT_EQ(sheet->Cell(1, 2), QStringLiteral("3.25")); // not a number here: kept as text
    }
    auto app = office::CreateApplication();
    Worksheet* sheet = app->Open(path)->OpenWorksheet(QStringLiteral("Sheet1"));
    // The same cell now reads with a point, which shows that the file holds the number 3.25 and
    // not the text "3,25".
    EXPECT_EQ(sheet->Cell(1, 1), QStringLiteral("3.25"));
}

TEST_F(Automation, FormulasReadAsTheirResultsAndErrorsAsTheirText)
{
    const QString path = Path(QStringLiteral("formulas.xls"));
    probe::MakeFormattedWorkbook(path);
    auto app = office::CreateApplication();
    Workbook* book = app->Open(path);
    EXPECT_EQ(book->WorksheetCount(), 2);
    EXPECT_EQ(book->WorksheetName(1), QStringLiteral("Data"));
    EXPECT_EQ(book->WorksheetName(2), QStringLiteral("Notes"));
    // C2 is =A2+B2, 1 + 10. Row comes first here, so (2, 3) is C2.
    EXPECT_EQ(book->OpenWorksheet(QStringLiteral("Data"))->Cell(2, 3), QStringLiteral("11"));
    // Sums B2:B3 of the other sheet, 10 + 20.
    EXPECT_EQ(book->OpenWorksheet(QStringLiteral("Notes"))->Cell(1, 2), QStringLiteral("30"));
    EXPECT_THROW(book->OpenWorksheet(QStringLiteral("Missing")), EOleError);
    // Positions run from 1 to WorksheetCount, so with two sheets 3 is the first one out of range.
    EXPECT_THROW(book->WorksheetName(3), EOleError);
}

TEST_F(Automation, AddingAWorksheetKeepsEveryOtherSheetFormulaAndFormat)
{
    const QString path = Path(QStringLiteral("keep.xls"));
    probe::MakeFormattedWorkbook(path);
    {
        auto app = office::CreateApplication();
        Workbook* book = app->Open(path);
        book->AddWorksheet(QStringLiteral("Results"));
        // A new sheet goes in front of the existing ones, which moves "Data" to position 2.
        EXPECT_EQ(book->WorksheetName(1), QStringLiteral("Results"));
        // A name already taken is refused. The list of three names read back further down shows
        // that the failed call added nothing.
        EXPECT_THROW(book->AddWorksheet(QStringLiteral("Data")), EOleError);
        Worksheet* results = book->OpenWorksheet(QStringLiteral("Results"));
        results->SetCell(1, 1, QStringLiteral("Begin"));
        results->SetCell(2, 1, QStringLiteral("1"));
        // The file is keep.xls, so the lookup ignores case. Saving through the workbook found this
        // way must write the changes made through book.
        app->WorkbookByName(QStringLiteral("KEEP.xls"))->Save();
        app->Quit();
    }
    // From here on the probe reads the file past the layer, so a fault that the layer makes alike
    // in writing and reading cannot hide.
    EXPECT_EQ(probe::SheetNames(path), (QStringList{QStringLiteral("Results"), QStringLiteral("Data"), QStringLiteral("Notes")}));
    const probe::Cell formula = probe::ReadCell(path, QStringLiteral("Data"), 2, 3);
    EXPECT_EQ(formula.formula, QStringLiteral("=A2+B2"));
    EXPECT_EQ(formula.text, QStringLiteral("11"));
    EXPECT_TRUE(probe::ReadCell(path, QStringLiteral("Data"), 1, 1).bold);
    // The formula still has to name "Data" although a sheet was inserted before it; a reference
    // kept by position would now point elsewhere.
    EXPECT_EQ(probe::ReadCell(path, QStringLiteral("Notes"), 1, 2).formula, QStringLiteral("=SUM($Data.B2:B3)"));
    EXPECT_EQ(probe::ReadCell(path, QStringLiteral("Notes"), 1, 1).text, QStringLiteral("Keep me"));
    EXPECT_EQ(probe::ReadCell(path, QStringLiteral("Results"), 2, 1).text, QStringLiteral("1"));
}

TEST_F(Automation, RowsInsertedAndDeletedMoveTheRowsBelow)
{
    const QString path = Path(QStringLiteral("rows.xls"));
    MakeWorkbook(path, {{QStringLiteral("h")}, {QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}});
    {
        auto app = office::CreateApplication();
        Workbook* book = app->Open(path);
        Worksheet* sheet = book->OpenWorksheet(QStringLiteral("Sheet1"));
        // The column goes from h, a, b, c to h, a, (empty), b, c. "new" then fills row 3, and
        // deleting row 2 takes out "a", which leaves h, new, b, c.
        sheet->InsertRow(3);
        sheet->SetCell(3, 1, QStringLiteral("new"));
        sheet->DeleteRow(2);
        sheet->InsertRow(10); // beyond the data: nothing moves
        sheet->SetCell(10, 1, QStringLiteral("far"));
        book->Save();
        app->Quit();
    }
    auto app = office::CreateApplication();
    Worksheet* sheet = app->Open(path)->OpenWorksheet(QStringLiteral("Sheet1"));
    const QStringList expected{QStringLiteral("h"), QStringLiteral("new"), QStringLiteral("b"), QStringLiteral("c")};
    for (int r = 0; r < expected.size(); ++r)
        EXPECT_EQ(sheet->Cell(r + 1, 1), expected[r]);
    // One row inserted and one deleted leave four rows, so row 5 is empty. A "c" here would mean
    // that the deletion had not moved the last row.
    EXPECT_EQ(sheet->Cell(5, 1), QString());
    EXPECT_EQ(sheet->Cell(10, 1), QStringLiteral("far"));
}

TEST_F(Automation, ColumnsReadLateSeeTheRowsInsertedAndDeletedBefore)
{
    // Columns are fetched on first use; rows moved before that must still line up.
    const QString path = Path(QStringLiteral("late.xls"));
    std::vector<std::vector<QString>> rows;
    // Each text names its own column and original row, so a wrong value shows at once which row
    // was read instead. 60 rows reach well past the part fetched along with the sheet.
    for (int r = 1; r <= 60; ++r)
        rows.push_back({QStringLiteral("a%1").arg(r), QStringLiteral("b%1").arg(r), QStringLiteral("c%1").arg(r)});
    MakeWorkbook(path, rows);
    {
        auto app = office::CreateApplication();
        Workbook* book = app->Open(path);
        Worksheet* sheet = book->OpenWorksheet(QStringLiteral("Sheet1"));
        EXPECT_EQ(sheet->Cell(3, 2), QStringLiteral("b3"));   // from the first rows, fetched with the sheet
        EXPECT_EQ(sheet->Cell(45, 1), QStringLiteral("a45")); // column A now whole
        sheet->InsertRow(10);                                 // B and C never read: the office must move them
        sheet->SetCell(10, 1, QStringLiteral("new"));
        // The insert at row 10 pushed old row 45 down to 46, and old row 10 to 11. Row 3 lies
        // above it and stays.
        EXPECT_EQ(sheet->Cell(46, 2), QStringLiteral("b45"));
        EXPECT_EQ(sheet->Cell(11, 3), QStringLiteral("c10"));
        EXPECT_EQ(sheet->Cell(3, 3), QStringLiteral("c3"));
        // Takes out a row above the inserted one: old row 3 moves up to 2, and "new" from 10 to 9.
        sheet->DeleteRow(2);
        EXPECT_EQ(sheet->Cell(2, 3), QStringLiteral("c3"));
        EXPECT_EQ(sheet->Cell(9, 1), QStringLiteral("new"));
        // One insert and one delete leave 60 rows, so this writes just below the data.
        sheet->SetCell(61, 3, QStringLiteral("end"));
        book->Save();
        app->Quit();
    }
    auto app = office::CreateApplication();
    Worksheet* sheet = app->Open(path)->OpenWorksheet(QStringLiteral("Sheet1"));
    EXPECT_EQ(sheet->Cell(9, 1), QStringLiteral("new"));
    // The inserted row was filled in column A only, so B must be empty there. A "b9" or "b10"
    // would mean that the columns had come apart.
    EXPECT_EQ(sheet->Cell(9, 2), QString());
    // Old row 10 went to 11 with the insert and back to 10 with the delete.
    EXPECT_EQ(sheet->Cell(10, 2), QStringLiteral("b10"));
    EXPECT_EQ(sheet->Cell(60, 3), QStringLiteral("c60"));
    EXPECT_EQ(sheet->Cell(61, 3), QStringLiteral("end"));
}

TEST_F(Automation, AnInsertAboveAPendingClearMovesTheClearedCellToo)
{
    const QString path = Path(QStringLiteral("clear.xls"));
    MakeWorkbook(path, {{QStringLiteral("h")}, {QStringLiteral("a")}, {QStringLiteral("b")}});
    {
        auto app = office::CreateApplication();
        Workbook* book = app->Open(path);
        Worksheet* sheet = book->OpenWorksheet(QStringLiteral("Sheet1"));
        // Both cells still hold "a" and "b" in the file; the clears exist only as unsaved changes
        // when the row is inserted.
        sheet->SetCell(2, 1, QString());
        sheet->SetCell(3, 1, QString());
        sheet->InsertRow(2); // nothing left below in memory, but the clears must reach the file
        sheet->SetCell(2, 1, QStringLiteral("new"));
        book->Save();
        app->Quit();
    }
    auto app = office::CreateApplication();
    Worksheet* sheet = app->Open(path)->OpenWorksheet(QStringLiteral("Sheet1"));
    EXPECT_EQ(sheet->Cell(1, 1), QStringLiteral("h"));
    EXPECT_EQ(sheet->Cell(2, 1), QStringLiteral("new"));
    // The cleared cells moved from rows 2 and 3 to 3 and 4. Clears that were lost, or left at
    // their old rows, would let "a" or "b" show up again here.
    EXPECT_EQ(sheet->Cell(3, 1), QString());
    EXPECT_EQ(sheet->Cell(4, 1), QString());
}

TEST_F(Automation, QuitDropsUnsavedChanges)
{
    const QString path = Path(QStringLiteral("drop.xls"));
    MakeWorkbook(path, {{QStringLiteral("kept")}});
    {
        auto app = office::CreateApplication();
        // Changed in memory without a Save, so Quit has to leave the file as it was.
        app->Open(path)->OpenWorksheet(QStringLiteral("Sheet1"))->SetCell(1, 1, QStringLiteral("lost"));
        app->Quit();
    }
    auto app = office::CreateApplication();
    EXPECT_EQ(app->Open(path)->OpenWorksheet(QStringLiteral("Sheet1"))->Cell(1, 1), QStringLiteral("kept"));
}

TEST_F(Automation, PathsWithBlanksAndNonAsciiLettersWork)
{
    const QString path = Path(QStringLiteral("Données été/Résumé 2026 ü.xls"));
    // The directory has accents in its name as well, so the whole path is put to the test and not
    // just the file name.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    MakeWorkbook(path, {{QStringLiteral("Grüße")}});
    auto app = office::CreateApplication();
    Workbook* book = app->Open(path);
    // The name comes without its directory and with its letters decoded, not in the
    // percent-encoded form of a URL.
    EXPECT_EQ(book->FileName(), QStringLiteral("Résumé 2026 ü.xls"));
    EXPECT_EQ(book->OpenWorksheet(QStringLiteral("Sheet1"))->Cell(1, 1), QStringLiteral("Grüße"));
}

TEST_F(Automation, FilesThatAreNotWorkbooksFailToOpenAndTheNextOpenWorks)
{
    const QString good = Path(QStringLiteral("good.xls"));
    MakeWorkbook(good, {{QStringLiteral("ok")}});
    const QByteArray whole = ReadFile(good);
    QByteArray noise(4096, '\0');
    // A fixed formula instead of random bytes, so that a failure can be repeated. The first two
    // bytes are 13 and 7932 % 251 = 151.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    WriteFile(Path(QStringLiteral("noise.xls")), noise);
    // The first third begins like a real workbook, so it gets past a look at the leading bytes and
    // has to fail later.
    WriteFile(Path(QStringLiteral("truncated.xls")), whole.left(whole.size() / 3));
    WriteFile(Path(QStringLiteral("empty.xls")), QByteArray());
    const bool havePassword = probe::MakeProtectedWorkbook(Path(QStringLiteral("secret.xls")), QStringLiteral("pw"));

    // missing.xls is never written, which covers a path without a file.
    QStringList bad{QStringLiteral("noise.xls"), QStringLiteral("truncated.xls"), QStringLiteral("empty.xls"),
                    QStringLiteral("missing.xls")};
    // Left out when the office could not write the file; it would then fail merely for being
    // missing. The last line of the test reports that case.
    if (havePassword)
        bad << QStringLiteral("secret.xls");
    for (const QString& name : bad) {
        auto app = office::CreateApplication();
        EXPECT_THROW(app->Open(Path(name)), EOleError) << name.toStdString();
        app->Quit();
        // A failed open must not spoil the office for whoever comes next, so a good file is opened
        // after each bad one.
        auto next = office::CreateApplication();
        EXPECT_EQ(next->Open(good)->OpenWorksheet(QStringLiteral("Sheet1"))->Cell(1, 1), QStringLiteral("ok"))
            << "after " << name.toStdString();
    }
    EXPECT_TRUE(havePassword) << "the office wrote no protected workbook to test with";
}

TEST_F(Automation, ASaveNeverUndoesAnotherSaveOfTheSameFile)
{
    const QString path = Path(QStringLiteral("twice.xls"));
    MakeWorkbook(path, {{QStringLiteral("start")}});
    auto first = office::CreateApplication();
    auto second = office::CreateApplication();
    // Both open the file before either saves, so each holds the state with "start" in A1.
    Workbook* a = first->Open(path);
    Workbook* b = second->Open(path);
    b->OpenWorksheet(QStringLiteral("Sheet1"))->SetCell(1, 1, QStringLiteral("second"));
    b->Save();
    a->OpenWorksheet(QStringLiteral("Sheet1"))->SetCell(2, 1, QStringLiteral("first"));
    // The copy held by a still has "start" in A1, and writing it would undo what b saved. The save
    // has to fail even though the two changed different cells.
    EXPECT_THROW(a->Save(), EOleError);
    first->Quit();
    second->Quit();
    auto check = office::CreateApplication();
    Worksheet* sheet = check->Open(path)->OpenWorksheet(QStringLiteral("Sheet1"));
    EXPECT_EQ(sheet->Cell(1, 1), QStringLiteral("second"));
    // Nothing of the refused save may have reached the file.
    EXPECT_EQ(sheet->Cell(2, 1), QString());
}

// A process that uses an office profile as far as anyone can tell: its command
// line names it, as a running office's does.
class ProfileUser {
public:
    explicit ProfileUser(const QString& profileDir)
    {
        // Encoded in the same way as the URL in the lock files of the test below, so that the two
        // texts can match.
        const QString arg = QStringLiteral("-env:UserInstallation=") + QString::fromLatin1(QUrl::fromLocalFile(profileDir).toEncoded());
        // tail -f on /dev/null runs until it is killed. The "--" ends the options, so the argument
        // starting with "-env:" is taken as a file name; tail merely complains that it cannot open
        // it.
        m_process.start(QStringLiteral("tail"), {QStringLiteral("-f"), QStringLiteral("--"), QStringLiteral("/dev/null"), arg});
        // The process has to exist before a test looks for users of the profile.
        m_process.waitForStarted();
    }
    ~ProfileUser()
    {
        m_process.kill();
        // kill returns at once; waiting makes sure that the process is gone before QProcess is
        // destroyed.
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

TEST_F(Automation, LocksDecideWhoMayWriteAndOnlyDeadOnesAreCleared)
{
    const QString host = QSysInfo::machineHostName();
    const QString unused = Path(QStringLiteral("profile-unused"));
    const QString live = Path(QStringLiteral("profile-live"));
    // Both directories exist, so an existing profile alone does not tell a live office from an
    // ended one; the difference is the process whose command line names it.
    QDir().mkpath(unused);
    QDir().mkpath(live);
    ProfileUser user(live);
    auto url = [](const QString& dir) { return QUrl::fromLocalFile(dir).toEncoded(); };
    // One lock file and what must become of it. The lock holds full name, user, host, time and
    // profile URL, separated by commas and ended by a semicolon; the owner in the message is the
    // full name, or the user where that is empty.
    struct Case {
        const char* what;
        QByteArray lock;
        bool stale;
        QString owner; // as the message names it; empty for a lock naming no one
    };
    // Only locks from this host may count as stale, since nothing can be learned here about a
    // process on another machine. Of those, the ones whose profile is gone or used by no process
    // are dead. An empty lock says nothing about its owner and so has to be respected.
    const Case cases[] = {
        {"another machine", ",someone,otherhost,15.12.2026 10:00,file:///home/someone/.config/libreoffice/4;\n", false,
         QStringLiteral("someone on otherhost since 15.12.2026 10:00")},
        {"a full name", "Jane Doe,jane,otherhost,15.12.2026 10:00,file:///home/jane/.config/libreoffice/4;\n", false,
         QStringLiteral("Jane Doe on otherhost since 15.12.2026 10:00")},
        {"an empty lock", "", false, QString()},
        {"a live office here", ",me," + host.toUtf8() + ",16.12.2026 10:00," + url(live) + ";\n", false,
         QStringLiteral("me on %1 since 16.12.2026 10:00").arg(host)},
        {"an office here whose profile is gone", ",me," + host.toUtf8() + ",16.12.2026 10:00,file:///tmp/ranvelo-office-Gone12;\n",
         true, QString()},
        {"a profile here no office uses", ",me," + host.toUtf8() + ",16.12.2026 10:00," + url(unused) + ";\n", true, QString()},
        {"the user's own office here, ended",
         "," + QByteArray(getpwuid(getuid())->pw_name) + "," + host.toUtf8() + ",16.12.2026 10:00,file:///home/nobody-here/.config/libreoffice/4;\n",
         true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Path(QStringLiteral("locked.xls"));
        // Written before the lock is put in place, so that the lock cannot get in its way.
        MakeWorkbook(path, {{QStringLiteral("mine")}});
        // The office's own naming: the lock lies beside the workbook and is called ".~lock.", the
        // file name and "#".
        const QString lockPath = Path(QStringLiteral(".~lock.locked.xls#"));
        WriteFile(lockPath, c.lock);
        const QByteArray before = ReadFile(path);

        // Reading needs no lock and minds none.
        {
            auto app = office::CreateApplication();
            Workbook* book = app->Open(path, office::OpenMode::ReadOnly);
            EXPECT_EQ(book->OpenWorksheet(QStringLiteral("Sheet1"))->Cell(1, 1), QStringLiteral("mine"));
            // Refused because of the read-only mode, also in the cases where the lock is stale and
            // a writer would get through.
            EXPECT_THROW(book->Save(), EOleError);
        }
        EXPECT_TRUE(QFileInfo::exists(lockPath)) << "a read leaves every lock alone";

        auto app = office::CreateApplication();
        if (c.stale) {
            Workbook* book = app->Open(path);
            book->OpenWorksheet(QStringLiteral("Sheet1"))->SetCell(1, 1, QStringLiteral("changed"));
            EXPECT_NO_THROW(book->Save());
            // Quit comes before the check on the lock file, as the open workbook has a lock of its
            // own until then.
            app->Quit();
            EXPECT_NE(ReadFile(path), before);
            EXPECT_FALSE(QFileInfo::exists(lockPath));
        } else {
            // The whole message is compared, since it is how a user learns who holds the file.
            const QString expected = c.owner.isEmpty()
                ? QStringLiteral("Unable to open %1: the workbook is locked: its lock file %2 names no owner").arg(path, lockPath)
                : QStringLiteral("Unable to open %1: the workbook is locked by %2 (lock file %3)").arg(path, c.owner, lockPath);
            // Written out instead of using EXPECT_THROW because the exception's texts are checked
            // as well.
            try {
                app->Open(path);
                ADD_FAILURE() << "opened for writing";
            } catch (const EOleError& e) {
                EXPECT_EQ(e.Message(), expected);
                // The reason is the closing part of the full message, without a wording of its
                // own.
                EXPECT_TRUE(expected.endsWith(e.Reason()));
            }
            app->Quit();
            // The refused open must leave the workbook alone, byte for byte.
            EXPECT_EQ(ReadFile(path), before);
            EXPECT_EQ(ReadFile(lockPath), c.lock) << "a lock that may be alive is never touched";
        }
        // The next case uses the same path, and its MakeWorkbook must not meet this lock.
        QFile::remove(lockPath);
    }
}

TEST_F(Automation, ATextWorkbookIsReadAndSavedAsTextAndTakesNoSecondSheet)
{
    const QString path = Path(QStringLiteral("list.csv"));
    WriteFile(path, QByteArray("Range,Value\n1,10\n2,Zoë\n"));
    auto app = office::CreateApplication();
    Workbook* book = app->Open(path);
    EXPECT_EQ(book->WorksheetCount(), 1);
    Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
    EXPECT_EQ(sheet->Cell(1, 2), QStringLiteral("Value"));
    EXPECT_EQ(sheet->Cell(3, 2), QStringLiteral("Zoë"));
    // A text file has room for one sheet, so a second is refused at once instead of being lost in
    // the save.
    EXPECT_THROW(book->AddWorksheet(QStringLiteral("Results")), EOleError);
    sheet->SetCell(4, 1, QStringLiteral("3"));
    sheet->SetCell(4, 2, QStringLiteral("30"));
    book->Save();
    app->Quit();
    // The office may end lines with CR LF, so these are evened out before comparing. The letter
    // outside ASCII has to come back as the same UTF-8 bytes.
    EXPECT_EQ(ReadFile(path).replace("\r\n", "\n"), QByteArray("Range,Value\n1,10\n2,Zoë\n3,30\n"));
}

// A save writes the format the workbook now has: the one it was loaded in,
// or the one its last SaveAs name says.
TEST_F(Automation, ASaveKeepsTheFormatOfTheFileItWrites)
{
    const QString text = Path(QStringLiteral("rows.csv"));
    WriteFile(text, QByteArray("Range,Value\n1,10\n"));
    const QString book = Path(QStringLiteral("rows.xls"));
    auto app = office::CreateApplication();
    Workbook* loaded = app->Open(text);
    // From here on the workbook belongs to rows.xls, and the Save two lines down must go there and
    // in that format.
    loaded->SaveAs(book);
    loaded->OpenWorksheet(loaded->WorksheetName(1))->SetCell(3, 1, QStringLiteral("2"));
    loaded->Save();
    app->Quit();
    // The text file it was loaded from stays as it was, without the row added after SaveAs.
    EXPECT_EQ(ReadFile(text), QByteArray("Range,Value\n1,10\n"));
    // An .xls, as the office and another reader see it.
    EXPECT_TRUE(ReadFile(book).startsWith(QByteArray("\xD0\xCF\x11\xE0", 4)));
    auto check = office::CreateApplication();
    Workbook* reread = check->Open(book);
    EXPECT_EQ(reread->OpenWorksheet(reread->WorksheetName(1))->Cell(3, 1), QStringLiteral("2"));
    check->Quit();
    // Hidden entries are listed because lock files start with a dot. After both Quit calls neither
    // a lock nor a temporary file may be left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("rows.csv"), QStringLiteral("rows.xls")}));
}

TEST_F(Automation, AKilledOfficeGivesAClearErrorAndTheNextConnectionWorks)
{
    const QString path = Path(QStringLiteral("killed.xls"));
    MakeWorkbook(path, {{QStringLiteral("1")}, {QStringLiteral("2")}});
    auto app = office::CreateApplication();
    Workbook* book = app->Open(path);
    Worksheet* sheet = book->OpenWorksheet(QStringLiteral("Sheet1"));
    // Shows that the connection works before the kill, so the later error can be put down to the
    // dead office.
    ASSERT_EQ(sheet->Cell(2, 1), QStringLiteral("2"));

    // Taken while the office runs, because the checks at the end compare its launcher and profile
    // with what comes after.
    const office::OfficeInfo info = office::CurrentOfficeInfo();
    // Has to stop the test: the kill below negates the pid to reach the whole process group, and
    // with 0 it would hit the test's own group.
    ASSERT_GT(info.launcherPid, 0);
    ::kill(-static_cast<pid_t>(info.launcherPid), SIGKILL);
    // Gives the processes time to end before the connection is used again.
    usleep(200 * 1000);

    // The test leaves open which of the two calls notices the dead office; what counts is that a
    // save does not seem to succeed.
    try {
        sheet->SetCell(3, 1, QStringLiteral("3"));
        book->Save();
        ADD_FAILURE() << "writing through a dead office succeeded";
    } catch (const EOleError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("ended unexpectedly"))) << e.what();
    }
    app->Quit();
    // The dead office could not remove its own lock, so Quit has to see to it.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral(".~lock.killed.xls#"))));

    auto next = office::CreateApplication();
    // A different launcher shows that a new office was started and the dead one was not handed out
    // again.
    EXPECT_NE(office::CurrentOfficeInfo().launcherPid, info.launcherPid);
    Workbook* again = next->Open(path);
    again->OpenWorksheet(QStringLiteral("Sheet1"))->SetCell(3, 1, QStringLiteral("3"));
    EXPECT_NO_THROW(again->Save()); // not left read-only by the dead office's lock
    // The killed office's profile directory has to be cleared away as well, or each crash would
    // leave one behind.
    EXPECT_FALSE(QFileInfo::exists(info.profileDir));
}

} // namespace
