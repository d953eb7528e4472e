/*
 * Builds workbooks by driving the office over UNO and looks into the .xls bytes it writes. The
 * functions that make a file start from a NewBook, a hidden document they alter and then store;
 * its destructor closes the document even when a later step throws. Two functions go below the
 * office and share FormulaRecord: one overwrites a stored result once the document is closed, the
 * other reads a result back. Failures come out as exceptions, UNO ones from the office and
 * std::runtime_error from the byte work.
 */
#include "UnoFixtures.h"

#include "office/OfficeProcess.h"
#include "office/UnoText.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XProtectable.hpp>

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstring>
#include <stdexcept>

using namespace com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY_THROW;
using office::ToOUString;

namespace fixtures {
namespace {

beans::PropertyValue Prop(const char* name, const Any& value)
{
    beans::PropertyValue p;
    p.Name = rtl::OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// A new document with "Data" (Range, Value; 1..3, 10..30) and "Notes".
struct NewBook {
    Reference<lang::XComponent> doc;
    // A live view into doc, so sheets added or removed here are what Store writes.
    Reference<sheet::XSpreadsheets> sheets;

    NewBook()
    {
        Reference<frame::XComponentLoader> loader(office::OfficeProcess::Instance().Desktop(), UNO_QUERY_THROW);
        Sequence<beans::PropertyValue> args(1);
        args.getArray()[0] = Prop("Hidden", Any(true));
        doc = loader->loadComponentFromURL("private:factory/scalc", "_blank", 0, args);
        sheets = Reference<sheet::XSpreadsheetDocument>(doc, UNO_QUERY_THROW)->getSheets();
        // The first sheet is taken by index because its default name depends on the office's
        // language.
        Reference<container::XNamed>(Reference<container::XIndexAccess>(sheets, UNO_QUERY_THROW)->getByIndex(0), UNO_QUERY_THROW)
            ->setName("Data");
        sheets->insertNewByName("Notes", 1);
        // Cell positions are (column, row) from 0, so (1, 0) is B1. The loop fills A2:B4, ending
        // with 3 and 30 in row 4.
        Reference<sheet::XSpreadsheet> data = Sheet("Data");
        Reference<text::XText>(data->getCellByPosition(0, 0), UNO_QUERY_THROW)->setString("Range");
        Reference<text::XText>(data->getCellByPosition(1, 0), UNO_QUERY_THROW)->setString("Value");
        for (int r = 1; r <= 3; ++r) {
            data->getCellByPosition(0, r)->setValue(r);
            data->getCellByPosition(1, r)->setValue(10 * r);
        }
    }
    // A destructor must not throw, so a failed close is swallowed. Passing true hands the document
    // to whoever vetoes the close, who then has to close it.
    ~NewBook()
    {
        try {
            Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
        } catch (...) {
        }
    }
    Reference<sheet::XSpreadsheet> Sheet(const char* name) const
    {
        return Reference<sheet::XSpreadsheet>(sheets->getByName(rtl::OUString::createFromAscii(name)), UNO_QUERY_THROW);
    }
    // The filter alone decides the format. storeToURL writes a copy and leaves the document's own
    // location as it was.
    void Store(const QString& path, const char* filter = "MS Excel 97") const
    {
        Sequence<beans::PropertyValue> args(2);
        args.getArray()[0] = Prop("FilterName", Any(rtl::OUString::createFromAscii(filter)));
        args.getArray()[1] = Prop("Overwrite", Any(true));
        // A file URL needs an absolute path. Percent-encoding leaves only ASCII, so reading it as
        // Latin-1 loses nothing.
        const QString url = QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
        Reference<frame::XStorable>(doc, UNO_QUERY_THROW)->storeToURL(ToOUString(url), args);
    }
};

// Throws on an unreadable file, so that it cannot pass for a workbook without the wanted formula.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixtures: cannot read " + path.toStdString());
    return f.readAll();
}

// Little-endian: the bytes 34 12 give 0x1234. The quint8 casts keep a byte above 0x7F from being
// sign-extended where char is signed. The caller ensures that at + 1 lies inside the array.
quint16 U16(const QByteArray& b, qsizetype at)
{
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

// The offset of the FORMULA record (id 6: row, column, format, 8-byte result,
// ...) of the cell, or -1. The workbook stream of a small file lies in one
// piece, so a scan of the raw bytes finds it.
qsizetype FormulaRecord(const QByteArray& b, int row, int column)
{
    // 26 bytes are the 4-byte record header and the 22 fixed bytes before the formula's tokens, so
    // the reads up to i + 25 stay in bounds.
    for (qsizetype i = 0; i + 26 <= b.size(); ++i) {
        if (b[i] != 0x06 || b[i + 1] != 0x00)
            continue;
        const quint16 length = U16(b, i + 2);
        // The pair 06 00 also turns up by chance, so the lengths must agree too: the record has to
        // fit the file and the token length at i + 24 has to fit the record. A record of length 30
        // leaves room for 8 token bytes.
        if (length < 22 || length > 400 || i + 4 + length > b.size() || U16(b, i + 24) + 22 > length)
            continue;
        // The record counts rows and columns from 0, the caller from 1. The sheet is not compared,
        // so the first match in the file wins.
        if (U16(b, i + 4) == row - 1 && U16(b, i + 6) == column - 1)
            return i;
    }
    return -1;
}

} // namespace

void MakeDataWorkbook(const QString& path, bool protectStructure, bool protectData)
{
    NewBook book;
    // Protection is set before Store, which writes the document as it stands at that moment.
    if (protectData)
        Reference<util::XProtectable>(book.Sheet("Data"), UNO_QUERY_THROW)->protect("pw");
    if (protectStructure)
        Reference<util::XProtectable>(book.doc, UNO_QUERY_THROW)->protect("pw");
    book.Store(path);
}

void MakeDataWorkbookAs(const QString& path, const char* filter)
{
    // The temporary lives to the end of the statement, so the document is closed after it has been
    // stored.
    NewBook().Store(path, filter);
}

void MakeCoverSheetWorkbook(const QString& path)
{
    NewBook book;
    book.sheets->removeByName("Notes");
    // Index 0 puts "Cover" in front and moves "Data" to second place.
    book.sheets->insertNewByName("Cover", 0);
    Reference<text::XText>(book.Sheet("Cover")->getCellByPosition(1, 1), UNO_QUERY_THROW)->setString("Quarterly report");
    book.Store(path);
}

void MakeUserFunctionWorkbook(const QString& path)
{
    {
        // The inner block closes the document before the file is patched from outside.
        NewBook book;
        Reference<sheet::XSpreadsheet> notes = book.Sheet("Notes");
        notes->getCellByPosition(0, 0)->setValue(40000);
        // An add-in function the office knows, stored as an external name...
        notes->getCellByPosition(1, 0)->setFormula("=EDATE(A1;1)");
        // B1 is positive both as EDATE computes it and as the 42 patched in below, so the stored
        // "later" agrees with either. The UNO formula syntax separates arguments with semicolons.
        notes->getCellByPosition(2, 0)->setFormula("=IF(B1>0;\"later\";\"sooner\")");
        book.Store(path);
    }
    // ...renamed to one it does not know, with the result Excel would have stored.
    QByteArray bytes = ReadAll(path);
    const qsizetype name = bytes.indexOf("EDATE");
    const qsizetype formula = FormulaRecord(bytes, 1, 2);
    // A second "EDATE" would leave open which one to rename. The check comes before the first
    // change, so a surprise leaves the file as the office wrote it.
    if (name < 0 || bytes.indexOf("EDATE", name + 1) >= 0 || formula < 0)
        throw std::runtime_error("fixtures: the office wrote the add-in call differently");
    // The new name has the same 5 letters, so nothing in the file shifts and the offset in formula
    // stays valid.
    bytes.replace(name, 5, "MYUDF");
    const double stored = 42;
    // The result starts 10 bytes into the record, after the 4-byte header and the 2 bytes each of
    // row, column and format.
    std::memcpy(bytes.data() + formula + 10, &stored, sizeof stored);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        throw std::runtime_error("fixtures: cannot write " + path.toStdString());
}

// Entry i goes to row i + 1 of column B, so the order here fixes which row holds which kind of
// result.
const char* const kStoredResultFormulas[8] = {"=\"abc\"", "=\"\"", "=1/0", "=NA()", "=TRUE()", "=1=1", "=1+1", "=0"};

void MakeStoredResultsWorkbook(const QString& path)
{
    NewBook book;
    Reference<sheet::XSpreadsheet> notes = book.Sheet("Notes");
    for (int i = 0; i < 8; ++i)
        notes->getCellByPosition(1, i)->setFormula(rtl::OUString::createFromAscii(kStoredResultFormulas[i]));
    book.Store(path);
}

void MakeTableWorkbook(const QString& path, const std::vector<std::vector<QString>>& rows)
{
    NewBook book;
    book.sheets->removeByName("Notes");
    book.sheets->insertNewByName("Table", 0);
    // "Data" goes last, after "Table" exists, because a spreadsheet document must keep at least
    // one sheet.
    book.sheets->removeByName("Data");
    Reference<sheet::XSpreadsheet> table = book.Sheet("Table");
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const QString& text = rows[r][c];
            Reference<table::XCell> cell = table->getCellByPosition(sal_Int32(c), sal_Int32(r));
            bool number = false;
            const double value = text.toDouble(&number);
            if (text.startsWith(QLatin1Char('=')))
                cell->setFormula(ToOUString(text));
            else if (number)
                cell->setValue(value);
            else if (!text.isEmpty())
                Reference<text::XText>(cell, UNO_QUERY_THROW)->setString(ToOUString(text));
        }
    }
    book.Store(path);
}

std::optional<double> StoredFormulaResult(const QString& path, int row, int column)
{
    const QByteArray bytes = ReadAll(path);
    const qsizetype formula = FormulaRecord(bytes, row, column);
    if (formula < 0)
        return std::nullopt;
    // An error or a text result is marked by 0xFFFF in the last two bytes.
    if (U16(bytes, formula + 16) == 0xFFFF)
        return std::nullopt;
    double value = 0;
    // Copied rather than cast, since the record can start at an address not aligned for a double.
    std::memcpy(&value, bytes.constData() + formula + 10, sizeof value);
    return value;
}

} // namespace fixtures
