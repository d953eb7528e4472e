#pragma once

// What a reader shows of a workbook, native or the office, and the
// comparison of the two; shared by the native readers' tests.

#include "office/Automation.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace nativelook {

using Q = QString;
using Cells = std::map<std::pair<int, int>, QString>;

// Every cell of every worksheet the office shows, over its used area and the first columns.
struct Seen {
    QStringList names;
    std::vector<int> usedRows;
    std::vector<Cells> cells;
};

inline Seen Look(office::Workbook& book, int columns = 8)
{
    Seen seen;
    for (int n = 1; n <= book.WorksheetCount(); ++n) {
        seen.names << book.WorksheetName(n);
        office::Worksheet* sheet = book.OpenWorksheet(seen.names.last());
        seen.usedRows.push_back(sheet->UsedRows());
        Cells cells;
        for (int r = 1; r <= sheet->UsedRows(); ++r)
            for (int c = 1; c <= columns; ++c)
                if (const QString t = sheet->Cell(r, c); !t.isEmpty())
                    cells[{r, c}] = t;
        seen.cells.push_back(cells);
    }
    return seen;
}

inline void ExpectSame(const Seen& native, const Seen& office)
{
    EXPECT_EQ(native.names, office.names);
    EXPECT_EQ(native.usedRows, office.usedRows);
    ASSERT_EQ(native.cells.size(), office.cells.size());
    for (size_t i = 0; i < native.cells.size(); ++i)
        for (const auto& [at, text] : office.cells[i]) {
            const auto it = native.cells[i].find(at);
            EXPECT_EQ(it == native.cells[i].end() ? Q() : it->second, text)
                << office.names[int(i)].toStdString() << " R" << at.first << "C" << at.second;
        }
    for (size_t i = 0; i < native.cells.size(); ++i)
        EXPECT_EQ(native.cells[i].size(), office.cells[i].size()) << office.names[int(i)].toStdString();
}

// The workbook a writer of tests/common/OpenBook.h makes in both readers'
// tests: a worksheet of numbers, formulas with stored results and texts, and a
// second of one text.
inline QJsonObject TwoWorksheets()
{
    auto row = [](std::initializer_list<QJsonValue> cells) { return QJsonArray(cells); };
    return QJsonObject{
        {Q("sheets"),
         QJsonArray{QJsonObject{{Q("name"), Q("Data")},
                                {Q("rows"), QJsonArray{row({Q("Key"), Q("Value"), Q("Twice"), Q("Note")}),
                                                       row({1, 0.1, Q("=B2*2"), Q("a")}),
                                                       row({2, 1e-300, Q("=B3*2"), Q("")}),
                                                       row({3, 123456.789, Q("=B4*2"), Q("\u00e9t\u00e9")})}},
                                {Q("stored"), QJsonObject{{Q("C2"), 0.2}, {Q("C3"), 2e-300}, {Q("C4"), 246913.578}}},
                                {Q("generate"), 200}},
                    QJsonObject{{Q("name"), Q("Notes")}, {Q("rows"), QJsonArray{row({Q("keep")})}}}}}};
}

} // namespace nativelook
