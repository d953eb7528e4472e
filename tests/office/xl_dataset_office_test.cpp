// The worksheet dataset against a real headless LibreOffice and real .xls files.

#include "UnoProbe.h"
#include "DatasetRecords.h"
#include "data/cls_zupXLDataset.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"
#include "toolkit/NumberText.h"
#include "toolkit/Screen.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

class XLDatasetOffice : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    // A new .xls whose first worksheet holds the rows from row 1.
    static void MakeWorkbook(const QString& path, const std::vector<std::vector<QString>>& rows)
    {
        auto app = office::CreateApplication();
        office::Workbook* book = app->Add();
        office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].isEmpty())
                    sheet->SetCell(int(r) + 1, int(c) + 1, rows[r][c]);
        book->SaveAs(path);
        app->Quit();
    }

    static QByteArray Hash(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }


    static QString OpenError(TzupXLDataset& ds)
    {
        try {
            ds.Open();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }

    QTemporaryDir dir;
};

TEST_F(XLDatasetOffice, ScanRulesOnARealWorksheet)
{
    const QString path = Path(Q("scan rules ü.xls"));
    std::vector<std::vector<QString>> rows{{Q("Report")}, {}, {Q("Key"), Q("Value"), Q("Note")}};
    for (int r = 4; r <= 10; ++r)
        rows.push_back({QString::number(r), QString::number(r) + Q(".5"), Q("")});
    rows[4][2] = QString(300, QLatin1Char('n')); // row 5
    rows[5][2] = Q("   ");                          // row 6
    rows[6][1] = Q("0.3333333333333333");           // row 7
    rows.push_back({});
    rows.push_back({Q("12"), Q("24")});
    MakeWorkbook(path, rows);

    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.SetXLTopOffset(3);
    ds.Open();
    EXPECT_EQ(ds.XLWorksheet(), Q("Sheet1")) << "the first worksheet when none is named";
    EXPECT_EQ(ds.XLFields(), QStringList({Q("Key"), Q("Value"), Q("Note")}));
    EXPECT_EQ(ds.LastDataRow(), 10);
    auto records = Records(ds);
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[1][2], QString(255, QLatin1Char('n')));
    EXPECT_EQ(records[2][2], QString()) << "blanks read as null";
    ds.First();
    ds.Next();
    ds.Next();
    EXPECT_TRUE(ds.Fields(2).IsNull());
    ds.Next();
    EXPECT_EQ(ds.Fields(1).AsFloat(), 1.0 / 3.0) << "no digits lost between the cell and the engine";
    ds.Close();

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
    ASSERT_TRUE(ds.CreateWorkbook(Path(Q("new results.txt"))));
    const QString path = Path(Q("new results.xls"));
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(Path(Q("new results.txt"))));
    ds.SetXLFileName(path);
    ASSERT_TRUE(ds.AddWorksheet(Q("Results")));
    ds.SetXLWorksheet(Q("Results"));
    ds.SetXLTopOffset(5);
    ds.SetXLFields({Q("Begin"), Q("End"), Q("Result")});
    ds.Open();
    EXPECT_EQ(ds.LastDataRow(), 0);
    EXPECT_TRUE(ds.Fields(0).IsNull());
    const std::vector<QStringList> rows{
        {Q("Begin"), Q("End"), Q("Result")}, {Q("1"), Q("5"), Q("3")}, {Q("10"), Q("50"), Q("")}, {Q("-3"), Q("7"), Q("2.5")}};
    for (const QStringList& row : rows) {
        ds.Append();
        for (int i = 0; i < 3; ++i)
            ds.Fields(i).SetAsString(row[i]);
        ds.Post();
    }
    ds.Close();

    EXPECT_EQ(probe::SheetNames(path), QStringList({Q("Results"), Q("Sheet1")}));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(probe::ReadCell(path, Q("Results"), r + 1, c + 1).text, rows[std::size_t(r)][c]) << "row " << r + 1;
    EXPECT_EQ(probe::ReadCell(path, Q("Results"), 4, 3).formula, Q("2.5")) << "a number is stored as a number";
    EXPECT_EQ(probe::ReadCell(path, Q("Results"), 5, 1).text, QString());
}

TEST_F(XLDatasetOffice, AppendBelowDataMovesALaterRowDownAndOnlyWritersSave)
{
    const QString path = Path(Q("below.xls"));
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
    ds.Append();
    ds.Fields(0).SetAsString(Q("3"));
    ds.Fields(1).SetAsString(QString(300, QLatin1Char('c')));
    ds.Post();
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
    const probe::Cell formula = probe::ReadCell(path, Q("Data"), 2, 3);
    const probe::Cell notes = probe::ReadCell(path, Q("Notes"), 2, 1);

    TzupXLDataset ds;
    ds.SetXLFileName(path);
    QStringList names;
    ASSERT_TRUE(ds.GetWorksheetNames(names));
    EXPECT_EQ(names, QStringList({Q("Data"), Q("Notes")}));
    ASSERT_TRUE(ds.AddWorksheet(Q("Results")));
    ds.SetXLWorksheet(Q("Results"));
    ds.SetXLFields({Q("Begin"), Q("End"), Q("Result")});
    ds.Open();
    ds.Append();
    ds.Fields(0).SetAsString(Q("Begin"));
    ds.Post();
    ds.Close();

    EXPECT_EQ(probe::SheetNames(path), QStringList({Q("Results"), Q("Data"), Q("Notes")}));
    EXPECT_EQ(probe::ReadCell(path, Q("Results"), 1, 1).text, Q("Begin"));
    const probe::Cell formulaAfter = probe::ReadCell(path, Q("Data"), 2, 3);
    EXPECT_TRUE(formulaAfter.formula.startsWith(QLatin1Char('='))) << formulaAfter.formula.toStdString();
    EXPECT_EQ(formulaAfter.formula, formula.formula);
    EXPECT_EQ(formulaAfter.text, formula.text);
    EXPECT_TRUE(probe::ReadCell(path, Q("Data"), 1, 1).bold);
    EXPECT_EQ(probe::ReadCell(path, Q("Notes"), 2, 1).formula, notes.formula);

    EXPECT_FALSE(ds.AddWorksheet(Q("Data"))) << "a name the workbook already has";
    EXPECT_EQ(probe::SheetNames(path), QStringList({Q("Results"), Q("Data"), Q("Notes")}));
}

TEST_F(XLDatasetOffice, ATextWorkbookTakesNoSecondWorksheet)
{
    const QString path = Path(Q("list.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Range,Value\n1,10\n2,20\n");
    f.close();
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.Open();
    EXPECT_EQ(Records(ds), (std::vector<QStringList>{{Q("1"), Q("10")}, {Q("2"), Q("20")}}));
    ds.Close();
    const QByteArray before = Hash(path);
    EXPECT_FALSE(ds.AddWorksheet(Q("Results")));
    EXPECT_EQ(Hash(path), before);
}

TEST_F(XLDatasetOffice, BadFilesFailToOpenAndTheNextOpenWorks)
{
    const QString good = Path(Q("good.xls"));
    MakeWorkbook(good, {{Q("K")}, {Q("ok")}});
    QFile whole(good);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    auto write = [this](const QString& name, const QByteArray& data) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    write(Q("noise.xls"), noise);
    write(Q("truncated.xls"), bytes.left(bytes.size() / 3));
    write(Q("empty.xls"), QByteArray());
    const bool havePassword = probe::MakeProtectedWorkbook(Path(Q("secret.xls")), Q("pw"));

    struct Case {
        QString name;
        QString message;
    };
    std::vector<Case> cases{{Q("missing"), Q("File does not exist")},
                            {Q("noise"), Q("Unable to open file")},
                            {Q("truncated"), Q("Unable to open file")},
                            {Q("empty"), Q("Unable to open file")}};
    if (havePassword)
        cases.push_back({Q("secret"), Q("Unable to open file")});
    for (const Case& c : cases) {
        TzupXLDataset ds;
        ds.SetXLDirectory(dir.path());
        ds.SetXLWorkbook(c.name);
        EXPECT_EQ(OpenError(ds), c.message) << c.name.toStdString();
        EXPECT_EQ(ds.Connection(), nullptr);
        EXPECT_EQ(ScreenCursor(), crDefault);
        QStringList names;
        EXPECT_FALSE(ds.GetWorksheetNames(names));

        TzupXLDataset next;
        next.SetXLFileName(good);
        next.Open();
        EXPECT_EQ(next.Fields(0).AsString(), Q("ok")) << "after " << c.name.toStdString();
    }
    EXPECT_TRUE(havePassword) << "the office wrote no protected workbook to test with";
}

TEST_F(XLDatasetOffice, ALockedWorkbookFailsToSaveLoudly)
{
    const QString path = Path(Q("locked.xls"));
    MakeWorkbook(path, {{Q("K")}, {Q("mine")}});
    QFile lock(Path(Q(".~lock.locked.xls#")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(",someone,otherhost,15.12.2026 10:00,file:///home/someone/.config/libreoffice/4;\n");
    lock.close();
    const QByteArray before = Hash(path);

    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.Open();
    ds.Append();
    ds.Fields(0).SetAsString(Q("ours"));
    ds.Post();
    EXPECT_THROW(ds.Close(), office::EOleError);
    EXPECT_EQ(ds.Connection(), nullptr);
    EXPECT_EQ(Hash(path), before);
}

TEST_F(XLDatasetOffice, AKilledOfficeGivesAClearErrorAndTheNextOpenWorks)
{
    const QString path = Path(Q("killed.xls"));
    MakeWorkbook(path, {{Q("K")}, {Q("1")}, {Q("2")}});
    {
        TzupXLDataset ds;
        ds.SetXLFileName(path);
        ds.Open();
        ds.Append();
        ds.Fields(0).SetAsString(Q("3"));
        ds.Post();
        const office::OfficeInfo info = office::CurrentOfficeInfo();
        ASSERT_GT(info.launcherPid, 0);
        ::kill(-static_cast<pid_t>(info.launcherPid), SIGKILL);
        usleep(200 * 1000);
        EXPECT_THROW(ds.Close(), office::EOleError) << "the rows written were not saved, and the caller hears of it";
        EXPECT_EQ(ds.Connection(), nullptr);
    }
    TzupXLDataset next;
    next.SetXLFileName(path);
    next.Open();
    EXPECT_EQ(Records(next), (std::vector<QStringList>{{Q("1")}, {Q("2")}}));
}

} // namespace
