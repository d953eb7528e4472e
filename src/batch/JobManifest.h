#pragma once

// A manifest of ranvelo-batch jobs: one JSON object a line, keyed as the
// options are named, read and checked whole before any job runs.

#include "batch/BatchOptions.h"

#include <QString>
#include <QStringList>
#include <vector>

struct TManifestJob {
    int Line = 0; // in the manifest, from 1
    // The job as the options of a single run: paths made absolute, every set
    // written out as --set (a sets file is read once, when the manifest is).
    QStringList Arguments;
    TBatchOptions Options;
};

// Every line's problems, each "LINE: why", when the manifest is refused.
struct TManifestRefusal {
    QStringList Problems;
};

// The longest manifest line read, in bytes without its line end.
constexpr qsizetype ManifestLineBound = 1024 * 1024;

// Reads `file` ("-": standard input); relative paths in it are taken from the
// manifest's folder (the current one for standard input). Blank lines are
// skipped. A line longer than the bound ends the reading. Throws TManifestRefusal.
std::vector<TManifestJob> ReadManifest(const QString& file);

// For each job, the first job of its chain: jobs that write a file another one
// writes or reads are one chain, run one after another in manifest order.
std::vector<size_t> JobChains(const std::vector<TManifestJob>& jobs);
