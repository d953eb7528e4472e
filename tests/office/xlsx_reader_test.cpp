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

class XlsxReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app = office::CreateApplication().release(); }
    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
    }

    Seen ByOffice(const QString& path)
    {
        office::Workbook* book = app->Open(path, office::OpenMode::ReadOnly);
        Seen seen = Look(*book);
        book->Close();
        return seen;
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    static office::Application* app;
    QTemporaryDir dir;
};

office::Application* XlsxReader::app = nullptr;

QJsonObject OneSheet(const QString& data, const QJsonArray& shared = {})
{
    return {{Q("sheets"), QJsonArray{QJsonObject{{Q("name"), Q("Data")}, {Q("data"), data}}}}, {Q("shared"), shared}};
}

// Cells as the office presents them to the data layer, written in each way
// a file may hold them; where the office's own import agrees, it is asked too.
TEST_F(XlsxReader, CellsReadAsTheOfficePresentsThem)
{
    struct Case {
        const char* what;
        QJsonObject book;
        Cells expected;
        int usedRows;
        bool officeAgrees;
    };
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
        SCOPED_TRACE(c.what);
        const QString path = Path(Q("case.xlsx"));
        QFile::remove(path);
        ASSERT_EQ(rawxlsx::Write(path, c.book), Q());
        std::unique_ptr<office::Workbook> book = readers::xlsx::Open(path);
        const Seen native = Look(*book);
        ASSERT_EQ(native.names, QStringList{Q("Data")});
        EXPECT_EQ(native.usedRows, std::vector<int>{c.usedRows});
        EXPECT_EQ(native.cells[0], c.expected);
        if (c.officeAgrees)
            ExpectSame(native, ByOffice(path));
    }
}

// Worksheets in the workbook's order, hidden ones too, as the office lists them.
TEST_F(XlsxReader, WorksheetsInTheOfficesOrderHiddenOnesIncluded)
{
    const QJsonObject book{{Q("sheets"),
                            QJsonArray{QJsonObject{{Q("name"), Q("Zeta")}, {Q("data"), Q("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}},
                                       QJsonObject{{Q("name"), Q("Hidden")}, {Q("hidden"), true}, {Q("data"), Q("")}},
                                       QJsonObject{{Q("name"), Q("Alpha &amp; B")}, {Q("data"), Q("")}}}}};
    const QString path = Path(Q("order.xlsx"));
    ASSERT_EQ(rawxlsx::Write(path, book), Q());
    const Seen native = Look(*readers::xlsx::Open(path));
    EXPECT_EQ(native.names, QStringList({Q("Zeta"), Q("Hidden"), Q("Alpha & B")}));
    ExpectSame(native, ByOffice(path));
}

// Workbooks as openpyxl and the office write them read alike by both.
TEST_F(XlsxReader, OpenpyxlAndOfficeWorkbooksReadAlike)
{
    auto row = [](std::initializer_list<QJsonValue> cells) { return QJsonArray(cells); };
    const QJsonObject written{
        {Q("sheets"),
         QJsonArray{QJsonObject{{Q("name"), Q("Data")},
                                {Q("rows"), QJsonArray{row({Q("Key"), Q("Value"), Q("Twice"), Q("Note")}),
                                                       row({1, 0.1, Q("=B2*2"), Q("a")}),
                                                       row({2, 1e-300, Q("=B3*2"), Q("")}),
                                                       row({3, 123456.789, Q("=B4*2"), Q("\u00e9t\u00e9")})}},
                                {Q("stored"), QJsonObject{{Q("C2"), 0.2}, {Q("C3"), 2e-300}, {Q("C4"), 246913.578}}},
                                {Q("generate"), 200}},
                    QJsonObject{{Q("name"), Q("Notes")}, {Q("rows"), QJsonArray{row({Q("keep")})}}}}}};
    const QString byOpenpyxl = Path(Q("openpyxl.xlsx"));
    ASSERT_EQ(openbook::Write(byOpenpyxl, written), Q());
    ExpectSame(Look(*readers::xlsx::Open(byOpenpyxl)), ByOffice(byOpenpyxl));

    const QString byOffice = Path(Q("office.xlsx"));
    {
        office::Workbook* book = app->Add();
        office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
        const std::vector<std::vector<QString>> rows{{Q("Key"), Q("Value")}, {Q("1"), Q("0.1")},
                                                     {Q("2"), Q("1E-300")}, {Q("text"), Q("-4.5")}};
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                sheet->SetCell(int(r) + 1, int(c) + 1, rows[r][c]);
        for (int r = 5; r <= 300; ++r)
            sheet->SetCell(r, 1, QString::number(r * 0.37, 'g', 17));
        book->SaveAs(byOffice);
        book->Close();
    }
    ExpectSame(Look(*readers::xlsx::Open(byOffice)), ByOffice(byOffice));
}

// What the reader does not read faithfully goes to the office, and a
// read-only workbook refuses every change.
TEST_F(XlsxReader, WhatItDoesNotReadFaithfullyGoesToTheOffice)
{
    const QString plain = Path(Q("plain.xlsx"));
    ASSERT_EQ(rawxlsx::Write(plain, OneSheet(Q("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"))), Q());
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    struct Case {
        const char* what;
        std::function<QString(const QString&)> make;
    };
    auto writeBytes = [](const QByteArray& b) {
        return [b](const QString& path) {
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly))
                return Q("cannot write");
            out.write(b);
            return Q();
        };
    };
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
        EXPECT_THROW(
            {
                auto book = readers::xlsx::Open(path);
                for (int n = 1; n <= book->WorksheetCount(); ++n)
                    book->OpenWorksheet(book->WorksheetName(n));
            },
            readers::ENotNative);
    }
    auto book = readers::xlsx::Open(plain);
    office::Worksheet* sheet = book->OpenWorksheet(Q("Data"));
    EXPECT_THROW(sheet->SetCell(1, 1, Q("2")), office::EOleError);
    EXPECT_THROW(sheet->InsertRow(1), office::EOleError);
    EXPECT_THROW(sheet->DeleteRow(1), office::EOleError);
    EXPECT_THROW(book->AddWorksheet(Q("New")), office::EOleError);
    EXPECT_THROW(book->Save(), office::EOleError);
    EXPECT_THROW(book->SaveAs(Path(Q("other.xlsx"))), office::EOleError);
    EXPECT_EQ(sheet->Cell(1, 1), Q("1"));
}

} // namespace
