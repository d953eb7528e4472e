// The native .ods reader against the office on the same files: tables
// written part by part, by odfpy and by the office itself; what it does not
// read faithfully, or what lies past its bounds, is handed back to the office.

#include "../common/OpenBook.h"
#include "../common/RawOds.h"
#include "NativeLook.h"
#include "readers/NativeReader.h"
#include "readers/ods/OdsReader.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace {

using nativelook::Cells;
using nativelook::ExpectSame;
using nativelook::Look;
using nativelook::Seen;
using Q = QString;

// Fixture for the comparisons below: one office connection serves the whole suite, while each test
// gets its own temporary folder. GoogleTest builds a new fixture object per test, so only the
// static pointer carries over from one test to the next.
class OdsReader : public ::testing::Test {
protected:
    // release() gives up the smart pointer's ownership, so from here the suite owns the raw
    // pointer and TearDownTestSuite has to delete it.
    static void SetUpTestSuite() { app = office::CreateApplication().release(); }
    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
    }

    // The reference reading: opens the file in the office and takes the same kind of snapshot that
    // Look takes of the native workbook, so that both sides can be compared with ExpectSame.
    Seen ByOffice(const QString& path)
    {
        office::Workbook* book = app->Open(path, office::OpenMode::ReadOnly);
        // The snapshot is taken before Close and returned by value, so the caller never needs the
        // closed workbook.
        Seen seen = Look(*book);
        book->Close();
        return seen;
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    static office::Application* app;
    // Made anew for each test and removed with the fixture object, so file names can repeat
    // between tests without clashing.
    QTemporaryDir dir;
};

office::Application* OdsReader::app = nullptr;

// Wraps rows in one worksheet element. Both values go in as raw XML without escaping, so the
// caller supplies valid markup; rows may also hold column elements, as long as they come first.
QString Table(const QString& name, const QString& rows)
{
    // The two-argument arg() fills both places in a single pass, so a percent sign inside the
    // rows, as in "12.5%", is not taken for a place marker.
    return Q("<table:table table:name=\"%1\">%2</table:table>").arg(name, rows);
}

// Each kind of value and each way of repeating, as the office presents them.
TEST_F(OdsReader, CellsReadAsTheOfficePresentsThem)
{
    struct Case {
        const char* what;
        QString body;
        Cells expected;
        // The last row that holds data, not the last row the file declares.
        int usedRows;
        // When false, only the native reading is checked, against the expected cells; the
        // comparison with the office is skipped.
        bool officeAgrees = true;
    };
    // Dates and times are expected as days counted from 1899-12-30: 18:00 on that day is 18/24 =
    // 0.75, 2024-01-15 is 45306, and 36 h 30 min is 36.5/24 = 1.52083333333333. Numbers show at
    // most 15 significant digits, which turns 0.30000000000000004 into 0.3. In the repeat case, 2
    // + 1 + 1048573 rows fill the grid's 1048576 exactly, yet the used rows stay 3 because the
    // long repeat holds no values.
    const std::vector<Case> cases{
        {"value types: numbers, percentages, currencies, dates and times as serial numbers, truth values",
         Table(Q("Data"),
               Q("<table:table-row>"
                 "<table:table-cell office:value-type=\"float\" office:value=\"0.30000000000000004\"><text:p>0.3</text:p></table:table-cell>"
                 "<table:table-cell office:value-type=\"percentage\" office:value=\"0.125\"><text:p>12.5%</text:p></table:table-cell>"
                 "<table:table-cell office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"-4.5\"><text:p>-4.50 EUR</text:p></table:table-cell>"
                 "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-15\"><text:p>x</text:p></table:table-cell>"
                 "<table:table-cell office:value-type=\"date\" office:date-value=\"1899-12-30T18:00:00\"><text:p>x</text:p></table:table-cell>"
                 "<table:table-cell office:value-type=\"time\" office:time-value=\"PT36H30M00S\"><text:p>x</text:p></table:table-cell>"
                 "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell>"
                 "</table:table-row>")),
         {{{1, 1}, Q("0.3")}, {{1, 2}, Q("0.125")}, {{1, 3}, Q("-4.5")}, {{1, 4}, Q("45306")}, {{1, 5}, Q("0.75")},
          {{1, 6}, Q("1.52083333333333")}, {{1, 7}, Q("1")}},
         1},
        {"texts: paragraphs, runs of spaces and spans; tabs and line breaks left out as the office does; never a note",
         Table(Q("Data"),
               Q("<table:table-row>"
                 "<table:table-cell office:value-type=\"string\"><text:p>a<text:s text:c=\"3\"/>b<text:tab/>c</text:p><text:p>second</text:p></table:table-cell>"
                 "<table:table-cell office:value-type=\"string\"><office:annotation><text:p>note</text:p></office:annotation>"
                 "<text:p>x<text:span>y<text:line-break/>z</text:span></text:p></table:table-cell>"
                 "<table:table-cell office:value-type=\"string\" office:string-value=\"given\"><text:p>shown</text:p></table:table-cell>"
                 "<table:table-cell office:value-type=\"string\"><text:p>one<text:line-break/>two</text:p></table:table-cell>"
                 "</table:table-row>")),
         {{{1, 1}, Q("a   bc\nsecond")}, {{1, 2}, Q("xyz")}, {{1, 3}, Q("given")}, {{1, 4}, Q("onetwo")}},
         1},
        {"repeated rows and columns, covered cells, the grid's empty rest as the office writes it",
         Table(Q("Data"),
               Q("<table:table-row table:number-rows-repeated=\"2\">"
                 "<table:table-cell table:number-columns-repeated=\"2\"/>"
                 "<table:table-cell office:value-type=\"float\" office:value=\"7\" table:number-columns-repeated=\"2\"><text:p>7</text:p></table:table-cell>"
                 "</table:table-row>"
                 "<table:table-row><table:table-cell table:number-columns-spanned=\"2\" office:value-type=\"string\"><text:p>merged</text:p></table:table-cell>"
                 "<table:covered-table-cell office:value-type=\"float\" office:value=\"5\"><text:p>5</text:p></table:covered-table-cell></table:table-row>"
                 "<table:table-row table:number-rows-repeated=\"1048573\"><table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>")),
         {{{1, 3}, Q("7")}, {{1, 4}, Q("7")}, {{2, 3}, Q("7")}, {{2, 4}, Q("7")}, {{3, 1}, Q("merged")}, {{3, 2}, Q("5")}},
         3},
        // The office calculates afresh the formulas of a file another program wrote: the file's value is the truth.
        {"a formula's stored result, not a fresh calculation",
         Table(Q("Data"),
               Q("<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"2\"><text:p>2</text:p></table:table-cell>"
                 "<table:table-cell table:formula=\"of:=[.A1]*2\" office:value-type=\"float\" office:value=\"4\"><text:p>4</text:p></table:table-cell>"
                 "<table:table-cell table:formula=\"of:=&quot;t&quot;&amp;[.A1]\" office:value-type=\"string\" office:string-value=\"t2\"><text:p>t2</text:p></table:table-cell>"
                 "<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\" calcext:value-type=\"error\"><text:p>#DIV/0!</text:p></table:table-cell>"
                 "</table:table-row>")),
         {{{1, 1}, Q("2")}, {{1, 2}, Q("4")}, {{1, 3}, Q("t2")}, {{1, 4}, Q("#DIV/0!")}},
         1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Path(Q("case.ods"));
        // Every case writes to the same name, so the previous case's file goes first and cannot be
        // read in place of the new one.
        QFile::remove(path);
        // An empty string means the write succeeded; anything else is shown in the failure, and
        // the test stops there because there would be no proper file to read.
        ASSERT_EQ(rawods::Write(path, c.body), Q());
        // The workbook is a temporary that lives until the end of this statement; the snapshot
        // outlives it.
        const Seen native = Look(*readers::ods::Open(path));
        // Fatal on mismatch, because the checks below take for granted that exactly one worksheet
        // was read and index cells[0].
        ASSERT_EQ(native.names, QStringList{Q("Data")});
        EXPECT_EQ(native.usedRows, std::vector<int>{c.usedRows});
        EXPECT_EQ(native.cells[0], c.expected);
        // The native reading has already been held against the literal values, so this step shows
        // that those values are also what the office gives.
        if (c.officeAgrees)
            ExpectSame(native, ByOffice(path));
    }
}

// Workbooks as odfpy and the office write them read alike by both, every
// worksheet in the office's order.
TEST_F(OdsReader, OdfpyAndOfficeWorkbooksReadAlike)
{
    const QJsonObject written = nativelook::TwoWorksheets();
    const QString byOdfpy = Path(Q("odfpy.ods"));
    ASSERT_EQ(openbook::Write(byOdfpy, written), Q());
    ExpectSame(Look(*readers::ods::Open(byOdfpy)), ByOffice(byOdfpy));

    const QString byOffice = Path(Q("office.ods"));
    {
        // The workbook is made through the office's own calls; the inner block keeps its pointers
        // from being used after Close.
        office::Workbook* book = app->Add();
        book->AddWorksheet(Q("Second"));
        // Worksheets are counted from 1, so this is the one just added; the first stays empty and
        // tests that an empty worksheet reads alike too.
        office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(2));
        // Chosen for what easily gets lost on the way through a file: a very small number, a
        // fraction with no exact binary form, a negative number and double spaces inside a text.
        const std::vector<std::vector<QString>> rows{{Q("Key"), Q("Value")}, {Q("1"), Q("0.1")},
                                                     {Q("2"), Q("1E-300")}, {Q("text  with  spaces"), Q("-4.5")}};
        // The vectors count from 0 and the cells from 1, hence the + 1 on both.
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                sheet->SetCell(int(r) + 1, int(c) + 1, rows[r][c]);
        // Starts at 5 because the table above fills rows 1 to 4. Seventeen significant digits are
        // enough to tell any two doubles apart, so the office receives each product exactly.
        for (int r = 5; r <= 300; ++r)
            sheet->SetCell(r, 1, QString::number(r * 0.37, 'g', 17));
        book->SaveAs(byOffice);
        book->Close();
    }
    const Seen native = Look(*readers::ods::Open(byOffice));
    // Checked separately, since two readings that both missed a worksheet would still agree with
    // each other.
    EXPECT_EQ(native.names.size(), 2);
    ExpectSame(native, ByOffice(byOffice));
}

// What the office counts into the used area below the last row of data (a
// shown style, merged cells, a note, a shape) hands the worksheet to the
// office; a style that shows nothing leaves it native, with the office's used rows.
TEST_F(OdsReader, WhatTheOfficeCountsBelowTheDataHandsTheWorksheetOver)
{
    // Three cell styles: "plain" only wraps text and so shows nothing in an empty cell, while
    // "filled" has a background and "framed" a bottom border.
    const QString styles = Q("<style:style style:name=\"plain\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
                             "<style:table-cell-properties fo:wrap-option=\"wrap\"/></style:style>"
                             "<style:style style:name=\"filled\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
                             "<style:table-cell-properties fo:background-color=\"#ffff00\"/></style:style>"
                             "<style:style style:name=\"framed\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
                             "<style:table-cell-properties fo:border-bottom=\"0.06pt solid #000000\"/></style:style>");
    const QString number = Q("<table:table-cell office:value-type=\"float\" office:value=\"1\"><text:p>1</text:p></table:table-cell>");
    // arg() replaces every %1, so both rows get the same cell and the data ends at row 2 in each
    // case.
    const QString data = Q("<table:table-row>%1</table:table-row><table:table-row>%1</table:table-row>").arg(number);
    struct Case {
        const char* what;
        QString columns, rows;
        // True when opening the worksheet must throw ENotNative; false when the native reading
        // must equal the office's.
        bool handedOver;
        // Compared only when positive; -1 leaves the office's count unchecked.
        int officeRows; // the office's own used rows, where they show why
    };
    // The office's counts start from the two data rows: three filled rows below give 2 + 3 = 5, an
    // empty row and then a bordered cell give 4, and one row with a filled default style gives 3.
    // The "plain" rows add nothing, so the count stays 2.
    const std::vector<Case> cases{
        {"cells of a style that shows nothing below", {},
         Q("<table:table-row table:number-rows-repeated=\"3\"><table:table-cell table:style-name=\"plain\"/></table:table-row>"),
         false, 2},
        {"filled cells below", {},
         Q("<table:table-row table:number-rows-repeated=\"3\"><table:table-cell table:style-name=\"filled\"/></table:table-row>"), true,
         5},
        {"a bordered cell below", {},
         Q("<table:table-row><table:table-cell/></table:table-row><table:table-row><table:table-cell table:style-name=\"framed\"/>"
           "</table:table-row>"),
         true, 4},
        {"a row whose cells are filled, below", {},
         Q("<table:table-row table:default-cell-style-name=\"filled\"><table:table-cell/></table:table-row>"), true, 3},
        {"a filled column", Q("<table:table-column table:default-cell-style-name=\"filled\"/>"), {}, true, -1},
        {"a column of the default style", Q("<table:table-column table:default-cell-style-name=\"Default\"/>"), {}, false, 2},
        {"merged cells reaching below", {},
         Q("<table:table-row><table:table-cell table:number-rows-spanned=\"4\"/></table:table-row>"), true, -1},
        {"a note below", {},
         Q("<table:table-row><table:table-cell><office:annotation><text:p>a note</text:p></office:annotation></table:table-cell>"
           "</table:table-row>"),
         true, 3},
        {"a shape", {},
         Q("<table:table-row><table:table-cell><draw:rect svg:width=\"1cm\" svg:height=\"1cm\" svg:x=\"0cm\" svg:y=\"0cm\"/>"
           "</table:table-cell></table:table-row>"),
         true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Path(Q("below.ods"));
        QFile::remove(path);
        // Cases that say nothing about columns get one column without a style, so that only their
        // rows can cause a hand-back.
        const QString columns = c.columns.isEmpty() ? Q("<table:table-column/>") : c.columns;
        ASSERT_EQ(rawods::Write(path, Table(Q("Data"), columns + data + c.rows), styles), Q());
        // Open is expected to succeed even for the cases handed over; the refusal comes only when
        // the worksheet is opened, so the workbook is kept for that call.
        std::unique_ptr<office::Workbook> native = readers::ods::Open(path);
        // Read for every case, as the office's used rows are the reason a worksheet is handed over
        // or kept.
        const Seen office = ByOffice(path);
        if (c.officeRows > 0)
            EXPECT_EQ(office.usedRows, std::vector<int>{c.officeRows});
        if (c.handedOver)
            EXPECT_THROW(native->OpenWorksheet(Q("Data")), readers::ENotNative);
        else
            ExpectSame(Look(*native), office);
    }
}

// Which cells hold a formula, for the differential test: each with its own,
// repeated ones, and every cell of a matrix.
TEST_F(OdsReader, KnowsWhichCellsHoldFormulas)
{
    const QString path = Path(Q("formulas.ods"));
    // Row 1 has a value in A1 and one formula repeated over B1 and C1. Row 2 starts a 2 by 2
    // matrix at A2, followed by the matrix's second value in B2 and a plain 7 in C2. The file has
    // no third row, although the matrix reaches into it.
    ASSERT_EQ(rawods::Write(path, Table(Q("Data"),
                                        Q("<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
                                          "<table:table-cell table:formula=\"of:=[.A1]*2\" office:value-type=\"float\" office:value=\"2\" "
                                          "table:number-columns-repeated=\"2\"/></table:table-row>"
                                          "<table:table-row><table:table-cell table:formula=\"of:=[.A1:.B1]\" "
                                          "table:number-matrix-columns-spanned=\"2\" table:number-matrix-rows-spanned=\"2\" "
                                          "office:value-type=\"float\" office:value=\"1\"/><table:table-cell office:value-type=\"float\" "
                                          "office:value=\"2\"/><table:table-cell office:value-type=\"float\" office:value=\"7\"/>"
                                          "</table:table-row>"))),
              Q());
    // Held for the whole test, as the sheet pointer below is obtained from this workbook.
    std::unique_ptr<office::Workbook> book = readers::ods::Open(path);
    office::Worksheet* sheet = book->OpenWorksheet(Q("Data"));
    // Keys are row, then column. The matrix covers A2 to B3, so (3, 1) and (3, 2) count as
    // formulas without any cell written there, while (2, 3) and (3, 3) lie just right of it. (1,
    // 4) is the first cell past the repeated formula.
    const std::map<std::pair<int, int>, bool> expected{{{1, 1}, false}, {{1, 2}, true}, {{1, 3}, true}, {{1, 4}, false},
                                                       {{2, 1}, true},  {{2, 2}, true}, {{2, 3}, false}, {{3, 1}, true},
                                                       {{3, 2}, true},  {{3, 3}, false}};
    for (const auto& [at, formula] : expected)
        EXPECT_EQ(readers::ods::IsFormula(sheet, at.first, at.second), formula) << "R" << at.first << "C" << at.second;
}

// Repeats that would fill the grid, cells past it, and what the reader does
// not know end in a hand-back to the office, at once and in bounded memory.
TEST_F(OdsReader, WhatLiesPastItsBoundsGoesToTheOffice)
{
    // One cell repeated over the full width of the grid. With the 1048576 row repeats of the first
    // case this makes 16384 * 1048576 = 17179869184 filled cells from a few hundred bytes of XML.
    const QString full = Q("<table:table-cell office:value-type=\"float\" office:value=\"1\" table:number-columns-repeated=\"16384\"><text:p>1</text:p></table:table-cell>");
    struct Case {
        const char* what;
        QString body;
    };
    // In the two cases past the grid, an empty repeat uses up the whole height or width, so the
    // value after it falls in row 1048577 or column 16385. "Data" and "data" count as one name
    // because they differ only in case.
    const std::vector<Case> cases{
        {"every cell of the grid repeated", Table(Q("Data"), Q("<table:table-row table:number-rows-repeated=\"1048576\">%1</table:table-row>").arg(full))},
        {"a cell below the grid", Table(Q("Data"), Q("<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell/></table:table-row>"
                                                     "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row>"))},
        {"a cell right of the grid", Table(Q("Data"), Q("<table:table-row><table:table-cell table:number-columns-repeated=\"16384\"/>"
                                                        "<table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row>"))},
        {"a repeat that is no count", Table(Q("Data"), Q("<table:table-row table:number-rows-repeated=\"-3\"><table:table-cell/></table:table-row>"))},
        {"a value type it does not know", Table(Q("Data"), Q("<table:table-row><table:table-cell office:value-type=\"void\"/></table:table-row>"))},
        {"two worksheets of one name", Table(Q("Data"), Q("")) + Table(Q("data"), Q(""))},
        {"a formula's truth value", Table(Q("Data"), Q("<table:table-row><table:table-cell table:formula=\"of:=1=1\" office:value-type=\"boolean\" office:boolean-value=\"true\"/></table:table-row>"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Path(Q("refused.ods"));
        QFile::remove(path);
        ASSERT_EQ(rawods::Write(path, c.body), Q());
        // Opening the workbook and opening each worksheet share one block, so a refusal at either
        // stage passes; the test does not fix which one throws.
        EXPECT_THROW(
            {
                auto book = readers::ods::Open(path);
                for (int n = 1; n <= book->WorksheetCount(); ++n)
                    book->OpenWorksheet(book->WorksheetName(n));
            },
            readers::ENotNative);
    }
}

} // namespace
