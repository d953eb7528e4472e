// The hints told before a run: the rows as the worksheet dataset reads them
// and the problems the run would meet there, in the run's own words.

#include "engine/DataHints.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

// Readable texts in the failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A title, an empty row, the field names in row 3, data from row 4 to 8, an
// empty row 9, and a row below it that the dataset never reaches.
TSheetCells Cast()
{
    return {
        {Q("Cast 7"), Q(""), Q("")},
        {Q(""), Q(""), Q("")},
        {Q("Depth"), Q("Temperature"), Q("Note")},
        {Q("0"), Q("16.5"), Q("ok")},
        {Q("0.5"), Q("16.4"), Q("ok")},
        {Q("1"), Q("abc"), Q("ok")},
        {Q("0.8"), Q("16.1"), Q("")},
        {Q("2"), Q(""), Q("ok")},
        {Q(""), Q(""), Q("")},
        {Q("x"), Q("y"), Q("")},
    };
}

TEST(DataLayout, TheHeaderRowIsAboveTheFirstDataRowAndTheDataEndAtTheFirstEmptyRow)
{
    const TDataLayout layout = DataLayout(Cast(), 4);
    EXPECT_EQ(layout.HeaderRow, 3);
    EXPECT_EQ(layout.Fields, QStringList({Q("Depth"), Q("Temperature"), Q("Note")}));
    EXPECT_EQ(layout.EndRow, 9);
    // Row 1's title is a single field; row 2 is empty under it: the data end there.
    const TDataLayout title = DataLayout(Cast(), 2);
    EXPECT_EQ(title.Fields, QStringList({Q("Cast 7")}));
    EXPECT_EQ(title.EndRow, 2);
    // No end among the rows given.
    const TSheetCells all = Cast();
    EXPECT_EQ(DataLayout(TSheetCells(all.begin(), all.begin() + 6), 4).EndRow, 0);
}

struct HintCase {
    const char* name;
    int firstDataRow;
    int range;
    int values;
    QStringList hints;
};

void PrintTo(const HintCase& c, std::ostream* os)
{
    *os << c.name;
}

class Hints : public ::testing::TestWithParam<HintCase> {};

TEST_P(Hints, NameWhatTheRunWouldRefuse)
{
    const HintCase& c = GetParam();
    EXPECT_EQ(DataHints(Cast(), c.firstDataRow, c.range, c.values), c.hints);
}

INSTANTIATE_TEST_SUITE_P(
    Cast, Hints,
    ::testing::Values(
        HintCase{"NoRowAboveTheFirst", 1, 1, 2,
                 {Q("No predefined fields available: the first data row is row 1, with no row of field names above it.")}},
        HintCase{"EmptyHeaderRow", 3, 1, 2, {Q("No predefined fields available: row 2, above the first data row, is empty.")}},
        HintCase{"ColumnsPastTheLastField", 4, 5, 4,
                 {Q("Range column 5 lies past the last field of the header row (3, Note)."),
                  Q("Values column 4 lies past the last field of the header row (3, Note).")}},
        HintCase{"TextAndAFallingRange", 4, 1, 2,
                 {Q("Values column, row 6: 'abc' is not a valid floating point value"),
                  Q("The range column does not rise: row 7 holds 0.8 after 1 in row 6.")}},
        HintCase{"TextInTheRangeColumn", 4, 3, 1,
                 {Q("Range column, row 4: 'ok' is not a valid floating point value"),
                  Q("Range column, row 5: 'ok' is not a valid floating point value"),
                  Q("Range column, row 6: 'ok' is not a valid floating point value"),
                  Q("Range column: 1 more cells in the rows shown are not numbers.")}},
        // Only the rows the dataset reads count: row 10's texts lie past the end.
        HintCase{"FromRowSevenOn", 7, 1, 2, {}},
        HintCase{"ColumnsNotChosenYet", 4, 0, 0, {}}),
    [](const ::testing::TestParamInfo<HintCase>& info) { return std::string(info.param.name); });

} // namespace
