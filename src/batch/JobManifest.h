#pragma once

// A manifest of ranvelo-batch jobs: one JSON object a line, keyed as the
// options are named, read and checked whole before any job runs.

#include "batch/BatchOptions.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <vector>

// The longest "id" text a line may give.
constexpr int MaxJobIdLength = 200;

struct TManifestJob {
    int Line = 0; // in the manifest, from 1
    // The line's "id", a string or a number, echoed in its result; undefined when not given.
    QJsonValue Id;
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

// The same, keeping only the jobs of shard `index` (from 1) of `count`; every
// line is still read and checked.
std::vector<TManifestJob> ReadManifestShard(const QString& file, int index, int count);

// For each job, the first job of its chain: jobs that write a file another one
// writes or reads are one chain, run one after another in manifest order.
std::vector<size_t> JobChains(const std::vector<TManifestJob>& jobs);

// For each job, its shard from 1 to `count`: in manifest order, a job alone or
// the first of a chain takes, with its whole chain, the shard holding the
// fewest jobs so far (the lowest of those). Without chains that is jobs K,
// K+N, ... in shard K.
std::vector<int> JobShards(const std::vector<size_t>& chains, int count);
