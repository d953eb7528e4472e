#pragma once

// What a reader shows of a workbook, native or the office, and the
// comparison of the two; shared by the native readers' tests.

#include "office/Automation.h"

#include <gtest/gtest.h>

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

} // namespace nativelook
