// Many criteria sets on a small worksheet, the office already running: the
// time to fill the criteria table as ranvelo-batch does (each set posted
// through the Begin < End rule) and a whole Execute to a text file, for each
// number of sets given on the command line (default 100000 400000 1000000).
// Prints figures only; the time per set should stay flat as the sets grow.
// "--workbook PATH" only writes the small workbook there (to time
// ranvelo-batch on it with a generated sets file).

#include "BenchWorkbook.h"

#include "engine/unt_Criteria.h"
#include "engine/unt_XLData.h"
#include "engine/unt_XLDataHeader.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;

constexpr int DataRows = 100;

void MakeWorkbook(const QString& path)
{
    bench::MakeRangeValueWorkbook(path, DataRows);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--workbook") {
        MakeWorkbook(QString::fromLocal8Bit(argv[2]));
        office::ShutdownOffice();
        return 0;
    }
    std::vector<long> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::strtol(argv[i], nullptr, 10));
    if (counts.empty())
        counts = {100000, 400000, 1000000};

    QTemporaryDir dir;
    const QString workbook = dir.filePath(QStringLiteral("bench.xls"));
    MakeWorkbook(workbook);

    TclsDataList params;
    params.Item(xlkeys::ExcelWorksheet).SetAsString(QStringLiteral("Sheet1"));
    params.Item(xlkeys::FirstDataRow).SetAsInteger(1);
    params.Item(xlkeys::RangeColumn).SetAsInteger(1);
    params.Item(xlkeys::ValueColumn).SetAsInteger(2);
    params.Item(xlkeys::OutputType).SetAsInteger(otTextFile);
    params.Item(xlkeys::OutputFormat).SetAsInteger(ofCommaSeparated);
    params.Item(xlkeys::OutputFileName).SetAsString(dir.filePath(QStringLiteral("results.txt")));

    for (const long count : counts) {
        const auto start = Clock::now();
        auto criteria = NewCriteriaTable();
        criteria->BeforePost = CheckCriteriaRecord;
        criteria->CreateDataSet();
        for (long k = 0; k < count; ++k) {
            criteria->Append();
            criteria->Fields(0).SetAsInteger(int(1 + k % 50));
            criteria->Fields(1).SetAsInteger(int(10 + k % 50));
            criteria->Post();
        }
        const auto filled = Clock::now();
        TclsXLData engine(workbook);
        // A callback, as ranvelo-batch always passes one.
        const bool ok = engine.Execute(params, *criteria, [](TclsDataList&) {});
        const auto end = Clock::now();
        if (!ok) {
            std::printf("%ld sets: failed: %s\n", count, qPrintable(engine.ErrorMessage()));
            continue;
        }
        std::printf("%ld sets: fill %.2f s, Execute %.2f s, total %.2f s (%.2f us per set)\n", count,
                    Seconds(filled - start), Seconds(end - filled), Seconds(end - start),
                    Seconds(end - start) * 1e6 / double(count));
        std::fflush(stdout);
    }
    office::ShutdownOffice();
    return 0;
}
