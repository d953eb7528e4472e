// The native .xlsx reader against the office on the same files: fixtures
// written part by part, by openpyxl and by the office itself; what it does
// not read faithfully is handed back to the office.

#include "../common/OpenBook.h"
#include "../common/RawXlsx.h"
#include "NativeLook.h"
#include "office/Automation.h"
#include "readers/NativeReader.h"
#include "readers/xlsx/XlsxReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace {

using Q = QString;
using nativelook::Cells;
using nativelook::ExpectSame;
using nativelook::Look;
using nativelook::Seen;

// Fixture shared by the tests below: one office application serves the whole suite, while the
// temporary folder belongs to a single test, because gtest builds a new fixture object for each
// one. Files named alike in different tests therefore never meet.
class XlsxReader : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. release() gives up the smart pointer's
    // ownership, so from here on the raw pointer must be deleted by hand in TearDownTestSuite.
    static void SetUpTestSuite() { app = office::CreateApplication().release(); }
    static void TearDownTestSuite()
    {
        delete app;
        // Cleared so that the static pointer does not dangle once the application is gone.
        app = nullptr;
    }

    // Gets the reference result: the office opens the file read-only, Look collects what it shows,
    // and the workbook is closed again, so the file under test is not changed by the comparison.
    Seen ByOffice(const QString& path)
    {
        office::Workbook* book = app->Open(path, office::OpenMode::ReadOnly);
        // Must come before Close, since Look reads through the open workbook; the returned Seen
        // has to stand on its own afterwards.
        Seen seen = Look(*book);
        book->Close();
        return seen;
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // Static because the suite-wide set-up and tear-down functions have no fixture object to work
    // on.
    static office::Application* app;
    QTemporaryDir dir;
};

office::Application* XlsxReader::app = nullptr;

// Builds the description of a workbook with a single worksheet named Data. The rows are passed as
// raw XML, so a test decides every attribute itself; the entries of shared are whole <si>
// elements, which a cell of type "s" picks by their position, counted from 0.
QJsonObject OneSheet(const QString& data, const QJsonArray& shared = {})
{
    return {{Q("sheets"), QJsonArray{QJsonObject{{Q("name"), Q("Data")}, {Q("data"), data}}}}, {Q("shared"), shared}};
}

// Cells as the office presents them to the data layer, written in each way
// a file may hold them; where the office's own import agrees, it is asked too.
TEST_F(XlsxReader, CellsReadAsTheOfficePresentsThem)
{
    // expected lists only the cells that hold something, keyed by row and column from 1. A cell
    // read as empty must be missing from it, not be present with an empty text.
    struct Case {
        const char* what;
        QJsonObject book;
        Cells expected;
        int usedRows;
        bool officeAgrees;
    };
    // Where references are missing, counting goes on from the previous cell: in the row marked 5
    // the first cell is A5, then D5 is named, so the last one must land in E5. Numbers are cut to
    // 15 digits only when shown: 0.30000000000000004 appears as 0.3, and 123456789012345678 as
    // 1.23456789012346E17. Among the stored results, E1 is a formula with an empty text and so
    // does not appear in the expected cells. In the last case A3 has a style but no value, so the
    // used rows stay at 1 and not 3.
    const std::vector<Case> cases{
        {"numbers, each parsed exactly and shown with 15 digits",
         OneSheet(Q("<row r=\"1\"><c r=\"A1\"><v>0.1</v></c><c r=\"B1\"><v>0.30000000000000004</v></c>"
                    "<c r=\"C1\"><v>123456789012345678</v></c><c r=\"D1\"><v>-2.5E-7</v></c>"
                    "<c r=\"E1\" t=\"n\"><v>45291.75</v></c></row>")),
         {{{1, 1}, Q("0.1")}, {{1, 2}, Q("0.3")}, {{1, 3}, Q("1.23456789012346E17")}, {{1, 4}, Q("-2.5E-7")},
          {{1, 5}, Q("45291.75")}},
         1, true},
        {"rows and cells without references, as some writers leave them",
         OneSheet(Q("<row><c><v>1</v></c><c><v>2</v></c></row><row><c t=\"s\"><v>0</v></c></row>"
                    "<row r=\"5\"><c><v>5</v></c><c r=\"D5\"><v>4</v></c><c><v>6</v></c></row>"),
                  QJsonArray{Q("<si><t>shared</t></si>")}),
         {{{1, 1}, Q("1")}, {{1, 2}, Q("2")}, {{2, 1}, Q("shared")}, {{5, 1}, Q("5")}, {{5, 4}, Q("4")}, {{5, 5}, Q("6")}},
         5, true},
        {"shared, inline and rich texts, runs joined, never the phonetic reading, escapes undone",
         OneSheet(Q("<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"B2\" t=\"s\"><v>1</v></c>"
                    "<c r=\"C2\" t=\"inlineStr\"><is><t>inline</t></is></c>"
                    "<c r=\"D2\" t=\"inlineStr\"><is><r><t>ri</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">ch </t></r></is></c>"
                    "<c r=\"E2\" t=\"s\"><v>2</v></c><c r=\"F2\" t=\"s\"><v>3</v></c></row>"),
                  QJsonArray{Q("<si><t xml:space=\"preserve\"> lead</t></si>"),
                             Q("<si><r><t>a</t></r><r><t>b</t></r></si>"),
                             Q("<si><t>\u6f22\u5b57</t><rPh sb=\"0\" eb=\"2\"><t>\u304b\u3093\u3058</t></rPh></si>"),
                             Q("<si><t>one_x000D_\ntwo</t></si>")}),
         {{{2, 1}, Q(" lead")}, {{2, 2}, Q("ab")}, {{2, 3}, Q("inline")}, {{2, 4}, Q("rich ")},
          {{2, 5}, Q("\u6f22\u5b57")}, {{2, 6}, Q("one\ntwo")}},
         2, true},
        {"entities, comments, single quotes and elements of other namespaces among the cells",
         OneSheet(Q("<row r='1'><!-- a note --><c r=\"A1\" t=\"inlineStr\"><is><t>a&amp;b&#x41;&lt;&#10;c</t></is></c>"
                    "<x14ac:mark xmlns:x14ac=\"urn:example\"/><?pi here?><c r='B1' t='n'><v>2</v></c></row>")),
         {{{1, 1}, Q("a&bA<\nc")}, {{1, 2}, Q("2")}},
         1, true},
        {"texts beyond ASCII in the worksheet itself",
         OneSheet(Q("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\u00e9t\u00e9 \u6f22</t></is></c><c r=\"B1\"><v>3</v></c></row>")),
         {{{1, 1}, Q("\u00e9t\u00e9 \u6f22")}, {{1, 2}, Q("3")}},
         1, true},
        {"a formula's stored number, not a fresh calculation",
         OneSheet(Q("<row r=\"1\"><c r=\"A1\"><v>3</v></c><c r=\"B1\"><f>A1*2</f><v>7</v></c></row>")),
         {{{1, 1}, Q("3")}, {{1, 2}, Q("7")}},
         1, true},
        // The office's import reads these as 0 (of a formula's results it
        // keeps only numbers, and it calculates nothing; a constant truth
        // value becomes such a formula): the file's value is the truth.
        {"texts, truth values, errors and empty texts as stored",
         OneSheet(Q("<row r=\"1\"><c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"b\"><f>1&gt;2</f><v>0</v></c>"
                    "<c r=\"C1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"D1\" t=\"e\"><v>#N/A</v></c>"
                    "<c r=\"E1\" t=\"str\"><f>\"\"</f><v/></c><c r=\"F1\"><v>1</v></c>"
                    "<c r=\"G1\" t=\"str\"><f>\"t\"&amp;F1</f><v>t1</v></c></row>")),
         {{{1, 1}, Q("TRUE")}, {{1, 2}, Q("FALSE")}, {{1, 3}, Q("#DIV/0!")}, {{1, 4}, Q("#N/A")}, {{1, 6}, Q("1")},
          {{1, 7}, Q("t1")}},
         1, false},
        {"styled cells without values hold nothing; an empty worksheet uses row 1",
         OneSheet(Q("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"3\"><c r=\"A3\" s=\"0\"/></row>")),
         {{{1, 1}, Q("1")}},
         1, true},
    };
    for (const Case& c : cases) {
        // Adds the case's description to every failure message inside this round of the loop,
        // which would otherwise show only the values.
        SCOPED_TRACE(c.what);
        const QString path = Path(Q("case.xlsx"));
        // All cases use the same path, so the previous file is removed first; otherwise a write
        // that failed could leave the last case's workbook to be read as this one's. The previous
        // native workbook is already gone, as it lived only inside its round of the loop.
        QFile::remove(path);
        // ASSERT leaves the test at once, since reading a fixture that was not written would prove
        // nothing.
        ASSERT_EQ(rawxlsx::Write(path, c.book), Q());
        std::unique_ptr<office::Workbook> book = readers::xlsx::Open(path);
        const Seen native = Look(*book);
        // An ASSERT too, because the checks below take the first worksheet's cells by index.
        ASSERT_EQ(native.names, QStringList{Q("Data")});
        // There is one entry per worksheet, hence the list of a single number.
        EXPECT_EQ(native.usedRows, std::vector<int>{c.usedRows});
        EXPECT_EQ(native.cells[0], c.expected);
        // The fixed expectation above is checked in every case; the office is a second witness
        // only where its import keeps the stored values. Asking it in the other case would compare
        // against zeros.
        if (c.officeAgrees)
            ExpectSame(native, ByOffice(path));
    }
}

// Worksheets in the workbook's order, hidden ones too, as the office lists them.
TEST_F(XlsxReader, WorksheetsInTheOfficesOrderHiddenOnesIncluded)
{
    // The names are neither in alphabetical order nor all visible, so sorting the worksheets or
    // skipping hidden ones would show. Names go into the workbook's XML as they stand: "Alpha
    // &amp; B" is written escaped and must come back as "Alpha & B".
    const QJsonObject book{{Q("sheets"),
                            QJsonArray{QJsonObject{{Q("name"), Q("Zeta")}, {Q("data"), Q("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}},
                                       QJsonObject{{Q("name"), Q("Hidden")}, {Q("hidden"), true}, {Q("data"), Q("")}},
                                       QJsonObject{{Q("name"), Q("Alpha &amp; B")}, {Q("data"), Q("")}}}}};
    const QString path = Path(Q("order.xlsx"));
    ASSERT_EQ(rawxlsx::Write(path, book), Q());
    // The workbook lives only until the end of this statement, so the result must not point back
    // into it.
    const Seen native = Look(*readers::xlsx::Open(path));
    EXPECT_EQ(native.names, QStringList({Q("Zeta"), Q("Hidden"), Q("Alpha & B")}));
    ExpectSame(native, ByOffice(path));
}

// Workbooks as openpyxl and the office write them read alike by both.
TEST_F(XlsxReader, OpenpyxlAndOfficeWorkbooksReadAlike)
{
    const QJsonObject written = nativelook::TwoWorksheets();
    const QString byOpenpyxl = Path(Q("openpyxl.xlsx"));
    ASSERT_EQ(openbook::Write(byOpenpyxl, written), Q());
    ExpectSame(Look(*readers::xlsx::Open(byOpenpyxl)), ByOffice(byOpenpyxl));

    const QString byOffice = Path(Q("office.xlsx"));
    {
        // The workbook comes back as a plain pointer and is ended with Close below, as in
        // ByOffice.
        office::Workbook* book = app->Add();
        // The first worksheet's name is asked for, not assumed, because the office chooses it for
        // a new workbook.
        office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
        // These values are not compared directly with what is read back. Both sides read the same
        // saved file and are compared with each other, so the test does not depend on how SetCell
        // understands a text such as "1E-300".
        const std::vector<std::vector<QString>> rows{{Q("Key"), Q("Value")}, {Q("1"), Q("0.1")},
                                                     {Q("2"), Q("1E-300")}, {Q("text"), Q("-4.5")}};
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                sheet->SetCell(int(r) + 1, int(c) + 1, rows[r][c]);
        // Goes on below the four rows written above. 17 significant digits are enough to identify
        // any double, so these numbers can carry more digits than the 15 shown, and both sides
        // must shorten them alike.
        for (int r = 5; r <= 300; ++r)
            sheet->SetCell(r, 1, QString::number(r * 0.37, 'g', 17));
        // The file has to be saved and released before both sides open it below.
        book->SaveAs(byOffice);
        book->Close();
    }
    ExpectSame(Look(*readers::xlsx::Open(byOffice)), ByOffice(byOffice));
}

// Cell formats of the tests below: none, a date's (nothing shows), a fill, a border.
const char* const kFormats =
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/></patternFill></fill></fills>"
    "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
    "<border><left style=\"thin\"/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFill=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyBorder=\"1\"/></cellXfs>";

// A shape from row `from` to row `to` (from 0, as the drawing counts them).
QString Drawing(int from, int to)
{
    // The anchor ends at the very top of row `to`, as its offset is 0. Drawing(0, 11) thus starts
    // in row 1 and reaches down to the 12th row, while Drawing(0, 0) stays in the first. The
    // columns are fixed, since only the rows matter to the used area.
    return Q("<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
             "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:twoCellAnchor>"
             "<xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>"
             "<xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%2</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>"
             "<xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"Box\"/><xdr:cNvSpPr/></xdr:nvSpPr>"
             "<xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100000\" cy=\"100000\"/></a:xfrm>"
             "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>")
        .arg(from)
        .arg(to);
}

QString Note(const QString& ref)
{
    // A comments part with a single note at the given cell. The authorId of 0 points to the one
    // author listed before it.
    return Q("<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors><author>a</author></authors>"
             "<commentList><comment ref=\"%1\" authorId=\"0\"><text><t>a note</t></text></comment></commentList></comments>")
        .arg(ref);
}

// What the office counts into the used area below the last row of data (a
// shown format, a merged range, a note, a shape, ...) hands the worksheet to
// the office, since how far it counts is its own; what it does not count
// leaves the worksheet native, with the office's used rows.
TEST_F(XlsxReader, WhatTheOfficeCountsBelowTheDataHandsTheWorksheetOver)
{
    // The data ends in row 2 in every case, so anything that reaches row 3 or further lies below
    // it.
    const QString data = Q("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>");
    struct Case {
        // Each field goes to its own place in the file: rows follow the data's own rows, before
        // holds what the worksheet has ahead of its cells (such as column settings), and after
        // what follows them (such as merged ranges). rels links the worksheet to further parts,
        // and parts holds their contents.
        const char* what;
        QString rows, before, after;
        QJsonArray rels;
        QJsonObject parts;
        bool handedOver;
        // A value of -1 leaves the office's count unchecked; the case then only tests whether the
        // worksheet is handed over.
        int officeRows; // the office's own used rows, where they show why
    };
    // Pairs a relation's kind with its target. The target is relative to the worksheet's own
    // folder, so "../comments1.xml" must match the part stored as xl/comments1.xml.
    auto rel = [](const char* kind, const char* target) { return QJsonArray{Q(kind), Q(target)}; };
    // The s and style numbers count the cellXfs entries of kFormats from 0: 1 is the date's
    // format, 2 the solid fill, 3 the left border. Most hazards come beside a harmless twin: a
    // note at B9 lies below the data and hands the worksheet over, one at B1 does not; a
    // conditional format on A1:A12 does, one on A1:A2 does not. A change that refuses too much
    // fails here just as one that refuses too little.
    const std::vector<Case> cases{
        {"a cell of a date's format below: nothing shows", Q("<row r=\"5\"><c r=\"A5\" s=\"1\"/></row>"), {}, {}, {}, {}, false, 2},
        {"a filled cell below", Q("<row r=\"5\"><c r=\"B5\" s=\"2\"/></row>"), {}, {}, {}, {}, true, 5},
        {"a bordered cell below", Q("<row r=\"6\"><c r=\"C6\" s=\"3\"/></row>"), {}, {}, {}, {}, true, 6},
        {"a filled row below", Q("<row r=\"7\" s=\"2\" customFormat=\"1\"/>"), {}, {}, {}, {}, true, 7},
        {"a column of a date's format", {}, Q("<cols><col min=\"3\" max=\"3\" width=\"9\" style=\"1\" customWidth=\"1\"/></cols>"), {},
         {}, {}, false, 2},
        {"a filled column", {}, Q("<cols><col min=\"3\" max=\"3\" width=\"9\" style=\"2\" customWidth=\"1\"/></cols>"), {}, {}, {},
         true, -1},
        // This office counts a bare merged range no further; the reader, as the .xls one, does not rely on it.
        {"merged cells reaching below", {}, {}, Q("<mergeCells count=\"1\"><mergeCell ref=\"B2:C8\"/></mergeCells>"), {}, {},
         true, -1},
        {"a note below", {}, {}, {}, QJsonArray{rel("comments", "../comments1.xml")},
         QJsonObject{{Q("xl/comments1.xml"), Note(Q("B9"))}}, true, 9},
        {"a note within the data", {}, {}, {}, QJsonArray{rel("comments", "../comments1.xml")},
         QJsonObject{{Q("xl/comments1.xml"), Note(Q("B1"))}}, false, 2},
        {"a shape reaching below", {}, {}, {}, QJsonArray{rel("drawing", "../drawings/drawing1.xml")},
         QJsonObject{{Q("xl/drawings/drawing1.xml"), Drawing(0, 11)}}, true, -1},
        {"a shape within the data", {}, {}, {}, QJsonArray{rel("drawing", "../drawings/drawing1.xml")},
         QJsonObject{{Q("xl/drawings/drawing1.xml"), Drawing(0, 0)}}, false, 2},
        {"a conditional format reaching below", {}, {},
         Q("<conditionalFormatting sqref=\"A1:A12\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" operator=\"greaterThan\">"
           "<formula>5</formula></cfRule></conditionalFormatting>"),
         {}, {}, true, -1},
        {"a conditional format within the data", {}, {},
         Q("<conditionalFormatting sqref=\"A1:A2\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" operator=\"greaterThan\">"
           "<formula>5</formula></cfRule></conditionalFormatting>"),
         {}, {}, false, 2},
        // The office builds the table again from its cache: its cells and its extent are its own.
        {"a pivot table", {}, {}, {}, QJsonArray{rel("pivotTable", "../pivotTables/pivotTable1.xml")},
         QJsonObject{{Q("xl/pivotTables/pivotTable1.xml"), Q("<pivotTableDefinition/>")}}, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Path(Q("below.xlsx"));
        QFile::remove(path);
        QJsonObject sheet{{Q("name"), Q("Data")}, {Q("data"), data + c.rows}, {Q("before"), c.before}, {Q("after"), c.after},
                          {Q("rels"), c.rels}};
        const QJsonObject book{{Q("sheets"), QJsonArray{sheet}}, {Q("styles"), Q(kFormats)}, {Q("parts"), c.parts}};
        ASSERT_EQ(rawxlsx::Write(path, book), Q());
        // Opening must succeed even in the cases handed over: the refusal concerns one worksheet
        // and comes only when that worksheet is opened. An exception here fails the test.
        std::unique_ptr<office::Workbook> native = readers::xlsx::Open(path);
        // The office reads the file in every case, also where the reader refuses, so that its row
        // count can be checked as the reason for the refusal.
        const Seen office = ByOffice(path);
        // Confirms the assumption behind the case: a filled cell in row 5, for instance, makes the
        // office count 5 rows although the data ends in row 2.
        if (c.officeRows > 0)
            EXPECT_EQ(office.usedRows, std::vector<int>{c.officeRows});
        if (c.handedOver) {
            EXPECT_THROW(native->OpenWorksheet(Q("Data")), readers::ENotNative);
        } else {
            // Compares everything Look collects, so a worksheet kept native must also match the
            // office's used rows.
            ExpectSame(Look(*native), office);
        }
    }
}

// Worksheets the office names or reads in its own way: a first worksheet
// whose name differs from the office's "Sheet1" only in case (its import
// renames it), and a chart sheet, listed in its place and read by the office.
TEST_F(XlsxReader, WorksheetsTheOfficeNamesOrReadsItself)
{
    const QString renamed = Path(Q("renamed.xlsx"));
    ASSERT_EQ(rawxlsx::Write(renamed, QJsonObject{{Q("sheets"), QJsonArray{QJsonObject{{Q("name"), Q("sheet1")},
                                                                                     {Q("data"), Q("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}}}}}),
              Q());
    // Checks the premise of the next line: the office itself does not keep the name "sheet1".
    // Should it ever do so, this fails and the refusal loses its reason.
    EXPECT_NE(ByOffice(renamed).names, QStringList{Q("sheet1")});
    // Here Open itself refuses, not OpenWorksheet, so no caller gets a worksheet name that the
    // office would list differently.
    EXPECT_THROW(readers::xlsx::Open(renamed), readers::ENotNative);

    const QString charted = Path(Q("chart.xlsx"));
    const QJsonObject book{{Q("sheets"), QJsonArray{QJsonObject{{Q("name"), Q("Data")}, {Q("data"), Q("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}},
                                                    QJsonObject{{Q("name"), Q("Chart")}, {Q("chart"), true}, {Q("data"), Q("")}}}}};
    ASSERT_EQ(rawxlsx::Write(charted, book), Q());
    std::unique_ptr<office::Workbook> native = readers::xlsx::Open(charted);
    // Only the names are collected here, not a full Look as in ByOffice, because the second entry
    // is a chart sheet and not a worksheet with cells.
    office::Workbook* theirs = app->Open(charted, office::OpenMode::ReadOnly);
    QStringList officeNames;
    // Worksheets are numbered from 1, up to and including the count.
    for (int n = 1; n <= theirs->WorksheetCount(); ++n)
        officeNames << theirs->WorksheetName(n);
    theirs->Close();
    EXPECT_EQ(officeNames, QStringList({Q("Data"), Q("Chart")}));
    // The chart sheet keeps its place and name in the native list, so positions agree with the
    // office's.
    EXPECT_EQ(native->WorksheetName(2), Q("Chart"));
    // A chart sheet beside it does not keep an ordinary worksheet from being read natively.
    EXPECT_EQ(native->OpenWorksheet(Q("Data"))->Cell(1, 1), Q("1"));
    // Listed but not readable: the refusal comes only when the chart sheet is opened.
    EXPECT_THROW(native->OpenWorksheet(Q("Chart")), readers::ENotNative);
}

// Which cells hold a formula, for the differential test: a formula of its
// own, a shared one's cells, every cell of an array formula's range.
TEST_F(XlsxReader, KnowsWhichCellsHoldFormulas)
{
    const QString path = Path(Q("formulas.xlsx"));
    // Three ways to hold a formula. B1 has its own. C1 defines the shared formula 0 for C1:C2, and
    // C2 only refers to it with an empty <f>. A3 carries an array formula for A3:B4, while B3, A4
    // and B4 hold bare values and can be recognised only through that range.
    ASSERT_EQ(rawxlsx::Write(path, OneSheet(Q("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f><v>2</v></c>"
                                             "<c r=\"C1\"><f t=\"shared\" ref=\"C1:C2\" si=\"0\">A1+1</f><v>2</v></c></row>"
                                             "<row r=\"2\"><c r=\"A2\"><v>5</v></c><c r=\"C2\"><f t=\"shared\" si=\"0\"/><v>6</v></c></row>"
                                             "<row r=\"3\"><c r=\"A3\"><f t=\"array\" ref=\"A3:B4\">A1:B2*1</f><v>1</v></c>"
                                             "<c r=\"B3\"><v>2</v></c></row><row r=\"4\"><c r=\"A4\"><v>5</v></c><c r=\"B4\"><v>0</v></c>"
                                             "<c r=\"C4\"><v>9</v></c></row>"))),
              Q());
    std::unique_ptr<office::Workbook> book = readers::xlsx::Open(path);
    // The worksheet is reached through the workbook and not freed here, so book must stay alive
    // while sheet is used.
    office::Worksheet* sheet = book->OpenWorksheet(Q("Data"));
    // Keys are row and column. The cells that matter most are the negative ones at the edges: C4
    // stands right beside the array's range A3:B4 and must not count as part of it, and A5 lies
    // below all data, where the answer must be false and not an error.
    const std::map<std::pair<int, int>, bool> expected{{{1, 1}, false}, {{1, 2}, true},  {{1, 3}, true},  {{2, 1}, false},
                                                       {{2, 3}, true},  {{3, 1}, true},  {{3, 2}, true},  {{4, 1}, true},
                                                       {{4, 2}, true},  {{4, 3}, false}, {{5, 1}, false}};
    for (const auto& [at, formula] : expected)
        EXPECT_EQ(readers::xlsx::IsFormula(sheet, at.first, at.second), formula) << "R" << at.first << "C" << at.second;
}

// What the reader does not read faithfully goes to the office, and a
// read-only workbook refuses every change.
TEST_F(XlsxReader, WhatItDoesNotReadFaithfullyGoesToTheOffice)
{
    // This workbook serves twice: its bytes are the source of the cut container, and at the end it
    // shows that the reader accepts the plain form and refuses changes to it.
    const QString plain = Path(Q("plain.xlsx"));
    ASSERT_EQ(rawxlsx::Write(plain, OneSheet(Q("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"))), Q());
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    struct Case {
        const char* what;
        // Writes the fixture to the given path and returns an error text, or an empty string on
        // success, as rawxlsx::Write does, so that all cases can be checked in the same way.
        std::function<QString(const QString&)> make;
    };
    // Returns a function that writes the given bytes. They are captured by value because b may
    // refer to a temporary, as with bytes.left(...), which is gone by the time the case runs. The
    // file is closed when out goes out of scope, hence before the reader opens it.
    auto writeBytes = [](const QByteArray& b) {
        return [b](const QString& path) {
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly))
                return Q("cannot write");
            out.write(b);
            return Q();
        };
    };
    // Each case breaks one thing in an otherwise simple file. The cut container loses its end,
    // where a zip keeps its directory. The strict case differs only in the main namespace. The
    // entity case needs its declaration to give A1 a value at all. A cell given twice leaves open
    // which value counts, and a formula without a stored result has nothing to show.
    const std::vector<Case> cases{
        {"encrypted (an OLE2 file)", [](const QString& p) { return openbook::WriteEncryptedXlsx(p); }},
        {"strict", [](const QString& p) {
             QJsonObject b = OneSheet(Q("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
             b[Q("namespace")] = Q("http://purl.oclc.org/ooxml/spreadsheetml/main");
             return rawxlsx::Write(p, b);
         }},
        {"a declared entity", [](const QString& p) {
             QJsonObject b = OneSheet(Q("<row r=\"1\"><c r=\"A1\"><v>&x;</v></c></row>"));
             b[Q("doctype")] = Q("<!DOCTYPE worksheet [<!ENTITY x \"1\">]>");
             return rawxlsx::Write(p, b);
         }},
        {"a cut container", writeBytes(bytes.left(bytes.size() / 2))},
        {"a cell given twice", [](const QString& p) {
             return rawxlsx::Write(p, OneSheet(Q("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A1\"><v>2</v></c></row>")));
         }},
        {"a formula without its result", [](const QString& p) {
             return rawxlsx::Write(p, OneSheet(Q("<row r=\"1\"><c r=\"A1\"><f>1+1</f></c></row>")));
         }},
        {"no zip at all", writeBytes("A,B\n1,2\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Path(Q("refused.xlsx"));
        QFile::remove(path);
        ASSERT_EQ(c.make(path), Q());
        // The refusal may come from Open or only from a worksheet, so the block opens the workbook
        // and then each worksheet in turn; either place satisfies the check, but another type of
        // exception does not.
        EXPECT_THROW(
            {
                auto book = readers::xlsx::Open(path);
                for (int n = 1; n <= book->WorksheetCount(); ++n)
                    book->OpenWorksheet(book->WorksheetName(n));
            },
            readers::ENotNative);
    }
    // The same content without any of the defects opens natively, which shows that the refusals
    // above are due to what each case changed.
    auto book = readers::xlsx::Open(plain);
    office::Worksheet* sheet = book->OpenWorksheet(Q("Data"));
    // Changes fail with the office interface's own EOleError, not with ENotNative: the file was
    // read natively, but the workbook cannot be written.
    EXPECT_THROW(sheet->SetCell(1, 1, Q("2")), office::EOleError);
    EXPECT_THROW(sheet->InsertRow(1), office::EOleError);
    EXPECT_THROW(sheet->DeleteRow(1), office::EOleError);
    EXPECT_THROW(book->AddWorksheet(Q("New")), office::EOleError);
    EXPECT_THROW(book->Save(), office::EOleError);
    // Saving under another name is refused as well, even though the original file would stay
    // untouched.
    EXPECT_THROW(book->SaveAs(Path(Q("other.xlsx"))), office::EOleError);
    // After all the refused changes the worksheet is still usable and shows its old value, so a
    // failed SetCell, InsertRow or DeleteRow leaves nothing behind in this cell.
    EXPECT_EQ(sheet->Cell(1, 1), Q("1"));
}

} // namespace
