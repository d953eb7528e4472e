#!/usr/bin/python3
"""What one shard of a large manifest costs before its first office starts.

Writes a manifest of JOBS jobs of SETS sets each (to text files, over a
workbook that need not exist: nothing past the check is run), then starts
`ranvelo-batch --jobs` for the whole manifest and for --shard 1/N, and for each
prints the seconds until the first worker appears and the main process's peak
resident memory (VmHWM) by then. The run is then ended with SIGTERM.

    /usr/bin/python3 bench/shard_memory_bench.py --batch build/src/ranvelo-batch [--batch OTHER ...]
"""

import argparse
import os
import signal
import subprocess
import tempfile
import time


def write_manifest(folder, jobs, sets):
    pairs = ", ".join("[%d, %d]" % (i, i + 5) for i in range(sets))
    path = os.path.join(folder, "jobs.jsonl")
    with open(path, "w") as f:
        for job in range(1, jobs + 1):
            f.write('{"workbook": "book-%d.xls", "worksheet": "Data", "first_data_row": 2, '
                    '"range_column": 1, "value_column": 2, "sets": [%s], "to_text": "out-%d.csv"}\n'
                    % (job, pairs, job))
    return path


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return f.read().split()
    except OSError:
        return []


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def measure(batch, manifest, shard):
    args = [batch, "--jobs", manifest, "--parallel", "1", "--quiet"]
    if shard:
        args += ["--shard", shard]
    start = time.monotonic()
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = 0
    while p.poll() is None and not children(p.pid):
        peak = max(peak, peak_kib(p.pid))
        time.sleep(0.005)
    seconds = time.monotonic() - start
    if p.poll() is None:
        peak = max(peak, peak_kib(p.pid))
        p.send_signal(signal.SIGTERM)
    p.wait()
    return seconds, peak / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", action="append", required=True)
    parser.add_argument("--jobs", type=int, default=60)
    parser.add_argument("--sets", type=int, default=50000)
    parser.add_argument("--shards", type=int, default=6)
    parser.add_argument("--runs", type=int, default=3)
    a = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        manifest = write_manifest(folder, a.jobs, a.sets)
        print("%d jobs of %d sets (%.1f MB manifest); until the first worker starts:"
              % (a.jobs, a.sets, os.path.getsize(manifest) / 1e6))
        print("| program | run | whole manifest (s / MiB) | --shard 1/%d (s / MiB) |" % a.shards)
        print("|---|---|---|---|")
        for batch in a.batch:
            for run in range(1, a.runs + 1):
                whole = measure(batch, manifest, None)
                one = measure(batch, manifest, "1/%d" % a.shards)
                print("| %s | %d | %.2f / %.0f | %.2f / %.0f |" % (batch, run, whole[0], whole[1], one[0], one[1]))


if __name__ == "__main__":
    main()
