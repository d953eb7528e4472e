#pragma once

// One analysis of ranvelo-batch, from its options to its saved results: the
// single run of the command line and every job of a manifest go through here.

#include "batch/BatchOptions.h"
#include "batch/BatchProgress.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

enum BatchExitCode { ExitSuccess = 0, ExitRunFailed = 1, ExitRefused = 2 };

struct TJobOutcome {
    int ExitCode = ExitRunFailed;
    // A mistake in the options: the message goes before the usage text.
    bool Usage = false;
    // What standard error is told; on success the line naming where the results went.
    QString Message;
    // On success: the results table as standard output shows it.
    QString Results;
};

// The checks that need no office: the names, the sets and the columns.
// `sets`, when given, are the job's sets already read (its own set sources
// are then not read). Empty when the job may start; else why it is refused.
std::optional<TJobOutcome> CheckJobBeforeOffice(const TBatchOptions& options, const std::vector<TBatchSet>& sets);

// What a successful job does with its outcome before the office is let go;
// false (with the outcome's message and code set) when that failed.
using TJobDelivery = std::function<bool(TJobOutcome&)>;

// Runs the job in this program's office. With `lastJob` the office is ended
// at once when nothing is left unsaved; otherwise every workbook of the job is
// closed and the office stays for the next job.
TJobOutcome RunJob(const TBatchOptions& options, BatchProgress& progress, const TJobDelivery& deliver, bool lastJob);

// The file the job writes (the text file, the other workbook, or the analysed
// workbook for a new worksheet) and the workbook it reads, as absolute paths.
QString JobWrites(const TBatchOptions& options);
QString JobReads(const TBatchOptions& options);
