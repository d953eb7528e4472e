// ranvelo-batch as a user runs it: the built executable, real .xls files and
// the real office (each run starts and ends its own).

#include "../common/FileSnapshot.h"
#include "../common/FolderTree.h"
#include "../common/HostileFiles.h"
#include "../common/OfficeHostility.h"
#include "../common/QtPrint.h"
#include "../common/XlrdBook.h"
#include "office/Automation.h"
#include "office/ProcFs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <pwd.h>
#include <functional>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What one finished program run left behind. The helpers that start a process fill it, and the
// tests then compare exit code, standard output and standard error separately, because results go
// to one stream and messages to the other.
struct Result {
    // Run() and RunShell() put -1 here for a process that a signal ended. A normal exit lies
    // between 0 and 255, so a crash cannot pass for an expected 0, 1 or 2.
    int exitCode = -1;
    QString out;
    QString err;
};

using Rows = std::vector<std::vector<QString>>;

// The analysed workbook: a title row, the header row 2, data from row 3 on a
// first worksheet "Data", and a second worksheet "Other".
const Rows DataRows = {
    {"Readings"},
    {"Key", "Value", "Note"},
    {"1", "10", "a"},
    {"2", "20", "b"},
    {"3", "30", "c"},
    {"6", "60", "d"},
    {"7", "70", "e"},
    {"8", "85", "f"},
};
// The first keys are those of DataRows but the values are at least ten times as large, so a result
// shows which worksheet was read: the set 1:2 averages (10 + 20) / 2 = 15 on "Data" and (100 +
// 200) / 2 = 150 here.
const Rows OtherRows = {
    {"Readings"},
    {"Key", "Value"},
    {"1", "100"},
    {"2", "200"},
    {"3", "400"},
};

// Holds one temporary folder with ready-made workbooks for a whole suite, plus the helpers that
// start the program and read back what it wrote. Tests of a suite share the folder, so a test that
// writes into a workbook works on a copy, and one that expects a new file removes an older one
// first.
class Batch : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, so BatchHostile, which inherits it, gets a
    // folder and workbooks of its own. Starting the office once here is what keeps the many tests
    // from building their workbooks again.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        // A failed assertion here ends the set-up before an office is started for a folder that
        // does not exist.
        ASSERT_TRUE(dir->isValid());
        auto app = office::CreateApplication();
        office::Workbook* book = app->Add();
        // The new workbook already has a worksheet, and an added one goes to the front. Adding
        // "Other" and then "Data" therefore gives the order "Data", "Other", "Sheet1", which the
        // message about a missing --worksheet lists later on.
        book->AddWorksheet(QStringLiteral("Other"));
        Fill(book->OpenWorksheet(QStringLiteral("Other")), OtherRows);
        book->AddWorksheet(QStringLiteral("Data")); // first position
        Fill(book->OpenWorksheet(QStringLiteral("Data")), DataRows);
        book->SaveAs(Path(QStringLiteral("data.xls")));
        // Another workbook holding earlier results and a sheet of notes.
        office::Workbook* results = app->Add();
        results->AddWorksheet(QStringLiteral("Notes"));
        Fill(results->OpenWorksheet(QStringLiteral("Notes")), Rows{{"keep", "these"}, {"notes", ""}});
        // Worksheet "R" uses two rows, a header and one result. The case about rows already in the
        // worksheet depends on that number, so adding a row here changes the message expected
        // there.
        results->AddWorksheet(QStringLiteral("R"));
        Fill(results->OpenWorksheet(QStringLiteral("R")), Rows{{"Begin", "End", "Result"}, {"1", "2", "15"}});
        results->SaveAs(Path(QStringLiteral("results.xls")));
        // A workbook of one worksheet.
        office::Workbook* one = app->Add();
        // This workbook keeps the worksheet it was made with, under whatever name the office gave
        // it, so the name is asked for by position. With a single worksheet a run may leave out
        // --worksheet.
        Fill(one->OpenWorksheet(one->WorksheetName(1)), DataRows);
        one->SaveAs(Path(QStringLiteral("one.xls")));
        app->Quit();
        // Values a re-save through the office would rewrite.
        WriteFile(Path(QStringLiteral("values.csv")), "Key,Value\r\n007,3/4/2021\r\n1e3,0.10\r\n");
        // The file that overwriting tests aim at. Its content differs from what a result line
        // looks like, so a lost or half-written file shows up at once in a comparison.
        WriteFile(Path(QStringLiteral("old.txt")), "keep me\r\n");
    }

    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir removes the folder and what is in it. The pointer is cleared
        // because the next suite on this fixture uses the same static member for a folder of its
        // own.
        delete dir;
        dir = nullptr;
    }

    // Writes the rows from cell A1 on. The vectors count from 0 and the worksheet from 1, so
    // rows[2][1] of DataRows, "10", lands in row 3, column 2, which is why the tests give 3 as the
    // first data row.
    static void Fill(office::Worksheet* sheet, const Rows& rows)
    {
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                sheet->SetCell(int(r) + 1, int(c) + 1, rows[r][c]);
    }

    // Needs the folder made by SetUpTestSuite(), so it cannot be used to initialise a constant
    // outside a test.
    static QString Path(const QString& name) { return dir->filePath(name); }

    // A fresh copy of the analysed workbook, for runs that write into it.
    static QString CopyOfData(const QString& name)
    {
        const QString path = Path(name);
        // QFile::copy() does not overwrite, so a file of the same name left by an earlier test
        // would make the copy fail.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(Path(QStringLiteral("data.xls")), path));
        return path;
    }

    // Opening for writing alone empties an existing file, so the bytes given become the whole
    // content. The assertion returns from this helper and not from the calling test, which goes on
    // after a failure; the file is flushed and closed when f goes out of scope.
    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Reads the raw bytes, so that line ends such as \r\n are compared too. EXPECT is used because
    // ASSERT needs a function returning void; an unreadable file is reported and then reads as
    // empty.
    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }

    // `input`, when given, is the program's standard input.
    static Result Run(const QStringList& arguments, const QByteArray& input = QByteArray(),
                      const QString& locale = QStringLiteral("C.UTF-8"))
    {
        // The built program is started directly, without a shell, so blanks, quotes and stars in
        // the arguments reach it unchanged. Standard output and standard error stay two channels
        // and are read after the end.
        QProcess p;
        p.setProgram(QStringLiteral(RANVELO_BATCH));
        p.setArguments(arguments);
        // "." as the decimal separator whatever the machine's locale, unless a test chooses one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides the other locale variables, so one entry is enough to fix both the
        // decimal separator and the encoding of names.
        env.insert(QStringLiteral("LC_ALL"), locale);
        p.setProcessEnvironment(env);
        p.start();
        // Null and empty differ here: with the default null array standard input is left open and
        // unwritten, while an empty but not null array closes it at once, so that the program
        // reads an immediate end. A test whose program reads standard input must pass an array
        // that is not null.
        if (!input.isNull()) {
            p.write(input);
            p.closeWriteChannel();
        }
        // The limit is three minutes, as a run includes starting and ending an office. EXPECT lets
        // the function go on and return the output collected so far, which helps to see where a
        // run got stuck.
        EXPECT_TRUE(p.waitForFinished(180000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // The analysed workbook's worksheet "Data" (unless another is given), its
    // columns and the given sets.
    static QStringList Job(const QString& workbook, const QStringList& more)
    {
        // Starts a command line that is complete except for sets and destination. The values 3, 1
        // and 2 fit both fixture worksheets, so a case about a bad row or column has to spell out
        // its whole command line instead. Some tests rely on the workbook being the second
        // element.
        QStringList job{QStringLiteral("--workbook"), workbook, QStringLiteral("--first-data-row"),
                        QStringLiteral("3"), QStringLiteral("--range-column"), QStringLiteral("1"),
                        QStringLiteral("--value-column"), QStringLiteral("2")};
        // Looks for "--worksheet" as an argument of its own, so a caller that names another
        // worksheet must use the two-argument spelling; written as "--worksheet=Other" it would
        // not be noticed and "Data" would be added as well.
        if (!more.contains(QStringLiteral("--worksheet")))
            job << QStringLiteral("--worksheet") << QStringLiteral("Data");
        // The caller's arguments come last, so a test can append further options with << to the
        // returned list.
        return job + more;
    }

    // Programs end their messages with a line end, and skipping empty parts keeps that from
    // yielding an empty last line. For text without a line the result is an empty string, so a
    // comparison fails instead of the index going out of range.
    static QString LastLine(const QString& text)
    {
        QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }

    // The rows of a worksheet, as the office reads them, up to the first empty row.
    static Rows ReadWorksheet(const QString& path, const QString& name)
    {
        // A fresh office opens the file, so the rows come from what was saved on disk and not from
        // anything the run still held in memory.
        auto app = office::CreateApplication();
        office::Workbook* book = app->Open(path);
        office::Worksheet* sheet = book->OpenWorksheet(name);
        Rows rows;
        // A row ends the reading when its three cells are empty together. A set without result,
        // such as "4", "5", "", therefore still counts as a row, while content to the right of
        // column 3 or below an empty row is not seen.
        for (int r = 1;; ++r) {
            std::vector<QString> row;
            for (int c = 1; c <= 3; ++c)
                row.push_back(sheet->Cell(r, c));
            if (row[0].isEmpty() && row[1].isEmpty() && row[2].isEmpty())
                break;
            rows.push_back(row);
        }
        app->Quit();
        return rows;
    }

    static std::vector<QString> WorksheetNames(const QString& path)
    {
        auto app = office::CreateApplication();
        office::Workbook* book = app->Open(path);
        std::vector<QString> names;
        // Worksheets are numbered from 1 to the count inclusive, and the names come back in that
        // order, so a comparison of two lists also notices a moved worksheet.
        for (int n = 1; n <= book->WorksheetCount(); ++n)
            names.push_back(book->WorksheetName(n));
        app->Quit();
        return names;
    }

    // Static because the suite-wide set-up and tear-down are static, and because googletest makes
    // a new fixture object for each test while the folder must outlast them.
    static QTemporaryDir* dir;
};

QTemporaryDir* Batch::dir = nullptr;

// The opening words of the usage text. --help prints them at the start of standard output, whereas
// a command line mistake puts its own message first and the usage after it, so one test asks for a
// prefix and the other for a part.
const QString Usage = QStringLiteral("Usage: ranvelo-batch --workbook FILE");

// The sets used by the end-to-end runs: a plain one, one without Begin, one
// whose start row lies past its End (no result), and one over every row.
QStringList Sets()
{
    // Averages on "Data": 2:3 gives (20 + 30) / 2 = 25; without Begin, :1 starts at key 1 and
    // gives 10; 4:5 starts at key 6, the first one not below 4, which is past 5, so it has no
    // result; 1:8 gives 275 / 6 = 45.83. The last set is passed as two arguments so that both
    // spellings are run.
    return {QStringLiteral("--set=2:3"), QStringLiteral("--set=:1"), QStringLiteral("--set=4:5"),
            QStringLiteral("--set"), QStringLiteral("1:8")};
}

// Mistakes found while reading the options: the run exits 2 with one message followed by the
// usage, prints no result and writes no file.
TEST_F(Batch, CommandLineMistakesGiveTheUsage)
{
    const QString book = Path(QStringLiteral("data.xls"));
    const QString text = Path(QStringLiteral("never.txt"));
    const QStringList dest{QStringLiteral("--to-text"), text};
    // The first line is a correct set, so the expected position "bad-sets.txt:2" shows that lines
    // are counted and that the semicolon in the second one is what is refused.
    WriteFile(Path(QStringLiteral("bad-sets.txt")), "1,2\n3;4\n");
    // The message is compared as the beginning of standard error after the program's name, because
    // the usage follows it.
    struct Case {
        const char* what;
        QStringList arguments;
        QString message;
    };
    // Several cases leave out the sets and still expect the message about their own mistake, so an
    // option mistake has to be reported ahead of a missing set. The 32-bit case uses 2147483648,
    // one more than the largest signed value 2147483647.
    const Case cases[] = {
        {"nothing", {}, QStringLiteral("--workbook is missing")},
        {"unknown option", Job(book, dest) << QStringLiteral("--fast"), QStringLiteral("unknown option --fast")},
        {"stray argument", Job(book, dest) << QStringLiteral("extra"), QStringLiteral("unexpected argument 'extra'")},
        {"value missing", Job(book, dest) << QStringLiteral("--test"), QStringLiteral("--test needs a value")},
        {"unknown test", Job(book, dest) << QStringLiteral("--test=mode"),
         QStringLiteral("--test takes average, median, floor or ceiling, not 'mode'")},
        {"first data row 0",
         {QStringLiteral("--workbook"), book, QStringLiteral("--first-data-row"), QStringLiteral("0"),
          QStringLiteral("--range-column"), QStringLiteral("1"), QStringLiteral("--value-column"), QStringLiteral("2"),
          QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), text},
         QStringLiteral("--first-data-row takes a row number from 1 to 99, not '0'")},
        {"no destination", Job(book, {QStringLiteral("--set=1:2")}),
         QStringLiteral("one of --to-worksheet, --to-workbook and --to-text is missing")},
        {"two destinations", Job(book, dest) << QStringLiteral("--to-worksheet") << QStringLiteral("R"),
         QStringLiteral("give only one of --to-worksheet, --to-workbook and --to-text")},
        {"workbook without its worksheet", Job(book, {QStringLiteral("--to-workbook"), Path(QStringLiteral("o.xls"))}),
         QStringLiteral("--to-workbook needs --output-worksheet")},
        {"format with a worksheet", Job(book, {QStringLiteral("--to-worksheet"), QStringLiteral("R"),
                                               QStringLiteral("--format"), QStringLiteral("csv")}),
         QStringLiteral("--format goes with --to-text only")},
        {"unknown format", Job(book, dest) << QStringLiteral("--format=tsv"),
         QStringLiteral("--format takes csv or crlf, not 'tsv'")},
        {"range column not a number",
         {QStringLiteral("--workbook"), book, QStringLiteral("--first-data-row"), QStringLiteral("3"),
          QStringLiteral("--range-column"), QStringLiteral("A"), QStringLiteral("--value-column"), QStringLiteral("2"),
          QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), text},
         QStringLiteral("--range-column takes a column number from 1 to 99, not 'A'")},
        {"value column not a number",
         {QStringLiteral("--workbook"), book, QStringLiteral("--first-data-row"), QStringLiteral("3"),
          QStringLiteral("--range-column"), QStringLiteral("1"), QStringLiteral("--value-column=2.0"),
          QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), text},
         QStringLiteral("--value-column takes a column number from 1 to 99, not '2.0'")},
        {"value column 0",
         {QStringLiteral("--workbook"), book, QStringLiteral("--first-data-row"), QStringLiteral("3"),
          QStringLiteral("--range-column"), QStringLiteral("1"), QStringLiteral("--value-column=0"),
          QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), text},
         QStringLiteral("--value-column takes a column number from 1 to 99, not '0'")},
        {"first data row not a number",
         {QStringLiteral("--workbook"), book, QStringLiteral("--first-data-row"), QStringLiteral("$3"),
          QStringLiteral("--range-column"), QStringLiteral("1"), QStringLiteral("--value-column"), QStringLiteral("2"),
          QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), text},
         QStringLiteral("--first-data-row takes a row number from 1 to 99, not '$3'")},
        {"set without colon", Job(book, dest) << QStringLiteral("--set=5"),
         QStringLiteral("--set=5: a set is Begin:End")},
        {"set not a number", Job(book, dest) << QStringLiteral("--set=1.5:3"),
         QStringLiteral("--set=1.5:3: '1.5' is not a valid integer value")},
        {"set beyond 32 bits", Job(book, dest) << QStringLiteral("--set=1:2147483648"),
         QStringLiteral("--set=1:2147483648: '2147483648' is not a valid integer value")},
        {"sets file missing", Job(book, dest) << QStringLiteral("--sets-file") << Path(QStringLiteral("none.txt")),
         QStringLiteral("cannot read the sets file %1").arg(Path(QStringLiteral("none.txt")))},
        {"sets file line", Job(book, dest) << QStringLiteral("--sets-file") << Path(QStringLiteral("bad-sets.txt")),
         QStringLiteral("%1:2: a set is Begin,End").arg(Path(QStringLiteral("bad-sets.txt")))},
        {"a job's option beside a manifest", {QStringLiteral("--jobs"), text, QStringLiteral("--workbook"), book},
         QStringLiteral("--workbook goes in the lines of the --jobs manifest, not on the command line")},
        {"parallel without a manifest", Job(book, dest) << QStringLiteral("--parallel") << QStringLiteral("2"),
         QStringLiteral("--parallel goes with --jobs only")},
        {"no offices", {QStringLiteral("--jobs"), text, QStringLiteral("--parallel=0")},
         QStringLiteral("--parallel takes a number of offices from 1 to 9999, not '0'")},
        {"shard beyond its count", {QStringLiteral("--jobs"), text, QStringLiteral("--shard"), QStringLiteral("4/3")},
         QStringLiteral("--shard takes K/N, two whole numbers with K from 1 to N, not '4/3'")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Run(c.arguments);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("ranvelo-batch: ") + c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(Usage)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // Checked once after the loop, since the cases that name a text file all name this one and a
    // single one of them writing would leave it behind.
    EXPECT_FALSE(QFileInfo::exists(text));
}

// Both options need no workbook and no other option, exit 0 and answer on standard output.
TEST_F(Batch, HelpAndVersion)
{
    Result r = Run({QStringLiteral("--help")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith(Usage));
    // A new option belongs in this list, as the loop is what ties the help text to the options the
    // program takes. The name of the option is added to the failure because the loop has no trace.
    for (const char* option : {"--worksheet NAME", "--test", "--set=BEGIN:END", "--sets-file FILE", "--to-worksheet NAME",
                               "--to-workbook FILE", "--output-worksheet NAME", "--to-text FILE", "--format csv|crlf",
                               "--yes", "--quiet", "--jobs FILE", "--parallel N", "--shard K/N"})
        EXPECT_TRUE(r.out.contains(QLatin1String(option))) << option;
    r = Run({QStringLiteral("--version")});
    EXPECT_EQ(r.exitCode, 0);
    // The whole output is compared, so nothing may surround the version. The number comes from the
    // build, which keeps this line right when the version changes.
    EXPECT_EQ(r.out, QStringLiteral("ranvelo-batch %1\n").arg(QStringLiteral(RANVELO_VERSION)));
}

// The wizard's own checks: exit 2 with the page's text and nothing written.
TEST_F(Batch, TheWizardsChecksRefuseWithItsTexts)
{
    // The wizard's checks come after the options were understood, so their messages appear without
    // the program's name in front and without the usage behind.
    const QString book = Path(QStringLiteral("data.xls"));
    const QString oldText = Path(QStringLiteral("old.txt"));
    // Gives the shared file a content of this test's own, which is compared at the end to show
    // that a refused overwrite left it alone.
    WriteFile(oldText, "keep me");
    // A copy, as the case aims results at it. The blank in its name also shows that the question
    // names the file whole and without its folder.
    const QString oldBook = CopyOfData(QStringLiteral("old book.xls"));
    WriteFile(Path(QStringLiteral("comments.txt")), "# only a comment\n\n   \n");
    WriteFile(Path(QStringLiteral("refused.txt")), "# Begin,End\n1,2\n\n3,\n");
    const QString rule = QStringLiteral("The beginning of the range must be less than the end of the range.");
    // Here err is the complete standard error, unlike in the test of command line mistakes, where
    // a prefix is enough.
    struct Case {
        const char* what;
        QStringList arguments;
        QString err;
    };
    // Most cases carry the valid set 1:2 so that the check of the sets passes and the one about
    // the destination is reached. "oTHER" against the worksheet "Other" shows that names are
    // compared without regard to case.
    const Case cases[] = {
        {"no sets", Job(book, {QStringLiteral("--to-text"), Path(QStringLiteral("n.txt"))}),
         QStringLiteral("You must specify at least one set of analysis parameters.\n")},
        {"comments only",
         Job(book, {QStringLiteral("--sets-file"), Path(QStringLiteral("comments.txt")), QStringLiteral("--to-text"),
                    Path(QStringLiteral("n.txt"))}),
         QStringLiteral("You must specify at least one set of analysis parameters.\n")},
        {"Begin equal to End",
         Job(book, {QStringLiteral("--set=1:2"), QStringLiteral("--set=5:5"), QStringLiteral("--to-text"),
                    Path(QStringLiteral("n.txt"))}),
         rule + QStringLiteral("\nSet 2 (--set=5:5): Begin 5, End 5\n")},
        {"Begin only, End counts as 0",
         Job(book, {QStringLiteral("--sets-file"), Path(QStringLiteral("refused.txt")), QStringLiteral("--to-text"),
                    Path(QStringLiteral("n.txt"))}),
         rule + QStringLiteral("\nSet 2 (%1:4): Begin 3, End (none)\n").arg(Path(QStringLiteral("refused.txt")))},
        {"blank range column",
         {QStringLiteral("--workbook"), book, QStringLiteral("--first-data-row"), QStringLiteral("3"),
          QStringLiteral("--range-column"), QStringLiteral(" "), QStringLiteral("--value-column"), QStringLiteral("2"),
          QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), Path(QStringLiteral("n.txt"))},
         QStringLiteral("Problem with Range Column Selection\n")},
        {"worksheet name blank", Job(book, {QStringLiteral("--set=1:2"), QStringLiteral("--to-worksheet"), QStringLiteral(" ")}),
         QStringLiteral("You must enter a worksheet name.\n")},
        {"worksheet listed, other case",
         Job(book, {QStringLiteral("--set=1:2"), QStringLiteral("--to-worksheet"), QStringLiteral("oTHER")}),
         QStringLiteral("This worksheet already exists.\n")},
        {"workbook name blank",
         Job(book, {QStringLiteral("--set=1:2"), QStringLiteral("--to-workbook"), QStringLiteral(""),
                    QStringLiteral("--output-worksheet"), QStringLiteral("R")}),
         QStringLiteral("You must specify the name of the workbook in which to store your results.\n")},
        {"new workbook, worksheet blank",
         Job(book, {QStringLiteral("--set=1:2"), QStringLiteral("--to-workbook"), Path(QStringLiteral("n.xls")),
                    QStringLiteral("--output-worksheet"), QStringLiteral("")}),
         QStringLiteral("You must specify the name of the worksheet in which to store your results.\n")},
        {"existing workbook without --yes",
         Job(book, {QStringLiteral("--set=1:2"), QStringLiteral("--to-workbook"), oldBook,
                    QStringLiteral("--output-worksheet"), QStringLiteral("R")}),
         QStringLiteral("The file old book.xls already exists.  Do you wish to add the results to it?\n")},
        {"text file name blank", Job(book, {QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), QStringLiteral(" ")}),
         QStringLiteral("You must specify the name of the text file in which to store your results.\n")},
        {"existing text file without --yes", Job(book, {QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), oldText}),
         QStringLiteral("The file old.txt already exists.  Do you wish to overwrite it?\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Run(c.arguments);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out.isEmpty());
    }
    // The cases that would have made a new file use n.txt and n.xls, so the absence of these two
    // covers them together.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("n.txt"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("n.xls"))));
    EXPECT_EQ(ReadFile(oldText), QByteArray("keep me"));
    // The workbook started as a copy of data.xls, so equal lists of worksheets mean that the
    // refused run added none.
    EXPECT_EQ(WorksheetNames(oldBook), WorksheetNames(book));
}

// A failed run: exit 1, and the engine's text is the last line of stderr.
TEST_F(Batch, AFailedRunEndsOnTheEnginesText)
{
    // These runs pass the checks of the options and fail later, in opening or analysing the
    // workbook, which is what the exit code 1 instead of 2 tells the caller.
    const QString book = Path(QStringLiteral("data.xls"));
    // Four files carry the .xls ending without being workbooks. For an empty file, a web page and
    // tab-separated text the message says what was found; for other content it is the plain
    // "Unable to open file".
    WriteFile(Path(QStringLiteral("garbage.xls")), "not a workbook");
    WriteFile(Path(QStringLiteral("empty.xls")), "");
    WriteFile(Path(QStringLiteral("page.xls")), "<html><body><table><tr><td>Range</td><td>Value</td></tr></table></body></html>\n");
    WriteFile(Path(QStringLiteral("tabs.xls")), "Range\tValue\n1\t10\n2\t20\n");
    // One output name for the whole table: it has to be missing after each case, so a partial
    // result file would be noticed in the case that left it.
    const QString out = Path(QStringLiteral("failed.txt"));
    // An empty last means that the wording is left open; the run must then still end on some
    // message.
    struct Case {
        const char* what;
        QStringList arguments;
        QString last;
    };
    // In the case of 500:600 the first set 1:2 can be analysed, yet no file may appear, so one
    // failing set fails the run. Column 9 is reported as index 8, counted from 0. A first data row
    // of 1 leaves no row above it for the column headers.
    const Case cases[] = {
        {"missing workbook", Job(Path(QStringLiteral("missing.xls")), {QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), out}),
         QStringLiteral("The Excel File %1 does not exist").arg(Path(QStringLiteral("missing.xls")))},
        {"unreadable workbook",
         Job(Path(QStringLiteral("garbage.xls")), {QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), out}),
         QStringLiteral("Unable to open file")},
        {"empty workbook", Job(Path(QStringLiteral("empty.xls")), {QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), out}),
         QStringLiteral("Unable to open file: the file is empty")},
        {"web page named .xls", Job(Path(QStringLiteral("page.xls")), {QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), out}),
         QStringLiteral("Unable to open file: the file is a web page (HTML), not an .xls workbook")},
        {"tab-separated text named .xls", Job(Path(QStringLiteral("tabs.xls")), {QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), out}),
         QStringLiteral("Unable to open file: the file is tab-separated text, not an .xls workbook")},
        {"Begin above every key", Job(book, {QStringLiteral("--set=1:2"), QStringLiteral("--set=500:600"), QStringLiteral("--to-text"), out}),
         QStringLiteral("Could not find starting criteria for 500.00")},
        {"no such column",
         {QStringLiteral("--workbook"), book, QStringLiteral("--first-data-row"), QStringLiteral("3"),
          QStringLiteral("--range-column"), QStringLiteral("9"), QStringLiteral("--value-column"), QStringLiteral("2"),
          QStringLiteral("--worksheet"), QStringLiteral("Data"), QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), out},
         QStringLiteral("List index out of bounds (8)")},
        {"no header row",
         {QStringLiteral("--workbook"), book, QStringLiteral("--first-data-row"), QStringLiteral("1"),
          QStringLiteral("--range-column"), QStringLiteral("1"), QStringLiteral("--value-column"), QStringLiteral("2"),
          QStringLiteral("--worksheet"), QStringLiteral("Data"), QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), out},
         QStringLiteral("No predefined fields available")},
        {"no such worksheet", Job(book, {QStringLiteral("--worksheet"), QStringLiteral("Nope"), QStringLiteral("--set=1:2"),
                                         QStringLiteral("--quiet"), QStringLiteral("--to-text"), out}),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Run(c.arguments);
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        // Progress reports may come before the engine's text, so the last line is compared and not
        // the whole stream. The macro needs its own if here, as the case without a fixed wording
        // skips it.
        if (!c.last.isEmpty())
            EXPECT_EQ(LastLine(r.err), c.last);
        EXPECT_FALSE(LastLine(r.err).isEmpty());
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}

// Runs the same four sets through the four tests and both layouts. The first run creates the file
// and shows its full output; the ones after it replace the file, which is why they need --yes.
TEST_F(Batch, ToATextFileWithProgressAndEveryTest)
{
    const QString book = Path(QStringLiteral("data.xls"));
    const QString out = Path(QStringLiteral("results.csv"));
    // The file must not be there for the first run, which has no --yes and would be refused
    // otherwise.
    QFile::remove(out);

    Result r = Run(Job(book, Sets() << QStringLiteral("--to-text") << out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Standard output repeats the results as a table with tabs, then names the destination. An
    // absent Begin and an absent result are empty fields, so each line keeps its two tabs. Numbers
    // have at most 15 significant digits, as in 45.8333333333333.
    EXPECT_EQ(r.out, QStringLiteral("Begin\tEnd\tResult\n2\t3\t25\n\t1\t10\n4\t5\t\n1\t8\t45.8333333333333\n"
                                    "The results of your analysis have been saved to the text file %1.\n")
                         .arg(out));
    // The same results in the csv layout: commas, \r\n line ends and no header line, in the order
    // in which the sets were given.
    EXPECT_EQ(ReadFile(out), QByteArray("2,3,25\r\n,1,10\r\n4,5,\r\n1,8,45.8333333333333\r\n"));
    // The office is ended without closing the workbook first: it must not stay locked.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral(".~lock.data.xls#"))));
    // Not a terminal: one line per report.
    EXPECT_EQ(r.err, QStringLiteral("Loading Data\n"
                                    "Analyzing Data: Analyzing Set 1 of 4\n"
                                    "Analyzing Data: Analyzing Set 2 of 4\n"
                                    "Analyzing Data: Analyzing Set 3 of 4\n"
                                    "Analyzing Data: Analyzing Set 4 of 4\n"
                                    "Formulating Results\nFormatting Output\nCreating Output\nFinished\n"));

    // An existing file with --yes is replaced; the other layout; the other tests.
    struct Case {
        // The expected bytes are written out for each pair of test and layout, so a case can be
        // read without computing anything from another one.
        const char* test;
        const char* format;
        QByteArray file;
    };
    // For 1:8 the values are 10, 20, 30, 60, 70 and 85: floor takes the smallest, 10, ceiling the
    // largest, 85, and median the mean of the middle two, (30 + 60) / 2 = 45. The crlf layout
    // separates with tabs and puts a blank line after each result.
    const Case cases[] = {
        {"floor", "crlf", "2\t3\t20\r\n\r\n\t1\t10\r\n\r\n4\t5\t\r\n\r\n1\t8\t10\r\n\r\n"},
        {"ceiling", "csv", "2,3,30\r\n,1,10\r\n4,5,\r\n1,8,85\r\n"},
        {"median", "csv", "2,3,25\r\n,1,10\r\n4,5,\r\n1,8,45\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        r = Run(Job(book, Sets() << QStringLiteral("--test") << QLatin1String(c.test) << QStringLiteral("--format")
                                 << QLatin1String(c.format) << QStringLiteral("--to-text") << out
                                 << QStringLiteral("--yes") << QStringLiteral("--quiet")));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // With --quiet neither progress nor anything else may reach standard error in a run that
        // succeeds.
        EXPECT_TRUE(r.err.isEmpty());
        EXPECT_EQ(ReadFile(out), c.file);
    }

    // Another worksheet, a sets file mixed with --set in the order given.
    WriteFile(Path(QStringLiteral("sets.txt")), "# Begin,End\r\n1,2\r\n\r\n 2 , 3 \r\n");
    // Sets keep the order of the options, with the file's sets standing where --sets-file stands:
    // -5:1, then 1:2 and 2:3 from the file, then 1:3. Blanks around the numbers and \r\n line ends
    // in the file are accepted, and the equals sign keeps -5 from looking like an option.
    r = Run({QStringLiteral("--workbook"), book, QStringLiteral("--worksheet"), QStringLiteral("Other"),
             QStringLiteral("--first-data-row=3"), QStringLiteral("--range-column=1"), QStringLiteral("--value-column=2"),
             QStringLiteral("--set=-5:1"), QStringLiteral("--sets-file"), Path(QStringLiteral("sets.txt")),
             QStringLiteral("--set=1:3"), QStringLiteral("--to-text"), out, QStringLiteral("--yes"),
             QStringLiteral("--quiet")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // From "Other": key 1 alone gives 100, keys 1 and 2 give 150, keys 2 and 3 give 300, and all
    // three give 700 / 3 = 233.333333333333.
    EXPECT_EQ(ReadFile(out), QByteArray("-5,1,100\r\n1,2,150\r\n2,3,300\r\n1,3,233.333333333333\r\n"));
}

// Under a decimal-comma locale a result keeps its comma inside the
// comma-separated line, unquoted; Begin and End are whole numbers, so the
// line still splits into its three fields at its first two commas.
TEST_F(Batch, ADecimalCommaStaysInTheCommaSeparatedLine)
{
    const QString out = Path(QStringLiteral("decimal comma.csv"));
    QFile::remove(out);
    // The locale is the third argument of Run(), so the empty input has to be passed as well. The
    // set 1:3 has a result with a fraction and 1:2 a whole one, so that a line with and one
    // without a decimal comma are checked.
    const Result r = Run({QStringLiteral("--workbook"), Path(QStringLiteral("data.xls")), QStringLiteral("--worksheet"),
                          QStringLiteral("Other"), QStringLiteral("--first-data-row=3"), QStringLiteral("--range-column=1"),
                          QStringLiteral("--value-column=2"), QStringLiteral("--set=1:3"), QStringLiteral("--set=1:2"),
                          QStringLiteral("--to-text"), out, QStringLiteral("--quiet")},
                         QByteArray(), QStringLiteral("de_DE.UTF-8"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray bytes = ReadFile(out);
    // The first line holds three commas although it has three fields: the third comma is the
    // decimal separator of 700 / 3.
    EXPECT_EQ(bytes, QByteArray("1,3,233,333333333333\r\n1,2,150\r\n"));
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Begin\tEnd\tResult\n1\t3\t233,333333333333\n")));
    // Read as the README says: Begin, End, then the rest of the line.
    QStringList results;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        // Splitting at \n leaves a \r at the end of the line, which chopped(1) removes before the
        // line is split at its commas.
        const QList<QByteArray> fields = line.chopped(1).split(',');
        ASSERT_GE(fields.size(), 3);
        // Joins what follows the first two fields again, with a point: "1,3,233,333333333333"
        // splits into four parts, and the last two become "233.333333333333". A result without a
        // fraction is a single part and stays "150".
        results << QString::fromLatin1(fields.mid(2).join('.'));
    }
    EXPECT_EQ(results, QStringList({"233.333333333333", "150"}));
}

// The destination is the workbook being read, so the run has to load it for writing and save it
// back; the test checks the new worksheet and also that the source data survived.
TEST_F(Batch, ToANewWorksheetOfTheAnalysedWorkbook)
{
    // The run changes the workbook, and data.xls is shared with the tests that follow, so a copy
    // is used.
    const QString book = CopyOfData(QStringLiteral("this.xls"));
    const Result r = Run(Job(book, Sets() << QStringLiteral("--to-worksheet") << QStringLiteral("Results")
                                          << QStringLiteral("--quiet")));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The table of results comes first on standard output even with --quiet, so the sentence is
    // looked for at the end.
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("The results of your analysis have been saved to the new worksheet "
                                              "\"Results\" of the workbook %1.\n")
                                   .arg(book)));
    // A Begin without value is written as 0; a set without result leaves its cell empty.
    EXPECT_EQ(ReadWorksheet(book, QStringLiteral("Results")),
              (Rows{{"Begin", "End", "Result"}, {"2", "3", "25"}, {"0", "1", "10"}, {"4", "5", ""},
                    {"1", "8", "45.8333333333333"}}));
    // Index 2 is worksheet row 3, the first data row. Its three cells being unchanged shows that
    // the results went beside the data and not over them.
    EXPECT_EQ(ReadWorksheet(book, QStringLiteral("Data"))[2], (std::vector<QString>{"1", "10", "a"}));
}

// Two runs into one workbook: the first makes it, the second finds it there and adds a worksheet.
// The second therefore depends on the file left by the first.
TEST_F(Batch, ToAnotherWorkbookNewThenAddedTo)
{
    const QString book = Path(QStringLiteral("data.xls"));
    const QString other = Path(QStringLiteral("other results.xls"));
    // A workbook left from earlier would turn the first run into an addition, which needs --yes.
    QFile::remove(other);

    // No --yes is given, as creating a new workbook asks no question.
    Result r = Run(Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-workbook"), other,
                              QStringLiteral("--output-worksheet"), QStringLiteral("First"), QStringLiteral("--quiet")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Begin\tEnd\tResult\n2\t3\t25\nThe results of your analysis have been saved to the "
                                    "worksheet \"First\" of the workbook %1.\n")
                         .arg(other));
    EXPECT_EQ(ReadWorksheet(other, QStringLiteral("First")), (Rows{{"Begin", "End", "Result"}, {"2", "3", "25"}}));

    // Without --yes it is refused (above); with it the results are added.
    r = Run(Job(book, {QStringLiteral("--set=6:8"), QStringLiteral("--test=ceiling"), QStringLiteral("--to-workbook"),
                       other, QStringLiteral("--output-worksheet"), QStringLiteral("Second"), QStringLiteral("--yes"),
                       QStringLiteral("--quiet")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The largest value of the keys 6 to 8 is 85. A test other than the default average shows that
    // the option also applies with this destination.
    EXPECT_EQ(ReadWorksheet(other, QStringLiteral("Second")), (Rows{{"Begin", "End", "Result"}, {"6", "8", "85"}}));
    // Read again after the second run, because adding "Second" rewrites the workbook that holds
    // "First".
    EXPECT_EQ(ReadWorksheet(other, QStringLiteral("First")), (Rows{{"Begin", "End", "Result"}, {"2", "3", "25"}}));
}

// ---- Hostile destinations and files: every case runs in a folder of its own
// holding fresh copies of the fixtures, and everything in that folder is
// compared before and after the run.

// What a case expects of the run, and of its destination when it has one:
// a text file's bytes, or a workbook whose worksheets are those it had
// before with the new worksheet first.
struct Outcome {
    // 0 is a run that saved its results, 1 one that failed while working, 2 one refused before it
    // wrote anything.
    int exitCode;
    QString last; // the last line of standard error ("" when it must be empty)
    // Relative to the case's folder and left empty when the run is to change nothing, which is
    // what the refused and failed cases expect.
    QString destination = {}; // file name in the case's folder
    // The complete new content of a text destination. It is passed on when sheet is empty and left
    // at its default for a workbook.
    QByteArray text = {};
    // The name as the workbook ends up showing it, so without the blanks a case may put around it.
    // A name here is also what tells Check() that the destination is a workbook.
    QString sheet = {};
    // Header included, as the run writes one into a worksheet but none into a text file.
    Rows rows = {};
};

using snapshot::DestinationCheck;
using snapshot::Listing;
using snapshot::ListFolder;

// What the set 2:3 leaves in a new worksheet when "Data" is averaged: (20 + 30) / 2 = 25. Most
// workbook cases use this one set so that their tables differ in the destination alone.
const Rows Results23 = {{"Begin", "End", "Result"}, {"2", "3", "25"}};

// Gives a case a folder of its own and compares the folder before and after the run, so that a
// stray temporary file or a changed neighbour fails the test as well as a wrong result. The order
// is CaseFolder(), then the case's own files, then Check(), which takes its first snapshot at the
// start.
class BatchHostile : public Batch {
protected:
    // A fresh folder with copies of the fixtures; setup adds what a case needs.
    QString CaseFolder(const char* what)
    {
        // The number makes the name unique within the program run. Two cases sharing a folder
        // would clash, since the copies below do not overwrite.
        const QString folder = Path(QStringLiteral("case-%1").arg(++cases));
        EXPECT_TRUE(QDir().mkpath(folder)) << what;
        for (const char* name : {"data.xls", "results.xls", "one.xls", "values.csv", "old.txt"})
            EXPECT_TRUE(QFile::copy(Path(QLatin1String(name)), folder + QLatin1Char('/') + QLatin1String(name)));
        return folder;
    }

    // %D in the arguments is the case's folder.
    void Check(const char* what, const QString& folder, QStringList arguments, const Outcome& expected,
               const QByteArray& input = QByteArray())
    {
        SCOPED_TRACE(what);
        // The folder is not known when a table is written, so the tables hold %D and this loop
        // puts the real path in. arguments is taken by value, which leaves the table as it was.
        for (QString& a : arguments)
            a.replace(QStringLiteral("%D"), folder);
        // An empty name stays empty instead of turning into the folder itself, which would name a
        // destination where none is expected.
        const QString destination =
            expected.destination.isEmpty() ? QString() : folder + QLatin1Char('/') + expected.destination;
        // Has to be built before the run, as it holds the state that the folder is compared with
        // afterwards. Files a case needs must be there by now, or they would count as made by the
        // run.
        const DestinationCheck destinationCheck(folder, destination, !expected.sheet.isEmpty());

        const Result r = Run(arguments, input);
        EXPECT_EQ(r.exitCode, expected.exitCode) << r.err.toStdString();
        // Without an expected message standard error has to be empty, which is why the successful
        // cases pass --quiet. With one, the last line is compared, so progress lines before it do
        // no harm.
        if (expected.last.isEmpty())
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        else
            EXPECT_EQ(LastLine(r.err), expected.last);
        // A run that was refused or failed may not print a table either, so a script reading
        // standard output cannot take it for results.
        if (expected.exitCode != 0)
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();

        // The bytes are handed over for a text destination and a null pointer for a workbook,
        // whose file is judged by worksheet name and rows instead of by its bytes.
        destinationCheck.ExpectOnlyDestinationChanged(expected.sheet.isEmpty() ? &expected.text : nullptr,
                                                      expected.sheet, expected.rows);
    }

    static QStringList JobIn(const QString& workbook, const QStringList& more)
    {
        // The %D stays in the returned list. Check() replaces it, and a test that calls Run()
        // itself has to do so first, or the program is given a folder literally named %D.
        return Job(QStringLiteral("%D/") + workbook, more);
    }

    // Static, because googletest builds a new object for each test and an ordinary member would
    // start again at 0 and name "case-1" twice. The tables called cases inside the tests hide this
    // counter there, while CaseFolder() still uses it.
    static inline int cases = 0;
};

QByteArray SetsFile(int count)
{
    // Repeats one set, so the number of result rows is under control while the expected content of
    // each stays "2", "3", "25".
    QByteArray sets;
    // A line "2,3\n" has four bytes, so 65,536 sets take 262,144 bytes, which are set aside at
    // once.
    sets.reserve(count * 4);
    for (int i = 0; i < count; ++i)
        sets += "2,3\n";
    return sets;
}

// Results go only where the user asked, and never into a worksheet that is
// there or that Excel refuses: refusals exit 2 before anything is written.
TEST_F(BatchHostile, DestinationCases)
{
    // The texts used by several cases are built first, so that the table shows what differs. Where
    // a text holds a file name it is written with %D, like the arguments.
    const QString exists = QStringLiteral("This worksheet already exists.");
    const QString chars = QStringLiteral("a worksheet name cannot contain any of [ ] : * ? / \\.");
    auto named = [](const QString& name) { return QStringLiteral("The worksheet name \"%1\" ").arg(name); };
    // The folder still reads %D in the result: arg() replaces the numbered marker and leaves %D,
    // which is filled in once the folder of the case is known.
    auto csv = [](const QString& file) {
        return QStringLiteral("The file %1 is a CSV file: results are added only to Excel workbooks (.xls), because "
                              "saving a CSV file would rewrite its values.")
            .arg(file);
    };
    const QString set23 = QStringLiteral("--set=2:3");
    // A worksheet name may have 31 characters. This string is the longest accepted one, and the
    // same with a "y" behind it is the shortest refused one, so both sides of the limit are
    // tested.
    const QString thirtyOne(31, QLatin1Char('x'));
    struct Case {
        const char* what;
        QStringList arguments;
        Outcome outcome;
    };
    // Accepted and refused names stand side by side. The numbers of the two row cases: 65,536 sets
    // and a header need 65,537 rows, one too many for an empty worksheet, while 65,535 sets and a
    // header need 65,536, which fit an empty worksheet but not "R", where 2 rows are in use. The
    // second case exits 1, since the rows in use are known once the workbook was opened.
    const std::vector<Case> cases = {
        {"existing worksheet after trimming", JobIn("data.xls", {set23, "--to-worksheet", " Data"}), {2, exists}},
        {"existing worksheet, other case, blank after", JobIn("data.xls", {set23, "--to-worksheet", "oTHER\t"}),
         {2, exists}},
        {"a trimmed new name is the name used", JobIn("data.xls", {set23, "--to-worksheet", " Results ", "--quiet"}),
         {0, "", "data.xls", {}, "Results", Results23}},
        {"existing workbook, blank worksheet",
         JobIn("data.xls", {set23, "--to-workbook", "%D/results.xls", "--output-worksheet", " ", "--yes"}),
         {2, "You must specify the name of the worksheet in which to store your results."}},
        {"existing workbook, empty worksheet",
         JobIn("data.xls", {set23, "--to-workbook", "%D/results.xls", "--output-worksheet", "", "--yes"}),
         {2, "You must specify the name of the worksheet in which to store your results."}},
        {"existing CSV file as results workbook",
         JobIn("data.xls", {set23, "--to-workbook", "%D/values.csv", "--output-worksheet", "R", "--yes"}),
         {2, csv("%D/values.csv")}},
        {"new CSV file as results workbook",
         JobIn("data.xls", {set23, "--to-workbook", "%D/new.CSV", "--output-worksheet", "R"}), {2, csv("%D/new.CSV")}},
        {"analysed CSV file as results workbook",
         Job("%D/values.csv", {"--worksheet", "values", set23, "--to-worksheet", "R"}), {2, csv("%D/values.csv")}},
        {"name of 32 characters", JobIn("data.xls", {set23, "--to-worksheet", thirtyOne + "y"}),
         {2, named(thirtyOne + "y") + "has 32 characters: a worksheet name has at most 31."}},
        {"name of 31 characters", JobIn("data.xls", {set23, "--to-worksheet", thirtyOne, "--quiet"}),
         {0, "", "data.xls", {}, thirtyOne, Results23}},
        {"[", JobIn("data.xls", {set23, "--to-worksheet", "a[1"}), {2, named("a[1") + "contains [: " + chars}},
        {"]", JobIn("data.xls", {set23, "--to-worksheet", "a]1"}), {2, named("a]1") + "contains ]: " + chars}},
        {":", JobIn("data.xls", {set23, "--to-worksheet", "a:1"}), {2, named("a:1") + "contains :: " + chars}},
        {"*", JobIn("data.xls", {set23, "--to-worksheet", "a*1"}), {2, named("a*1") + "contains *: " + chars}},
        {"?", JobIn("data.xls", {set23, "--to-worksheet", "a?1"}), {2, named("a?1") + "contains ?: " + chars}},
        {"/", JobIn("data.xls", {set23, "--to-worksheet", "a/1"}), {2, named("a/1") + "contains /: " + chars}},
        {"\\", JobIn("data.xls", {set23, "--to-worksheet", "a\\1"}), {2, named("a\\1") + "contains \\: " + chars}},
        {"leading apostrophe", JobIn("data.xls", {set23, "--to-worksheet", "'R"}),
         {2, named("'R") + "begins or ends with an apostrophe, which a worksheet name cannot."}},
        {"trailing apostrophe", JobIn("data.xls", {set23, "--to-worksheet", "R'"}),
         {2, named("R'") + "begins or ends with an apostrophe, which a worksheet name cannot."}},
        {"control character", JobIn("data.xls", {set23, "--to-worksheet", "a\x01z"}),
         {2, named("a\x01z") + "contains a control character, which a worksheet name cannot contain."}},
        {"History", JobIn("data.xls", {set23, "--to-worksheet", "hiSTORY"}), {2, named("hiSTORY") + "is reserved by Excel."}},
        {"other workbook, a name Excel refuses",
         JobIn("data.xls", {set23, "--to-workbook", "%D/results.xls", "--output-worksheet", "R:2", "--yes"}),
         {2, named("R:2") + "contains :: " + chars}},
        {"65,536 sets and a header do not fit a worksheet",
         JobIn("data.xls", {"--sets-file", "%D/65536.txt", "--to-worksheet", "Many"}),
         {2, "The worksheet \"Many\" cannot hold the results: they need 65537 rows (a header and 65536 result rows), "
             "and a worksheet of an .xls workbook has 65,536 rows."}},
        {"rows already in the worksheet count",
         JobIn("data.xls", {"--sets-file", "%D/65535.txt", "--to-workbook", "%D/results.xls", "--output-worksheet", "r",
                            "--yes", "--quiet"}),
         {1, "The worksheet \"r\" cannot hold the results: it already uses 2 rows, the results need 65536 more (a "
             "header and 65535 result rows), and a worksheet of an .xls workbook has 65,536 rows."}},
    };
    // The sets files are written into the folder of each case, needed or not, before Check() takes
    // its snapshot, so they count as part of the state that must not change.
    for (const Case& c : cases) {
        const QString folder = CaseFolder(c.what);
        WriteFile(folder + QStringLiteral("/65536.txt"), SetsFile(65536));
        WriteFile(folder + QStringLiteral("/65535.txt"), SetsFile(65535));
        // The table is constant, so the folder is put into a copy of the outcome. Without this
        // step the expected message would still read %D.
        Outcome outcome = c.outcome;
        outcome.last.replace(QStringLiteral("%D"), folder);
        Check(c.what, folder, c.arguments, outcome);
    }
}

// A worksheet filled to its last row: 65,535 sets and the header.
TEST_F(BatchHostile, ANewWorksheetTakesSixtyFiveThousandFiveHundredAndThirtyFiveSets)
{
    // The counterpart of the refused case with 65,536 sets: one set fewer and the same kind of
    // worksheet has to be filled without an error.
    const QString folder = CaseFolder("full worksheet");
    WriteFile(folder + QStringLiteral("/65535.txt"), SetsFile(65535));
    Rows rows{{"Begin", "End", "Result"}};
    // resize() keeps the header already there and fills up with result rows: 1 + 65,535 = 65,536
    // rows, the last one a worksheet of an .xls workbook has.
    rows.resize(65536, {"2", "3", "25"});
    Check("full worksheet", folder,
          JobIn("data.xls", {"--sets-file", "%D/65535.txt", "--to-worksheet", "Full", "--quiet"}),
          {0, "", "data.xls", {}, "Full", rows});
}

// The text destination and the workbook names: a file is replaced only by a
// complete new one, never the analysed workbook nor anything that is not a
// regular file; names say which file they mean, as the run uses them (the
// run trims an output file's name, so "old.txt " is old.txt and is asked
// about); every name the file system takes works (the temporary file beside
// it must not make it too long), a longer one is refused with the limit; a
// link another user put in a folder everyone can write to is not followed;
// sets come from pipes too.
TEST_F(BatchHostile, FileCases)
{
    const QString set23 = QStringLiteral("--set=2:3");
    // The options Job() would give, without its worksheet. Job() adds "Data" by itself, so the two
    // cases about leaving out --worksheet build their command line from this list.
    const QStringList noWorksheet = {"--first-data-row", "3", "--range-column", "1", "--value-column", "2"};
    // The longest file name in bytes that the file system holding the test folder takes. Asking
    // for it instead of writing a number keeps the cases right where the limit differs.
    const long limit = ::pathconf(QFile::encodeName(dir->path()).constData(), _PC_NAME_MAX);
    // pathconf() returns -1 when it fails or when there is no limit. The check stops the test
    // there, before limit - 4 is used as the length of a string.
    ASSERT_GT(limit, 4);
    // With a limit of 255 this is 251 letters and ".txt", exactly 255 bytes, as each of these
    // characters takes one byte; tooLong has one more, 256.
    const QString longest = QString(limit - 4, QLatin1Char('n')) + QStringLiteral(".txt");
    const QString tooLong = QStringLiteral("n") + longest;
    // May be null on a system without that user. It is used by the set-up called shared, and the
    // cases with that set-up are skipped before it runs when there is no such user.
    const passwd* nobody = ::getpwnam("nobody");
    // A shared folder (as /tmp is) holding links of another user's.
    auto shared = [nobody](const QString& folder) {
        // Prepares the case of a link that belongs to somebody else. The assertions leave this
        // lambda and not the test, so a failed step is reported and the case still runs.
        const QString in = folder + QStringLiteral("/shared");
        ASSERT_TRUE(QDir().mkdir(in));
        // Mode 01777 lets everyone write and has the sticky bit. It is set by a separate chmod(),
        // because the mode of a newly made folder is reduced by the umask.
        ASSERT_EQ(::chmod(QFile::encodeName(in).constData(), 01777), 0);
        // The targets are relative to the folder shared, so they lead to the case's own folder:
        // old.txt is there, made.txt is not, which makes the second link a dangling one.
        for (const auto& [target, name] : {std::pair{"../old.txt", "theirs.txt"}, std::pair{"../made.txt", "dangling.txt"}}) {
            const QByteArray link = QFile::encodeName(in + QLatin1Char('/') + QLatin1String(name));
            ASSERT_EQ(::symlink(target, link.constData()), 0);
            // lchown() gives away the link itself, where chown() would follow it and change
            // old.txt, or fail on the dangling link. A group of -1 leaves the group as it is.
            ASSERT_EQ(::lchown(link.constData(), nobody->pw_uid, gid_t(-1)), 0);
        }
    };
    // The %1 is filled here and both %D later, together with the rest of the expected message.
    auto notFollowed = [](const char* name) {
        return QStringLiteral("The file %D/shared/%1 is a link that another user made in %D/shared, a folder that "
                              "everyone can write to: such a link is not followed.")
            .arg(QLatin1String(name));
    };
    // The question names the file as the run uses it. The cases with a blank or a tab around the
    // name therefore expect this same text, which shows that the name was trimmed before the check
    // for an existing file.
    const QString overwrite = QStringLiteral("The file old.txt already exists.  Do you wish to overwrite it?");
    using hostile::IsTheWorkbook;
    using hostile::Link;
    using hostile::NotRegular;
    auto neither = [](const char* name) {
        return QStringLiteral("The file %D/%1 is neither a workbook (.xls, .xlsx, .ods) nor a CSV file (.csv), the "
                              "formats Ranvelo works with.")
            .arg(QLatin1String(name));
    };
    // A case is a change to the folder, a command line and the result. The members with defaults
    // come last, so the many cases that need neither input nor another user leave them out.
    struct Case {
        const char* what;
        // May be null for a case that needs nothing beyond the copied fixtures; the loop asks
        // before calling it.
        std::function<void(const QString&)> setup;
        QStringList arguments;
        Outcome outcome;
        // Left null it keeps standard input untouched, as Run() distinguishes null from empty. The
        // case that reads its sets from /dev/stdin fills it.
        QByteArray input = QByteArray();
        bool needsOtherUser = false;
    };
    // Refusals expect exit 2 and an unchanged folder, even with --yes, which allows replacing a
    // regular file and nothing else. The longest names are tried both new and existing, since a
    // temporary file beside the target needs a name too. The copy report.xls beside the missing
    // report.xlsm shows that no similar name is taken instead.
    const std::vector<Case> cases = {
        {"a failed run keeps the text file it would replace", nullptr,
         JobIn("data.xls", {"--set=500:600", "--to-text", "%D/old.txt", "--yes"}),
         {1, "Could not find starting criteria for 500.00"}},
        {"an existing text file is replaced whole", nullptr,
         JobIn("data.xls", {set23, "--to-text", "%D/old.txt", "--yes", "--quiet"}), {0, "", "old.txt", "2,3,25\r\n"}},
        {"text file is the analysed workbook", nullptr, JobIn("data.xls", {set23, "--to-text", "%D/data.xls", "--yes"}),
         {2, IsTheWorkbook("data.xls")}},
        {"text file links to the analysed workbook", Link("data.xls", "book.txt"),
         JobIn("data.xls", {set23, "--to-text", "%D/book.txt", "--yes"}), {2, IsTheWorkbook("book.txt")}},
        {"text file is a hard link of the analysed workbook",
         [](const QString& folder) {
             // A hard link has no path to follow: hard.txt and data.xls are two equal names of one
             // file, so the refusal has to come from comparing the files and not their names.
             ASSERT_EQ(::link(QFile::encodeName(folder + "/data.xls").constData(),
                              QFile::encodeName(folder + "/hard.txt").constData()),
                       0);
         },
         JobIn("data.xls", {set23, "--to-text", "%D/hard.txt", "--yes"}), {2, IsTheWorkbook("hard.txt")}},
        {"text file is a named pipe",
         [](const QString& folder) { ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600), 0); },
         JobIn("data.xls", {set23, "--to-text", "%D/pipe", "--yes"}), {2, NotRegular("pipe", "a named pipe")}},
        {"text file is a folder", [](const QString& folder) { ASSERT_TRUE(QDir(folder).mkdir("out.txt")); },
         JobIn("data.xls", {set23, "--to-text", "%D/out.txt", "--yes"}), {2, NotRegular("out.txt", "a folder")}},
        {"text file links to a device", Link("/dev/null", "null.txt"),
         JobIn("data.xls", {set23, "--to-text", "%D/null.txt", "--yes"}), {2, NotRegular("null.txt", "a device")}},
        {"a link is followed: its target is replaced and the link stays", Link("old.txt", "link.txt"),
         JobIn("data.xls", {set23, "--to-text", "%D/link.txt", "--yes", "--quiet"}), {0, "", "old.txt", "2,3,25\r\n"}},
        {"a workbook named .xlsm beside the .xls",
         [](const QString& folder) { ASSERT_TRUE(QFile::copy(folder + "/data.xls", folder + "/report.xls")); },
         JobIn("report.xlsm", {set23, "--to-worksheet", "R"}), {2, neither("report.xlsm")}},
        {"a results workbook named .xlsm", nullptr,
         JobIn("data.xls", {set23, "--to-workbook", "%D/out.xlsm", "--output-worksheet", "R"}), {2, neither("out.xlsm")}},
        {"a workbook of more than one worksheet needs --worksheet", nullptr,
         QStringList{"--workbook", "%D/data.xls"} + noWorksheet + QStringList{set23, "--to-text", "%D/new.txt"},
         {2, "The workbook %D/data.xls has 3 worksheets: choose one with --worksheet (\"Data\", \"Other\", \"Sheet1\")."}},
        {"a workbook of one worksheet needs none", nullptr,
         QStringList{"--workbook", "%D/one.xls"} + noWorksheet + QStringList{set23, "--to-text", "%D/new.txt", "--quiet"},
         {0, "", "new.txt", "2,3,25\r\n"}},
        {"sets read from a pipe", nullptr,
         JobIn("data.xls", {"--sets-file", "/dev/stdin", "--to-text", "%D/new.txt", "--quiet"}),
         {0, "", "new.txt", "2,3,25\r\n1,8,45.8333333333333\r\n"}, "2,3\n1,8\n"},
        {"an existing text file named with a blank after, without --yes", nullptr,
         JobIn("data.xls", {set23, "--to-text", "%D/old.txt "}), {2, overwrite}},
        {"an existing text file named with a tab before, without --yes", nullptr,
         JobIn("data.xls", {set23, "--to-text", "\t%D/old.txt"}), {2, overwrite}},
        {"an existing text file named with a blank after, with --yes", nullptr,
         JobIn("data.xls", {set23, "--to-text", "%D/old.txt ", "--yes", "--quiet"}), {0, "", "old.txt", "2,3,25\r\n"}},
        {"an existing workbook named with a blank after, without --yes", nullptr,
         JobIn("data.xls", {set23, "--to-workbook", "%D/results.xls ", "--output-worksheet", "New"}),
         {2, "The file results.xls already exists.  Do you wish to add the results to it?"}},
        {"an existing workbook named with a blank after, with --yes", nullptr,
         JobIn("data.xls", {set23, "--to-workbook", "%D/results.xls ", "--output-worksheet", "New", "--yes", "--quiet"}),
         {0, "", "results.xls", {}, "New", Results23}},
        {"the longest name", nullptr, JobIn("data.xls", {set23, "--to-text", "%D/" + longest, "--quiet"}),
         {0, "", longest, "2,3,25\r\n"}},
        {"the longest name, replaced", [&longest](const QString& folder) { WriteFile(folder + "/" + longest, "old"); },
         JobIn("data.xls", {set23, "--to-text", "%D/" + longest, "--yes", "--quiet"}), {0, "", longest, "2,3,25\r\n"}},
        {"a name too long", nullptr, JobIn("data.xls", {set23, "--to-text", "%D/" + tooLong}),
         {2, QStringLiteral("The file %D/%1 has a name of %2 bytes: the file system of its folder takes names of at most "
                            "%3 bytes.")
                 .arg(tooLong, QString::number(limit + 1), QString::number(limit))}},
        // Nothing it points to is replaced, and nothing is made where it dangles (../made.txt).
        {"another user's link in a shared folder", shared,
         JobIn("data.xls", {set23, "--to-text", "%D/shared/theirs.txt", "--yes"}), {2, notFollowed("theirs.txt")}, {},
         true},
        {"another user's dangling link in a shared folder", shared,
         JobIn("data.xls", {set23, "--to-text", "%D/shared/dangling.txt", "--yes"}), {2, notFollowed("dangling.txt")},
         {}, true},
    };
    for (const Case& c : cases) {
        // Giving a link to another user takes root, so these cases are left out for an ordinary
        // user, and where there is no user nobody to give it to.
        if (c.needsOtherUser && (::geteuid() != 0 || !nobody)) {
            // Printed by hand, because GTEST_SKIP() would leave the whole test and with it the
            // cases still to come.
            std::cout << "[  SKIPPED ] " << c.what << ": only root can make a link of another user's\n";
            continue;
        }
        const QString folder = CaseFolder(c.what);
        // Runs between the copying of the fixtures and the snapshot in Check(), so it can change
        // the fixtures and its own files count as the state before the run.
        if (c.setup)
            c.setup(folder);
        Outcome outcome = c.outcome;
        outcome.last.replace(QStringLiteral("%D"), folder);
        Check(c.what, folder, c.arguments, outcome, c.input);
    }
}

// Worksheets "Data" and " Data" are two worksheets: the one named is analysed.
TEST_F(BatchHostile, TheWorksheetNamedIsAnalysedBlanksAndAll)
{
    const QString folder = CaseFolder("blanks in worksheet names");
    {
        // The inner block ends the office and releases its handle before the program opens the two
        // workbooks.
        auto app = office::CreateApplication();
        office::Workbook* both = app->Add();
        // Blanks around a worksheet name are part of it here, in contrast to the names of new
        // worksheets, which are trimmed. "Data" is added second and so stands first, which means
        // that falling back on the first worksheet would be noticed for " Data".
        both->AddWorksheet(QStringLiteral(" Data"));
        Fill(both->OpenWorksheet(QStringLiteral(" Data")), OtherRows);
        both->AddWorksheet(QStringLiteral("Data"));
        Fill(both->OpenWorksheet(QStringLiteral("Data")), DataRows);
        both->SaveAs(folder + QStringLiteral("/both.xls"));
        // In this workbook there is no "Data" at all, so the name with its blank has to be found
        // as it is and not after trimming.
        office::Workbook* only = app->Add();
        only->AddWorksheet(QStringLiteral(" Data"));
        Fill(only->OpenWorksheet(QStringLiteral(" Data")), OtherRows);
        only->SaveAs(folder + QStringLiteral("/only.xls"));
        app->Quit();
    }
    const QStringList sets = {"--set=1:2", "--set=2:3"};
    struct Case {
        const char* what;
        const char* workbook;
        const char* worksheet;
        QByteArray text;
    };
    // " Data" holds OtherRows and "Data" holds DataRows, so the averages tell them apart: 1:2
    // gives 150 in the first and 15 in the second.
    const Case cases[] = {
        {"\" Data\" beside \"Data\"", "both.xls", " Data", "1,2,150\r\n2,3,300\r\n"},
        {"\"Data\" beside \" Data\"", "both.xls", "Data", "1,2,15\r\n2,3,25\r\n"},
        {"only \" Data\"", "only.xls", " Data", "1,2,150\r\n2,3,300\r\n"},
    };
    for (const Case& c : cases) {
        // The position in the table makes the names 0.txt, 1.txt and 2.txt. The cases share one
        // folder and pass no --yes, so a name used twice would be refused.
        const QString out = QStringLiteral("%1.txt").arg(&c - cases);
        Check(c.what, folder,
              Job(QStringLiteral("%D/") + QLatin1String(c.workbook),
                  QStringList{"--worksheet", QString::fromUtf8(c.worksheet)} + sets
                      + QStringList{"--to-text", QStringLiteral("%D/") + out, "--quiet"}),
              {0, "", out, c.text});
    }
}

// Names given as bytes that are not UTF-8 text: refused before anything
// starts, as Qt and the office take names as text only.
TEST_F(BatchHostile, NamesThatAreNotTextAreRefusedBeforeAnythingIsWritten)
{
    const QString folder = CaseFolder("names not text");
    // One snapshot serves the whole table, as a refused run leaves nothing and the cases can share
    // the folder.
    const Listing before = ListFolder(folder);
    struct Case {
        const char* what;
        // Text for bash, not a list of arguments: inside $'...' bash turns \xe9 into that single
        // byte, which is not valid UTF-8 on its own.
        const char* shellArguments; // bash words; %D is the folder
        QString err;
    };
    // The message shows the bytes that are no text as \xe9 and keeps valid characters readable: in
    // the second case the bytes c3 a9 are a correct é and appear as one, while the lone e9 after
    // the t is escaped.
    const Case cases[] = {
        {"text file", "--workbook %D/data.xls --worksheet Data --to-text $'%D/r\\xe9sultats.txt'",
         "The argument \"%D/r\\xe9sultats.txt\" is not UTF-8 text: Ranvelo names files and worksheets by text only and "
         "cannot keep these bytes, so nothing was done.\n"},
        {"results workbook, a valid character before",
         "--workbook %D/data.xls --worksheet Data --to-workbook $'%D/\\xc3\\xa9t\\xe9.xls' --output-worksheet R",
         QStringLiteral("The argument \"%D/%1t\\xe9.xls\" is not UTF-8 text: Ranvelo names files and worksheets by text "
                        "only and cannot keep these bytes, so nothing was done.\n")
             .arg(QChar(0xE9))},
        {"analysed workbook", "--workbook $'%D/d\\xe9.xls' --worksheet Data --to-text %D/new.txt",
         "The argument \"%D/d\\xe9.xls\" is not UTF-8 text: Ranvelo names files and worksheets by text only and "
         "cannot keep these bytes, so nothing was done.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // QProcess takes arguments as text and could not pass on a broken byte, so bash builds the
        // command line. With exec the program takes the place of bash, and the exit code read
        // below is its own.
        QString command = QStringLiteral("exec '%1' --first-data-row 3 --range-column 1 --value-column 2 --set=2:3 %2")
                              .arg(QStringLiteral(RANVELO_BATCH), QLatin1String(c.shellArguments));
        // Comes after arg() and covers the program's arguments wherever %D stands, inside and
        // outside the quotes. The folder may hold no blank or quote, since bash reads it as part
        // of the command.
        command.replace(QStringLiteral("%D"), folder);
        QProcess p;
        p.setProgram(QStringLiteral("/bin/bash"));
        p.setArguments({QStringLiteral("-c"), command});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start();
        ASSERT_TRUE(p.waitForFinished(180000));
        EXPECT_EQ(p.exitCode(), 2);
        // Compared in full, so no office message and no usage may come with the refusal.
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), QString(c.err).replace(QStringLiteral("%D"), folder));
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
        EXPECT_EQ(ListFolder(folder), before);
    }
}

// A name the system would cut short at a NUL or change (half a surrogate
// pair) names another file or worksheet: the manifest is refused, naming the
// line and the key, before anything is written.
TEST_F(BatchHostile, ManifestNamesThatCannotBeKeptAreRefusedBeforeAnythingIsWritten)
{
    // Made with a length, because a literal "\0" passed as a C string would end at once and give
    // an empty array.
    const QByteArray nul(1, '\0');
    struct Case {
        const char* what;
        QByteArray workbook;
        QByteArray worksheet;
        QByteArray more;
        // The key the message has to name, which tells the user which of the names in the line is
        // meant.
        QString key;
        // File names appear with the manifest's folder in front, as they are resolved against it,
        // whereas worksheet names appear as given. The character in question is shown as its JSON
        // escape.
        QString shown; // the name as the message shows it; %D is the folder
    };
    const Case cases[] = {
        {"NUL in a text file replacing another without yes", "data.xls", "Data", R"("to_text": "old.txt\u0000.csv")",
         "to_text", R"(%D/old.txt\u0000.csv)"},
        {"a raw NUL byte in the line", "data.xls", "Data", "\"to_text\": \"old.txt" + nul + ".csv\"", "to_text",
         R"(%D/old.txt\u0000.csv)"},
        {"NUL in an other workbook turning it into another format", "data.xls", "Data",
         R"("to_workbook": "results.xls\u0000.ods", "output_worksheet": "New")", "to_workbook",
         R"(%D/results.xls\u0000.ods)"},
        {"NUL in the analysed workbook", R"(data.xls\u0000.csv)", "Data", R"("to_text": "new.txt")", "workbook",
         R"(%D/data.xls\u0000.csv)"},
        {"NUL in the sets file", "data.xls", "Data", R"("sets_file": "sets.txt\u0000.old", "to_text": "new.txt")",
         "sets_file", R"(%D/sets.txt\u0000.old)"},
        {"half a surrogate pair in a text file", "data.xls", "Data", R"("to_text": "s\ud800x.csv")", "to_text",
         R"(%D/s\ud800x.csv)"},
        {"half a surrogate pair in a new worksheet", "data.xls", "Data", R"("to_worksheet": "R\udc00")", "to_worksheet",
         R"(R\udc00)"},
        {"NUL in the analysed worksheet", "data.xls", R"(Data\u0000)", R"("to_workbook": "out.xls", "output_worksheet": "R")",
         "worksheet", R"(Data\u0000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = CaseFolder(c.what);
        // The sets file a name cut at the NUL would lead to. It exists, so the case cannot pass
        // merely because the file is missing.
        WriteFile(folder + QStringLiteral("/sets.txt"), "2,3\n");
        const QString manifest = folder + QStringLiteral("/jobs.jsonl");
        // The line is put together as bytes, since a JSON writer would repair or escape the very
        // characters under test. The piece in more supplies the destination and goes last.
        WriteFile(manifest, "{\"workbook\": \"" + c.workbook + "\", \"worksheet\": \"" + c.worksheet
                      + R"(", "first_data_row": 3, "range_column": 1, "value_column": 2, "sets": [[2, 3]], )" + c.more
                      + "}\n");
        // Taken after the manifest and the sets file were written, as those two belong to the
        // state before the run.
        const Listing before = ListFolder(folder);
        const Result r = Run({QStringLiteral("--jobs"), manifest, QStringLiteral("--quiet")});
        EXPECT_EQ(r.exitCode, 2);
        // Checks the line number, the key and the shown name; how the message goes on after "holds
        // " is left open, since it differs between a NUL and half a surrogate pair.
        const QString named = QStringLiteral("ranvelo-batch: %1:1: %2: the name \"%3\" holds ")
                                  .arg(manifest, c.key, QString(c.shown).replace(QStringLiteral("%D"), folder));
        EXPECT_TRUE(r.err.startsWith(named)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(ListFolder(folder), before);
    }
}

// A blank worksheet is no worksheet, on the command line as in a manifest:
// refused as a missing one, never taken for the first worksheet.
TEST_F(BatchHostile, ABlankWorksheetIsRefusedLikeAMissingOne)
{
    // Kept apart from the blank name, because the %D in it is replaced by Check() on the command
    // line, while the manifest below uses a name relative to its own folder.
    const QStringList toText{"--set=2:3", "--to-text", "%D/new.txt"};
    // Empty, one blank, and a blank with a tab: different spellings of no name that must get the
    // same answer.
    for (const char* blank : {"", " ", " \t"}) {
        const QString worksheet = QString::fromLatin1(blank);
        const QString what = QStringLiteral("--worksheet '%1'").arg(worksheet);
        const QString folder = CaseFolder(qPrintable(what));
        // The list contains --worksheet, so Job() does not add "Data" and the blank name is the
        // one the program sees.
        Check(qPrintable(what), folder, JobIn("data.xls", QStringList{"--worksheet", worksheet} + toText),
              {2, "Problem with Excel Worksheet"});
        const QString manifest = folder + QStringLiteral("/jobs.jsonl");
        // JSON does not allow a raw tab inside a string, so it is written as \t. Without that the
        // line would be refused as no JSON and the check of the worksheet would not be reached.
        WriteFile(manifest, "{\"workbook\": \"data.xls\", \"worksheet\": \""
                      + QByteArray(blank).replace("\t", "\\t")
                      + R"(", "first_data_row": 3, "range_column": 1, "value_column": 2, "sets": [[2, 3]], "to_text": "new.txt"})"
                      + "\n");
        const Listing before = ListFolder(folder);
        const Result r = Run({QStringLiteral("--jobs"), manifest, QStringLiteral("--quiet")});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("ranvelo-batch: %1:1: Problem with Excel Worksheet\n").arg(manifest)))
            << r.err.toStdString();
        EXPECT_EQ(ListFolder(folder), before);
    }
}

// A text file that cannot be written whole (a full disk) leaves the old file
// as it was, and nothing beside it.
TEST_F(BatchHostile, AFullDiskLeavesTheOldTextFile)
{
    // A full disk is imitated by a tiny file system in memory, mounted on a folder inside the
    // case's folder.
    const QString folder = CaseFolder("full disk");
    const QString small = folder + QStringLiteral("/small");
    ASSERT_TRUE(QDir().mkdir(small));
    // Mounting normally needs root, so the test is skipped where the command fails. The file
    // system takes 64 kB in all.
    if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", small}) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // Unmounts when the test is left, by a failed assertion too. Otherwise the mount would outlive
    // the test and get in the way of removing the temporary folder.
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
    } unmount{small};
    // Written after the mount, as files put into the folder earlier would be hidden beneath it.
    WriteFile(small + QStringLiteral("/old.txt"), "keep me\r\n");
    // Lies outside the small file system, so that the results and not the input run out of room:
    // 20,000 lines "2,3,25\r\n" of 8 bytes are 160,000 bytes against 64 kB.
    WriteFile(folder + QStringLiteral("/many.txt"), SetsFile(20000)); // 160 kB of results
    // The folder compared is the mounted one, so %D means the small file system and a left
    // temporary file in it is noticed. The analysed workbook is given by its full path, as it is
    // elsewhere.
    Check("full disk", small,
          Job(folder + QStringLiteral("/data.xls"),
              {"--sets-file", folder + QStringLiteral("/many.txt"), "--to-text", "%D/old.txt", "--yes"}),
          {1, QStringLiteral("Cannot write file \"%1/old.txt\". No space left on device").arg(small)});
}

// ---- A workbook the run writes into is replaced whole, and stays the user's.

struct FileMode {
    // Owner, group and mode are what replacing a file by a new one easily loses: the new file
    // would belong to whoever runs the program and get the mode of its umask.
    uid_t owner;
    gid_t group;
    mode_t mode;
    // The defaulted comparison covers the three members, so a member added later is compared
    // without a change here.
    bool operator==(const FileMode&) const = default;
};

// googletest finds this function through the type of its argument and uses it in failure messages.
// The mode is printed in octal, as it is written in the tables, and the stream is set back to
// decimal for what follows.
void PrintTo(const FileMode& m, std::ostream* os)
{
    *os << m.owner << ':' << m.group << " mode 0" << std::oct << m.mode << std::dec;
}

// stat() follows symbolic links, so this describes the file with the content and not a link to it.
FileMode ModeOf(const QString& path)
{
    // Starts as zeros, so after a failed stat(), which is reported, the result is owner 0, group 0
    // and mode 0 instead of random values.
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    // st_mode also holds the kind of file. The mask 07777 keeps the permission bits and the
    // setuid, setgid and sticky bits, which is the form chmod() takes.
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// The worksheet that the set 2:3 adds, in the form xlrdbook::Read() gives. The tests put it in
// front of the worksheets read before the run to get what the workbook has to hold afterwards.
xlrdbook::Sheet ResultsSheet(const char* name)
{
    return {QLatin1String(name), 2, {{"Begin", "End", "Result"}, {"2", "3", "25"}}};
}

// Root adding results to another user's workbook leaves it that user's, with
// its mode; so does anyone adding to a workbook of their own.
TEST_F(BatchHostile, AWorkbookWrittenKeepsItsOwnerGroupAndMode)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    // The test gives files to another user, which takes root, and nobody serves as that user since
    // it is commonly there.
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and a user named nobody";
    struct Case {
        const char* what;
        FileMode mode;
        QStringList arguments;
        const char* destination;
    };
    const QString set23 = QStringLiteral("--set=2:3");
    // The modes differ in what group and others may do, so a fixed default mode cannot satisfy the
    // table. In the last case root owns the file but its group is nobody's, which shows that the
    // group is kept on its own and not derived from the owner.
    const std::vector<Case> cases = {
        {"another user's workbook, 0644", {nobody->pw_uid, nobody->pw_gid, 0644},
         JobIn("data.xls", {set23, "--to-worksheet", "New", "--quiet"}), "data.xls"},
        {"another user's workbook, 0664", {nobody->pw_uid, nobody->pw_gid, 0664},
         JobIn("data.xls", {set23, "--to-worksheet", "New", "--quiet"}), "data.xls"},
        {"another user's results workbook, 0660", {nobody->pw_uid, nobody->pw_gid, 0660},
         JobIn("data.xls", {set23, "--to-workbook", "%D/results.xls", "--output-worksheet", "New", "--yes", "--quiet"}),
         "results.xls"},
        {"one's own workbook, 0640, another group", {0, nobody->pw_gid, 0640},
         JobIn("data.xls", {set23, "--to-worksheet", "New", "--quiet"}), "data.xls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = CaseFolder(c.what);
        const QString destination = folder + QLatin1Char('/') + QLatin1String(c.destination);
        // Done on the copy in the case's folder, before the listing is taken, so the changed owner
        // is part of the state before the run.
        ASSERT_EQ(::chown(QFile::encodeName(destination).constData(), c.mode.owner, c.mode.group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(destination).constData(), c.mode.mode), 0);
        // Read before the run: the worksheets already there have to come through unchanged and in
        // their order, with the new one in front.
        std::vector<xlrdbook::Sheet> wanted = xlrdbook::Read(destination);
        wanted.insert(wanted.begin(), ResultsSheet("New"));
        QStringList arguments = c.arguments;
        // Run() is called directly here and not through Check(), so %D has to be replaced by hand.
        arguments.replaceInStrings(QStringLiteral("%D"), folder);
        Listing before = ListFolder(folder);

        const Result r = Run(arguments);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(ModeOf(destination), c.mode);
        EXPECT_EQ(xlrdbook::Read(destination), wanted);
        Listing after = ListFolder(folder);
        // The workbook is meant to change, so its entry is taken out of both listings; what
        // remains must be equal, including that there is no new name.
        after.erase(QLatin1String(c.destination));
        before.erase(QLatin1String(c.destination));
        EXPECT_EQ(after, before) << "something else changed, or was left beside the workbook";
    }
}

// A user who may write another user's workbook (through its group) but not
// give a file away adds results to it: it stays that user's, with its mode.
TEST_F(BatchHostile, AWorkbookWrittenThroughItsGroupStaysItsOwners)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    // Besides root and the other user this needs runuser, with which root starts the program as
    // nobody.
    if (::geteuid() != 0 || !nobody || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
        GTEST_SKIP() << "needs root, runuser and a user named nobody";
    // A folder apart from the suite's, because QTemporaryDir makes folders that only their owner
    // can enter, and nobody has to get in. It is removed at the end of the test.
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    // Others may enter and list the folder but not write in it. The program and the shared folder
    // below it are reached this way.
    ASSERT_TRUE(QFile::setPermissions(top.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadOther | QFile::ExeOther));
    const QString folder = top.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // nobody owns the folder and can thus make and rename files in it, which replacing a workbook
    // by a new file needs, but cannot hand a file to root, which keeping the owner would need.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    const QString book = folder + QStringLiteral("/data.xls");
    const QString results = folder + QStringLiteral("/results.xls");
    ASSERT_TRUE(QFile::copy(Path(QStringLiteral("data.xls")), book));
    ASSERT_TRUE(QFile::copy(Path(QStringLiteral("results.xls")), results));
    ASSERT_EQ(::chmod(QFile::encodeName(book).constData(), 0644), 0);
    // Owned by root and writable through nobody's group: the one way in for the program, and at
    // the same time what a newly made file of nobody's would lose, as it would belong to nobody.
    const FileMode mode{0, nobody->pw_gid, 0664};
    ASSERT_EQ(::chown(QFile::encodeName(results).constData(), mode.owner, mode.group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(results).constData(), mode.mode), 0);
    std::vector<xlrdbook::Sheet> wanted = xlrdbook::Read(results);
    wanted.insert(wanted.begin(), ResultsSheet("New"));
    // Not constant, since the entry of the results workbook is removed before the comparison, once
    // the run is over.
    Listing before = ListFolder(folder);
    // The user runs a copy of the program in a folder it can reach: the build
    // tree may lie in a folder only its owner can enter.
    const QString bin = top.filePath(QStringLiteral("bin"));
    const QString program = bin + QStringLiteral("/ranvelo-batch");
    ASSERT_TRUE(QDir().mkdir(bin));
    ASSERT_TRUE(QFile::copy(QStringLiteral(RANVELO_BATCH), program));
    // Everyone may execute the copy, whatever mode the file in the build tree has.
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);

    QProcess p;
    p.setProgram(QStringLiteral("runuser"));
    // The variables are set through env behind runuser, so they hold for the program itself.
    // TMPDIR points into the shared folder, where nobody may write and where the listing at the
    // end shows what was left there. HOME names a folder that is not there, so the run cannot lean
    // on one.
    p.setArguments(QStringList{QStringLiteral("-u"), QString::fromLocal8Bit(nobody->pw_name), QStringLiteral("--"),
                               QStringLiteral("env"), QStringLiteral("HOME=/nonexistent"), QStringLiteral("TMPDIR=") + folder,
                               QStringLiteral("LC_ALL=C.UTF-8"), program}
                   + Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-workbook"), results,
                                QStringLiteral("--output-worksheet"), QStringLiteral("New"), QStringLiteral("--yes"),
                                QStringLiteral("--quiet")}));
    p.start();
    ASSERT_TRUE(p.waitForFinished(180000));
    // Standard error is added to the failure, as a problem in runuser or env would also show up as
    // an exit code other than 0.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(ModeOf(results), mode);
    EXPECT_EQ(xlrdbook::Read(results), wanted);
    Listing after = ListFolder(folder);
    after.erase(QStringLiteral("results.xls"));
    before.erase(QStringLiteral("results.xls"));
    EXPECT_EQ(after, before) << "something else changed, or was left in the folder";
}

// A workbook reached through a symbolic link is replaced where the link
// leads, and the link stays; a workbook of several names (hard links) stays
// one file that every name shows with the results.
TEST_F(BatchHostile, AWorkbookReachedThroughALinkStaysLinked)
{
    // A workbook saved by putting a new file in its place would turn a symbolic link into a
    // regular file and would split two hard links into an old and a new file. The table has both
    // kinds, for the analysed workbook and for the results workbook.
    const QString set23 = QStringLiteral("--set=2:3");
    struct Case {
        const char* what;
        std::function<void(const QString&)> setup;
        QStringList arguments;
        // Relative to the case's folder. The worksheets are read from here, so the results must
        // have arrived in the real file and not in a copy beside the link.
        const char* target;  // the file that takes the results
        const char* alias;   // its other name
        // Selects the check after the run: a symbolic link has to be there still with its old
        // target, hard links have to be one file still.
        bool symbolic;
    };
    const std::vector<Case> cases = {
        {"the analysed workbook through a link", hostile::Link("data.xls", "link.xls"),
         JobIn("link.xls", {set23, "--to-worksheet", "New", "--quiet"}), "data.xls", "link.xls", true},
        {"the analysed workbook through a link to a link",
         [](const QString& folder) {
             // Builds a chain: data.xls leads to inner.xls and that to sub/data.xls. The real file
             // lies in another folder than the link named, so a temporary file made beside the
             // link would not be beside the workbook.
             ASSERT_TRUE(QDir(folder).mkdir("sub"));
             ASSERT_TRUE(QFile::rename(folder + "/data.xls", folder + "/sub/data.xls"));
             ASSERT_TRUE(QFile::link(QStringLiteral("sub/data.xls"), folder + "/inner.xls"));
             ASSERT_TRUE(QFile::link(QStringLiteral("inner.xls"), folder + "/data.xls"));
         },
         JobIn("data.xls", {set23, "--to-worksheet", "New", "--quiet"}), "sub/data.xls", "data.xls", true},
        {"the results workbook through a link", hostile::Link("results.xls", "link.xls"),
         JobIn("data.xls", {set23, "--to-workbook", "%D/link.xls", "--output-worksheet", "New", "--yes", "--quiet"}),
         "results.xls", "link.xls", true},
        {"the analysed workbook with a second name",
         [](const QString& folder) {
             // Made with link() of the system, because QFile::link() makes symbolic links.
             ASSERT_EQ(::link(QFile::encodeName(folder + "/data.xls").constData(),
                              QFile::encodeName(folder + "/second.xls").constData()),
                       0);
         },
         JobIn("data.xls", {set23, "--to-worksheet", "New", "--quiet"}), "data.xls", "second.xls", false},
        {"the results workbook with a second name",
         [](const QString& folder) {
             ASSERT_EQ(::link(QFile::encodeName(folder + "/results.xls").constData(),
                              QFile::encodeName(folder + "/second.xls").constData()),
                       0);
         },
         JobIn("data.xls", {set23, "--to-workbook", "%D/second.xls", "--output-worksheet", "New", "--yes", "--quiet"}),
         "results.xls", "second.xls", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = CaseFolder(c.what);
        // Called without a check for null, so a case added to this table has to bring a set-up.
        c.setup(folder);
        const QString target = folder + QLatin1Char('/') + QLatin1String(c.target);
        const QString alias = folder + QLatin1Char('/') + QLatin1String(c.alias);
        // Remembered before the run to compare with afterwards. For a hard link it is empty and
        // not used.
        const QString aliasLink = QFileInfo(alias).symLinkTarget();
        std::vector<xlrdbook::Sheet> wanted = xlrdbook::Read(target);
        wanted.insert(wanted.begin(), ResultsSheet("New"));
        QStringList arguments = c.arguments;
        arguments.replaceInStrings(QStringLiteral("%D"), folder);
        // Taken after the set-up, so the links belong to the names that must be there again after
        // the run.
        const QStringList before = foldertree::Tree(folder);

        const Result r = Run(arguments);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(xlrdbook::Read(target), wanted);
        if (c.symbolic) {
            EXPECT_TRUE(QFileInfo(alias).isSymLink());
            // Being a link is not enough: it must also lead where it led before, not to a
            // temporary or a resolved name.
            EXPECT_EQ(QFileInfo(alias).symLinkTarget(), aliasLink);
        } else {
            // lstat() looks at the names themselves. Equal inode numbers mean that both still name
            // one file, and a count of 2 that neither a name was lost nor a third one, such as a
            // backup, was left.
            struct stat a {}, b {};
            ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &a), 0);
            ASSERT_EQ(::lstat(QFile::encodeName(alias).constData(), &b), 0);
            EXPECT_EQ(a.st_ino, b.st_ino) << "the two names are two files now";
            EXPECT_EQ(a.st_nlink, 2u);
        }
        EXPECT_EQ(foldertree::Tree(folder), before) << "something was left beside the workbook";
    }
}

// The text file's rule for links holds for every file written: a link that
// another user (nobody) made in a folder everyone can write to and only
// owners delete from (sticky, like /tmp) is not followed to a workbook
// either, as the analysed workbook, as another workbook (to a file that is
// there or where none is yet), from the command line and from a manifest;
// the file it points to stays as it was and nothing is made. Reading through
// it stays possible.
TEST_F(BatchHostile, AnotherUsersLinkInAStickyFolderIsNotFollowedForWorkbooks)
{
    // The owner of a link can be changed by root alone, so the test cannot be prepared by an
    // ordinary user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link that belongs to another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    const QString folder = CaseFolder("a sticky folder");
    const QString sticky = folder + QStringLiteral("/sticky");
    ASSERT_TRUE(QDir().mkdir(sticky));
    // Set with chmod() after the folder was made, as the umask would take away the right of others
    // to write.
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    // Makes a link with a full target path and gives the link itself, not its target, to nobody.
    // Who owns the link is what the rule looks at: the files behind these links belong to the user
    // running the test.
    auto plant = [&](const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(target, sticky + QLatin1Char('/') + name));
        ASSERT_EQ(::lchown(QFile::encodeName(sticky + QLatin1Char('/') + name).constData(), nobody->pw_uid, gid_t(-1)), 0);
    };
    plant(folder + QStringLiteral("/data.xls"), QStringLiteral("data.xls"));
    plant(folder + QStringLiteral("/results.xls"), QStringLiteral("results.xls"));
    // made.xls does not exist in the folder, so this link dangles; following it would create a
    // workbook at a place somebody else chose.
    plant(folder + QStringLiteral("/made.xls"), QStringLiteral("made.xls"));
    // The folder is named twice in the message, so %1 is used twice and a single arg() call fills
    // both places.
    auto refusal = [&](const char* link) {
        return QStringLiteral("The file %1/%2 is a link that another user made in %1, a folder that everyone can "
                              "write to: such a link is not followed.")
            .arg(sticky, QLatin1String(link));
    };
    const QString set23 = QStringLiteral("--set=2:3");
    // The command line also serves as the source of the manifest line built in the loop, so its
    // options must stay in the two-argument spelling.
    struct Case {
        const char* what;
        QStringList arguments;
        const char* link;
    };
    const std::vector<Case> cases{
        {"the analysed workbook", Job(sticky + "/data.xls", {set23, "--to-worksheet", "New", "--quiet"}), "data.xls"},
        {"an existing other workbook",
         Job(folder + "/data.xls", {set23, "--to-workbook", sticky + "/results.xls", "--output-worksheet", "New", "--yes",
                                    "--quiet"}),
         "results.xls"},
        {"a new other workbook",
         Job(folder + "/data.xls", {set23, "--to-workbook", sticky + "/made.xls", "--output-worksheet", "New", "--quiet"}),
         "made.xls"},
    };
    // State before the first run. The files are compared after each case by name and by bytes, so
    // a change is reported for the case that made it.
    const QStringList before = foldertree::Tree(folder);
    const QByteArray data = ReadFile(folder + QStringLiteral("/data.xls"));
    const QByteArray results = ReadFile(folder + QStringLiteral("/results.xls"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Run(c.arguments);
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        // The same refusal text whether the link names the analysed workbook, an existing other
        // one or one still to be made.
        EXPECT_EQ(LastLine(r.err), refusal(c.link));
        // The same job as a manifest's line fails that job alone, with the same text.
        QJsonObject job{{"workbook", c.arguments.at(1)}, {"worksheet", "Data"}, {"first_data_row", 3},
                        {"range_column", 1}, {"value_column", 2}, {"sets", QJsonArray{QJsonArray{2, 3}}}};
        // The expression has to match a whole argument, so it finds "--to-worksheet" or
        // "--to-workbook", and the name of the destination is the next argument.
        const qsizetype to = c.arguments.indexOf(QRegularExpression(QStringLiteral("--to-.*")));
        if (c.arguments.at(to) == QStringLiteral("--to-worksheet")) {
            job.insert("to_worksheet", c.arguments.at(to + 1));
        } else {
            job.insert("to_workbook", c.arguments.at(to + 1));
            // The set of keys a results workbook needs. yes stands in both cases that come here
            // and makes no difference to a workbook that is not there yet.
            job.insert("output_worksheet", "New");
            job.insert("yes", true);
        }
        // "-" reads the manifest from standard input. The compact form puts the object on one
        // line, as a manifest needs.
        const Result jobs = Run({QStringLiteral("--jobs"), QStringLiteral("-"), QStringLiteral("--quiet")},
                                QJsonDocument(job).toJson(QJsonDocument::Compact) + "\n");
        // On the command line the refusal is exit 2; in a manifest the line itself is well formed,
        // so the job runs and fails, and the exit code is 1.
        EXPECT_EQ(jobs.exitCode, 1) << jobs.err.toStdString();
        // There was one job, so the output is a single result line and can be read as one JSON
        // document.
        const QJsonObject line = QJsonDocument::fromJson(jobs.out.toUtf8()).object();
        EXPECT_EQ(line.value("status").toString(), QStringLiteral("failed")) << jobs.out.toStdString();
        EXPECT_EQ(line.value("message").toString(), refusal(c.link));
        EXPECT_EQ(ReadFile(folder + QStringLiteral("/data.xls")), data);
        EXPECT_EQ(ReadFile(folder + QStringLiteral("/results.xls")), results);
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/made.xls")));
        EXPECT_EQ(foldertree::Tree(folder), before);
    }
    // Only read, the workbook behind the link is still analysed.
    const Result read = Run(Job(sticky + "/data.xls", {set23, "--to-text", folder + "/read.txt", "--quiet"}));
    // The rule is about writing: with a text file elsewhere as destination the same link is read,
    // and the average of keys 2 and 3 comes out as usual.
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/read.txt")), QByteArray("2,3,25\r\n"));
}

// A current folder whose name is not UTF-8 text cannot be kept: a name
// relative to it, given as an option or in a manifest read from standard
// input, is refused with that reason instead of being looked for in a
// folder of another name ("bad\xef\xbf\xbd").
TEST_F(Batch, ARelativeNameFromAFolderNamedWithoutTextIsRefused)
{
    const QString base = Path(QStringLiteral("cwd-not-text"));
    ASSERT_TRUE(QDir().mkpath(base));
    // The byte ff does not occur in UTF-8, so the folder's name has no form as text. From here on
    // the folder is handled as bytes with system calls, because a QString would turn the byte into
    // a replacement character.
    const QByteArray bad = QFile::encodeName(base) + "/bad\xff";
    ASSERT_EQ(::mkdir(bad.constData(), 0755), 0);
    // Qt cannot name what is in it, so the test's folder could not go whole otherwise.
    struct RemovedAtEnd {
        // The name in bytes, as no QString could find the folder again.
        QByteArray folder;
        // Also runs when an assertion leaves the test early. The workbook goes first, because
        // rmdir() removes empty folders only.
        ~RemovedAtEnd()
        {
            ::unlink((folder + "/data.xls").constData());
            ::rmdir(folder.constData());
        }
    } removed{bad};
    // Done in two steps: Qt copies the workbook to a name it can handle, then rename() moves it
    // into the folder Qt cannot name.
    ASSERT_TRUE(QFile::copy(Path(QStringLiteral("data.xls")), base + QStringLiteral("/data.xls")));
    ASSERT_EQ(::rename(QFile::encodeName(base + QStringLiteral("/data.xls")).constData(), (bad + "/data.xls").constData()), 0);
    // QProcess takes the folder as text, which it is not: a shell goes there.
    auto runThere = [&](const QStringList& arguments, const QByteArray& input) {
        QProcess p;
        // The shell enters base, given as $1, and then the folder whose name printf writes with
        // the byte 377 in octal, which is ff. shift drops $1, and exec runs the rest, the program
        // with its arguments, in place of the shell. The "sh" after the script fills $0.
        p.start(QStringLiteral("sh"), QStringList{QStringLiteral("-c"),
                                                  QStringLiteral("cd \"$1\" && cd \"$(printf 'bad\\377')\" && shift && exec \"$@\""),
                                                  QStringLiteral("sh"), base, QStringLiteral(RANVELO_BATCH)}
                                          + arguments);
        p.write(input);
        // Ends the program's standard input, with or without data, so that a manifest read from
        // there has an end.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(180000));
        return Result{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };
    // Shows the folder's odd byte as \xff and gives the name as the user wrote it, which is what
    // the user can correct.
    auto refusal = [&](const char* name) {
        return QStringLiteral("The file %1 is named from the current folder, whose name \"%2/bad\\xff\" is not UTF-8 text: "
                              "Ranvelo cannot keep that name, so give the file's full name or work from another folder; "
                              "nothing was done.")
            .arg(QLatin1String(name), base);
    };
    // The destination has a full name, so data.xls is the one relative name in the command and the
    // refusal must be about it.
    const Result single = runThere(Job(QStringLiteral("data.xls"), {QStringLiteral("--set=2:3"), QStringLiteral("--to-text"),
                                                                    QStringLiteral("/dev/null"), QStringLiteral("--quiet")}),
                                   QByteArray());
    EXPECT_EQ(single.exitCode, 2) << single.err.toStdString();
    EXPECT_EQ(LastLine(single.err), refusal("data.xls"));
    const Result jobs = runThere({QStringLiteral("--jobs"), QStringLiteral("-"), QStringLiteral("--quiet")},
                                 R"({"workbook": "data.xls", "worksheet": "Data", "first_data_row": 3, "range_column": 1, )"
                                 R"("value_column": 2, "sets": [[2, 3]], "to_text": "/dev/null"})"
                                 "\n");
    // Exit 2 and not 1: the name is refused while the manifest is read, before a job starts. The
    // message then carries the place "standard input:1".
    EXPECT_EQ(jobs.exitCode, 2) << jobs.err.toStdString();
    EXPECT_TRUE(jobs.err.contains(QStringLiteral("ranvelo-batch: standard input:1: ") + refusal("data.xls")))
        << jobs.err.toStdString();
}

// The office meets a workbook that another program has locked (fcntl) with
// no office's lock file beside it: the message names the lock it met, and
// who holds it, not a lock file that is not there.
TEST_F(Batch, ALockOnTheWorkbookItselfIsNamedWithItsHolder)
{
    // A file of its own, as the lock would disturb other uses of data.xls.
    const QString book = CopyOfData(QStringLiteral("locked.xls"));
    // Read before the lock is taken. A process loses its fcntl locks on a file as soon as it
    // closes a descriptor of that file, so reading the workbook between here and the end of the
    // second run would silently release the lock.
    const QByteArray before = ReadFile(book);
    // F_WRLCK needs a descriptor open for writing. O_CLOEXEC keeps the program and its office from
    // inheriting it; the lock itself belongs to this process and is not passed to children.
    const int fd = ::open(QFile::encodeName(book).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The zeros that remain matter: l_start 0 with l_len 0 covers the file from its beginning to
    // its end, however long it is.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_SETLK returns at once when the lock cannot be had, so the test fails here instead of
    // hanging.
    ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
    // The holder is this test itself, so the message must carry its process number and the name
    // batch_tests of its executable; renaming the test program changes the expected text. The lock
    // file is mentioned as missing, with the name an office would give it.
    const QString met = QStringLiteral("Unable to open file: the workbook is locked: batch_tests (process %1) holds a lock "
                                       "on the file itself (there is no lock file %2)")
                            .arg(::getpid())
                            .arg(Path(QStringLiteral(".~lock.locked.xls#")));
    // The locked workbook is analysed and also written to. Below it is the destination of results
    // from another workbook, and both ways must end on the same message.
    const Result here = Run(Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-worksheet"), QStringLiteral("New"),
                                       QStringLiteral("--quiet")}));
    EXPECT_EQ(here.exitCode, 1);
    EXPECT_EQ(LastLine(here.err), met);
    const Result there = Run(Job(Path(QStringLiteral("data.xls")),
                                 {QStringLiteral("--set=2:3"), QStringLiteral("--to-workbook"), book,
                                  QStringLiteral("--output-worksheet"), QStringLiteral("New"), QStringLiteral("--yes"),
                                  QStringLiteral("--quiet")}));
    EXPECT_EQ(there.exitCode, 1);
    EXPECT_EQ(LastLine(there.err), met);
    ::close(fd);
    // Possible now that the descriptor is closed and the lock no longer needed. Equal bytes show
    // that the failed runs wrote nothing into the locked file.
    EXPECT_EQ(ReadFile(book), before);
}

// A save that fails (a full disk) after the new worksheet was made leaves the
// workbook byte for byte as it was, and nothing beside it.
TEST_F(BatchHostile, AFailedSaveLeavesTheWorkbookAsItWas)
{
    // The same means as for the text file, a small file system in memory, but sized so that the
    // save and not the first step runs out of room.
    const QString folder = CaseFolder("full disk for a workbook");
    const QString small = folder + QStringLiteral("/small");
    ASSERT_TRUE(QDir().mkdir(small));
    // Room for the workbook and a copy of it with an empty worksheet, not for 20,000 results.
    if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=160k", "tmpfs", small}) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // Unmounts on every way out of the test, so the temporary folder can be removed.
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
    } unmount{small};
    // Copied once the small file system is mounted, as the run has to save there. The sets stay
    // outside and take none of its room.
    ASSERT_TRUE(QFile::copy(folder + QStringLiteral("/data.xls"), small + QStringLiteral("/data.xls")));
    WriteFile(folder + QStringLiteral("/many.txt"), SetsFile(20000));
    const Listing before = ListFolder(small);
    // The destination is a new worksheet of the workbook itself, so the save goes to the full disk
    // and replaces the file it was read from if it succeeds.
    const Result r = Run(Job(small + QStringLiteral("/data.xls"),
                             {"--sets-file", folder + QStringLiteral("/many.txt"), "--to-worksheet", "New", "--quiet"}));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    // The wording of the office is not fixed here; the message must merely tell the user that the
    // disk is full.
    EXPECT_TRUE(LastLine(r.err).contains(QStringLiteral("full"))) << r.err.toStdString();
    // Covers both promises at once: the workbook is as before, and no lock or temporary file
    // stands beside it.
    EXPECT_EQ(ListFolder(small), before);
}

// Any process still running whose command line names the office pipe of that run.

TEST_F(Batch, CtrlCEndsTheOfficeAndLeavesTheWorkbookUsable)
{
    // The run is to be interrupted while it has the workbook loaded for writing, the state in
    // which the most can be left behind: an office, its profile and a lock file.
    const QString book = CopyOfData(QStringLiteral("interrupted.xls"));
    const QString lock = Path(QStringLiteral(".~lock.interrupted.xls#"));
    // Enough sets that the run is still going when the signal comes.
    QByteArray sets;
    for (int i = 0; i < 40000; ++i)
        sets += "1,8\n";
    WriteFile(Path(QStringLiteral("many.txt")), sets);

    // Started by hand instead of with Run(), which would wait for the end and leave no moment to
    // send a signal.
    QProcess p;
    p.setProgram(QStringLiteral(RANVELO_BATCH));
    // A workbook the run writes is loaded for writing, with a lock file; one it only reads has none.
    p.setArguments(Job(book, {QStringLiteral("--sets-file"), Path(QStringLiteral("many.txt")),
                              QStringLiteral("--to-worksheet"), QStringLiteral("Interrupted")}));
    p.start();
    // The loop after this looks at the state of the process, which is meaningful once the start
    // has succeeded. It waits in steps of 50 ms, at most 600 of them, so 30 seconds, and stops
    // early when the lock file appears or the run ends.
    ASSERT_TRUE(p.waitForStarted());
    // The workbook is loaded once its lock file is there.
    for (int i = 0; i < 600 && !QFileInfo::exists(lock) && p.state() == QProcess::Running; ++i)
        p.waitForFinished(50);
    // A run that was already over would make the remaining checks meaningless, so this ends the
    // test. If it happens on a fast machine, the number of sets above is too small.
    ASSERT_EQ(p.state(), QProcess::Running) << "the run ended before it could be interrupted";
    ASSERT_TRUE(QFileInfo::exists(lock));
    // Kept, because processId() gives 0 once the process has ended and the number is needed
    // afterwards to look for what the run left.
    const qint64 pid = p.processId();
    ::kill(pid_t(pid), SIGINT);
    // Much less than the three minutes of other runs: after the signal the program has to stop
    // soon and not finish its sets first.
    ASSERT_TRUE(p.waitForFinished(30000));
    // A normal exit means that the program caught the signal and cleaned up; with the default
    // action the signal would have ended it at once.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // SIGINT is signal 2, so the code is 130, the value shells use for a command ended by that
    // signal.
    EXPECT_EQ(p.exitCode(), 128 + SIGINT);
    // Cut short: no "Finished", and no results.
    EXPECT_FALSE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("Finished")));
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    // Looked up by the number of the ended program, so offices of other tests running at the same
    // time are not counted.
    EXPECT_EQ(hostility::OfficesOf(pid_t(pid)), 0) << "an office of the run is still running";
    EXPECT_FALSE(QFileInfo::exists(lock)) << "the workbook is left locked";
    EXPECT_TRUE(QDir(QStringLiteral("/tmp")).entryList({QStringLiteral("ranvelo-office-%1-*").arg(pid)}, QDir::AllEntries | QDir::Hidden | QDir::System).isEmpty())
        << "the office's profile of the run is left behind";

    // The real proof that the workbook is usable: a new run loads it for writing and saves a
    // worksheet into it, which a lock left behind would prevent.
    const Result r = Run(Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-worksheet"),
                                    QStringLiteral("Results"), QStringLiteral("--quiet")}));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// The exit status tells what happened: the results saved but not shown is a
// failure, and a signal once everything is saved is no interruption.
TEST_F(Batch, ExitStatusSaysWhatHappened)
{
    // Two runs at the edge between success and failure, each with its own process because their
    // streams are handled in different ways.
    const QString book = Path(QStringLiteral("data.xls"));
    const QString out = Path(QStringLiteral("status.txt"));
    // The first run has no --yes and needs the name to be free; the second finds the file the
    // first one saved and therefore passes --yes.
    QFile::remove(out);
    {
        QProcess p;
        p.setProgram(QStringLiteral(RANVELO_BATCH));
        p.setArguments(Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-text"), out, QStringLiteral("--quiet")}));
        // Each write to /dev/full fails with "No space left on device", so the saving succeeds and
        // printing the table does not.
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start();
        ASSERT_TRUE(p.waitForFinished(180000));
        EXPECT_EQ(p.exitCode(), 1);
        // The message says both things, as exit code 1 alone would suggest that there are no
        // results and make a caller repeat the run.
        EXPECT_EQ(LastLine(QString::fromUtf8(p.readAllStandardError())),
                  QStringLiteral("ranvelo-batch: the results were saved, but writing them to standard output failed: "
                                 "No space left on device"));
        // The file is complete although the exit code is 1, which backs the message above.
        EXPECT_EQ(ReadFile(out), QByteArray("2,3,25\r\n"));
    }
    {
        // The signal comes the moment the success line is out: the office is
        // still being ended then, and the run stays a success.
        QProcess p;
        p.setProgram(QStringLiteral(RANVELO_BATCH));
        p.setArguments(Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-text"), out, QStringLiteral("--yes")}));
        p.start();
        ASSERT_TRUE(p.waitForStarted());
        // Output can arrive in pieces that split the sentence, so they are collected and the
        // search goes over the whole.
        QByteArray seen;
        // Ends when the sentence has been seen, or when nothing arrives any more, because the
        // program closed its output or three minutes passed.
        while (!seen.contains("have been saved") && p.waitForReadyRead(180000))
            seen += p.readAllStandardOutput();
        ::kill(pid_t(p.processId()), SIGINT);
        ASSERT_TRUE(p.waitForFinished(30000));
        // What came between the last reading and the end; without it the comparison of the ending
        // could miss the rest of the sentence.
        seen += p.readAllStandardOutput();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(seen.endsWith(QStringLiteral("have been saved to the text file %1.\n").arg(out).toUtf8()));
        // The progress report went on to its last step after the signal, so the end was the
        // ordinary one.
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).endsWith(QStringLiteral("Finished\n")));
    }
}

// ---- Manifests of many jobs --------------------------------------------------

// One manifest line over the worksheet "Data" and its columns, with `more`.
QByteArray JobLine(const QString& workbook, const QByteArray& more)
{
    // Puts the workbook's name in as it is, so it may hold no quote or backslash. more has to be
    // further "key": value pairs without a comma at the end. The line comes without a line end,
    // which the callers add, and without sets or destination unless more has them.
    return "{\"workbook\": \"" + workbook.toUtf8()
        + R"(", "worksheet": "Data", "first_data_row": 3, "range_column": 1, "value_column": 2, )" + more + "}";
}

// A bad line refuses the whole manifest, naming the line and why in the
// manifest's own words, before any job runs.
TEST_F(Batch, ManifestMistakesRefuseTheWholeManifest)
{
    // The manifest is checked as a whole before the first job: a good line stands in front of each
    // bad one, and the good line's output must not appear.
    const QString book = Path(QStringLiteral("data.xls"));
    const QString manifest = Path(QStringLiteral("mistakes.jsonl"));
    const QString out = Path(QStringLiteral("manifest-first.txt"));
    QFile::remove(out);
    // Its text file is named without a folder and is looked for at out, because names in a
    // manifest are taken from the folder the manifest lies in.
    const QByteArray good = JobLine(book, R"("sets": [[2, 3]], "to_text": "manifest-first.txt")");
    // The line is the raw manifest text, as several mistakes, such as a key given twice, would be
    // lost in a JSON object built by Qt.
    struct Case {
        const char* what;
        QByteArray line;
        QString message;
    };
    const Case cases[] = {
        {"unknown key", R"({"wrokbook": "data.xls"})", QStringLiteral("unknown key \"wrokbook\"")},
        {"not JSON", "{\"workbook\": ", QStringLiteral("not JSON: ")},
        {"not an object", "[1, 2]", QStringLiteral("not a JSON object")},
        {"first data row", R"({"workbook": "data.xls", "first_data_row": 0, "range_column": 1, "value_column": 2, "sets": [[1, 2]], "to_text": "x.txt"})",
         QStringLiteral("first_data_row takes a row number from 1 to 99, not '0'")},
        {"two destinations", JobLine(book, R"("sets": [[1, 2]], "to_text": "x.txt", "to_worksheet": "R")"),
         QStringLiteral("give only one of to_worksheet, to_workbook and to_text")},
        {"no destination", JobLine(book, R"("sets": [[1, 2]])"),
         QStringLiteral("one of to_worksheet, to_workbook and to_text is missing")},
        {"set against the rule", JobLine(book, R"("sets": [[1, 2], [3, 1]], "to_text": "x.txt")"),
         QStringLiteral("The beginning of the range must be less than the end of the range. Set 2 (set 2): Begin 3, End 1")},
        {"set not whole", JobLine(book, R"("sets": [[1.5, 3]], "to_text": "x.txt")"),
         QStringLiteral("set 1: '1.5' is not a valid integer value")},
        {"set not a pair", JobLine(book, R"("sets": [[1, 2, 3]], "to_text": "x.txt")"),
         QStringLiteral("\"sets\" takes a list of [begin, end] pairs; set 1 is not one")},
        {"no sets", JobLine(book, R"("sets": [], "to_text": "x.txt")"),
         QStringLiteral("You must specify at least one set of analysis parameters.")},
        {"yes not a flag", JobLine(book, R"("sets": [[1, 2]], "to_text": "x.txt", "yes": "no")"),
         QStringLiteral("\"yes\" takes true or false")},
        {"sets file from the manifest's folder", JobLine(book, R"("sets_file": "none.txt", "to_text": "x.txt")"),
         QStringLiteral("cannot read the sets file %1").arg(Path(QStringLiteral("none.txt")))},
        {"a key given twice", JobLine(book, R"("sets": [[1, 2]], "to_text": "first.txt", "to_text": "second.txt")"),
         QStringLiteral("the key \"to_text\" is given twice; a line gives each key once")},
        {"a key given twice, once escaped",
         JobLine(book, R"("sets": [[1, 2]], "to_text": "first.txt", "yes": false, "to\u005ftext" : "second.txt")"),
         QStringLiteral("the key \"to_text\" is given twice; a line gives each key once")},
        {"a key given twice after nested values",
         JobLine(book, R"("sets": [[1, 2], [null, 3]], "to_text": "a,\"}b", "sets": [[4, 5]])"),
         QStringLiteral("the key \"sets\" is given twice; a line gives each key once")},
        {"a value that reads like a key is no key",
         JobLine(book, R"("sets": [[1, 2]], "to_text": "x.txt\", \"to_text", "yes": "no")"),
         QStringLiteral("\"yes\" takes true or false")},
        {"id a list", JobLine(book, R"("id": [8], "sets": [[1, 2]], "to_text": "x.txt")"),
         QStringLiteral("\"id\" takes a string or a number")},
        {"id a flag", JobLine(book, R"("id": true, "sets": [[1, 2]], "to_text": "x.txt")"),
         QStringLiteral("\"id\" takes a string or a number")},
        {"id too long", JobLine(book, "\"id\": \"" + QByteArray(201, 'i') + R"(", "sets": [[1, 2]], "to_text": "x.txt")"),
         QStringLiteral("\"id\" takes at most 200 characters")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bad line after a good one and a blank line: it is line 3.
        WriteFile(manifest, good + "\n\n" + c.line + "\n");
        const Result r = Run({QStringLiteral("--jobs"), manifest});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("ranvelo-batch: %1:3: %2").arg(manifest, c.message))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out)) << "a job of a refused manifest ran";
    }
    // Every bad line is named, not only the first.
    WriteFile(manifest, "[1]\n" + good + "\n{}\n");
    const Result r = Run({QStringLiteral("--jobs"), manifest});
    EXPECT_EQ(r.exitCode, 2);
    // In a manifest the key is called workbook, so the dashes of the option are removed from the
    // expected text. The complete output is compared, with the closing sentence once at its end.
    EXPECT_EQ(r.err, QStringLiteral("ranvelo-batch: %1:1: not a JSON object\n"
                                    "ranvelo-batch: %1:3: --workbook is missing\n"
                                    "ranvelo-batch: the manifest was refused; no job was run\n")
                         .arg(manifest)
                         .replace(QStringLiteral("--workbook"), QStringLiteral("workbook")));
    // Nothing but blank lines is no manifest.
    const Result empty = Run({QStringLiteral("--jobs"), QStringLiteral("-")}, "\n \n");
    // Input without a job is a mistake and not an empty success, as it more likely comes from a
    // broken pipe of commands than from intention.
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_TRUE(empty.err.startsWith(QStringLiteral("ranvelo-batch: standard input holds no job"))) << empty.err.toStdString();
}

// A manifest line holds at most 1 MiB: the reading ends at the first longer
// line, named, before any office starts, so that a manifest without an end
// (/dev/zero) is refused instead of filling the memory.
TEST_F(Batch, AManifestIsReadNoFurtherThanItsFirstLineBeyondTheBound)
{
    // 1,048,576 bytes, counted without the line end, as the cases around the limit show.
    const qsizetype bound = 1024 * 1024;
    // Begins at the colon after the line number, so that a case puts its source and line in front.
    const QString tooLong = QStringLiteral(": the line is longer than 1,048,576 bytes (1 MiB), the most a manifest line "
                                           "holds; the manifest was read no further\n");
    // A line of exactly the bound is read: an object padded with blanks.
    const QByteArray atBound = "{" + QByteArray(bound - 2, ' ') + "}";
    struct Case {
        const char* what;
        // The value of --jobs, where "-" stands for standard input and the bytes to send are in
        // input.
        QString file;
        QByteArray input;
        QString err;
    };
    // atBound is "{", 1,048,574 blanks and "}", exactly the limit, and is read as an empty object
    // that lacks its workbook. One byte more is refused, with or without a line end. In the second
    // case the "{}" behind the long line goes unreported, because the reading stopped there.
    const Case cases[] = {
        {"a device without end", QStringLiteral("/dev/zero"), {}, QStringLiteral("/dev/zero:1") + tooLong},
        {"standard input, its second line one byte too long", QStringLiteral("-"),
         "[1]\n" + QByteArray(bound + 1, 'x') + "\n{}\n",
         QStringLiteral("standard input:1: not a JSON object\nranvelo-batch: standard input:2") + tooLong},
        {"a last line without its line end, one byte too long", QStringLiteral("-"), "\n" + atBound + " ",
         QStringLiteral("standard input:2") + tooLong},
        {"a line of the bound is read", QStringLiteral("-"), atBound + "\n", QStringLiteral("standard input:1: workbook is missing\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device case has a null input, which Run() would take as leaving standard input open;
        // the empty array closes it.
        const Result r = Run({QStringLiteral("--jobs"), c.file}, c.input.isNull() ? QByteArray("") : c.input);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, QStringLiteral("ranvelo-batch: ") + c.err
                             + QStringLiteral("ranvelo-batch: the manifest was refused; no job was run\n"));
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// Shards K/3 of one manifest together run each of its jobs exactly once;
// jobs are counted without the blank lines, results name the manifest line.
TEST_F(Batch, ShardsTogetherRunEveryJobOnce)
{
    // Seven jobs over three shards do not divide evenly, so a shard that rounds wrongly would
    // leave out a job or run one twice.
    const QString book = Path(QStringLiteral("data.xls"));
    QByteArray manifest;
    std::map<int, QString> outputs; // by manifest line
    int line = 0;
    for (int job = 1; job <= 7; ++job) {
        if (job == 3) {
            manifest += "\n";
            ++line;
        }
        const QString out = Path(QStringLiteral("shard-job-%1.txt").arg(job));
        QFile::remove(out);
        // Full path names, as one shard gets the manifest through a pipe and has no folder of a
        // manifest to start from.
        manifest += JobLine(book, "\"sets\": [[2, 3]], \"to_text\": \"" + out.toUtf8() + "\"") + "\n";
        // Advances the line first and then notes the output under it, so the map is keyed by the
        // numbers that the result lines report.
        outputs[++line] = out;
    }
    WriteFile(Path(QStringLiteral("shards.jsonl")), manifest);

    // Counts across the three shards. A job taken by two of them would show as 2, one taken by
    // none as 0.
    std::map<int, int> runs; // manifest line: times reported
    for (int shard = 1; shard <= 3; ++shard) {
        SCOPED_TRACE(shard);
        // One shard reads the manifest from standard input, as a pipe from a scheduler would give it.
        const QString shardText = QStringLiteral("%1/3").arg(shard);
        // The shards are separate runs that know nothing of each other, so each has to work out
        // its part from K/N and the manifest alone, whether it comes from a file or a pipe. One
        // office at a time makes the order of the result lines predictable.
        const Result r = shard == 2 ? Run({QStringLiteral("--jobs"), QStringLiteral("-"), QStringLiteral("--shard"), shardText,
                                           QStringLiteral("--parallel"), QStringLiteral("1")},
                                          manifest)
                                    : Run({QStringLiteral("--jobs"), Path(QStringLiteral("shards.jsonl")), QStringLiteral("--shard"),
                                           shardText, QStringLiteral("--parallel"), QStringLiteral("1")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.err, QString()) << "progress without a terminal";
        std::vector<int> lines;
        for (const QString& text : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
            EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QStringLiteral("ok")) << text.toStdString();
            lines.push_back(o.value(QStringLiteral("line")).toInt());
            ++runs[lines.back()];
        }
        // Jobs K, K+3, ...: job n is on line n, or n + 1 after the blank line.
        const std::map<int, std::vector<int>> expected{{1, {1, 5, 8}}, {2, {2, 6}}, {3, {4, 7}}};
        EXPECT_EQ(lines, expected.at(shard));
    }
    for (const auto& [n, out] : outputs) {
        // Looking up a line that was not reported adds it with the value 0, so a missing job fails
        // this comparison.
        EXPECT_EQ(runs[n], 1) << "line " << n;
        EXPECT_EQ(ReadFile(out), QByteArray("2,3,25\r\n")) << out.toStdString();
    }
}

// Jobs on one file form a chain that lands whole in one shard, in manifest
// order, whatever the number of shards; every job runs exactly once, and its
// result line echoes its "id".
TEST_F(Batch, ShardsKeepTheJobsOnOneFileTogether)
{
    // Jobs that write one file cannot be run by two shards at the same time, and the last one in
    // the manifest has to win. Keeping them in one shard and in order secures both.
    const QString book = Path(QStringLiteral("data.xls"));
    // Inside this test the name hides the fixture's function Job(), which is not needed here
    // because the lines are built by JobLine().
    struct Job {
        QByteArray sets;
        QString output; // a chain's jobs share theirs
        // Numbers and strings are both used, so that the echo has to keep the type as well: 2 must
        // not come back as "2".
        QByteArray id;  // as written in the line, JSON
    };
    // Lines 1, 2 and 7 write one text file, 3 and 4 one workbook; the rest stand alone.
    const std::vector<Job> jobs = {
        {"[[1, 2]]", "chain-a.txt", "\"a-1\""}, {"[[2, 3]]", "chain-a.txt", "2"},
        {"[[1, 2]]", "chain-b.xls", "\"b-1\""}, {"[[2, 3]]", "chain-b.xls", "4"},
        {"[[1, 3]]", "alone-5.txt", "5"},         {"[[2, 3]]", "alone-6.txt", "\"six\""},
        {"[[1, 3]]", "chain-a.txt", "7.5"},       {"[[1, 2]]", "alone-8.txt", "8"},
    };
    QByteArray manifest;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        // The output's ending decides the destination. In the workbook each job gets a worksheet
        // named after its line, S3 and S4, so both can be found there afterwards.
        const QByteArray destination = job.output.endsWith(QStringLiteral(".xls"))
            ? "\"to_workbook\": \"" + job.output.toUtf8() + "\", \"output_worksheet\": \"S" + QByteArray::number(i + 1) + "\""
            : "\"to_text\": \"" + job.output.toUtf8() + "\"";
        // yes is needed, since the later jobs of a chain meet the file made by the earlier ones.
        // Output names are relative and lie in the manifest's folder.
        manifest += JobLine(book, "\"id\": " + job.id + ", \"sets\": " + job.sets + ", " + destination + ", \"yes\": true") + "\n";
    }
    const QString path = Path(QStringLiteral("chains.jsonl"));
    WriteFile(path, manifest);

    // The rule, in manifest order: a job alone or a chain's first job takes the
    // shard with the fewest jobs so far, with its whole chain.
    const std::map<int, std::vector<std::vector<int>>> expected{
        {1, {{1, 2, 3, 4, 5, 6, 7, 8}}},
        {3, {{1, 2, 7}, {3, 4, 8}, {5, 6}}},
        {9, {{1, 2, 7}, {3, 4}, {5}, {6}, {8}, {}, {}, {}, {}}},
    };
    for (const auto& [count, shards] : expected) {
        SCOPED_TRACE(count);
        // Each number of shards starts without outputs, or the files and worksheets of the round
        // before would stand in for jobs that did not run.
        for (const QString& output : {QStringLiteral("chain-a.txt"), QStringLiteral("chain-b.xls"), QStringLiteral("alone-5.txt"),
                                      QStringLiteral("alone-6.txt"), QStringLiteral("alone-8.txt")})
            QFile::remove(Path(output));
        std::map<int, int> runs;
        for (int shard = 1; shard <= count; ++shard) {
            SCOPED_TRACE(shard);
            // Two offices may work at once, which is what could bring the jobs of a chain out of
            // order if they were handed out one by one.
            const Result r = Run({QStringLiteral("--jobs"), path, QStringLiteral("--shard"), QStringLiteral("%1/%2").arg(shard).arg(count),
                                  QStringLiteral("--parallel"), QStringLiteral("2")});
            // Holds for the shards without a job as well: with nine shards and five groups the
            // last four have nothing to do and still succeed.
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            std::vector<int> lines;
            for (const QString& text : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
                const int line = o.value(QStringLiteral("line")).toInt();
                EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QStringLiteral("ok")) << text.toStdString();
                // The number is used as an index in the next steps, and a result line that could
                // not be read gives 0, so this ends the test before the vector is read out of
                // range.
                ASSERT_TRUE(line >= 1 && line <= int(jobs.size())) << text.toStdString();
                // The id is a bare JSON value, and QJsonDocument reads objects and arrays, so it
                // is wrapped in an array and taken out again.
                const QJsonValue id = QJsonDocument::fromJson("[" + jobs[size_t(line - 1)].id + "]").array().at(0);
                EXPECT_EQ(o.value(QStringLiteral("id")), id) << text.toStdString();
                lines.push_back(line);
                ++runs[line];
            }
            // Two jobs that run side by side can finish in either order, so the lines are sorted
            // for comparing which jobs the shard had.
            std::vector<int> sorted = lines;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, shards[size_t(shard - 1)]);
            // A chain's jobs finish in manifest order.
            std::vector<int> chainA;
            for (int line : lines)
                if (jobs[size_t(line - 1)].output == QStringLiteral("chain-a.txt"))
                    chainA.push_back(line);
            EXPECT_TRUE(std::is_sorted(chainA.begin(), chainA.end()));
        }
        // Checked when the shards of one count are through, since a job may be reported by
        // whichever of them has its chain.
        for (int line = 1; line <= int(jobs.size()); ++line)
            EXPECT_EQ(runs[line], 1) << "line " << line;
        // The chain's file holds its last job's results, as after a run of the whole manifest.
        EXPECT_EQ(ReadFile(Path(QStringLiteral("chain-a.txt"))), QByteArray("1,3,20\r\n"));
        EXPECT_EQ(ReadFile(Path(QStringLiteral("alone-8.txt"))), QByteArray("1,2,15\r\n"));
        const std::vector<QString> sheets = WorksheetNames(Path(QStringLiteral("chain-b.xls")));
        // Each job's worksheet is there once, so the second job added to the workbook of the first
        // and did not replace it.
        EXPECT_EQ(std::count(sheets.begin(), sheets.end(), QStringLiteral("S3")), 1);
        EXPECT_EQ(std::count(sheets.begin(), sheets.end(), QStringLiteral("S4")), 1);
    }
}

// A terminal sees one progress line, replaced in place, between the result
// lines; --quiet shows none.
TEST_F(Batch, ATerminalShowsTheJobsProgress)
{
    const QString book = Path(QStringLiteral("data.xls"));
    const QString manifest = Path(QStringLiteral("progress.jsonl"));
    // Both jobs have yes, as the loop runs the manifest twice and the second round finds the text
    // files of the first.
    WriteFile(manifest, JobLine(book, "\"sets\": [[2, 3]], \"to_text\": \"progress-1.txt\", \"yes\": true") + "\n"
                            + JobLine(book, "\"sets\": [[2, 3]], \"to_text\": \"progress-2.txt\", \"yes\": true") + "\n");
    // The same command with and without --quiet: the result lines must come both times, the
    // progress line in the first round alone.
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "shown");
        // script gives the program a terminal for its standard streams.
        QString command = QStringLiteral("'%1' --jobs '%2' --parallel 1").arg(QStringLiteral(RANVELO_BATCH), manifest);
        if (quiet)
            command += QStringLiteral(" --quiet");
        // Run() cannot be used, because QProcess connects pipes and the progress appears for a
        // terminal. The terminal carries both streams of the program, so they arrive mixed in out
        // and err stays empty.
        const Result r = [&] {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
            p.setProcessEnvironment(env);
            // Of script's options q leaves out its own messages, e makes it return the program's
            // exit code and c gives the command to run; the record it writes goes to /dev/null.
            p.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
            p.closeWriteChannel();
            EXPECT_TRUE(p.waitForFinished(180000));
            return Result{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString()};
        }();
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
        // Counted as text, since the output holds control characters and progress between the JSON
        // lines and cannot be split into lines to parse.
        EXPECT_EQ(r.out.count(QStringLiteral("\"status\":\"ok\"")), 2) << r.out.toStdString();
        if (quiet) {
            EXPECT_FALSE(r.out.contains(QStringLiteral("jobs done"))) << r.out.toStdString();
        } else {
            // The program goes back to the start of the line with \r and clears it with the
            // sequence ESC [ K, so the new state replaces the old one. With jobs left the line
            // goes on with an estimate, introduced by "about".
            EXPECT_TRUE(r.out.contains(QStringLiteral("\r\033[K1 of 2 jobs done, 0 failed, about "))) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains(QStringLiteral("\r\033[K2 of 2 jobs done, 0 failed"))) << r.out.toStdString();
        }
    }
}

// ---- The examples of the README and the manual page -------------------------

struct Example {
    // The code as a reader would copy it, ready to be run or written to a file.
    QString text;
    // Counted from 1 like the lines in an editor, so that a failing example can be found in the
    // document.
    int line = 0; // where it starts, for messages
};

// The README's code blocks from `from` to `to`: lines indented four spaces
// past the text around them, after a blank line; the indentation removed.
std::vector<Example> ReadmeBlocks(const QString& from, const QString& to)
{
    // The path comes from the build, so the README of the source tree is read and not a copy.
    QFile f(QStringLiteral(RANVELO_SOURCE_DIR "/README.md"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    std::vector<Example> blocks;
    // Becomes true at the heading `from`. That line itself is skipped, and the lines before it are
    // passed over, so blocks of other sections are not returned.
    bool inside = false;
    // context is how far the surrounding text is indented. It starts at 0 and is kept across blank
    // lines and across a block, so that two blocks under one list item are both recognised.
    for (int i = 0, context = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (!inside) {
            if (line.startsWith(from))
                inside = true;
            continue;
        }
        if (line.startsWith(to))
            break;
        int indent = 0;
        while (indent < line.size() && line[indent] == QLatin1Char(' '))
            ++indent;
        if (line.trimmed().isEmpty())
            continue;
        // Both conditions are needed: an indented line straight after text continues that
        // paragraph, and an indentation of less than four spaces past the text is still text.
        const bool code = indent >= context + 4 && i > 0 && lines[i - 1].trimmed().isEmpty();
        if (!code) {
            // The text of a list item begins two characters after its dash, so code below it is
            // measured from there: under "- text" at the margin the context is 2 and code needs
            // six spaces.
            context = line.trimmed().startsWith(QLatin1Char('-')) ? indent + 2 : indent;
            continue;
        }
        Example block{QString(), i + 1};
        int j = i;
        // A blank line does not end the block, as code may contain some; it ends at the first line
        // with text that is indented less than the code. mid() gives an empty string for a line
        // shorter than the indentation.
        for (; j < lines.size() && (lines[j].trimmed().isEmpty() || lines[j].startsWith(QString(context + 4, QLatin1Char(' ')))); ++j)
            block.text += lines[j].mid(context + 4) + QLatin1Char('\n');
        // Removes the blank lines collected after the last line of code and puts back a single
        // line end.
        block.text = block.text.trimmed() + QLatin1Char('\n');
        blocks.push_back(block);
        // The loop adds one again, so it goes on with the line that ended the block and can see
        // whether that line starts something new.
        i = j - 1;
    }
    return blocks;
}

// The manual page's .EX blocks as a shell reads them.
std::vector<Example> ManualBlocks(const QString& page)
{
    // The page is read as source, so the escapes of the manual page format are still in it and
    // have to be undone for the shell.
    QFile f(QStringLiteral(RANVELO_SOURCE_DIR "/packaging/man/") + page);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    std::vector<Example> blocks;
    for (int i = 0; i < lines.size(); ++i) {
        // Examples stand between the requests .EX and .EE on lines of their own; text outside them
        // is skipped.
        if (lines[i] != QStringLiteral(".EX"))
            continue;
        Example block{QString(), i + 1};
        // Moves the outer index along with it, so the outer loop goes on behind .EE. Should that
        // be absent, the block runs to the end of the page.
        for (++i; i < lines.size() && lines[i] != QStringLiteral(".EE"); ++i) {
            QString text = lines[i];
            text.replace(QStringLiteral("\\(aq"), QStringLiteral("'")).replace(QStringLiteral("\\-"), QStringLiteral("-"));
            // \e comes last because it yields a backslash. Replaced earlier, \e& would become \&
            // and then be removed as an escape of its own.
            text.replace(QStringLiteral("\\&"), QString()).replace(QStringLiteral("\\e"), QStringLiteral("\\"));
            block.text += text + QLatin1Char('\n');
        }
        blocks.push_back(block);
    }
    return blocks;
}

// Runs `script` with bash in `folder`, ranvelo-batch first on the path.
Result RunShell(const QString& folder, const QString& script, const QProcessEnvironment& extra = {})
{
    // Unlike Run() this goes through a shell, because the examples use what a shell offers, and
    // their commands name the program without a path.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // The folder of the built program goes in front, so "ranvelo-batch" in an example means this
    // build even where another one is installed.
    env.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(RANVELO_BATCH)).absolutePath() + QLatin1Char(':')
                                          + env.value(QStringLiteral("PATH")));
    // Put in last, so a caller's variable wins over the system's and over those set above.
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    // Standard input ends at once, so a command that reads it gets an end and does not wait until
    // the time is up.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(180000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The workbooks the examples name: `single` of one worksheet, `named` with a
// worksheet "Data"; a header row, keys 5 to 100 in column A, values in B and C.
void WriteExampleWorkbooks(const QString& single, const QString& named)
{
    auto app = office::CreateApplication();
    // Both workbooks get the same numbers, so an example gives the same results whichever of them
    // it reads.
    auto fill = [](office::Worksheet* sheet) {
        sheet->SetCell(1, 1, QStringLiteral("Key"));
        sheet->SetCell(1, 2, QStringLiteral("Value"));
        sheet->SetCell(1, 3, QStringLiteral("Reading"));
        // Row n + 1 holds the key 5n, the value n and the reading 2n. The two value columns differ
        // by a factor of two, so a result also shows which column an example analysed.
        for (int n = 1; n <= 20; ++n) {
            sheet->SetCell(n + 1, 1, QString::number(5 * n));
            sheet->SetCell(n + 1, 2, QString::number(n));
            sheet->SetCell(n + 1, 3, QString::number(2 * n));
        }
    };
    // One worksheet and no more, for the examples without --worksheet.
    office::Workbook* one = app->Add();
    fill(one->OpenWorksheet(one->WorksheetName(1)));
    one->SaveAs(single);
    office::Workbook* two = app->Add();
    // Comes in front of the worksheet the new workbook already has, so this one has two and its
    // examples must name "Data".
    two->AddWorksheet(QStringLiteral("Data"));
    fill(two->OpenWorksheet(QStringLiteral("Data")));
    two->SaveAs(named);
    app->Quit();
}

// Every example of the README's ranvelo-batch sections and of the manual page
// runs as written, in a folder holding the files it names: a manifest is
// written as shown, a command run by bash; the Slurm script runs as an array
// task would (its folder replaced by the test's). GNU parallel's line needs
// ssh hosts: the cluster test runs it.
TEST_F(Batch, TheReadmeAndManualExamplesRunAsWritten)
{
    const QString single = Path(QStringLiteral("example-single.xls")), named = Path(QStringLiteral("example-named.xls"));
    WriteExampleWorkbooks(single, named);
    // The sets file the examples refer to. Its two sets give two result lines, which the checks
    // below compare.
    const QByteArray sets = "5,20\n10,40\n";
    // Prepares a folder as a reader following the text would have it: the workbooks under the
    // names the examples use, a sets file and a folder out for results. It is emptied first, so
    // outputs cannot come from earlier.
    auto folderWith = [&](const QString& name, const std::map<QString, QString>& workbooks) {
        const QString folder = Path(name);
        QDir(folder).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/out")));
        for (const auto& [file, from] : workbooks)
            EXPECT_TRUE(QFile::copy(from, folder + QLatin1Char('/') + file));
        WriteFile(folder + QStringLiteral("/sets.txt"), sets);
        return folder;
    };

    {
        SCOPED_TRACE("README");
        // The two monthly workbooks are copies of one file, so their jobs differ in nothing but
        // their names.
        const QString folder = folderWith(QStringLiteral("readme-examples"), {{QStringLiteral("readings.xls"), single},
                                                                              {QStringLiteral("2024-01.xls"), named},
                                                                              {QStringLiteral("2024-02.xls"), named}});
        // These blocks depend on one another, so they are collected here and run below in the
        // order of the workflow. ran counts the blocks that were run directly.
        QString slurm, merge, retry;
        int ran = 0;
        for (const Example& block : ReadmeBlocks(QStringLiteral("## ranvelo-batch"), QStringLiteral("## Benchmarks"))) {
            SCOPED_TRACE(QStringLiteral("README.md:%1").arg(block.line).toStdString());
            const QString& text = block.text;
            // Blocks are told apart by how they begin. A synopsis or a result line is no command,
            // so a new block of that kind in the README has to be added here or it is handed to
            // bash.
            if (text.startsWith(QStringLiteral("ranvelo-batch --workbook FILE")) || text.startsWith(QStringLiteral("ranvelo-batch --jobs FILE"))
                || text.startsWith(QStringLiteral("{\"line\":")) || text.startsWith(QStringLiteral("parallel ")))
                continue; // the synopses, a result line, GNU parallel's line
            // A manifest begins with a brace. It is written under the name the other examples use,
            // so it has to come out of the README before they run.
            if (text.startsWith(QLatin1Char('{'))) {
                WriteFile(folder + QStringLiteral("/jobs.jsonl"), text.toUtf8());
            } else if (text.startsWith(QStringLiteral("#!/bin/sh"))) {
                slurm = text;
            } else if (text.contains(QStringLiteral("results-*.jsonl"))) {
                merge = text;
            } else if (text.contains(QStringLiteral("retry.jsonl"))) {
                retry = text;
            } else {
                // A block of no other kind is taken as a command and has to succeed in the
                // prepared folder.
                const Result r = RunShell(folder, text);
                EXPECT_EQ(r.exitCode, 0) << text.toStdString() << r.err.toStdString();
                ++ran;
            }
        }
        // Catches a README whose layout changed so that its example is no longer found, which
        // would otherwise pass unnoticed.
        EXPECT_EQ(ran, 1) << "the single run's example";
        // From column C: the keys 10, 15 and 20 have the readings 4, 6 and 8, average 6, and the
        // keys 20 to 40 have 8, 10, 12, 14 and 16, average 12.
        EXPECT_EQ(ReadFile(folder + QStringLiteral("/out.csv")), QByteArray("10,20,6\r\n20,40,12\r\n"));
        ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/jobs.jsonl")));
        ASSERT_FALSE(slurm.isEmpty());
        ASSERT_FALSE(merge.isEmpty());
        ASSERT_FALSE(retry.isEmpty());

        // Two array tasks; the second workbook is missing at first, so its job fails and is run again.
        ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/2024-02.xls"), folder + QStringLiteral("/later.xls")));
        // A copy in which the README's shared folder is replaced by the test's; the rest of the
        // script runs as printed. The workbook moved away just before makes one of the two jobs
        // fail.
        QString task = slurm;
        task.replace(QStringLiteral("cd /shared/readings"), QStringLiteral("cd '%1'").arg(folder));
        // Plays the scheduler: the same script twice, with the variables Slurm sets for an array
        // of two tasks, numbered from 1.
        for (int id = 1; id <= 2; ++id) {
            QProcessEnvironment env;
            env.insert(QStringLiteral("SLURM_ARRAY_TASK_ID"), QString::number(id));
            env.insert(QStringLiteral("SLURM_ARRAY_TASK_COUNT"), QStringLiteral("2"));
            env.insert(QStringLiteral("SLURM_CPUS_PER_TASK"), QStringLiteral("2"));
            // Started from the root folder, so the script has to get to its files by its own cd.
            const Result r = RunShell(QDir::rootPath(), task, env);
            // Task 1 has the job of the workbook that is there and succeeds. Task 2 has the one
            // whose workbook was moved away and reports that with exit code 1.
            EXPECT_EQ(r.exitCode, id == 1 ? 0 : 1) << r.err.toStdString();
        }
        // Joins the result files of the two tasks into one. It depends on both tasks having run,
        // the failed one included.
        EXPECT_EQ(RunShell(folder, merge).exitCode, 0);
        const QStringList merged = QString::fromUtf8(ReadFile(folder + QStringLiteral("/results.jsonl"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(merged.size(), 2) << merged.join(QLatin1Char('\n')).toStdString();
        // The merged lines are in the order of the manifest and carry the ids given in it, by
        // which the retry finds the failed job.
        EXPECT_TRUE(merged[0].startsWith(QStringLiteral("{\"line\":1,\"id\":\"2024-01\",\"status\":\"ok\""))) << merged[0].toStdString();
        EXPECT_TRUE(merged[1].startsWith(QStringLiteral("{\"line\":2,\"id\":\"2024-02\",\"status\":\"failed\""))) << merged[1].toStdString();
        // The workbook is back before the retry, so the job that failed can succeed now.
        ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/later.xls"), folder + QStringLiteral("/2024-02.xls")));
        const Result again = RunShell(folder, retry);
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        // Line 1 of the retry, still known as the job it is.
        EXPECT_TRUE(ReadFile(folder + QStringLiteral("/results-retry.jsonl")).startsWith("{\"line\":1,\"id\":\"2024-02\",\"status\":\"ok\""))
            << ReadFile(folder + QStringLiteral("/results-retry.jsonl")).toStdString();
        // The second line is a set without Begin that ends at 10: the keys 5 and 10 have the
        // readings 2 and 4, average 3.
        EXPECT_EQ(ReadFile(folder + QStringLiteral("/out/2024-01.csv")), QByteArray("10,20,6\r\n,10,3\r\n"));
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/summary.xls")));
    }
    {
        SCOPED_TRACE("ranvelo-batch.1");
        const QString folder = folderWith(QStringLiteral("manual-examples"), {{QStringLiteral("readings.xls"), single},
                                                                              {QStringLiteral("plant.xls"), named},
                                                                              {QStringLiteral("jan.xls"), single},
                                                                              {QStringLiteral("feb.xls"), single}});
        // The commands are kept back until the whole page was read, so a manifest shown after the
        // command that uses it is still written before that command runs.
        std::vector<Example> commands;
        for (const Example& block : ManualBlocks(QStringLiteral("ranvelo-batch.1"))) {
            // A manifest needs a whole job on one line, which is too wide for a manual page. The
            // page breaks it with a backslash at the end, and taking out backslash and line end
            // joins the parts again.
            if (block.text.startsWith(QLatin1Char('{'))) // a manifest, its lines broken to fit
                WriteFile(folder + QStringLiteral("/jobs.jsonl"), QString(block.text).replace(QStringLiteral("\\\n"), QString()).toUtf8());
            else
                commands.push_back(block);
        }
        // Shows that the page was read completely; adding or removing an example means changing
        // this number.
        EXPECT_EQ(commands.size(), 4u);
        for (const Example& block : commands) {
            SCOPED_TRACE(QStringLiteral("ranvelo-batch.1:%1").arg(block.line).toStdString());
            // The commands share the folder and run in the order of the page, so a later one may
            // use what an earlier one wrote.
            const Result r = RunShell(folder, block.text);
            EXPECT_EQ(r.exitCode, 0) << block.text.toStdString() << r.err.toStdString();
        }
        // jan.csv comes from the workbook with one worksheet and has the same two results as in
        // the README's example.
        EXPECT_EQ(ReadFile(folder + QStringLiteral("/jan.csv")), QByteArray("10,20,6\r\n,10,3\r\n"));
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/feb.csv")));
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/results.xls")));
    }
    // The page of the other program has no example blocks so far. When one is added this fails, as
    // a reminder that such an example is not run by the code above.
    EXPECT_TRUE(ManualBlocks(QStringLiteral("ranvelo.1")).empty()) << "a new example of ranvelo(1) to run here";
}

} // namespace
