// ranvelo-batch with .xlsx and .ods workbooks beside .xls: fixtures written by
// openpyxl and odfpy (the .xls one by the office, which xlrd then reads), the
// files the run wrote read back by those readers, never only by the office.

#include "../common/FileSnapshot.h"
#include "../common/HostileContainers.h"
#include "../common/OpenBook.h"
#include "../common/QtPrint.h"
#include "../common/XlrdBook.h"
#include "office/Automation.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

namespace {

using Q = QString;

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

QString LastLine(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// The analysed worksheet "Data": a title, the header in row 2, data from row
// 3, a formula column with stored results, a merged title, a wide column, a
// number format, and a defined name; and a worksheet "Notes". In the .xlsx
// one result is deliberately not what the formula gives, so that any
// recalculation shows; an .ods loaded and saved by the office gets its
// results calculated afresh (a plain conversion in the office does it too,
// also for an .ods the office wrote), so there the stored results are the true ones.
QJsonObject DataBook(bool ods)
{
    auto row = [](std::initializer_list<QJsonValue> cells) { return QJsonArray(cells); };
    QJsonArray rows{row({Q("Readings")}), row({Q("Key"), Q("Value"), Q("Twice")}),
                    row({1, 10, Q("=B3*2")}),      row({2, 20, Q("=B4*2")}),
                    row({3, 30, Q("=B5*2")}),      row({6, 60, Q("=B6*2")})};
    QJsonObject data{{Q("name"), Q("Data")},
                     {Q("rows"), rows},
                     {Q("stored"), QJsonObject{{Q("C3"), ods ? 20 : 999}, {Q("C4"), 40}, {Q("C5"), 60}, {Q("C6"), 120}}},
                     {Q("merged"), QJsonArray{Q("A1:C1")}},
                     {Q("widths"), QJsonObject{{Q("B"), 20}}},
                     {Q("formats"), QJsonObject{{Q("B4"), Q("0.00")}}}};
    QJsonObject notes{{Q("name"), Q("Notes")}, {Q("rows"), QJsonArray{row({Q("keep"), Q("these")})}}};
    return {{Q("sheets"), QJsonArray{data, notes}}, {Q("names"), QJsonObject{{Q("Total"), Q("Data!$B$3:$B$6")}}}};
}

// A workbook of earlier results: a worksheet "Notes" only.
QJsonObject ResultsBook()
{
    return {{Q("sheets"),
             QJsonArray{QJsonObject{{Q("name"), Q("Notes")}, {Q("rows"), QJsonArray{QJsonArray{Q("keep"), Q("these")}}}}}}};
}

class BatchFormats : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        for (const char* ext : {"xlsx", "ods"}) {
            ASSERT_EQ(openbook::Write(Path(Q("data.%1").arg(QLatin1String(ext))), DataBook(ext == std::string("ods"))), Q());
            ASSERT_EQ(openbook::Write(Path(Q("results.%1").arg(QLatin1String(ext))), ResultsBook()), Q());
        }
        // xlrd reads .xls but writes none: the office writes that one.
        auto app = office::CreateApplication();
        office::Workbook* book = app->Add();
        book->AddWorksheet(Q("Notes"));
        book->OpenWorksheet(Q("Notes"))->SetCell(1, 1, Q("keep"));
        book->AddWorksheet(Q("Data"));
        office::Worksheet* data = book->OpenWorksheet(Q("Data"));
        const std::vector<std::vector<QString>> rows{{Q("Readings")}, {Q("Key"), Q("Value")}, {Q("1"), Q("10")},
                                                     {Q("2"), Q("20")}, {Q("3"), Q("30")}, {Q("6"), Q("60")}};
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                data->SetCell(int(r) + 1, int(c) + 1, rows[r][c]);
        book->SaveAs(Path(Q("data.xls")));
        office::Workbook* results = app->Add();
        results->AddWorksheet(Q("Notes"));
        results->OpenWorksheet(Q("Notes"))->SetCell(1, 1, Q("keep"));
        results->SaveAs(Path(Q("results.xls")));
        app->Quit();
    }

    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    static QString Path(const QString& name) { return dir->filePath(name); }

    static QString Copy(const QString& from, const QString& to)
    {
        QFile::remove(Path(to));
        EXPECT_TRUE(QFile::copy(Path(from), Path(to))) << from.toStdString();
        return Path(to);
    }

    static Result Run(const QStringList& arguments)
    {
        QProcess p;
        p.setProgram(QStringLiteral(RANVELO_BATCH));
        p.setArguments(arguments);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start();
        EXPECT_TRUE(p.waitForFinished(600000)) << "does not hang";
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    static QStringList Job(const QString& workbook, const QStringList& more, int firstDataRow = 3)
    {
        return QStringList{Q("--workbook"), workbook, Q("--worksheet"), Q("Data"), Q("--first-data-row"),
                           QString::number(firstDataRow), Q("--range-column"), Q("1"), Q("--value-column"), Q("2"),
                           Q("--quiet")}
            + more;
    }

    // The first three rows of a worksheet by the reader of the file's format.
    static std::vector<std::vector<QString>> FirstRows(const QString& path, const QString& sheet)
    {
        if (path.endsWith(QLatin1String(".xls"))) {
            for (const xlrdbook::Sheet& s : xlrdbook::Read(path))
                if (s.name == sheet)
                    return s.first;
            return {};
        }
        const QJsonObject ws = openbook::Sheet(openbook::Read(path, 3), sheet);
        std::vector<std::vector<QString>> rows;
        for (int r = 1; r <= 3; ++r) {
            std::vector<QString> line;
            for (const char* c : {"A", "B", "C"}) {
                const QString v = openbook::Value(ws, Q("%1%2").arg(QLatin1String(c)).arg(r));
                if (!v.isEmpty())
                    line.push_back(v);
            }
            if (!line.empty())
                rows.push_back(line);
        }
        return rows;
    }

    static QStringList Names(const QString& path)
    {
        QStringList names;
        if (path.endsWith(QLatin1String(".xls"))) {
            // The office's new workbook comes with a "Sheet1", which the .xls fixtures keep.
            for (const xlrdbook::Sheet& s : xlrdbook::Read(path))
                if (s.name != QLatin1String("Sheet1"))
                    names << s.name;
            return names;
        }
        return openbook::SheetNames(openbook::Read(path, 1));
    }

    static QTemporaryDir* dir;
};

QTemporaryDir* BatchFormats::dir = nullptr;

const std::vector<std::vector<QString>> kResults{{Q("Begin"), Q("End"), Q("Result")}, {Q("1"), Q("3"), Q("20")},
                                                 {Q("5"), Q("6"), Q("60")}};

// Every format to every destination: the results read back by the reader of
// the format, the file still of its own format (that reader reads it), the
// other worksheets still there.
TEST_F(BatchFormats, EveryFormatToEveryDestination)
{
    const QStringList sets{Q("--set=1:3"), Q("--set=5:6")};
    for (const QString ext : {Q("xls"), Q("xlsx"), Q("ODS")}) {
        const QString lower = ext.toLower();
        SCOPED_TRACE(ext.toStdString());
        {
            SCOPED_TRACE("new worksheet");
            const QString book = Copy(Q("data.%1").arg(lower), Q("ws.%1").arg(ext));
            const Result r = Run(Job(book, sets + QStringList{Q("--to-worksheet"), Q("Results")}));
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
            EXPECT_EQ(Names(book), QStringList({Q("Results"), Q("Data"), Q("Notes")}));
            EXPECT_EQ(FirstRows(book, Q("Results")), kResults);
        }
        {
            SCOPED_TRACE("new other workbook");
            const QString out = Path(Q("new.%1").arg(ext));
            QFile::remove(out);
            const Result r = Run(Job(Path(Q("data.%1").arg(lower)),
                                     sets + QStringList{Q("--to-workbook"), out, Q("--output-worksheet"), Q("R")}));
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
            EXPECT_TRUE(Names(out).contains(Q("R"))) << Names(out).join(Q(",")).toStdString();
            EXPECT_EQ(FirstRows(out, Q("R")), kResults);
        }
        {
            SCOPED_TRACE("existing other workbook");
            const QString out = Copy(Q("results.%1").arg(lower), Q("old.%1").arg(ext));
            const Result r = Run(Job(Path(Q("data.%1").arg(lower)),
                                     sets + QStringList{Q("--to-workbook"), out, Q("--output-worksheet"), Q("R"), Q("--yes")}));
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
            EXPECT_EQ(Names(out), QStringList({Q("R"), Q("Notes")}));
            EXPECT_EQ(FirstRows(out, Q("R")), kResults);
            EXPECT_EQ(FirstRows(out, Q("Notes")).at(0).at(0), Q("keep"));
        }
        {
            SCOPED_TRACE("text file");
            const QString book = Path(Q("data.%1").arg(lower));
            const QByteArray before = Bytes(book);
            const Result r = Run(Job(book, sets + QStringList{Q("--to-text"), Path(Q("out.txt")), Q("--yes")}));
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
            EXPECT_EQ(Bytes(Path(Q("out.txt"))), QByteArray("1,3,20\r\n5,6,60\r\n"));
            EXPECT_EQ(Bytes(book), before) << "a workbook only read is not written";
        }
    }
}

// What a workbook we add a worksheet to holds stays as its own reader saw it:
// other worksheets, values, formulas with their stored results (one that a
// recalculation would change), merged cells, column widths, number formats
// and defined names.
TEST_F(BatchFormats, AddingAWorksheetKeepsTheRestOfTheWorkbook)
{
    for (const QString ext : {Q("xlsx"), Q("ods")}) {
        SCOPED_TRACE(ext.toStdString());
        const QString book = Copy(Q("data.%1").arg(ext), Q("keep.%1").arg(ext));
        const QJsonObject before = openbook::Read(book);
        ASSERT_FALSE(before.contains(Q("error"))) << before.value(Q("error")).toString().toStdString();
        ASSERT_EQ(openbook::Value(openbook::Sheet(before, Q("Data")), Q("C3")), ext == Q("ods") ? Q("20") : Q("999"));
        const Result r = Run(Job(book, {Q("--set=1:3"), Q("--to-worksheet"), Q("Results")}));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject after = openbook::Read(book);
        EXPECT_EQ(openbook::SheetNames(after), QStringList({Q("Results"), Q("Data"), Q("Notes")}));
        for (const QString sheet : {Q("Data"), Q("Notes")})
            EXPECT_EQ(openbook::Sheet(after, sheet), openbook::Sheet(before, sheet)) << sheet.toStdString();
        EXPECT_EQ(after.value(Q("names")), before.value(Q("names")));
    }
}

// Beyond the .xls limit: 100,000 data rows analysed, and the workbook written
// back with all of them.
TEST_F(BatchFormats, AHundredThousandRowXlsxIsAnalysedAndWritten)
{
    const QString book = Path(Q("big.xlsx"));
    const QJsonObject description{
        {Q("sheets"), QJsonArray{QJsonObject{{Q("name"), Q("Data")},
                                             {Q("rows"), QJsonArray{QJsonArray{Q("Key"), Q("Group"), Q("Value")}}},
                                             {Q("generate"), 100000}}}}};
    ASSERT_EQ(openbook::Write(book, description), Q());
    // Keys 1 to 100,000 (column A), values three times the key (column C).
    QStringList job{Q("--workbook"), book, Q("--first-data-row"), Q("2"), Q("--range-column"), Q("1"),
                    Q("--value-column"), Q("3"), Q("--set=1:100000"), Q("--set=99999:100000"),
                    Q("--to-worksheet"), Q("Results"), Q("--quiet")};
    const Result r = Run(job);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(Q("1\t100000\t150001.5"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(Q("99999\t100000\t299998.5"))) << r.out.toStdString();
    const QJsonObject after = openbook::Read(book, 3);
    EXPECT_EQ(openbook::SheetNames(after), QStringList({Q("Results"), Q("Data")}));
    EXPECT_EQ(openbook::Sheet(after, Q("Data")).value(Q("rows")).toInt(), 100001);
    EXPECT_EQ(openbook::Value(openbook::Sheet(after, Q("Results")), Q("C2")), Q("150001.5"));
}

// The limit of the format, counting what the worksheet already holds: a
// worksheet whose last used row is 1,048,570 (one cell far below its header)
// cannot take a header and 6 more rows in an .xlsx or .ods workbook; the file
// is left as it was.
TEST_F(BatchFormats, RowLimitOfTheFormatCountsRowsInUse)
{
    for (const QString ext : {Q("xlsx"), Q("ods")}) {
        SCOPED_TRACE(ext.toStdString());
        const QString out = Path(Q("full.%1").arg(ext));
        const QJsonObject description{
            {Q("sheets"), QJsonArray{QJsonObject{{Q("name"), Q("R")},
                                                 {Q("rows"), QJsonArray{QJsonArray{Q("Begin"), Q("End"), Q("Result")}}},
                                                 {Q("sparse"), QJsonObject{{Q("A1048570"), 5}}}}}}};
        ASSERT_EQ(openbook::Write(out, description), Q());
        const QByteArray before = Bytes(out);
        QStringList job = Job(Path(Q("data.%1").arg(ext)), {Q("--to-workbook"), out, Q("--output-worksheet"), Q("R"),
                                                            Q("--yes")});
        for (int i = 0; i < 6; ++i)
            job << Q("--set=1:3");
        const Result r = Run(job);
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_EQ(LastLine(r.err),
                  Q("The worksheet \"R\" cannot hold the results: it already uses 1048570 rows, the results need 7 more "
                    "(a header and 6 result rows), and a worksheet of an .%1 workbook has 1,048,576 rows.")
                      .arg(ext));
        EXPECT_EQ(Bytes(out), before);
        // Five sets fit exactly: 1,048,570 + 1 + 5.
        job.removeLast();
        const Result fits = Run(job);
        EXPECT_EQ(fits.exitCode, 0) << fits.err.toStdString();
    }
}

// A workbook whose content is another format than its name says is read,
// but never written: saving it would convert it.
TEST_F(BatchFormats, AnExtensionThatLiesIsReadButNeverWritten)
{
    struct Case {
        QString from, name, really;
    };
    const std::vector<Case> cases{
        {Q("data.xls"), Q("lie.xlsx"), Q("an Excel 97-2003 workbook (.xls)")},
        {Q("data.xlsx"), Q("lie.ods"), Q("an Excel 2007 or later workbook (.xlsx)")},
        {Q("data.ods"), Q("lie2.xlsx"), Q("an OpenDocument spreadsheet (.ods)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString book = Copy(c.from, c.name);
        const QByteArray before = Bytes(book);
        const QString refusal = Q("The file %1 is named .%2 but is %3: nothing is written into it, because saving it "
                                  "would change its format.")
                                    .arg(book, c.name.section(QLatin1Char('.'), -1), c.really);
        const Result read = Run(Job(book, {Q("--set=1:3"), Q("--to-text"), Path(Q("lie.txt")), Q("--yes")}));
        EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
        EXPECT_EQ(Bytes(Path(Q("lie.txt"))), QByteArray("1,3,20\r\n"));
        const Result here = Run(Job(book, {Q("--set=1:3"), Q("--to-worksheet"), Q("Results")}));
        EXPECT_EQ(here.exitCode, 2);
        EXPECT_EQ(LastLine(here.err), refusal);
        const Result there = Run(Job(Path(Q("data.xlsx")), {Q("--set=1:3"), Q("--to-workbook"), book,
                                                            Q("--output-worksheet"), Q("R"), Q("--yes")}));
        EXPECT_EQ(there.exitCode, 2);
        EXPECT_EQ(LastLine(there.err), refusal);
        EXPECT_EQ(Bytes(book), before);
    }
}

// Names the program does not take stay refused, with the formats it does.
TEST_F(BatchFormats, OtherExtensionsStayRefused)
{
    for (const QString name : {Q("book.xlsm"), Q("book.xlsb"), Q("book.xltx"), Q("book.ots"), Q("book")}) {
        SCOPED_TRACE(name.toStdString());
        const Result r = Run(Job(Path(name), {Q("--set=1:3"), Q("--to-text"), Path(Q("x.txt"))}));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(LastLine(r.err), Q("The file %1 is neither a workbook (.xls, .xlsx, .ods) nor a CSV file (.csv), the "
                                     "formats Ranvelo works with.")
                                       .arg(Path(name)));
        const Result out = Run(Job(Path(Q("data.xlsx")), {Q("--set=1:3"), Q("--to-workbook"), Path(name),
                                                          Q("--output-worksheet"), Q("R")}));
        EXPECT_EQ(out.exitCode, 2);
        EXPECT_TRUE(LastLine(out.err).startsWith(Q("The file %1 is neither a workbook").arg(Path(name))));
        EXPECT_FALSE(QFile::exists(Path(name)));
    }
}

// A damaged or foreign file under a new format's name ends with one clear line, and nothing hangs.
TEST_F(BatchFormats, DamagedWorkbooksEndWithOneLine)
{
    struct Case {
        QString name;
        QByteArray bytes;
        QString line;
    };
    const QByteArray xlsx = Bytes(Path(Q("data.xlsx")));
    const QByteArray ods = Bytes(Path(Q("data.ods")));
    const std::vector<Case> cases{
        {Q("cut.xlsx"), xlsx.left(xlsx.size() / 2), Q("Unable to open file: the file is damaged: it is not a readable .xlsx workbook")},
        {Q("cut.ods"), ods.left(ods.size() / 2), Q("Unable to open file: the file is damaged: it is not a readable .ods workbook")},
        {Q("page.xlsx"), "<html><table><tr><td>1</td></tr></table></html>",
         Q("Unable to open file: the file is a web page (HTML), not an .xlsx workbook")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QFile f(Path(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        const Result r = Run(Job(Path(c.name), {Q("--set=1:3"), Q("--to-text"), Path(Q("d.txt"))}));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(LastLine(r.err), c.line) << r.err.toStdString();
    }
}

} // namespace

namespace {

// Worksheet names follow Excel's rules whatever the format: files travel.
TEST_F(BatchFormats, WorksheetNamesFollowExcelsRulesInEveryFormat)
{
    for (const QString ext : {Q("xlsx"), Q("ods")}) {
        SCOPED_TRACE(ext.toStdString());
        const QString book = Copy(Q("data.%1").arg(ext), Q("names.%1").arg(ext));
        const QByteArray before = Bytes(book);
        const Result colon = Run(Job(book, {Q("--set=1:3"), Q("--to-worksheet"), Q("a:b")}));
        EXPECT_EQ(colon.exitCode, 2);
        EXPECT_EQ(LastLine(colon.err),
                  Q("The worksheet name \"a:b\" contains :: a worksheet name cannot contain any of [ ] : * ? / \\."));
        const Result history = Run(Job(book, {Q("--set=1:3"), Q("--to-worksheet"), Q("history")}));
        EXPECT_EQ(history.exitCode, 2);
        EXPECT_EQ(LastLine(history.err), Q("The worksheet name \"history\" is reserved by Excel."));
        EXPECT_EQ(Bytes(book), before);
    }
}

} // namespace

namespace {

// A worksheet filled to the format's last row (1,048,576 in .xlsx and .ods,
// 65,536 in .xls): that row is data, and the end of the data is found
// without reading past the grid. Row 1 is the header, then Key 1 and Val 10
// down to the last row, which holds Key 2 and Val 1000.
TEST_F(BatchFormats, AFullWorksheetsLastRowIsData)
{
    struct Case {
        QString ext;
        int rows;
        QString mean;
    };
    const std::vector<Case> cases{{Q("xls"), 65536, Q("10.0151064316777")},
                                  {Q("xlsx"), 1048576, Q("10.0009441384736")},
                                  {Q("ods"), 1048576, Q("10.0009441384736")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext.toStdString());
        const QString book = Path(Q("full-grid.%1").arg(c.ext));
        if (c.ext == Q("xls")) {
            auto app = office::CreateApplication();
            office::Workbook* wb = app->Add();
            wb->AddWorksheet(Q("Data"));
            office::Worksheet* ws = wb->OpenWorksheet(Q("Data"));
            ws->SetCell(1, 1, Q("Key"));
            ws->SetCell(1, 2, Q("Val"));
            for (int r = 2; r < c.rows; ++r) {
                ws->SetCell(r, 1, Q("1"));
                ws->SetCell(r, 2, Q("10"));
            }
            ws->SetCell(c.rows, 1, Q("2"));
            ws->SetCell(c.rows, 2, Q("1000"));
            wb->SaveAs(book);
            app->Quit();
        } else {
            // openpyxl in write-only mode writes the million rows; the .ods
            // holds them as one repeated row. The whole test takes about 30 s.
            const QJsonObject sheet{{Q("name"), Q("Data")},
                                    {Q("rows"), QJsonArray{QJsonArray{Q("Key"), Q("Val")}}},
                                    {Q("repeat"), QJsonObject{{Q("row"), QJsonArray{1, 10}}, {Q("times"), c.rows - 2}}},
                                    {Q("last"), QJsonArray{2, 1000}}};
            ASSERT_EQ(openbook::Write(book, {{Q("sheets"), QJsonArray{sheet}}}), Q());
        }
        const Result r = Run(Job(book, {Q("--set=1:3"), Q("--set=2:3"), Q("--to-text"), Path(Q("full-grid.txt")), Q("--yes")},
                                 2));
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(Bytes(Path(Q("full-grid.txt"))), Q("1,3,%1\r\n2,3,1000\r\n").arg(c.mean).toUtf8());
        QFile::remove(Path(Q("full-grid.txt")));
        QFile::remove(book);
    }
}

} // namespace

namespace {

// The office drops a worksheet whose name it does not take, or cuts it to 31
// characters (an .ods gets "Sheet2" instead): a workbook whose own list
// holds such a name is never written, by either destination, and the refusal
// names the worksheet; its other worksheets are still read. Each format's
// list is written as no office writes it: by openpyxl and then by hand
// (.xlsx), by odfpy (.ods), an office-written .xls with a name's bytes changed.
TEST_F(BatchFormats, AWorksheetTheOfficeWouldNotKeepIsNeverSaved)
{
    const QString longName(255, QLatin1Char('L'));
    auto listed = [](const QString& name, const QString& real) {
        return QJsonObject{{Q("name"), name}, {Q("listed"), real}, {Q("rows"), QJsonArray{QJsonArray{Q("keep")}}}};
    };
    const QJsonObject data{{Q("name"), Q("Data")},
                           {Q("rows"), QJsonArray{QJsonArray{Q("Key"), Q("Val")}, QJsonArray{1, 10}, QJsonArray{2, 20},
                                                  QJsonArray{3, 30}, QJsonArray{4, 40}, QJsonArray{5, 50}}}};
    const QJsonObject all{{Q("sheets"), QJsonArray{data, listed(Q("P1"), Q("a/b")), listed(Q("P2"), Q("back\\slash")),
                                                   listed(Q("P3"), Q("[x]")), listed(Q("P4"), longName)}}};
    const QJsonObject onlyLong{{Q("sheets"), QJsonArray{data, listed(Q("P4"), longName)}}};
    const QString lost = Q("its worksheet \"%1\" would not be kept under that name (the office loaded no worksheet "
                           "named so)");
    const QString cut = Q("its worksheet \"%1\" would be saved cut to 31 characters, the most an Excel workbook keeps");
    struct Case {
        QString file;
        QJsonObject description; // empty: the .xls below
        QString reason; // empty: saved, the long name kept
    };
    const std::vector<Case> cases{{Q("names.xlsx"), all, lost.arg(Q("a/b"))},
                                  {Q("long.xlsx"), onlyLong, cut.arg(longName)},
                                  {Q("names.ods"), all, lost.arg(Q("a/b"))},
                                  {Q("long.ods"), onlyLong, {}},
                                  {Q("names.xls"), {}, lost.arg(Q("ab/cd"))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString book = Path(c.file);
        if (c.description.isEmpty()) {
            auto app = office::CreateApplication();
            office::Workbook* wb = app->Add();
            wb->AddWorksheet(Q("abxcd"));
            wb->AddWorksheet(Q("Data"));
            office::Worksheet* ws = wb->OpenWorksheet(Q("Data"));
            ws->SetCell(1, 1, Q("Key"));
            ws->SetCell(1, 2, Q("Val"));
            for (int r = 2; r <= 6; ++r) {
                ws->SetCell(r, 1, QString::number(r - 1));
                ws->SetCell(r, 2, QString::number((r - 1) * 10));
            }
            wb->SaveAs(book);
            app->Quit();
            QByteArray bytes = Bytes(book);
            ASSERT_EQ(bytes.count("abxcd"), 1);
            bytes.replace("abxcd", "ab/cd");
            QFile f(book);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        } else {
            ASSERT_EQ(openbook::Write(book, c.description), Q());
        }
        const QByteArray before = Bytes(book);
        const QString refusal = Q("Unable to save %1: %2; the file was left as it was").arg(book, c.reason);
        const Result here = Run(Job(book, {Q("--set=1:3"), Q("--to-worksheet"), Q("R")}, 2));
        const Result there = Run(Job(Path(Q("data.xlsx")), {Q("--set=1:3"), Q("--to-workbook"), book,
                                                            Q("--output-worksheet"), Q("S"), Q("--yes")}));
        if (c.reason.isEmpty()) {
            EXPECT_EQ(here.exitCode, 0) << here.err.toStdString();
            EXPECT_EQ(there.exitCode, 0) << there.err.toStdString();
            EXPECT_EQ(openbook::SheetNames(openbook::Read(book, 1)), QStringList({Q("S"), Q("R"), Q("Data"), longName}));
        } else {
            EXPECT_EQ(here.exitCode, 1);
            EXPECT_EQ(LastLine(here.err), refusal);
            EXPECT_EQ(there.exitCode, 1);
            EXPECT_EQ(LastLine(there.err), refusal);
            EXPECT_EQ(Bytes(book), before);
        }
        const Result read = Run(Job(book, {Q("--set=1:3"), Q("--to-text"), Path(Q("names.txt")), Q("--yes")}, 2));
        EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
        EXPECT_EQ(Bytes(Path(Q("names.txt"))), QByteArray("1,3,20\r\n"));
        if (c.reason.startsWith(Q("its worksheet \"a")) ) {
            // The worksheet the office dropped or renamed is named for what happened to it.
            QStringList job = Job(book, {Q("--set=1:3"), Q("--to-text"), Path(Q("names.txt")), Q("--yes")}, 2);
            job[job.indexOf(Q("Data"))] = c.file.endsWith(Q(".xls")) ? Q("ab/cd") : Q("a/b");
            const Result dropped = Run(job);
            EXPECT_EQ(dropped.exitCode, 1);
            // The .xls reader that needs no office reads the worksheet under its own name (an empty one here).
            if (c.file.endsWith(Q(".xls")))
                EXPECT_EQ(LastLine(dropped.err), Q("No predefined fields available"));
            else
                EXPECT_EQ(LastLine(dropped.err),
                          Q("The workbook %1 has no worksheet named %2 that the office can load: its file lists one, but "
                            "the office drops or renames a worksheet of such a name")
                              .arg(c.file, job.at(job.indexOf(Q("--worksheet")) + 1)));
        }
    }
}

} // namespace

namespace {

// openpyxl stores formulas with an empty result (<v></v>), other generators
// with none at all. Once
// the office saved the workbook, openpyxl reading the stored results
// (data_only) finds the calculated ones there, not 0; a formula stored with
// a result, even a 0 its formula would not give, keeps it. Both ways of
// writing into an .xlsx: a new worksheet of the analysed workbook, and a
// worksheet of another one.
TEST_F(BatchFormats, FormulasStoredWithoutResultsAreSavedWithTheirResults)
{
    auto row = [](std::initializer_list<QJsonValue> cells) { return QJsonArray(cells); };
    const QJsonArray formulas = row({Q("=SUM(Data!B2:B6)"), Q("=SUM(B2:B6)"), Q("=IF(B2>5,\"big\",\"small\")"),
                                     Q("=A8/B2"), Q("=B3*2")});
    const QJsonObject data{{Q("name"), Q("Data")},
                           {Q("rows"), QJsonArray{row({Q("Key"), Q("Val")}), row({1, 10}), row({2, 20}), row({3, 30}),
                                                  row({4, 40}), row({5, 50}), row({}), formulas}},
                           {Q("stored"), QJsonObject{{Q("B8"), 0}, {Q("E8"), QJsonValue::Null}}}};
    const QJsonObject book{{Q("sheets"), QJsonArray{data}}};
    const QString analysed = Path(Q("formulas.xlsx"));
    const QString other = Path(Q("formulas-other.xlsx"));
    for (const QString& file : {analysed, other})
        ASSERT_EQ(openbook::Write(file, book), Q());
    const QJsonObject before = openbook::Sheet(openbook::Read(analysed), Q("Data"));
    ASSERT_EQ(openbook::Value(before, Q("A8")), Q("")) << "openpyxl stores no result";
    ASSERT_EQ(openbook::Value(before, Q("B8")), Q("0"));
    const Result here = Run(Job(analysed, {Q("--set=1:3"), Q("--to-worksheet"), Q("R")}, 2));
    ASSERT_EQ(here.exitCode, 0) << here.err.toStdString();
    const Result there = Run(Job(Path(Q("data.xlsx")), {Q("--set=1:3"), Q("--to-workbook"), other,
                                                        Q("--output-worksheet"), Q("R"), Q("--yes")}));
    ASSERT_EQ(there.exitCode, 0) << there.err.toStdString();
    for (const QString& file : {analysed, other}) {
        SCOPED_TRACE(file.toStdString());
        const QJsonObject after = openbook::Sheet(openbook::Read(file), Q("Data"));
        EXPECT_EQ(openbook::Value(after, Q("A8")), Q("150"));
        EXPECT_EQ(openbook::Value(after, Q("B8")), Q("0")) << "a stored result is kept";
        EXPECT_EQ(openbook::Value(after, Q("C8")), Q("big"));
        EXPECT_EQ(openbook::Value(after, Q("D8")), Q("15"));
        EXPECT_EQ(openbook::Value(after, Q("E8")), Q("40")) << "stored with no <v> at all";
    }
}

// What an .xlsx or .ods container cannot keep is refused before the office
// reads it, whether the run reads the workbook or writes into it: a declared
// entity (the office's reading stopped where it was used, cutting the
// worksheet), a part inflating to a bomb of blanks (the office took all
// memory), a part present twice (the office read the second copy).
TEST_F(BatchFormats, HostileContainersAreRefusedBeforeTheOfficeReadsThem)
{
    struct Case {
        QString what;
        int mib;
        QString reason;
    };
    const std::vector<Case> cases{
        {Q("dtd"), 0, Q("the file is damaged: it is not a readable %1 workbook (its part %2 declares a DTD, which no "
                        "writer of workbooks does)")},
        {Q("bomb"), 200, Q("the file is refused: its parts inflate to more than 100 times its size, the most a workbook "
                           "is unpacked to beyond its first 100 MiB")},
        {Q("twice"), 0, Q("the file is damaged: it is not a readable %1 workbook (its part %2 is there twice)")},
    };
    for (const QString ext : {Q("xlsx"), Q("ods")}) {
        const QString part = ext == Q("ods") ? Q("content.xml") : Q("xl/worksheets/sheet1.xml");
        for (const Case& c : cases) {
            SCOPED_TRACE((c.what + Q(".") + ext).toStdString());
            const QString book = Path(Q("%1.%2").arg(c.what, ext));
            ASSERT_EQ(hostilezip::Make(Path(Q("data.%1").arg(ext)), book, c.what, c.mib), Q());
            const QByteArray before = Bytes(book);
            QFile::remove(Path(Q("h.txt")));
            const QString line = Q("Unable to open file: ")
                + (c.reason.contains(Q("%1")) ? c.reason.arg(Q(".") + ext, part) : c.reason);
            const Result read = Run(Job(book, {Q("--set=1:5"), Q("--to-text"), Path(Q("h.txt"))}));
            EXPECT_EQ(read.exitCode, 1) << read.out.toStdString();
            EXPECT_EQ(LastLine(read.err), line);
            EXPECT_FALSE(QFile::exists(Path(Q("h.txt"))));
            const Result write = Run(Job(book, {Q("--set=1:5"), Q("--to-worksheet"), Q("Results")}));
            EXPECT_EQ(write.exitCode, 1);
            EXPECT_EQ(LastLine(write.err), line);
            const QString other = Copy(Q("data.%1").arg(ext), Q("other.%1").arg(ext));
            const Result into = Run(Job(other, {Q("--set=1:5"), Q("--to-workbook"), book, Q("--output-worksheet"),
                                                Q("Results"), Q("--yes")}));
            EXPECT_EQ(into.exitCode, 1);
            EXPECT_EQ(LastLine(into.err), line);
            EXPECT_EQ(Bytes(book), before);
        }
    }
}

} // namespace
