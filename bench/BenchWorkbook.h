#pragma once

// What the benchmarks share: a stopwatch in seconds and the analysed
// workbook (a range column 1..rows and a value column), written through the office.

#include "office/Automation.h"

#include <QString>
#include <chrono>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

inline void MakeRangeValueWorkbook(const QString& path, int rows)
{
    auto app = office::CreateApplication();
    office::Workbook* book = app->Add();
    office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
    sheet->SetCell(1, 1, QStringLiteral("Range"));
    sheet->SetCell(1, 2, QStringLiteral("Value"));
    for (int i = 1; i <= rows; ++i) {
        sheet->SetCell(i + 1, 1, QString::number(i));
        sheet->SetCell(i + 1, 2, QString::number((i * 37) % 1000) + QStringLiteral(".25"));
    }
    book->SaveAs(path);
    app->Quit();
}

} // namespace bench
