#include "office/StoredResults.h"

#include "office/UnoText.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaLanguage.hpp>
#include <com/sun/star/sheet/FormulaMapGroup.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XFormulaOpCodeMapper.hpp>
#include <com/sun/star/sheet/XFormulaQuery.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCellRange.hpp>

#include <QStringList>

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

using namespace com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace office {

namespace {

// The names of the functions the office can calculate, as its formulas
// spell them (add-in functions by their programmatic names).
std::set<QString> KnownFunctions(const Reference<lang::XComponent>& doc)
{
    Reference<sheet::XFormulaOpCodeMapper> mapper(
        Reference<lang::XMultiServiceFactory>(doc, UNO_QUERY_THROW)->createInstance("com.sun.star.sheet.FormulaOpCodeMapper"),
        UNO_QUERY_THROW);
    std::set<QString> names;
    for (const sheet::FormulaOpCodeMapEntry& entry :
         mapper->getAvailableMappings(sheet::FormulaLanguage::API, sheet::FormulaMapGroup::FUNCTIONS))
        names.insert(FromOUString(entry.Name).toUpper());
    return names;
}

// Whether a formula calls a function the office does not have (a user's own,
// from an add-in or a macro): the names written before an opening
// parenthesis, outside texts and quoted sheet names.
bool CallsUnknownFunction(const QString& formula, const std::set<QString>& known)
{
    QString name;
    QChar quote;
    for (const QChar c : formula) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            name.clear();
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.')) {
            name += c;
        } else {
            if (c == QLatin1Char('(') && !name.isEmpty() && !known.count(name.toUpper()))
                return true;
            name.clear();
        }
    }
    return false;
}

// Whether a formula may give a truth value: it compares, or calls a function
// of truth values (TRUE, AND, ISNUMBER and the like), outside its texts.
bool MayGiveTruthValue(const QString& formula)
{
    static const QStringList functions = {QStringLiteral("TRUE"), QStringLiteral("FALSE"), QStringLiteral("AND"),
                                          QStringLiteral("OR"),   QStringLiteral("NOT"),   QStringLiteral("XOR"),
                                          QStringLiteral("EXACT")};
    QString name;
    bool inText = false;
    for (qsizetype i = 1; i < formula.size(); ++i) {
        const QChar c = formula.at(i);
        if (c == QLatin1Char('"')) {
            inText = !inText;
            name.clear();
            continue;
        }
        if (inText)
            continue;
        if (c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return true;
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.')) {
            name += c.toUpper();
            continue;
        }
        if (c == QLatin1Char('(') && (functions.contains(name) || name.startsWith(QLatin1String("IS"))))
            return true;
        name.clear();
    }
    return false;
}

} // namespace

// The office's .xls import keeps the result stored with a formula only when
// it is a number: a text, an empty text, an error or a truth value is
// dropped, and with automatic calculation off the cell reads, and saves, as
// 0. Every formula cell that reads 0 is therefore calculated once, right
// after loading (a stored 0 comes out the same). A formula that calls a
// function the office does not have, or depends on one, is left alone: it
// keeps the number it holds. `writable`: the workbook may be saved.
//
// An .xlsx import keeps stored results of every kind, but a formula stored
// without one (as openpyxl and other generators write them) reads, and would
// save, as 0 too (`storedKinds`): only formulas reading 0 are calculated
// then, the office calculating those it holds no result for and keeping the
// stored 0 of the others, and only a formula whose result came out other
// than 0 is set again for its kind.
void CalculateDroppedResults(const Reference<lang::XComponent>& doc, bool writable, bool storedKinds)
{
    struct Cell {
        sal_Int16 sheet;
        sal_Int32 column, row;
        rtl::OUString formula;
    };
    std::vector<Cell> zeros;
    std::set<std::tuple<sal_Int16, sal_Int32, sal_Int32>> unknown;
    std::optional<std::set<QString>> known;
    Reference<container::XIndexAccess> sheets(Reference<sheet::XSpreadsheetDocument>(doc, UNO_QUERY_THROW)->getSheets(), UNO_QUERY_THROW);
    std::vector<Reference<sheet::XSpreadsheet>> sheetList;
    for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
        Reference<sheet::XSpreadsheet> sheet(sheets->getByIndex(i), UNO_QUERY_THROW);
        sheetList.push_back(sheet);
        const Reference<sheet::XSheetCellRanges> formulas =
            Reference<sheet::XCellRangesQuery>(sheet, UNO_QUERY_THROW)->queryContentCells(sheet::CellFlags::FORMULA);
        for (const table::CellRangeAddress& a : formulas->getRangeAddresses()) {
            Reference<table::XCellRange> range = sheet->getCellRangeByPosition(a.StartColumn, a.StartRow, a.EndColumn, a.EndRow);
            const Sequence<Sequence<Any>> values = Reference<sheet::XCellRangeData>(range, UNO_QUERY_THROW)->getDataArray();
            const Sequence<Sequence<rtl::OUString>> texts = Reference<sheet::XCellRangeFormula>(range, UNO_QUERY_THROW)->getFormulaArray();
            for (sal_Int32 r = 0; r < values.getLength() && r < texts.getLength(); ++r) {
                for (sal_Int32 c = 0; c < values[r].getLength() && c < texts[r].getLength(); ++c) {
                    const QString formula = FromOUString(texts[r][c]);
                    if (!formula.startsWith(QLatin1Char('=')))
                        continue;
                    const Cell cell{static_cast<sal_Int16>(i), a.StartColumn + c, a.StartRow + r, texts[r][c]};
                    if (formula.contains(QLatin1Char('('))) {
                        if (!known)
                            known = KnownFunctions(doc);
                        if (CallsUnknownFunction(formula, *known)) {
                            unknown.insert({cell.sheet, cell.column, cell.row});
                            continue;
                        }
                    }
                    // The cells the office calculated while loading (those a
                    // window would show first) already hold a text or a truth
                    // value, of no kind either.
                    double number = 1;
                    const bool isNumber = values[r][c] >>= number;
                    if (storedKinds ? isNumber && number == 0
                                    : (isNumber && (number == 0 || (number == 1 && MayGiveTruthValue(formula))))
                                          || values[r][c].getValueTypeClass() == uno::TypeClass_STRING)
                        zeros.push_back(cell);
                }
            }
        }
    }
    if (!unknown.empty()) {
        auto dependsOnUnknown = [&](const Cell& cell) {
            Reference<sheet::XFormulaQuery> query(
                sheetList[cell.sheet]->getCellRangeByPosition(cell.column, cell.row, cell.column, cell.row), UNO_QUERY_THROW);
            for (const table::CellRangeAddress& a : query->queryPrecedents(true)->getRangeAddresses())
                for (const auto& [s, c, r] : unknown)
                    if (s == a.Sheet && c >= a.StartColumn && c <= a.EndColumn && r >= a.StartRow && r <= a.EndRow)
                        return true;
            return false;
        };
        zeros.erase(std::remove_if(zeros.begin(), zeros.end(), dependsOnUnknown), zeros.end());
    }
    if (zeros.empty())
        return;
    // Runs of cells one below the other, each calculated in one call.
    std::sort(zeros.begin(), zeros.end(), [](const Cell& a, const Cell& b) {
        return std::tie(a.sheet, a.column, a.row) < std::tie(b.sheet, b.column, b.row);
    });
    auto runsOf = [&](const std::vector<size_t>& cells) {
        std::vector<std::pair<size_t, size_t>> runs; // first position in `cells`, count
        for (size_t i = 0; i < cells.size(); ++i) {
            if (!runs.empty()) {
                const Cell& last = zeros[cells[i - 1]];
                const Cell& next = zeros[cells[i]];
                if (last.sheet == next.sheet && last.column == next.column && last.row + 1 == next.row) {
                    ++runs.back().second;
                    continue;
                }
            }
            runs.push_back({i, 1});
        }
        return runs;
    };
    auto rangeOf = [&](const Cell& top, size_t count) {
        return sheetList[top.sheet]->getCellRangeByPosition(top.column, top.row, top.column, top.row + sal_Int32(count) - 1);
    };
    // Read with automatic calculation on, a cell is calculated, with what it
    // depends on; nothing else is. The results come back in cell order.
    Reference<sheet::XCalculatable> calc(doc, UNO_QUERY_THROW);
    auto calculate = [&](const std::vector<size_t>& cells) {
        std::vector<Any> results;
        calc->enableAutomaticCalculation(true);
        try {
            for (const auto& [first, count] : runsOf(cells)) {
                const Sequence<Sequence<Any>> data =
                    Reference<sheet::XCellRangeData>(rangeOf(zeros[cells[first]], count), UNO_QUERY_THROW)->getDataArray();
                for (const Sequence<Any>& line : data)
                    results.push_back(line.getLength() > 0 ? line[0] : Any());
            }
        } catch (...) {
            calc->enableAutomaticCalculation(false);
            throw;
        }
        calc->enableAutomaticCalculation(false);
        return results;
    };
    std::vector<size_t> all(zeros.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    const std::vector<Any> results = calculate(all);
    // A save stores a result as the kind the formula had when it was set, and
    // a loaded formula has none: a text result would be saved as 0, a truth
    // value as a number. Those formulas are set again (while automatic
    // calculation is off, so that nothing depending on them is calculated)
    // and calculated anew; the office then also gives a truth value its
    // number format, which tells it apart from a number when it is read.
    std::vector<size_t> again;
    for (size_t i = 0; i < zeros.size() && i < results.size(); ++i) {
        double number = 0;
        const bool truth = (results[i] >>= number) && (number == 0 || number == 1)
                           && MayGiveTruthValue(FromOUString(zeros[i].formula)) && !(storedKinds && number == 0);
        if (truth || (writable && results[i].getValueTypeClass() == uno::TypeClass_STRING))
            again.push_back(i);
    }
    if (again.empty())
        return;
    for (const auto& [first, count] : runsOf(again)) {
        Sequence<Sequence<rtl::OUString>> formulas(static_cast<sal_Int32>(count));
        for (size_t k = 0; k < count; ++k) {
            Sequence<rtl::OUString> line(1);
            line.getArray()[0] = zeros[again[first + k]].formula;
            formulas.getArray()[k] = line;
        }
        try {
            Reference<sheet::XCellRangeFormula>(rangeOf(zeros[again[first]], count), UNO_QUERY_THROW)->setFormulaArray(formulas);
        } catch (const lang::DisposedException&) {
            throw;
        } catch (const uno::Exception&) {
            // A workbook loaded for reading only takes formulas one cell at a
            // time. A protected sheet, or part of an array formula, takes
            // none: the cell keeps the result calculated above.
            try {
                for (size_t k = 0; k < count; ++k) {
                    const Cell& cell = zeros[again[first + k]];
                    sheetList[cell.sheet]->getCellByPosition(cell.column, cell.row)->setFormula(cell.formula);
                }
            } catch (const lang::DisposedException&) {
                throw;
            } catch (const uno::Exception&) {
            }
        }
    }
    calculate(again);
}

} // namespace office
