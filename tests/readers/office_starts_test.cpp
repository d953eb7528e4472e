// The office starts only to write: loads that only read an .xls take its
// native reader, counted by the offices this program starts.

#include "BiffWriter.h"

#include "data/cls_zupXLDataset.h"
#include "engine/unt_Types.h"
#include "engine/unt_XLData.h"
#include "office/LibreOffice.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// A running count, so the tests compare it with the value taken in SetUp and never with a fixed
// number.
int Starts()
{
    return office::CurrentOfficeInfo().starts;
}

// Each test gets a fresh folder, a workbook of one header row and three data rows, and its own
// starting count.
class OfficeStarts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("readings.xls"));
        ASSERT_TRUE(biff::WriteOle2(path, biff::TwoColumns({{1, 10}, {2, 20}, {3, 30}})));
        // An office still running from an earlier test could serve this one without a new start,
        // which would hide what is being counted. It is shut down before the count is taken.
        office::ShutdownOffice();
        before = Starts();
    }

    QTemporaryDir dir;
    QString path;
    int before = 0;
};

TEST_F(OfficeStarts, ReadingOnlyStartsNone)
{
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    QStringList names;
    ASSERT_TRUE(ds.GetWorksheetNames(names, false));
    EXPECT_EQ(names, QStringList{QStringLiteral("Data")});
    ASSERT_TRUE(ds.GetWorksheetNames(names));
    EXPECT_EQ(names, QStringList{QStringLiteral("Data")});

    ds.SetXLReadOnly(true);
    ds.SetXLWorksheet(QStringLiteral("Data"));
    ds.Open();
    // The header in row 1 plus three rows of data.
    EXPECT_EQ(ds.LastDataRow(), 4);
    EXPECT_EQ(ds.XLFields(), QStringList({QStringLiteral("Range"), QStringLiteral("Value")}));
    ds.Close();

    // The engine's listing for a text file and for another workbook only reads.
    TclsXLData engine(path);
    ASSERT_TRUE(engine.WorksheetNames(otTextFile, names));
    ASSERT_TRUE(engine.WorksheetNames(otOtherWorkbook, names));
    EXPECT_EQ(Starts(), before) << "an office was started for loads that only read";
    EXPECT_EQ(office::CurrentOfficeInfo().launcherPid, 0);
}

TEST_F(OfficeStarts, AWorkbookToBeWrittenStartsOne)
{
    TclsXLData engine(path);
    QStringList names;
    ASSERT_TRUE(engine.WorksheetNames(otThisWorkbook, names));
    EXPECT_EQ(names, QStringList{QStringLiteral("Data")});
    EXPECT_EQ(Starts(), before + 1);
    // True for otOtherWorkbook as well, although listing its worksheets starts no office in the
    // test above: the answer covers more than the listing.
    EXPECT_TRUE(TclsXLData::NeedsOffice(otThisWorkbook));
    EXPECT_TRUE(TclsXLData::NeedsOffice(otOtherWorkbook));
    EXPECT_FALSE(TclsXLData::NeedsOffice(otTextFile));
}

// A worksheet the native reader gives up is read by the office all the same.
TEST_F(OfficeStarts, AWorksheetTheReaderGivesUpGoesToTheOffice)
{
    const QString noted = dir.filePath(QStringLiteral("noted.xls"));
    ASSERT_TRUE(biff::WriteOle2(noted, biff::Workbook({{QStringLiteral("Data"), 0, [](biff::Biff& b) {
                                                           b.Rec(0x0204, biff::Biff::At(0, 0) + biff::Biff::Text8("Range"));
                                                           QByteArray r = biff::Biff::At(1, 0);
                                                           biff::Biff::F64(r, 5);
                                                           b.Rec(0x0203, r);
                                                           // At() counts rows from 0, so 6 is worksheet row 7,
                                                           // and XF 16 is the one format Formats() gives a
                                                           // bottom border.
                                                           b.Rec(0x0201, biff::Biff::At(6, 0, 16)); // a bordered blank below the data
                                                       }}})));
    TzupXLDataset ds;
    ds.SetXLFileName(noted);
    ds.SetXLMaxNullRecords(1);
    ds.SetXLReadOnly(true);
    ds.SetXLWorksheet(QStringLiteral("Data"));
    ds.Open();
    // The data ends at row 2 (the header and the value 5), while the used area runs on to the
    // bordered cell in row 7. The two counts must stay apart.
    EXPECT_EQ(ds.LastDataRow(), 2);
    EXPECT_EQ(ds.RowsInUse(), 7) << "the office's used area takes in the bordered cell";
    EXPECT_EQ(ds.XLFields(), QStringList{QStringLiteral("Range")});
    ds.Close();
    // Exactly one start: the native reader's attempt adds none, and the office that takes over is
    // started once.
    EXPECT_EQ(Starts(), before + 1);
}

} // namespace
