// Analysis engine on a 65,000-row worksheet with 200 criteria sets (average),
// the office already running: the analysis pass alone, and a whole Execute
// that writes a text file, split into loading, reading, the sets, writing and
// closing the workbook (what one job costs an office that serves many).
// Prints figures only.

#include "BenchWorkbook.h"

#include "engine/unt_Criteria.h"
#include "engine/unt_XLData.h"
#include "engine/unt_XLDataHeader.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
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

    // A text file, then a new worksheet of a fresh copy of the workbook (which is saved).
    for (const bool textFile : {true, false}) {
        std::printf("%s:\n", textFile ? "to a text file" : "to a new worksheet of the analysed workbook");
        for (int run = 1; run <= Runs; ++run) {
            auto criteria = MakeCriteria();
            QString analysed = workbook;
            if (textFile) {
                params.Item(xlkeys::OutputType).SetAsInteger(otTextFile);
            } else {
                analysed = dir.filePath(QStringLiteral("copy.xls"));
                QFile::remove(analysed);
                QFile::copy(workbook, analysed);
                params.Item(xlkeys::OutputType).SetAsInteger(otThisWorkbook);
                params.Item(xlkeys::OutputWorksheet).SetAsString(QStringLiteral("Results"));
            }
            Clock::time_point phases[AnalysisPhaseCount];
            std::vector<Clock::time_point> sets;
            auto owned = std::make_unique<TclsXLData>(analysed);
            TclsXLData& engine = *owned;
            const auto start = Clock::now();
            const bool ok = engine.Execute(params, *criteria, [&](TclsDataList& report) {
                const int phase = report.Item(xlkeys::Phase).AsInteger();
                phases[phase] = Clock::now();
                if (phase == phAnalyzingData)
                    sets.push_back(phases[phase]);
            });
            const auto end = Clock::now();
            if (!ok) {
                std::printf("run %d failed: %s\n", run, qPrintable(engine.ErrorMessage()));
                continue;
            }
            // The workbook is closed in the office when the engine goes.
            owned.reset();
            const auto closed = Clock::now();
            std::printf("run %d: analysis pass %.3f s (target 0.3), whole Execute %.3f s (target 1.0 to a text file)\n",
                        run, Seconds(phases[phFormulatingResults] - phases[phLoadingData]), Seconds(end - start));
            std::printf("       open %.3f s, first set (reads both columns) %.3f s, other %d sets %.3f s\n",
                        Seconds(sets.front() - phases[phLoadingData]), Seconds(sets[1] - sets.front()), Sets - 1,
                        Seconds(phases[phFormulatingResults] - sets[1]));
            std::printf("       results formatted %.3f s, %s %.3f s, workbook closed %.3f s\n",
                        Seconds(phases[phCreatingOutput] - phases[phFormulatingResults]),
                        textFile ? "text file written" : "workbook saved and closed",
                        Seconds(phases[phFinished] - phases[phCreatingOutput]), Seconds(closed - end));
        }
    }
    office::ShutdownOffice();
    return 0;
}
