// ranvelo-batch: the wizard's analysis from a command line, on the same engine.

#include "batch/BatchOptions.h"
#include "batch/BatchProgress.h"
#include "batch/JobRunner.h"
#include "batch/JobsRun.h"
#include "batch/OptionTable.h"
#include "engine/SignalShutdown.h"
#include "engine/cls_DataList.h"
#include "office/LibreOffice.h"
#include "toolkit/Exceptions.h"

#include <QCoreApplication>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef RANVELO_VERSION
#define RANVELO_VERSION "0"
#endif

namespace {

void Print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

void PrintLine(FILE* stream, const QString& text)
{
    Print(stream, text + QLatin1Char('\n'));
}

int UsageError(const QString& message)
{
    PrintLine(stderr, QStringLiteral("ranvelo-batch: %1").arg(message));
    Print(stderr, BatchUsage());
    return ExitRefused;
}

// The one job of the command line: its progress and messages on standard
// error, its results on standard output.
int Run(const TBatchOptions& options)
{
    BatchProgress progress(options.Quiet);
    const TJobOutcome outcome = RunJob(
        options, progress,
        [](TJobOutcome& done) {
            Print(stdout, done.Results);
            PrintLine(stdout, done.Message);
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                done.ExitCode = ExitRunFailed;
                done.Message = QStringLiteral("ranvelo-batch: the results were saved, but writing them to standard "
                                              "output failed: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            return true;
        },
        true);
    if (outcome.ExitCode == ExitSuccess)
        return ExitSuccess;
    if (outcome.Usage)
        return UsageError(outcome.Message);
    PrintLine(stderr, outcome.Message);
    return outcome.ExitCode;
}

// A worker reads workbook after workbook of much the same size: memory
// freed by one job stays for the next instead of going back to the system,
// which would hand it over again page by page, a fault each.
void KeepFreedMemory()
{
#ifdef __GLIBC__
    // 32 MiB is the most glibc takes; blocks larger than that still go back.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ranvelo-batch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RANVELO_VERSION));

    // Before Qt decodes them: an argument that is not text would become another name.
    const QString undecodable = UndecodableArgumentProblem(std::vector<QByteArray>(argv + 1, argv + argc));
    if (!undecodable.isEmpty()) {
        PrintLine(stderr, undecodable);
        return ExitRefused;
    }
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    TBatchOptions options;
    try {
        options = ParseBatchOptions(arguments);
    } catch (const TUsageError& e) {
        return UsageError(e.Message);
    }
    if (options.Help) {
        Print(stdout, BatchHelp());
        return ExitSuccess;
    }
    if (options.ListOptions) {
        Print(stdout, OptionTableListing());
        return ExitSuccess;
    }
    if (options.Version) {
        PrintLine(stdout, QStringLiteral("ranvelo-batch %1").arg(QStringLiteral(RANVELO_VERSION)));
        return ExitSuccess;
    }
    if (const QString relative = RelativeNamesProblem(options); !relative.isEmpty()) {
        PrintLine(stderr, relative);
        return ExitRefused;
    }
    RegisterDataListClasses();
    // The manifest's own run starts no office: its workers do.
    if (options.JobsGiven) {
        const int rc = RunManifest(options);
        UnRegisterDataListClasses();
        return rc;
    }

    if (options.JobsWorker) {
        EndOfficeOnSignal();
        KeepFreedMemory();
    }
    else // A progress line left open is ended before the program goes.
        EndOfficeOnSignal([] { std::fputc('\n', stderr); });
    int rc = ExitRunFailed;
    try {
        office::SweepEarlierOffices();
        rc = options.JobsWorker ? RunJobsWorker() : Run(options);
    } catch (const std::exception&) {
        PrintLine(stderr, CurrentExceptionMessage());
        rc = ExitRunFailed;
    }
    WaitIfEndingBySignal();
    office::ShutdownOffice();
    UnRegisterDataListClasses();
    std::fflush(stdout);
    return rc;
}
