// ranvelo-batch as a user runs it: the built executable, real .xls files and
// the real office (each run starts and ends its own).

#include "office/Automation.h"
#include "office/LibreOffice.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <vector>

namespace {

struct Result {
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
const Rows OtherRows = {
    {"Readings"},
    {"Key", "Value"},
    {"1", "100"},
    {"2", "200"},
    {"3", "400"},
};

class Batch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        auto app = office::CreateApplication();
        office::Workbook* book = app->Add();
        book->AddWorksheet(QStringLiteral("Other"));
        Fill(book->OpenWorksheet(QStringLiteral("Other")), OtherRows);
        book->AddWorksheet(QStringLiteral("Data")); // first position
        Fill(book->OpenWorksheet(QStringLiteral("Data")), DataRows);
        book->SaveAs(Path(QStringLiteral("data.xls")));
        app->Quit();
    }

    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    static void Fill(office::Worksheet* sheet, const Rows& rows)
    {
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                sheet->SetCell(int(r) + 1, int(c) + 1, rows[r][c]);
    }

    static QString Path(const QString& name) { return dir->filePath(name); }

    // A fresh copy of the analysed workbook, for runs that write into it.
    static QString CopyOfData(const QString& name)
    {
        const QString path = Path(name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(Path(QStringLiteral("data.xls")), path));
        return path;
    }

    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }

    static Result Run(const QStringList& arguments)
    {
        QProcess p;
        p.setProgram(QStringLiteral(RANVELO_BATCH));
        p.setArguments(arguments);
        // "." as the decimal separator whatever the machine's locale.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start();
        EXPECT_TRUE(p.waitForFinished(180000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // The analysed workbook's columns and the given sets.
    static QStringList Job(const QString& workbook, const QStringList& more)
    {
        return QStringList{QStringLiteral("--workbook"), workbook, QStringLiteral("--first-data-row"),
                           QStringLiteral("3"), QStringLiteral("--range-column"), QStringLiteral("1"),
                           QStringLiteral("--value-column"), QStringLiteral("2")}
            + more;
    }

    static QString LastLine(const QString& text)
    {
        QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }

    // The rows of a worksheet, as the office reads them, up to the first empty row.
    static Rows ReadWorksheet(const QString& path, const QString& name)
    {
        auto app = office::CreateApplication();
        office::Workbook* book = app->Open(path);
        office::Worksheet* sheet = book->OpenWorksheet(name);
        Rows rows;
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
        for (int n = 1; n <= book->WorksheetCount(); ++n)
            names.push_back(book->WorksheetName(n));
        app->Quit();
        return names;
    }

    static QTemporaryDir* dir;
};

QTemporaryDir* Batch::dir = nullptr;

const QString Usage = QStringLiteral("Usage: ranvelo-batch --workbook FILE");

// The sets used by the end-to-end runs: a plain one, one without Begin, one
// whose start row lies past its End (no result), and one over every row.
QStringList Sets()
{
    return {QStringLiteral("--set=2:3"), QStringLiteral("--set=:1"), QStringLiteral("--set=4:5"),
            QStringLiteral("--set"), QStringLiteral("1:8")};
}

TEST_F(Batch, CommandLineMistakesGiveTheUsage)
{
    const QString book = Path(QStringLiteral("data.xls"));
    const QString text = Path(QStringLiteral("never.txt"));
    const QStringList dest{QStringLiteral("--to-text"), text};
    WriteFile(Path(QStringLiteral("bad-sets.txt")), "1,2\n3;4\n");
    struct Case {
        const char* what;
        QStringList arguments;
        QString message;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Run(c.arguments);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("ranvelo-batch: ") + c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(Usage)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(text));
}

TEST_F(Batch, HelpAndVersion)
{
    Result r = Run({QStringLiteral("--help")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith(Usage));
    for (const char* option : {"--worksheet NAME", "--test", "--set=BEGIN:END", "--sets-file FILE", "--to-worksheet NAME",
                               "--to-workbook FILE", "--output-worksheet NAME", "--to-text FILE", "--format csv|crlf",
                               "--yes", "--quiet"})
        EXPECT_TRUE(r.out.contains(QLatin1String(option))) << option;
    r = Run({QStringLiteral("--version")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QStringLiteral("ranvelo-batch %1\n").arg(QStringLiteral(RANVELO_VERSION)));
}

// The wizard's own checks: exit 2 with the page's text and nothing written.
TEST_F(Batch, TheWizardsChecksRefuseWithItsTexts)
{
    const QString book = Path(QStringLiteral("data.xls"));
    const QString oldText = Path(QStringLiteral("old.txt"));
    WriteFile(oldText, "keep me");
    const QString oldBook = CopyOfData(QStringLiteral("old book.xls"));
    WriteFile(Path(QStringLiteral("comments.txt")), "# only a comment\n\n   \n");
    WriteFile(Path(QStringLiteral("refused.txt")), "# Begin,End\n1,2\n\n3,\n");
    const QString rule = QStringLiteral("The beginning of the range must be less than the end of the range.");
    struct Case {
        const char* what;
        QStringList arguments;
        QString err;
    };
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
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("n.txt"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("n.xls"))));
    EXPECT_EQ(ReadFile(oldText), QByteArray("keep me"));
    EXPECT_EQ(WorksheetNames(oldBook), WorksheetNames(book));
}

// A failed run: exit 1, and the engine's text is the last line of stderr.
TEST_F(Batch, AFailedRunEndsOnTheEnginesText)
{
    const QString book = Path(QStringLiteral("data.xls"));
    WriteFile(Path(QStringLiteral("garbage.xls")), "not a workbook");
    const QString out = Path(QStringLiteral("failed.txt"));
    struct Case {
        const char* what;
        QStringList arguments;
        QString last;
    };
    const Case cases[] = {
        {"missing workbook", Job(Path(QStringLiteral("missing.xls")), {QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), out}),
         QStringLiteral("The Excel File %1 does not exist").arg(Path(QStringLiteral("missing.xls")))},
        {"unreadable workbook",
         Job(Path(QStringLiteral("garbage.xls")), {QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), out}),
         QStringLiteral("Unable to open file")},
        {"Begin above every key", Job(book, {QStringLiteral("--set=1:2"), QStringLiteral("--set=500:600"), QStringLiteral("--to-text"), out}),
         QStringLiteral("Could not find starting criteria for 500.00")},
        {"no such column",
         {QStringLiteral("--workbook"), book, QStringLiteral("--first-data-row"), QStringLiteral("3"),
          QStringLiteral("--range-column"), QStringLiteral("9"), QStringLiteral("--value-column"), QStringLiteral("2"),
          QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), out},
         QStringLiteral("List index out of bounds (8)")},
        {"no header row",
         {QStringLiteral("--workbook"), book, QStringLiteral("--first-data-row"), QStringLiteral("1"),
          QStringLiteral("--range-column"), QStringLiteral("1"), QStringLiteral("--value-column"), QStringLiteral("2"),
          QStringLiteral("--set=1:2"), QStringLiteral("--to-text"), out},
         QStringLiteral("No predefined fields available")},
        {"no such worksheet", Job(book, {QStringLiteral("--worksheet"), QStringLiteral("Nope"), QStringLiteral("--set=1:2"),
                                         QStringLiteral("--quiet"), QStringLiteral("--to-text"), out}),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Run(c.arguments);
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        if (!c.last.isEmpty())
            EXPECT_EQ(LastLine(r.err), c.last);
        EXPECT_FALSE(LastLine(r.err).isEmpty());
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}

TEST_F(Batch, ToATextFileWithProgressAndEveryTest)
{
    const QString book = Path(QStringLiteral("data.xls"));
    const QString out = Path(QStringLiteral("results.csv"));
    QFile::remove(out);

    Result r = Run(Job(book, Sets() << QStringLiteral("--to-text") << out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Begin\tEnd\tResult\n2\t3\t25\n\t1\t10\n4\t5\t\n1\t8\t45.8333333333333\n"
                                    "The results of your analysis have been saved to the text file %1.\n")
                         .arg(out));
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
        const char* test;
        const char* format;
        QByteArray file;
    };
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
        EXPECT_TRUE(r.err.isEmpty());
        EXPECT_EQ(ReadFile(out), c.file);
    }

    // Another worksheet, a sets file mixed with --set in the order given.
    WriteFile(Path(QStringLiteral("sets.txt")), "# Begin,End\r\n1,2\r\n\r\n 2 , 3 \r\n");
    r = Run({QStringLiteral("--workbook"), book, QStringLiteral("--worksheet"), QStringLiteral("Other"),
             QStringLiteral("--first-data-row=3"), QStringLiteral("--range-column=1"), QStringLiteral("--value-column=2"),
             QStringLiteral("--set=-5:1"), QStringLiteral("--sets-file"), Path(QStringLiteral("sets.txt")),
             QStringLiteral("--set=1:3"), QStringLiteral("--to-text"), out, QStringLiteral("--yes"),
             QStringLiteral("--quiet")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(ReadFile(out), QByteArray("-5,1,100\r\n1,2,150\r\n2,3,300\r\n1,3,233.333333333333\r\n"));
}

TEST_F(Batch, ToANewWorksheetOfTheAnalysedWorkbook)
{
    const QString book = CopyOfData(QStringLiteral("this.xls"));
    const Result r = Run(Job(book, Sets() << QStringLiteral("--to-worksheet") << QStringLiteral("Results")
                                          << QStringLiteral("--quiet")));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("The results of your analysis have been saved to the new worksheet "
                                              "\"Results\" of the workbook %1.\n")
                                   .arg(book)));
    // A Begin without value is written as 0; a set without result leaves its cell empty.
    EXPECT_EQ(ReadWorksheet(book, QStringLiteral("Results")),
              (Rows{{"Begin", "End", "Result"}, {"2", "3", "25"}, {"0", "1", "10"}, {"4", "5", ""},
                    {"1", "8", "45.8333333333333"}}));
    EXPECT_EQ(ReadWorksheet(book, QStringLiteral("Data"))[2], (std::vector<QString>{"1", "10", "a"}));
}

TEST_F(Batch, ToAnotherWorkbookNewThenAddedTo)
{
    const QString book = Path(QStringLiteral("data.xls"));
    const QString other = Path(QStringLiteral("other results.xls"));
    QFile::remove(other);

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
    EXPECT_EQ(ReadWorksheet(other, QStringLiteral("Second")), (Rows{{"Begin", "End", "Result"}, {"6", "8", "85"}}));
    EXPECT_EQ(ReadWorksheet(other, QStringLiteral("First")), (Rows{{"Begin", "End", "Result"}, {"2", "3", "25"}}));
}

// Any process still running whose command line names the office pipe of that run.
bool OfficeOfRunAlive(qint64 pid)
{
    const QByteArray mark = "ranvelo_" + QByteArray::number(pid) + "_";
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const bool zombie = line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
        if (!zombie && cmdline.readAll().contains(mark))
            return true;
    }
    return false;
}

TEST_F(Batch, CtrlCEndsTheOfficeAndLeavesTheWorkbookUsable)
{
    const QString book = CopyOfData(QStringLiteral("interrupted.xls"));
    const QString lock = Path(QStringLiteral(".~lock.interrupted.xls#"));
    // Enough sets that the run is still going when the signal comes.
    QByteArray sets;
    for (int i = 0; i < 40000; ++i)
        sets += "1,8\n";
    WriteFile(Path(QStringLiteral("many.txt")), sets);

    QProcess p;
    p.setProgram(QStringLiteral(RANVELO_BATCH));
    // A workbook the run writes is loaded for writing, with a lock file; one it only reads has none.
    p.setArguments(Job(book, {QStringLiteral("--sets-file"), Path(QStringLiteral("many.txt")),
                              QStringLiteral("--to-worksheet"), QStringLiteral("Interrupted")}));
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    // The workbook is loaded once its lock file is there.
    for (int i = 0; i < 600 && !QFileInfo::exists(lock) && p.state() == QProcess::Running; ++i)
        p.waitForFinished(50);
    ASSERT_EQ(p.state(), QProcess::Running) << "the run ended before it could be interrupted";
    ASSERT_TRUE(QFileInfo::exists(lock));
    const qint64 pid = p.processId();
    ::kill(pid_t(pid), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + SIGINT);
    EXPECT_FALSE(OfficeOfRunAlive(pid)) << "an office of the run is still running";
    EXPECT_FALSE(QFileInfo::exists(lock)) << "the workbook is left locked";
    EXPECT_TRUE(QDir(QStringLiteral("/tmp")).entryList({QStringLiteral("OSL_PIPE_*_ranvelo_%1_*").arg(pid)}, QDir::System).isEmpty());

    const Result r = Run(Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-worksheet"),
                                    QStringLiteral("Results"), QStringLiteral("--quiet")}));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    office::ShutdownOffice();
    return rc;
}
