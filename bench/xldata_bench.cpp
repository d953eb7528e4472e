// Analysis engine on a 65,000-row worksheet with 200 criteria sets (average),
// the office already running: the analysis pass alone, and a whole Execute
// that writes a text file. Prints figures only.

#include "BenchWorkbook.h"

#include "engine/unt_Criteria.h"
#include "engine/unt_XLData.h"
#include "engine/unt_XLDataHeader.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;

constexpr int DataRows = 65000;
constexpr int Sets = 200;
constexpr int Runs = 3;

void MakeWorkbook(const QString& path)
{
    bench::MakeRangeValueWorkbook(path, DataRows);
}

// Sets cover the data side by side, so every start search walks further down.
std::unique_ptr<TMemTable> MakeCriteria()
{
    auto table = NewCriteriaTable();
    table->CreateDataSet();
    const int width = DataRows / Sets;
    for (int k = 0; k < Sets; ++k) {
        table->Append();
        table->Fields(0).SetAsInteger(1 + k * width);
        table->Fields(1).SetAsInteger((k + 1) * width);
        table->Post();
    }
    return table;
}

} // namespace

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir dir;
    const QString workbook = dir.filePath(QStringLiteral("bench.xls"));
    const auto made = Clock::now();
    MakeWorkbook(workbook);
    std::printf("setup: office start and a %d-row workbook written in %.2f s\n", DataRows, Seconds(Clock::now() - made));

    TclsDataList params;
    params.Item(xlkeys::ExcelWorksheet).SetAsString(QStringLiteral("Sheet1"));
    params.Item(xlkeys::FirstDataRow).SetAsInteger(1);
    params.Item(xlkeys::RangeColumn).SetAsInteger(1);
    params.Item(xlkeys::ValueColumn).SetAsInteger(2);
    params.Item(xlkeys::OutputFormat).SetAsInteger(ofCommaSeparated);
    params.Item(xlkeys::OutputFileName).SetAsString(dir.filePath(QStringLiteral("results.txt")));

    for (int run = 1; run <= Runs; ++run) {
        auto criteria = MakeCriteria();
        params.Item(xlkeys::OutputType).SetAsInteger(otTextFile);
        Clock::time_point phase0, phase2;
        std::vector<Clock::time_point> sets;
        TclsXLData engine(workbook);
        const auto start = Clock::now();
        const bool ok = engine.Execute(params, *criteria, [&](TclsDataList& report) {
            const int phase = report.Item(xlkeys::Phase).AsInteger();
            if (phase == 0)
                phase0 = Clock::now();
            else if (phase == 1)
                sets.push_back(Clock::now());
            else if (phase == 2)
                phase2 = Clock::now();
        });
        const auto end = Clock::now();
        if (!ok) {
            std::printf("run %d failed: %s\n", run, qPrintable(engine.ErrorMessage()));
            continue;
        }
        std::printf("run %d: analysis pass %.3f s (target 0.3), whole Execute to a text file %.3f s (target 1.0)\n", run,
                    Seconds(phase2 - phase0), Seconds(end - start));
        std::printf("       open %.3f s, first set (reads both columns) %.3f s, other %d sets %.3f s\n",
                    Seconds(sets.front() - phase0), Seconds(sets[1] - sets.front()), Sets - 1, Seconds(phase2 - sets[1]));
    }
    office::ShutdownOffice();
    return 0;
}
