#pragma once

// ranvelo-batch --jobs: the jobs of a manifest run by worker processes of this
// program, each with an office of its own that serves its jobs in turn.

#include "batch/BatchOptions.h"

// Checks the whole manifest, then runs its jobs (of the shard) on
// options.Parallel workers; one JSON line a finished job on standard output.
// Returns the program's exit code.
int RunManifest(const TBatchOptions& options);

// The worker: runs the jobs its parent sends on standard input, one at a
// time in this program's office, and answers each on standard output.
int RunJobsWorker();
