/*
 * Loads or creates workbooks straight through UNO and closes them again after one use. Doc owns
 * the document during a call: an empty path gives a new, writable spreadsheet, any other path is
 * loaded read-only, so reading a cell or the sheet names cannot alter the file. The two Make
 * functions put the same content in with Fill and differ in how they store it. Each public call
 * opens its own document and keeps nothing for the next one.
 */
#include "UnoProbe.h"

#include "office/OfficeProcess.h"
#include "office/UnoText.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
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

#include <QFileInfo>
#include <QUrl>
#include <stdexcept>

using namespace com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY_THROW;
using office::FromOUString;
using office::ToOUString;

namespace probe {
namespace {

// The path is made absolute, as a file URL requires, and fully encoded, so blanks and letters
// outside ASCII survive.
rtl::OUString Url(const QString& path)
{
    return ToOUString(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
}

beans::PropertyValue Prop(const char* name, const Any& value)
{
    beans::PropertyValue p;
    p.Name = rtl::OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

Sequence<beans::PropertyValue> Props(std::initializer_list<beans::PropertyValue> list)
{
    // A Sequence does not grow by assignment, so it gets its full size before the loop fills it.
    Sequence<beans::PropertyValue> seq(static_cast<sal_Int32>(list.size()));
    sal_Int32 i = 0;
    for (const auto& p : list)
        seq.getArray()[i++] = p;
    return seq;
}

// A document loaded for one look, closed again when the probe is done.
struct Doc {
    Reference<lang::XComponent> doc;
    explicit Doc(const QString& path)
    {
        Reference<frame::XComponentLoader> loader(office::OfficeProcess::Instance().Desktop(), UNO_QUERY_THROW);
        // The factory URL makes a new spreadsheet instead of loading a file; ReadOnly below is set
        // just for real files.
        const rtl::OUString url = path.isEmpty() ? rtl::OUString("private:factory/scalc") : Url(path);
        doc = loader->loadComponentFromURL(url, "_blank", 0,
                                           Props({Prop("Hidden", Any(true)), Prop("ReadOnly", Any(!path.isEmpty()))}));
        // The loader can report failure with an empty reference instead of an exception; without
        // this check the error would surface later, at the first use of doc.
        if (!doc.is())
            throw std::runtime_error("probe: cannot load " + path.toStdString());
    }
    // Errors are swallowed because a destructor must not throw, least of all while another
    // exception is on its way.
    ~Doc()
    {
        try {
            Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
        } catch (...) {
        }
    }
    Reference<sheet::XSpreadsheets> Sheets() const
    {
        return Reference<sheet::XSpreadsheetDocument>(doc, UNO_QUERY_THROW)->getSheets();
    }
    Reference<sheet::XSpreadsheet> Sheet(const QString& name) const
    {
        return Reference<sheet::XSpreadsheet>(Sheets()->getByName(ToOUString(name)), UNO_QUERY_THROW);
    }
};

// Expects a new document. The tests rely on the results: Data!C2 is 1 + 10 = 11 and Notes!B1 is 10
// + 20 = 30. "Data" gets its name before the formula in "Notes" refers to it.
void Fill(const Doc& d)
{
    Reference<sheet::XSpreadsheets> sheets = d.Sheets();
    Reference<container::XIndexAccess> index(sheets, UNO_QUERY_THROW);
    Reference<container::XNamed>(index->getByIndex(0), UNO_QUERY_THROW)->setName("Data");
    sheets->insertNewByName("Notes", 1);
    Reference<sheet::XSpreadsheet> data = d.Sheet("Data");
    Reference<text::XText>(data->getCellByPosition(0, 0), UNO_QUERY_THROW)->setString("Range");
    Reference<text::XText>(data->getCellByPosition(1, 0), UNO_QUERY_THROW)->setString("Value");
    data->getCellByPosition(0, 1)->setValue(1);
    data->getCellByPosition(1, 1)->setValue(10);
    data->getCellByPosition(0, 2)->setValue(2);
    data->getCellByPosition(1, 2)->setValue(20);
    data->getCellByPosition(2, 1)->setFormula("=A2+B2");
    // CharWeight is a float property, hence the cast; 100 is the normal weight.
    Reference<beans::XPropertySet>(data->getCellByPosition(0, 0), UNO_QUERY_THROW)
        ->setPropertyValue("CharWeight", Any(float(150))); // bold
    Reference<sheet::XSpreadsheet> notes = d.Sheet("Notes");
    Reference<text::XText>(notes->getCellByPosition(0, 0), UNO_QUERY_THROW)->setString("Keep me");
    notes->getCellByPosition(1, 0)->setFormula("=SUM($Data.B2:B3)");
}

} // namespace

void MakeFormattedWorkbook(const QString& path)
{
    // The braces matter: with parentheses, Doc d(QString()) would declare a function.
    Doc d{QString()};
    Fill(d);
    Reference<frame::XStorable>(d.doc, UNO_QUERY_THROW)
        ->storeToURL(Url(path), Props({Prop("FilterName", Any(rtl::OUString("MS Excel 97"))),
                                       Prop("Overwrite", Any(true))}));
}

bool MakeProtectedWorkbook(const QString& path, const QString& password, const char* filter)
{
    Doc d{QString()};
    Fill(d);
    // Only the store is guarded. A UNO error there means that the office cannot write this format
    // with a password; trouble while creating or filling the document still reaches the caller.
    try {
        Reference<frame::XStorable>(d.doc, UNO_QUERY_THROW)
            ->storeToURL(Url(path), Props({Prop("FilterName", Any(rtl::OUString::createFromAscii(filter))),
                                           Prop("Password", Any(ToOUString(password))),
                                           Prop("Overwrite", Any(true))}));
    } catch (const uno::Exception&) {
        return false;
    }
    // A missing file has size 0 too, so a store that reported success but left nothing also counts
    // as false.
    return QFileInfo(path).size() > 0;
}

Cell ReadCell(const QString& path, const QString& sheet, int row, int column)
{
    Doc d(path);
    // Takes row and column from 1 and swaps them for UNO's (column, row) from 0: row 2, column 3
    // becomes (2, 1), which is C2.
    Reference<table::XCell> cell = d.Sheet(sheet)->getCellByPosition(column - 1, row - 1);
    Cell c;
    c.formula = FromOUString(cell->getFormula());
    c.text = FromOUString(Reference<text::XText>(cell, UNO_QUERY_THROW)->getString());
    // Stays 0, and so not bold, if the property holds no value that fits a float.
    float weight = 0;
    Reference<beans::XPropertySet>(cell, UNO_QUERY_THROW)->getPropertyValue("CharWeight") >>= weight;
    c.bold = weight > 100;
    return c;
}

QStringList SheetNames(const QString& path)
{
    Doc d(path);
    QStringList names;
    // Names come in the order of the sheets, which lets a test check where a new sheet was put.
    const Sequence<rtl::OUString> all = d.Sheets()->getElementNames();
    for (sal_Int32 i = 0; i < all.getLength(); ++i)
        names << FromOUString(all[i]);
    return names;
}

} // namespace probe
