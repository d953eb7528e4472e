// The worksheet dataset's rules over an in-memory back end: file names, the
// header and empty-row scan, navigation, field texts, row placement of
// writes, saving, and the failures of open, CreateWorkbook and AddWorksheet.
// The same behaviours run against the real office in the office tests.

#include "FakeOffice.h"
#include "DatasetRecords.h"
#include "data/cls_zupXLDataset.h"
#include "toolkit/Screen.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The name AddBook gives to the one sheet it makes. A test that asks for "s" relies on worksheet
// names matching in any letter case.
const QString S = QStringLiteral("S");

// Decodes the literal as UTF-8, so names such as "ünï.xls" or "Dritte Übersicht" arrive whole. A
// Latin-1 conversion would turn each umlaut into two characters.
QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// Each test gets its own temporary directory and its own fake office, so files, counters and
// failure switches set by one test do not reach the next.
class XLDataset : public ::testing::Test {
protected:
    // A workbook "file" with one sheet S filled from row 1.
    QString AddBook(const QString& name, const std::vector<std::vector<QString>>& rows, int firstRow = 1)
    {
        // The book exists twice under one path: as an empty file on disk, which satisfies checks
        // that the file is there, and as an entry in office.files, which holds the cells. Both are
        // needed to open it as a dataset.
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        fake::Sheet sheet{S, {}};
        // Row numbers count from 1, so with the default firstRow the first inner vector is
        // worksheet row 1. An empty inner vector stands for an empty row.
        sheet.Fill(firstRow, rows);
        office.files[path] = fake::Book{{sheet}};
        return path;
    }
    // The path must already be stored with more than n sheets, because the index is used
    // unchecked. The reference points into office.files, so it shows the book as it stands after a
    // save.
    fake::Sheet& SheetOf(const QString& path, int n = 0) { return office.files[path].sheets[std::size_t(n)]; }


    QTemporaryDir dir;
    fake::Office office;
    // Declared after office because members are built in order and destroyed in reverse: the
    // office exists before it is installed and outlives the installation.
    fake::Installed installed{office};
};

TEST(XLFileName, DirectoryAndExtensionRules)
{
    struct Case {
        const char* directory;
        const char* workbook;
        const char* expected;
    };
    // Any letter case of .xls, .xlsx, .ods and .csv is kept as written, and other extensions
    // become .xls. Only what follows the last dot of the workbook name counts: "a.b.txt" gives
    // "a.b.xls", while the dot in "/my.dir" is left alone. A directory that ends in a slash gets
    // no second one, and an empty directory adds none.
    const Case cases[] = {
        {"/data", "book", "/data/book.xls"},
        {"/data/", "book.xls", "/data/book.xls"},
        {"/data", "list.CSV", "/data/list.CSV"},
        {"/data", "report.xlsm", "/data/report.xls"},
        {"/data", "report.xlsx", "/data/report.xlsx"},
        {"/data", "R.XLSX", "/data/R.XLSX"},
        {"/data", "sheet.Ods", "/data/sheet.Ods"},
        {"/data", "sheet.ots", "/data/sheet.xls"},
        {"/data", "REPORT.XLS", "/data/REPORT.XLS"},
        {"/data", "Book.xLs", "/data/Book.xLs"},
        {"/data", "a.b.txt", "/data/a.b.xls"},
        {"/my.dir", "book", "/my.dir/book.xls"},
        {"/", "book", "/book.xls"},
        {"", "book", "book.xls"},
        {"/data", "book.", "/data/book.xls"},
    };
    // One dataset serves all cases, so each round also shows that nothing of the previous
    // directory or workbook lingers in the joined name.
    TzupXLDataset ds;
    for (const Case& c : cases) {
        ds.SetXLDirectory(Q(c.directory));
        ds.SetXLWorkbook(Q(c.workbook));
        EXPECT_EQ(ds.GetXLFileName(), Q(c.expected)) << c.directory << " + " << c.workbook;
    }
}

TEST(XLFileName, SplittingAFullPath)
{
    struct Case {
        const char* path;
        const char* directory;
        const char* workbook;
    };
    // The split is at the last slash. A file in the root keeps "/" as its directory, since an
    // empty directory would make the path relative, and a bare name has an empty directory.
    const Case cases[] = {
        {"/data/book.xls", "/data", "book.xls"},
        {"/book.xls", "/", "book.xls"},
        {"book.xls", "", "book.xls"},
        {"/a b/ünï.xls", "/a b", "ünï.xls"},
    };
    TzupXLDataset ds;
    for (const Case& c : cases) {
        ds.SetXLFileName(Q(c.path));
        EXPECT_EQ(ds.XLDirectory(), Q(c.directory)) << c.path;
        EXPECT_EQ(ds.XLWorkbook(), Q(c.workbook)) << c.path;
    }
}

TEST(XLFileName, LongPathsAreNotCut)
{
    TzupXLDataset ds;
    // The whole name is 1 + 300 + 9 = 310 characters, well above the 255 at which field texts are
    // cut. That limit must not be applied to paths.
    const QString directory = QStringLiteral("/") + QString(300, QLatin1Char('d'));
    ds.SetXLDirectory(directory);
    ds.SetXLWorkbook(QStringLiteral("book"));
    EXPECT_EQ(ds.GetXLFileName(), directory + QStringLiteral("/book.xls"));
}

TEST_F(XLDataset, DefaultsAfterConstruction)
{
    TzupXLDataset ds;
    EXPECT_FALSE(ds.Active());
    EXPECT_FALSE(ds.WorkbookChanged());
    // The top offset is the row of the header, so by default names come from row 1 and data starts
    // in row 2. The left offset counts the columns skipped before the first field.
    EXPECT_EQ(ds.XLTopOffset(), 1);
    EXPECT_EQ(ds.XLLeftOffset(), 0);
    EXPECT_EQ(ds.XLMaxNullRecords(), 1);
    EXPECT_TRUE(ds.XLFields().isEmpty());
    EXPECT_EQ(ds.Connection(), nullptr);
    // While the dataset is closed both values are -1, which keeps "not open" apart from an open
    // dataset without records.
    EXPECT_EQ(ds.RecNo(), -1);
    EXPECT_EQ(ds.RecordCount(), -1);
}

TEST_F(XLDataset, HeaderAtRowThreeWithAGapRow)
{
    // header at 3, data 4..10, 11 empty, 12 data, 13 and 14 empty, 15 data
    std::vector<std::vector<QString>> rows{{Q("title")}, {}, {Q("Key"), Q("Value")}};
    // Each key is its own row number and each value ten times that, so a record tells which
    // worksheet row it was read from.
    for (int r = 4; r <= 10; ++r)
        rows.push_back({QString::number(r), QString::number(r * 10)});
    rows.push_back({});
    rows.push_back({Q("12"), Q("120")});
    rows.push_back({});
    rows.push_back({});
    rows.push_back({Q("15"), Q("150")});
    const QString path = AddBook(Q("gap.xls"), rows);

    struct Case {
        uint8_t maxNull;
        int lastRow;
        std::size_t records;
    };
    // The scan stops at the first run of maxNull empty rows. With 1, row 11 ends the data at row
    // 10, giving 10 - 3 = 7 records. With 2, the single gap is passed but rows 13 and 14 end it at
    // row 12, giving 9. With 3, neither gap is long enough and row 15 is reached, giving 12.
    for (const Case c : {Case{1, 10, 7}, Case{2, 12, 9}, Case{3, 15, 12}}) {
        TzupXLDataset ds;
        ds.SetXLFileName(path);
        ds.SetXLTopOffset(3);
        // Has to be set before Open, where the scan for the last data row takes place.
        ds.SetXLMaxNullRecords(c.maxNull);
        ds.Open();
        EXPECT_EQ(ds.XLFields(), QStringList({Q("Key"), Q("Value")}));
        EXPECT_TRUE(ds.FieldsFromHeader());
        EXPECT_EQ(ds.LastDataRow(), c.lastRow) << int(c.maxNull);
        const auto records = Records(ds);
        ASSERT_EQ(records.size(), c.records) << int(c.maxNull);
        EXPECT_EQ(records.front(), QStringList({Q("4"), Q("40")}));
        EXPECT_EQ(records.back(), QStringList({QString::number(c.lastRow), QString::number(c.lastRow * 10)}));
        // Record 0 is row 4, so index 7 is row 11, the gap. An empty row inside the data counts as
        // a record and is not skipped.
        if (c.maxNull == 2)
            EXPECT_EQ(records[7], QStringList({QString(), QString()})); // the gap row reads as nulls
        // Fields named by a header are 20 wide; those named by the caller are 255 wide, as
        // PresetFieldsAndOffsets shows.
        EXPECT_EQ(ds.Fields(0).DisplayWidth(), 20);
        ds.Close();
        EXPECT_TRUE(ds.XLFields().isEmpty()) << "names from the header are read again next time";
        // Closing puts the current row back on the header row, which is the top offset, and not on
        // the last record read.
        EXPECT_EQ(ds.CurrentRow(), 3);
    }
}

TEST_F(XLDataset, FieldsEndAtTheFirstEmptyHeaderCell)
{
    // D1 is empty, so the fields are A, B and C, and column E is left out although it has a
    // heading. Row 3 holds text only in D and E, so for these three fields it is an empty row.
    const QString path = AddBook(Q("d.xls"), {{Q("A"), Q("B"), Q("C"), Q(""), Q("E")},
                                              {Q("1"), Q("2"), Q("3"), Q("x"), Q("y")},
                                              {Q(""), Q(""), Q(""), Q("only D"), Q("and E")},
                                              {Q("4"), Q("5"), Q("6")}});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.Open();
    EXPECT_EQ(ds.FieldCount(), 3);
    // Every field takes 255 in the record whatever its text, so three fields give 765, and the
    // buffer adds 5 to that for 770.
    EXPECT_EQ(ds.RecordDataSize(), 3 * 255);
    EXPECT_EQ(ds.RecordBufferSize(), 3 * 255 + 5);
    // With the default of one empty row allowed to end the data, row 3 stops the scan, and the
    // values in row 4 are not read.
    EXPECT_EQ(ds.LastDataRow(), 2) << "a row empty in the field columns ends the data";
    EXPECT_EQ(Records(ds), (std::vector<QStringList>{{Q("1"), Q("2"), Q("3")}}));
}

TEST_F(XLDataset, PresetFieldsAndOffsets)
{
    // no header row: names come from the caller, columns start after XLLeftOffset
    const QString path = AddBook(Q("p.xls"), {{Q("skip"), Q("1"), Q("10")}, {Q("skip"), Q("2"), Q("20")}});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    // With offset 0 there is no header row and data starts in row 1. This works only because the
    // field names are set below; without them Open fails with "No predefined fields available".
    ds.SetXLTopOffset(0);
    // One column is skipped, so K is read from column B and V from column C, and the "skip" texts
    // do not show up in the records.
    ds.SetXLLeftOffset(1);
    ds.SetXLFields({Q("K"), Q("V")});
    ds.Open();
    EXPECT_FALSE(ds.FieldsFromHeader());
    EXPECT_EQ(ds.Fields(1).DisplayWidth(), 255);
    EXPECT_EQ(Records(ds), (std::vector<QStringList>{{Q("1"), Q("10")}, {Q("2"), Q("20")}}));
    ds.Close();
    // Close clears only names it read from a header. Clearing these as well would make the next
    // Open fail, since there is no header to read them from.
    EXPECT_EQ(ds.XLFields(), QStringList({Q("K"), Q("V")})) << "names set by the caller stay";
}

TEST_F(XLDataset, NavigationBothWays)
{
    const QString path = AddBook(Q("n.xls"), {{Q("K")}, {Q("a")}, {Q("b")}, {Q("c")}});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.Open();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.Fields(0).AsString(), Q("a"));
    // Last sets Eof while staying on the last record, row 4, so its fields can still be read.
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.Fields(0).AsString(), Q("c"));
    EXPECT_EQ(ds.CurrentRow(), 4);
    ds.Prior();
    EXPECT_EQ(ds.Fields(0).AsString(), Q("b"));
    // From b in row 3 the first Prior reaches a in row 2. The second has nowhere to go: it sets
    // Bof and stays on a instead of moving to the header in row 1.
    ds.Prior();
    ds.Prior();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.Fields(0).AsString(), Q("a")) << "the header row is never a record";
    // The first two calls reach b and c. The third finds no further row, sets Eof and leaves c as
    // the current record.
    ds.Next();
    ds.Next();
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.Fields(0).AsString(), Q("c"));
    ds.First();
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.Fields(0).AsString(), Q("a"));
}

TEST_F(XLDataset, FieldTextsAreTrimmedCutAndNullWhenBlank)
{
    const QString longText = QString(300, QLatin1Char('x'));
    // Row 2 covers surrounding blanks, a cell of blanks only, a text over the limit, and a number
    // wrapped in a tab and a line break. Row 3 covers a text that is no number, an empty cell, an
    // integer and a negative fraction.
    const QString path = AddBook(Q("t.xls"), {{Q("A"), Q("B"), Q("C"), Q("D")},
                                              {Q("  12.5 "), Q("   "), longText, Q("\t1e3\n")},
                                              {Q("abc"), Q(""), Q("7"), Q("-0.25")}});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.Open();
    EXPECT_EQ(ds.Fields(0).AsString(), Q("12.5"));
    EXPECT_DOUBLE_EQ(ds.Fields(0).AsFloat(), 12.5);
    // The cell holds three blanks. Trimming comes before the null test, so it reads as null just
    // like the empty cell in the next row.
    EXPECT_TRUE(ds.Fields(1).IsNull());
    EXPECT_EQ(ds.Fields(1).AsString(), QString());
    // 300 characters go in and the first 255 come out; the rest is dropped without an error.
    EXPECT_EQ(ds.Fields(2).AsString(), QString(255, QLatin1Char('x')));
    // The tab and the line break are trimmed too, and the exponent form is accepted: "1e3" is
    // 1000.
    EXPECT_DOUBLE_EQ(ds.Fields(3).AsFloat(), 1000.0);
    ds.Next();
    EXPECT_THROW(ds.Fields(0).AsFloat(), EConvertError);
    EXPECT_THROW(ds.Fields(1).AsFloat(), EConvertError) << "a null field is the empty text";
    EXPECT_EQ(ds.Fields(2).AsInteger(), 7);
    // There are four fields, numbered 0 to 3, so 4 is the first index out of range.
    EXPECT_THROW(ds.Fields(4), EListError);
}

TEST_F(XLDataset, HeaderWithoutDataReadsEmpty)
{
    // Row 2 is empty and ends the scan at once, so the values in row 3 are not reached.
    const QString path = AddBook(Q("h.xls"), {{Q("A"), Q("B")}, {}, {Q("1"), Q("2")}});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.Open();
    // Without data the last row is 0, not the header's row 1. Code that derives a row from this
    // value has to treat 0 as a case of its own.
    EXPECT_EQ(ds.LastDataRow(), 0);
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Fields(0).IsNull());
    // Moving about in an empty dataset must be harmless: neither call raises or leaves Eof.
    ds.Next();
    ds.Last();
    EXPECT_TRUE(ds.Eof());
}

TEST_F(XLDataset, OpenFailuresLeaveNothingBehind)
{
    const QString good = AddBook(Q("good.xls"), {{Q("A")}, {Q("1")}});
    const QString bad = AddBook(Q("bad.xls"), {{Q("A")}});
    // The file is on disk and its book is known, so the check for existence passes and only the
    // loading fails. This keeps the case apart from "missing".
    office.unreadable.insert(bad);
    const QString noHeader = AddBook(Q("nohead.xls"), {{Q("")}, {Q("1")}});

    struct Case {
        QString directory, workbook, sheet;
        uint8_t top;
        bool failConnect;
        QString message;
    };
    // Each case breaks one thing and leaves the rest usable, so the message shows which step
    // failed. An empty A1 and a top offset of 0 without preset names end in the same message, as
    // both leave the dataset without fields.
    const Case cases[] = {
        {dir.path(), QString(), QString(), 1, false, Q("No XLFile Value")},
        {dir.path(), Q("good"), QString(), 1, true, Q("Unable to launch Excel")},
        {dir.path(), Q("missing"), QString(), 1, false, Q("File does not exist")},
        {dir.path(), Q("bad"), QString(), 1, false, Q("Unable to open file")},
        {dir.path(), Q("nohead"), QString(), 1, false, Q("No predefined fields available")},
        {dir.path(), Q("good"), QString(), 0, false, Q("No predefined fields available")},
        {dir.path(), Q("good"), Q("NoSuchSheet"), 1, false, Q("The workbook has no worksheet named NoSuchSheet")},
    };
    for (const Case& c : cases) {
        office.failConnect = c.failConnect;
        // The counters run on through all cases, so each round compares only what it added itself.
        const int quitsBefore = office.quits;
        const int connectsBefore = office.connects;
        // Reset in every round, so that a cursor left behind by one failed open is not carried
        // into the next case.
        SetScreenCursor(crDefault);
        TzupXLDataset ds;
        ds.SetXLDirectory(c.directory);
        ds.SetXLWorkbook(c.workbook);
        ds.SetXLWorksheet(c.sheet);
        ds.SetXLTopOffset(c.top);
        try {
            ds.Open();
            // Records the failure without leaving the loop, so the state checks below still run
            // for this case.
            ADD_FAILURE() << "opened " << c.workbook.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_FALSE(ds.Active());
        EXPECT_EQ(ds.Connection(), nullptr) << c.message.toStdString();
        EXPECT_EQ(office.connects - connectsBefore, office.quits - quitsBefore) << "every connection made was ended";
        EXPECT_EQ(ScreenCursor(), crDefault) << c.message.toStdString();
    }
    office.failConnect = false;
    TzupXLDataset ds;
    ds.SetXLFileName(good);
    ds.Open();
    EXPECT_EQ(ds.Fields(0).AsString(), Q("1")) << "the next open works";
}

TEST_F(XLDataset, AppendingToAnEmptySheetStartsAtRowOneWhateverTheTopOffset)
{
    const QString path = AddBook(Q("out.xls"), {});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    // The offset only says where an existing header would be. On a sheet without data the first
    // posted record goes to row 1, not to row 5 or 6.
    ds.SetXLTopOffset(5);
    ds.SetXLFields({Q("Begin"), Q("End"), Q("Result")});
    ds.Open();
    EXPECT_EQ(ds.LastDataRow(), 0);
    // The heading is posted as an ordinary record. Field names are not written by the dataset
    // itself, so a caller who wants a heading row has to append it first.
    const std::vector<QStringList> rows{
        {Q("Begin"), Q("End"), Q("Result")}, {Q("1"), Q("5"), Q("3")}, {Q("10"), Q("50"), Q("")}, {Q("-3"), Q("7"), Q("2.5")}};
    for (const QStringList& row : rows) {
        ds.Append();
        for (int i = 0; i < 3; ++i)
            ds.Fields(i).SetAsString(row[i]);
        ds.Post();
    }
    EXPECT_EQ(ds.LastDataRow(), 4);
    EXPECT_EQ(office.saves, 0) << "nothing is saved before the close";
    ds.Close();
    EXPECT_EQ(office.saves, 1);
    // Looked at after Close, because until the save the rows are not in the stored book.
    const fake::Sheet& sheet = SheetOf(path);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(sheet.At(r + 1, c + 1), rows[std::size_t(r)][c]) << "row " << r + 1;
    // Four rows of three fields make 12 texts, and the empty Result in the third row leaves no
    // cell behind, hence 11.
    EXPECT_EQ(sheet.cells.size(), 11u);
}

TEST_F(XLDataset, AppendBelowDataMovesALaterRowDown)
{
    std::vector<std::vector<QString>> rows{{Q("K"), Q("V")}};
    for (int r = 2; r <= 10; ++r)
        rows.push_back({QString::number(r), Q("v")});
    // Row 11 stays empty and "later" stands in row 12. The scan ends the data at row 10, so
    // "later" is no record, yet an append must not overwrite it.
    rows.push_back({});
    rows.push_back({Q("later")});
    const QString path = AddBook(Q("below.xls"), rows);
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.Open();
    ASSERT_EQ(ds.LastDataRow(), 10);
    ds.Append();
    ds.Fields(0).SetAsString(Q("new"));
    ds.Fields(1).SetAsString(QString(300, QLatin1Char('y')));
    ds.Post();
    // The new record goes in directly below the last data row, 10 + 1 = 11, by inserting a row
    // there. The former rows 11 and 12 become 12 and 13.
    EXPECT_EQ(ds.CurrentRow(), 11);
    EXPECT_EQ(ds.Fields(0).AsString(), Q("new")) << "the posted record is read back";
    ds.Close();
    const fake::Sheet& sheet = SheetOf(path);
    EXPECT_EQ(sheet.At(11, 1), Q("new"));
    // Writing applies the same limit as reading: 300 characters are cut to 255 on the way into the
    // cell.
    EXPECT_EQ(sheet.At(11, 2), QString(255, QLatin1Char('y')));
    EXPECT_EQ(sheet.At(12, 1), QString()) << "the empty row moved down with the rest";
    EXPECT_EQ(sheet.At(13, 1), Q("later"));
}

TEST_F(XLDataset, EditRewritesTheRowAndDeleteMovesRowsUp)
{
    const QString path = AddBook(Q("e.xls"), {{Q("K"), Q("V")}, {Q("a"), Q("1")}, {Q("b"), Q("2")}, {Q("c"), Q("3")}});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.Open();
    // From row 2 to row 3, the record b, so that the edit has a record on either side.
    ds.Next();
    ds.Edit();
    // A cleared field must empty its cell. If Post skipped null fields, the old "2" would remain
    // in the sheet, which the check of the second column after the close would show.
    ds.Fields(1).Clear();
    ds.Fields(0).SetAsString(Q("  B  "));
    ds.Post();
    EXPECT_EQ(ds.LastDataRow(), 4) << "an edit adds no row";
    // Post trims the text before it is stored, and the record reads back in the trimmed form.
    EXPECT_EQ(ds.Fields(0).AsString(), Q("B"));
    ds.Last();
    // Removes c in row 4. No row follows, so the current record falls back to the new last one, B
    // in row 3.
    ds.Delete();
    EXPECT_EQ(ds.LastDataRow(), 3);
    EXPECT_EQ(ds.CurrentRow(), 3);
    EXPECT_EQ(ds.Fields(0).AsString(), Q("B"));
    ds.First();
    // Removes a in row 2. B moves up from row 3 to row 2 and becomes the current record, so a loop
    // that deletes must not call Next after each Delete.
    ds.Delete();
    EXPECT_EQ(ds.Fields(0).AsString(), Q("B"));
    ds.Close();
    const fake::Sheet& sheet = SheetOf(path);
    EXPECT_EQ(sheet.At(2, 1), Q("B"));
    EXPECT_EQ(sheet.At(2, 2), QString());
    EXPECT_EQ(sheet.At(3, 1), QString());
}

TEST_F(XLDataset, OnlyAComponentThatWroteSavesAndItKeepsSaving)
{
    const QString path = AddBook(Q("s.xls"), {{Q("K")}, {Q("1")}});
    {
        TzupXLDataset reader;
        reader.SetXLFileName(path);
        reader.Open();
        reader.Close();
        // Left open on purpose, so the destructor closes it too; neither that nor the explicit
        // Close may save when nothing was written.
        reader.Open();
    }
    EXPECT_EQ(office.saves, 0);
    {
        TzupXLDataset writer;
        writer.SetXLFileName(path);
        writer.Open();
        writer.Append();
        writer.Fields(0).SetAsString(Q("2"));
        writer.Post();
        writer.Close();
        EXPECT_EQ(office.saves, 1);
        // Nothing is written between this Open and Close. The save still happens because the mark
        // that the workbook changed stays with the component after a close.
        writer.Open();
        writer.Close();
        EXPECT_EQ(office.saves, 2) << "once changed, every close saves";
        writer.Open();
        writer.Append();
        writer.Fields(0).SetAsString(Q("3"));
        writer.Post();
    } // destroyed while open: saved as well
    EXPECT_EQ(office.saves, 3);
    // The header, the original 1 and the 2 of the first round fill rows 1 to 3, so the last append
    // is in row 4. It got there through the destructor alone.
    EXPECT_EQ(SheetOf(path).At(4, 1), Q("3"));
    EXPECT_EQ(office.connects, office.quits);
}

TEST_F(XLDataset, AFailedSaveReachesTheCallerAndReleasesTheConnection)
{
    const QString path = AddBook(Q("f.xls"), {{Q("K")}, {Q("1")}});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.Open();
    ds.Append();
    ds.Fields(0).SetAsString(Q("2"));
    ds.Post();
    // Switched on only after Post, so the save inside Close is the step that fails.
    office.failSave = true;
    EXPECT_THROW(ds.Close(), office::EOleError);
    // The exception passes through, but the dataset is closed and the connection ended all the
    // same. A caller that catches it can't retry with a second Close, as the workbook is no longer
    // loaded.
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.Connection(), nullptr);
    EXPECT_EQ(office.connects, office.quits);
}

// A worksheet added on opening, and a workbook started on opening, reach the
// file only with the rows, in the one save of the close; changes dropped
// never reach it.
TEST_F(XLDataset, ANewWorksheetOrWorkbookReachesTheFileOnlyWithItsRows)
{
    // newBook chooses between a path without a file and an existing book that holds only S;
    // discard chooses between DiscardChanges and Close.
    struct Case {
        const char* what;
        bool newBook;
        bool discard;
    };
    const Case cases[] = {
        {"new worksheet, closed", false, false},
        {"new worksheet, dropped", false, true},
        {"new workbook, closed", true, false},
        {"new workbook, dropped", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Turns the case text into a file name, "new-worksheet,-closed.xls" for the first, so that
        // each case has a path of its own.
        const QString name = QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-')) + Q(".xls");
        const QString path = c.newBook ? dir.filePath(name) : AddBook(name, {{Q("K")}, {Q("1")}});
        // Taken after AddBook, so the book prepared for the case is not counted as one the dataset
        // created.
        const auto filesBefore = office.files.size();
        const int savesBefore = office.saves;
        TzupXLDataset ds;
        ds.SetXLFileName(path);
        ds.SetXLWorksheet(Q("R"));
        ds.SetXLFields({Q("A"), Q("B")});
        // Lets Open add the worksheet R when the workbook has none of that name. The fields are
        // set by the caller because an added worksheet has no header to read.
        ds.SetXLNewWorksheet(true);
        ds.SetXLNewWorkbook(c.newBook);
        ds.Open();
        EXPECT_TRUE(ds.WorksheetAdded());
        ds.Append();
        ds.Fields(0).SetAsString(Q("x"));
        ds.Post();
        // Nothing of it in any file yet.
        EXPECT_EQ(office.saves, savesBefore);
        EXPECT_EQ(QFileInfo::exists(path), !c.newBook);
        EXPECT_EQ(office.files.size(), filesBefore);
        // Asked only where the book exists, since indexing the map with an unknown path would
        // itself add an entry.
        if (!c.newBook)
            EXPECT_EQ(office.files[path].sheets.size(), 1u);
        if (c.discard) {
            ds.DiscardChanges();
            EXPECT_FALSE(ds.Active());
            // Dropping the changes also clears the mark that the workbook changed, which would
            // otherwise make the next close save.
            EXPECT_FALSE(ds.WorkbookChanged());
            EXPECT_EQ(office.saves, savesBefore);
            EXPECT_EQ(QFileInfo::exists(path), !c.newBook);
            EXPECT_EQ(office.files.size(), filesBefore);
        } else {
            ds.Close();
            EXPECT_EQ(office.saves, savesBefore + 1);
            EXPECT_TRUE(QFileInfo::exists(path));
            // The added worksheet is the first one, in front of S where the book already existed.
            // Its first row is the record "x", not the field names.
            ASSERT_EQ(SheetOf(fake::Office::Key(path)).name, Q("R"));
            EXPECT_EQ(SheetOf(fake::Office::Key(path)).At(1, 1), Q("x"));
        }
        // Checked while ds still exists, so it is Close or DiscardChanges that ended the
        // connection and not the destructor.
        EXPECT_EQ(office.connects, office.quits);
    }
}

TEST_F(XLDataset, ANewWorkbookNeverReplacesAFileThatAppearedMeanwhile)
{
    const QString path = dir.filePath(Q("late.xls"));
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.SetXLWorksheet(Q("R"));
    ds.SetXLFields({Q("A")});
    ds.SetXLNewWorksheet(true);
    ds.SetXLNewWorkbook(true);
    ds.Open();
    ds.Append();
    ds.Fields(0).SetAsString(Q("x"));
    ds.Post();
    // The path was free at Open, so the new workbook was started in memory. The file turns up only
    // now, so the check has to be made again at the time of saving.
    office.Put(path, {{Q("someone else's")}});
    const int saves = office.saves;
    try {
        ds.Close();
        ADD_FAILURE() << "saved over the file that appeared";
    } catch (const EExcelOleError& e) {
        EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
    }
    EXPECT_EQ(office.saves, saves);
    EXPECT_EQ(office.files[fake::Office::Key(path)].sheets.front().At(1, 1), Q("someone else's"));
    // Refusing to save still ends the connection; the appended record is given up with it.
    EXPECT_EQ(office.connects, office.quits);
}

TEST_F(XLDataset, AWorksheetThatIsThereIsNotAddedAndTakesTheRowsBelowItsData)
{
    const QString path = AddBook(Q("there.xls"), {{Q("A")}, {Q("1")}});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.SetXLWorksheet(Q("s")); // the worksheet S, in other letters
    ds.SetXLFields({Q("A")});
    ds.SetXLNewWorksheet(true);
    ds.Open();
    EXPECT_FALSE(ds.WorksheetAdded());
    // The preset names replace reading the header, but the top offset is still 1, so row 1 is
    // passed over and the 1 in row 2 is the last data. The append therefore goes to row 3.
    EXPECT_EQ(ds.LastDataRow(), 2);
    ds.Append();
    ds.Fields(0).SetAsString(Q("2"));
    ds.Post();
    ds.Close();
    ASSERT_EQ(office.files[path].sheets.size(), 1u);
    EXPECT_EQ(SheetOf(path).At(3, 1), Q("2"));
}

TEST_F(XLDataset, WorksheetNames)
{
    const QString path = AddBook(Q("w.xls"), {{Q("K")}, {Q("1")}});
    office.files[path].sheets.push_back(fake::Sheet{Q("Second"), {}});
    office.files[path].sheets.push_back(fake::Sheet{Q("Dritte Übersicht"), {}});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    // The list starts with an entry so that appending to it, instead of replacing its contents,
    // would show.
    QStringList names{Q("stale")};
    EXPECT_TRUE(ds.GetWorksheetNames(names));
    EXPECT_EQ(names, QStringList({S, Q("Second"), Q("Dritte Übersicht")}));
    EXPECT_FALSE(ds.Active());
    EXPECT_TRUE(ds.XLWorksheet().isEmpty()) << "the remembered worksheet comes back";
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(XLDataset, WorksheetNamesListEveryWorkbookThatLoadsAndOnlyReadIt)
{
    // A cover sheet first (nothing in A1), a sheet another program has locked,
    // and one the office cannot load.
    const QString cover = AddBook(Q("cover.xls"), {{Q("")}, {Q("1")}});
    office.files[cover].sheets.push_back(fake::Sheet{Q("Second"), {{{1, 1}, Q("K")}}});
    const QString locked = AddBook(Q("locked.xls"), {{Q("K")}});
    office.locked.insert(locked);
    const QString bad = AddBook(Q("bad.xls"), {{Q("K")}});
    office.unreadable.insert(bad);

    struct Case {
        QString path;
        bool listed;
        QStringList names;
    };
    // The cover sheet has an empty A1, which makes an ordinary Open fail for lack of fields;
    // listing must not depend on that. The locked book can be listed because reading needs no
    // lock. For the two that fail the result is false and the list ends up empty, without the
    // stale entry.
    const Case cases[] = {
        {cover, true, {S, Q("Second")}},
        {locked, true, {S}},
        {bad, false, {}},
        {dir.filePath(Q("missing.xls")), false, {}},
    };
    for (const Case& c : cases) {
        TzupXLDataset ds;
        ds.SetXLFileName(c.path);
        QStringList names{Q("stale")};
        const std::size_t opensBefore = office.opens.size();
        EXPECT_EQ(ds.GetWorksheetNames(names), c.listed) << c.path.toStdString();
        EXPECT_EQ(names, c.names) << c.path.toStdString();
        // Looks only at the opens this case made. There may be none, as for a file that does not
        // exist, and then there is nothing to check.
        for (std::size_t i = opensBefore; i < office.opens.size(); ++i)
            EXPECT_EQ(office.opens[i].second, office::OpenMode::ReadOnly) << c.path.toStdString();
        EXPECT_FALSE(ds.Active());
        EXPECT_EQ(ds.Connection(), nullptr);
        EXPECT_TRUE(ds.XLWorksheet().isEmpty()) << "no worksheet is chosen by listing";
    }
    EXPECT_EQ(office.saves, 0);
    EXPECT_EQ(office.connects, office.quits);
}

TEST_F(XLDataset, WorksheetNamesOfAnOpenDatasetLeaveItWhereItIs)
{
    const QString path = AddBook(Q("r.xls"), {{Q("K")}, {Q("1")}, {Q("2")}});
    office.files[path].sheets.push_back(fake::Sheet{Q("Second"), {}});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.Open();
    // Moves off the first record, so that a listing that reopened or rewound the dataset would be
    // noticed.
    ds.Next();
    const int connects = office.connects;
    QStringList names;
    EXPECT_TRUE(ds.GetWorksheetNames(names));
    EXPECT_EQ(names, QStringList({S, Q("Second")}));
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.Fields(0).AsString(), Q("2")) << "still on the same record";
    EXPECT_EQ(office.connects, connects) << "listed from the workbook the dataset has loaded";
}

TEST_F(XLDataset, AReadOnlyDatasetReadsWithoutALockAndWritesNothing)
{
    const QString path = AddBook(Q("ro.xls"), {{Q("K")}, {Q("1")}});
    office.locked.insert(path);
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    try {
        ds.Open();
        ADD_FAILURE() << "a locked workbook opened for writing";
    } catch (const EExcelOleError& e) {
        EXPECT_EQ(e.Message(), Q("Unable to open file: locked by someone")) << "the cause follows the fixed text";
    }
    // The same object that just failed is used again, which also shows that a failed open leaves
    // it usable.
    ds.SetXLReadOnly(true);
    ds.Open();
    EXPECT_EQ(office.opens.back().second, office::OpenMode::ReadOnly);
    EXPECT_EQ(ds.Fields(0).AsString(), Q("1"));
    ds.Append();
    ds.Fields(0).SetAsString(Q("2"));
    // Append and setting a field only touch the record in memory and are allowed; the refusal
    // comes when Post would write to the sheet.
    EXPECT_THROW(ds.Post(), EExcelOleError);
    // Drops the refused record, so that First and Delete below act on the row read from the sheet.
    ds.Cancel();
    ds.First();
    EXPECT_THROW(ds.Delete(), EExcelOleError);
    ds.Close();
    EXPECT_EQ(office.saves, 0);
    // The header K and the value 1, as they were before.
    EXPECT_EQ(SheetOf(path).cells.size(), 2u);
}

TEST_F(XLDataset, ANameThatLeadsToAnotherFileIsRefused)
{
    // report.xlsm exists: the rule would silently use report.xls beside it.
    const QString xls = AddBook(Q("report.xls"), {{Q("K")}, {Q("1")}});
    fake::Office::Touch(dir.filePath(Q("report.xlsm")));
    TzupXLDataset ds;
    ds.SetXLDirectory(dir.path());
    ds.SetXLWorkbook(Q("report.xlsm"));
    // The first place is the name asked for, the second the one the extension rule makes of it.
    // Naming both lets the user see why the file was refused.
    const QString expected =
        Q("The file %1 is neither a workbook (.xls, .xlsx, .ods) nor a .csv file; %2 is not used in its place")
            .arg(dir.filePath(Q("report.xlsm")), xls);
    try {
        ds.Open();
        ADD_FAILURE();
    } catch (const EExcelOleError& e) {
        EXPECT_EQ(e.Message(), expected);
    }
    // All three ways into a workbook apply the rule: Open and AddWorksheet raise, while
    // GetWorksheetNames reports false.
    EXPECT_THROW(ds.AddWorksheet(Q("R")), EExcelOleError);
    QStringList names;
    EXPECT_FALSE(ds.GetWorksheetNames(names));
    EXPECT_EQ(office.files[xls].sheets.size(), 1u);
    EXPECT_TRUE(office.opens.empty()) << "nothing was loaded";

    // A name of no file at all still gets the extension, and the .xls of any case is kept.
    ds.SetXLWorkbook(Q("report"));
    EXPECT_NO_THROW(ds.Open());
    ds.Close();
    const QString upper = AddBook(Q("UPPER.XLS"), {{Q("K")}, {Q("1")}});
    ds.SetXLFileName(upper);
    ds.Open();
    // The path must match to the letter: the extension is neither doubled nor rewritten in lower
    // case.
    EXPECT_EQ(office.opens.back().first, upper);
}

TEST_F(XLDataset, XLFieldsSetterClosesOnlyOnAChange)
{
    const QString path = AddBook(Q("x.xls"), {{Q("K")}, {Q("1")}});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.SetXLFields({Q("K")});
    ds.Open();
    ds.SetXLFields({Q("K")});
    EXPECT_TRUE(ds.Active());
    // The close this causes must not wipe the new list: names set by the caller survive it, as the
    // last check shows.
    ds.SetXLFields({Q("K"), Q("L")});
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.XLFields(), QStringList({Q("K"), Q("L")}));
}

TEST_F(XLDataset, CreateWorkbookForcesXlsAndSwallowsWorkFailures)
{
    TzupXLDataset ds;
    EXPECT_TRUE(ds.CreateWorkbook(dir.filePath(Q("made.txt"))));
    EXPECT_TRUE(office.files.count(dir.filePath(Q("made.xls"))));
    // Unlike the rule for opening, .csv is not kept here, so the new workbook becomes list.xls.
    EXPECT_TRUE(ds.CreateWorkbook(dir.filePath(Q("list.csv"))));
    EXPECT_TRUE(office.files.count(dir.filePath(Q("list.xls"))));
    EXPECT_TRUE(ds.CreateWorkbook(dir.filePath(Q("OUT.XLS"))));
    EXPECT_TRUE(office.files.count(dir.filePath(Q("OUT.XLS"))));
    // This check has meaning only where the file system tells letter case apart; elsewhere OUT.xls
    // would find OUT.XLS.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(Q("OUT.xls")))) << "no second file beside it";
    // The other workbook formats keep their extension, in any letter case.
    EXPECT_TRUE(ds.CreateWorkbook(dir.filePath(Q("made.XLSX"))));
    EXPECT_TRUE(office.files.count(dir.filePath(Q("made.XLSX"))));
    EXPECT_TRUE(ds.CreateWorkbook(dir.filePath(Q("made.ods"))));
    EXPECT_TRUE(office.files.count(dir.filePath(Q("made.ods"))));
    office.failSave = true;
    // A failure while making or saving the workbook is reported as false. Only the failure to
    // connect, at the end of this test, is raised.
    EXPECT_FALSE(ds.CreateWorkbook(dir.filePath(Q("fails.xls"))));
    office.failSave = false;
    // A file already there is never replaced by a new empty workbook.
    const int saves = office.saves;
    EXPECT_FALSE(ds.CreateWorkbook(dir.filePath(Q("made.xls"))));
    // made.doc is turned into made.xls before the check for an existing file, so it meets the
    // workbook created above.
    EXPECT_FALSE(ds.CreateWorkbook(dir.filePath(Q("made.doc"))));
    EXPECT_EQ(office.saves, saves);
    EXPECT_EQ(office.connects, office.quits);
    EXPECT_EQ(ds.Connection(), nullptr);

    office.failConnect = true;
    try {
        ds.CreateWorkbook(dir.filePath(Q("x.xls")));
        ADD_FAILURE();
    } catch (const EExcelOleError& e) {
        EXPECT_EQ(e.Message(), Q("Unable to launch Excel"));
    }
}

TEST_F(XLDataset, AddWorksheetRules)
{
    const QString path = AddBook(Q("add.xls"), {{Q("K")}, {Q("1")}});
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    EXPECT_TRUE(ds.AddWorksheet(Q("Results")));
    // A new worksheet goes in front of the others, so code that takes the first sheet of a
    // workbook gets a different one after this call.
    EXPECT_EQ(office.files[path].sheets.front().name, Q("Results"));
    EXPECT_EQ(office.files[path].sheets.size(), 2u);
    EXPECT_TRUE(ds.XLWorksheet().isEmpty()) << "the caller chooses the new worksheet itself";

    // A worksheet of that name, in any letter case: nothing is written or saved.
    const int saves = office.saves;
    EXPECT_FALSE(ds.AddWorksheet(Q("results")));
    EXPECT_FALSE(ds.AddWorksheet(S));
    EXPECT_EQ(office.saves, saves);
    EXPECT_EQ(office.files[path].sheets.size(), 2u);

    // Any other failure is raised with its cause, not taken for an existing worksheet.
    office.failAddSheet = true;
    // The message is the cause alone, without a fixed text before it. Returning false here would
    // tell the caller that the worksheet exists.
    try {
        ds.AddWorksheet(Q("Again"));
        ADD_FAILURE();
    } catch (const EExcelOleError& e) {
        EXPECT_EQ(e.Message(), Q("cannot add"));
    }
    office.failAddSheet = false;
    office.locked.insert(path);
    try {
        ds.AddWorksheet(Q("Again"));
        ADD_FAILURE();
    } catch (const EExcelOleError& e) {
        EXPECT_EQ(e.Message(), Q("Unable to open file: locked by someone"));
    }
    office.locked.clear();
    EXPECT_EQ(office.files[path].sheets.size(), 2u);

    struct Case {
        QString directory, workbook;
        bool open;
        QString message;
    };
    // A missing file gives "Unable to launch Excel" here, whereas Open reports "File does not
    // exist" for it. Callers that compare messages have to know which method raised them.
    const Case cases[] = {
        {dir.path(), Q("add.xls"), true, Q("TzupXLDataset must not be active")},
        {QString(), Q("add.xls"), false, Q("Missing XLDirectory or XLFile values")},
        {dir.path(), QString(), false, Q("Missing XLDirectory or XLFile values")},
        {dir.path(), Q("missing.xls"), false, Q("Unable to launch Excel")},
    };
    for (const Case& c : cases) {
        TzupXLDataset other;
        // Starts from settings that work, so that the case can open the dataset first; its own
        // values are put in afterwards.
        other.SetXLDirectory(dir.path());
        other.SetXLWorkbook(Q("add.xls"));
        other.SetXLWorksheet(S);
        if (c.open)
            other.Open();
        // In the active case these are the values already set, and setting them again must not
        // close the dataset, or the expected message would not come.
        other.SetXLDirectory(c.directory);
        other.SetXLWorkbook(c.workbook);
        const int connects = office.connects;
        try {
            other.AddWorksheet(Q("R"));
            ADD_FAILURE() << c.message.toStdString();
        } catch (const EExcelOleError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // The other refusals come before any connection is made. The missing file is left out of
        // this check and is covered only by the balance of connects and quits at the end.
        if (c.message != Q("Unable to launch Excel"))
            EXPECT_EQ(office.connects, connects) << "no connection is made";
    }
    EXPECT_EQ(office.connects, office.quits);
}

} // namespace
