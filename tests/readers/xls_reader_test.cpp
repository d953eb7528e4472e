// The .xls reader on workbooks made here record by record: what each kind of
// cell reads as, the used rows, and every file it must hand to the office.

#include "readers/xls/XlsReader.h"

#include "BiffWriter.h"

#include "toolkit/NumberText.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace {

using biff::Biff;
using biff::Workbook;

// Defaults to the name that nearly all the workbooks here give their one worksheet. Refusals of a
// worksheet's contents surface in this call, so tests wrap it in EXPECT_THROW.
office::Worksheet* Sheet(office::Workbook& book, const QString& name = QStringLiteral("Data"))
{
    return book.OpenWorksheet(name);
}

TEST(XlsReader, CellsReadAsTheOfficePresentsThem)
{
    // The expected texts below are written with a point, so the separator is pinned rather than
    // left to the machine's settings.
    const DecimalSeparatorScope point(QLatin1Char('.'));
    const QByteArray stream = Workbook(
        {{QStringLiteral("Data"), 0,
          [](Biff& b) {
              QByteArray r = Biff::At(0, 0);
              Biff::F64(r, 3.5);
              b.Rec(0x0203, r); // NUMBER
              r = Biff::At(0, 1);
              // An RK value keeps its number above two flag bits: 2 marks an integer, 1 asks for
              // division by 100. So 7 is stored as 30, and 123 below as 495, which must read as
              // 1.23.
              Biff::U32(r, (7u << 2) | 2); // RK: integer 7
              b.Rec(0x027E, r);
              r = Biff::At(0, 2);
              Biff::U32(r, (123u << 2) | 3); // RK: integer 123 / 100
              b.Rec(0x027E, r);
              r.clear(); // MULRK: row 1, columns 0 and 1
              // The row and the first column come once, then a format index and an RK value for
              // each cell, and the last column closes the record.
              Biff::U16(r, 1);
              Biff::U16(r, 0);
              Biff::U16(r, 15);
              Biff::U32(r, (1u << 2) | 2);
              Biff::U16(r, 15);
              Biff::U32(r, (2u << 2) | 2);
              Biff::U16(r, 1);
              b.Rec(0x00BD, r);
              r = Biff::At(2, 0);
              // The index counts from 0, so 1 is the string that runs over into the CONTINUE
              // record.
              Biff::U32(r, 1); // LABELSST: the second string
              b.Rec(0x00FD, r);
              b.Rec(0x0204, Biff::At(2, 1) + Biff::Text8("label")); // LABEL
              r = Biff::At(3, 0);
              // The value byte comes first, then a byte that tells its kind: 0 for a truth value,
              // 1 for an error code, as in the next record.
              r += char(1);
              r += char(0);
              b.Rec(0x0205, r); // BOOLERR: TRUE
              r = Biff::At(3, 1);
              r += char(0x2A);
              r += char(1);
              b.Rec(0x0205, r); // BOOLERR: #N/A
              // FORMULA results: number, text (+STRING), truth value, error, empty text
              auto formula = [&](int column, const QByteArray& value) {
                  // After the eight bytes of the stored result come the flags, a reserved field
                  // and an expression length of 0. With no expression to work out, the reader can
                  // only present the stored result.
                  QByteArray f = Biff::At(4, column) + value;
                  Biff::U16(f, 0);
                  Biff::U32(f, 0);
                  Biff::U16(f, 0);
                  b.Rec(0x0006, f);
              };
              QByteArray v;
              // The sum is 0.30000000000000004 as a double, yet the cell must read "0.3": a number
              // is rounded for presentation, not printed with all its digits.
              Biff::F64(v, 0.1 + 0.2);
              formula(0, v);
              // 0xFFFF in the last two bytes says the result is no number; the first byte then
              // gives its kind, and the third the truth value or error code. The length 8 has to
              // be passed, since the array would otherwise end at the first zero byte. A text
              // result is not in the record itself but in the STRING record right after it.
              formula(1, QByteArray("\0\0\0\0\0\0\xFF\xFF", 8));
              b.Rec(0x0207, Biff::Text8("result"));
              formula(2, QByteArray("\1\0\1\0\0\0\xFF\xFF", 8));
              formula(3, QByteArray("\2\0\x07\0\0\0\xFF\xFF", 8));
              formula(4, QByteArray("\3\0\0\0\0\0\xFF\xFF", 8));
              // A date is its serial number.
              r = Biff::At(5, 0);
              Biff::F64(r, 45292.75);
              b.Rec(0x0203, r);
          }}},
        [](Biff& b) {
            // SST: "first", then "zweite ü" whose characters go on in a CONTINUE, 16-bit there.
            QByteArray sst;
            // Two counts open the table: the uses of strings in the workbook and the strings
            // stored. Both are 2 here.
            Biff::U32(sst, 2);
            Biff::U32(sst, 2);
            sst += Biff::Text8("first");
            // Eight characters are announced and flagged as 8-bit, but only five follow in this
            // record; the other three are left to the next.
            Biff::U16(sst, 8);
            sst += char(0);
            sst += "zweit";
            b.Rec(0x00FC, sst);
            QByteArray more;
            // The continued part begins with a flag byte of its own, here for 16-bit characters. A
            // reader that took it for text, or kept the earlier width, would garble the end of the
            // string.
            more += char(1);
            // The loop also visits the literal's terminating zero, which the test on c drops. That
            // leaves three characters, and 5 + 3 gives the 8 announced.
            for (char16_t c : u"e \u00FC")
                if (c)
                    Biff::U16(more, c);
            b.Rec(0x003C, more);
        });
    auto book = readers::xls::OpenStream(QStringLiteral("cells.xls"), stream);
    office::Worksheet* sheet = Sheet(*book);
    // Cells are asked for from 1 while the records count from 0: the record at (5, 0) is checked
    // as row 6, column 1. The last two cases have no record, one of them below the used rows, and
    // must read as empty without an error.
    const struct {
        int row, column;
        const char* text;
        bool formula;
    } cases[] = {
        {1, 1, "3.5", false},     {1, 2, "7", false},           {1, 3, "1.23", false},  {2, 1, "1", false},
        {2, 2, "2", false},       {3, 1, "zweite \u00FC", false}, {3, 2, "label", false}, {4, 1, "TRUE", false},
        {4, 2, "#N/A", false},    {5, 1, "0.3", true},          {5, 2, "result", true}, {5, 3, "TRUE", true},
        {5, 4, "#DIV/0!", true},  {5, 5, "", true},             {6, 1, "45292.75", false}, {7, 1, "", false},
        {1, 4, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sheet->Cell(c.row, c.column), QString::fromUtf8(c.text)) << "row " << c.row << ", column " << c.column;
        EXPECT_EQ(readers::xls::IsFormula(sheet, c.row, c.column), c.formula) << "row " << c.row << ", column " << c.column;
    }
    EXPECT_EQ(sheet->UsedRows(), 6);
    // The worksheet is open and this cell has been read with a point already, so the comma can
    // appear only if the separator is applied at each reading.
    const DecimalSeparatorScope comma(QLatin1Char(','));
    EXPECT_EQ(sheet->Cell(1, 1), QStringLiteral("3,5"));
}

TEST(XlsReader, WorksheetNamesAndUsedRows)
{
    auto number = [](int row) {
        // The row is captured by value because the returned function runs after number has ended.
        return [row](Biff& b) {
            QByteArray r = Biff::At(row, 0);
            Biff::F64(r, 1);
            b.Rec(0x0203, r);
        };
    };
    // The second member is the kind of sheet, 0 for a worksheet. The entry of kind 6 must neither
    // be counted nor take up a number, so "Empty", third in the list, is worksheet 2.
    const QByteArray stream = Workbook({
        {QStringLiteral("Zeta"), 0, number(9)},
        {QStringLiteral("Module1"), 6, {}},
        {QStringLiteral("Empty"), 0, {}},
        {QStringLiteral("Blanks"), 0,
         [](Biff& b) {
             QByteArray r = Biff::At(2, 0);
             Biff::F64(r, 1);
             b.Rec(0x0203, r);
             b.Rec(0x0201, Biff::At(40, 3)); // a blank of the plain format counts for nothing
         }},
    });
    auto book = readers::xls::OpenStream(QStringLiteral("names.xls"), stream);
    ASSERT_EQ(book->WorksheetCount(), 3);
    EXPECT_EQ(book->WorksheetName(1), QStringLiteral("Zeta"));
    EXPECT_EQ(book->WorksheetName(2), QStringLiteral("Empty"));
    EXPECT_EQ(book->WorksheetName(3), QStringLiteral("Blanks"));
    // The record's row 9 is the tenth row, so ten rows are used although the nine above hold
    // nothing.
    EXPECT_EQ(Sheet(*book, QStringLiteral("Zeta"))->UsedRows(), 10);
    EXPECT_EQ(Sheet(*book, QStringLiteral("Empty"))->UsedRows(), 1) << "the office's used area of an empty worksheet is one row";
    EXPECT_EQ(Sheet(*book, QStringLiteral("Blanks"))->UsedRows(), 3);
    EXPECT_THROW(Sheet(*book, QStringLiteral("Module1")), office::EOleError);
    EXPECT_THROW(Sheet(*book)->Cell(0, 1), office::EOleError);
}

TEST(XlsReader, WritingIsRefused)
{
    auto book = readers::xls::OpenStream(QStringLiteral("w.xls"), Workbook({{QStringLiteral("Data"), 0, {}}}));
    office::Worksheet* sheet = Sheet(*book);
    // Ignoring a change silently would lose it without the caller knowing, so each of these calls
    // has to throw.
    EXPECT_THROW(sheet->SetCell(1, 1, QStringLiteral("x")), office::EOleError);
    EXPECT_THROW(sheet->InsertRow(1), office::EOleError);
    EXPECT_THROW(sheet->DeleteRow(1), office::EOleError);
    EXPECT_THROW(book->AddWorksheet(QStringLiteral("R")), office::EOleError);
    EXPECT_THROW(book->Save(), office::EOleError);
    EXPECT_THROW(book->SaveAs(QStringLiteral("/nonexistent/x.xls")), office::EOleError);
}

// A drawing of one shape whose client anchor ends on row `lastRow` (from 0).
QByteArray Drawing(int lastRow)
{
    QByteArray anchor;
    // Nine 16-bit values: flags, then column, offset, row and offset for the top left corner, and
    // the same four for the bottom right. The shape runs from the first cell to column 1 and row
    // lastRow.
    for (int v : {0, 0, 0, 0, 0, 1, 0, lastRow, 0})
        Biff::U16(anchor, uint16_t(v));
    QByteArray shape;
    // The masked constant is 0, the version and instance of a plain record. The type and the
    // length, 18 bytes for the anchor, complete its header.
    Biff::U16(shape, 0xF010 & 0);
    Biff::U16(shape, 0xF010);
    Biff::U32(shape, uint32_t(anchor.size()));
    shape += anchor;
    QByteArray container;
    // 0x000F marks a record that holds other records. Its length counts the inner header as well:
    // 8 + 18 = 26.
    Biff::U16(container, 0x000F);
    Biff::U16(container, 0xF004);
    Biff::U32(container, uint32_t(shape.size()));
    return container + shape;
}

// A shape within the data leaves the worksheet to the reader.
TEST(XlsReader, ReadsAWorksheetWhoseShapesLieWithinItsData)
{
    const QByteArray stream = Workbook({{QStringLiteral("Data"), 0, [](Biff& b) {
                                            for (int row = 0; row < 6; ++row) {
                                                QByteArray r = Biff::At(row, 0);
                                                Biff::F64(r, row);
                                                b.Rec(0x0203, r);
                                            }
                                            // The data reaches row 5, while the shape ends on row
                                            // 3 and the note sits on row 2, so neither extends the
                                            // used rows.
                                            b.Rec(0x00EC, Drawing(3));
                                            b.Rec(0x001C, Biff::At(2, 0) + QByteArray(6, '\0'));
                                        }}});
    auto book = readers::xls::OpenStream(QStringLiteral("shapes.xls"), stream);
    EXPECT_EQ(Sheet(*book)->UsedRows(), 6);
    EXPECT_EQ(Sheet(*book)->Cell(6, 1), QStringLiteral("5"));
}

// What the reader hands to the office: at opening, or at the worksheet's.
TEST(XlsReader, HandsToTheOfficeWhatItCannotReadFaithfully)
{
    // A sound number in the first cell comes first, so a refusal can only be due to the record
    // added after it. It also makes row 0 the last row of data, which puts the shapes, the note
    // and the bordered blank of the cases below it.
    auto withSheetRecord = [](uint16_t type, QByteArray data) {
        return Workbook({{QStringLiteral("Data"), 0, [type, data](Biff& b) {
                              QByteArray r = Biff::At(0, 0);
                              Biff::F64(r, 1);
                              b.Rec(0x0203, r);
                              b.Rec(type, data);
                          }}});
    };
    QByteArray truncated = Workbook({{QStringLiteral("Data"), 0, {}}});
    // The cut falls at the end of the stream, in the worksheet's part. The workbook therefore
    // still opens, and the refusal comes with the worksheet.
    truncated.chop(6);
    QByteArray biff5 = Workbook({{QStringLiteral("Data"), 0, {}}});
    // Bytes 4 and 5 follow the first record's type and length and hold its version, low byte
    // first: 0x0500 in place of 0x0600.
    biff5[4] = 0x00;
    biff5[5] = 0x05;
    QByteArray wrongSst;
    Biff::U32(wrongSst, 5);
    // The drawing cut to 20 bytes keeps both headers, 16 bytes, and 4 of the anchor's 18. The
    // record past the end announces 255 bytes and has 2.
    const struct {
        const char* what;
        QByteArray stream;
        bool atWorksheet;
    } cases[] = {
        {"encrypted", Workbook({{QStringLiteral("Data"), 0, {}}}, [](Biff& b) { b.Rec(0x002F, QByteArray(6, '\0')); }), false},
        {"BIFF5", biff5, false},
        {"no end record", truncated, true},
        {"empty stream", QByteArray(), false},
        {"a record past the end", QByteArray("\x09\x08\xFF\x00\x00\x06", 6), false},
        {"a shape anchored below the data", withSheetRecord(0x00EC, Drawing(4)), true},
        {"a damaged drawing", withSheetRecord(0x00EC, Drawing(0).left(20)), true},
        {"a note below the data", withSheetRecord(0x001C, Biff::At(3, 0) + QByteArray(6, '\0')), true},
        {"a bordered blank below the data", withSheetRecord(0x0201, Biff::At(5, 0, 16)), true},
        {"a cell past the grid", withSheetRecord(0x0201, Biff::At(0, 300)), true},
        {"a string the table lacks", withSheetRecord(0x00FD, Biff::At(1, 0) + wrongSst), true},
        {"a short NUMBER", withSheetRecord(0x0203, Biff::At(1, 0)), true},
        {"an unknown error code", withSheetRecord(0x0205, Biff::At(1, 0) + QByteArray("\x99\x01", 2)), true},
    };
    for (const auto& c : cases) {
        std::unique_ptr<office::Workbook> book;
        if (!c.atWorksheet) {
            EXPECT_THROW(readers::xls::OpenStream(QStringLiteral("x.xls"), c.stream), readers::ENotNative) << c.what;
            continue;
        }
        // ASSERT rather than EXPECT, because the next line dereferences book, which stays null if
        // opening throws.
        ASSERT_NO_THROW(book = readers::xls::OpenStream(QStringLiteral("x.xls"), c.stream)) << c.what;
        EXPECT_THROW(Sheet(*book), readers::ENotNative) << c.what;
    }
}

// A real OLE2 container, written with libgsf: the Workbook stream is found
// in it; a file of another kind is handed to the office.
TEST(XlsReader, OpensTheWorkbookStreamOfAnOle2File)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("real.xls"));
    const QByteArray stream = Workbook({{QStringLiteral("Data"), 0, [](Biff& b) {
                                            QByteArray r = Biff::At(1, 1);
                                            Biff::F64(r, 42);
                                            b.Rec(0x0203, r);
                                        }}});
    ASSERT_TRUE(biff::WriteOle2(path, stream));
    auto book = readers::xls::Open(path);
    EXPECT_EQ(book->FileName(), QStringLiteral("real.xls"));
    EXPECT_EQ(Sheet(*book)->Cell(2, 2), QStringLiteral("42"));

    // The suffix is .xls but the contents are plain text, so the refusal has to come from what is
    // in the file.
    const QString text = dir.filePath(QStringLiteral("text.xls"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a\tb\n");
    file.close();
    EXPECT_THROW(readers::xls::Open(text), readers::ENotNative);
    // A file that does not exist must be reported in the same way as one of another kind.
    EXPECT_THROW(readers::xls::Open(dir.filePath(QStringLiteral("missing.xls"))), readers::ENotNative);
}

} // namespace
