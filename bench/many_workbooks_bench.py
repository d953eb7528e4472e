#!/usr/bin/python3
"""Many workbooks in one go: ranvelo-batch --jobs against the scripted peer
looping over the same workbooks in one Python process.

Generates COUNT workbooks (40) of 65,000 rows each (as bench/peer_bench.py
makes its one) with 200 sets of their own, then, side by side in each run:
  1. bench/peer_xlrd.py --many: the peer's job for every workbook, one process;
  2. ranvelo-batch --jobs manifest.jsonl --parallel 1, to text files;
  3. the same with --parallel 2;
  4. the same manifest cut to its first job, --parallel 1: the start and end
     of one office around one job, so that (2 - 4) / (COUNT - 1) is what one
     more job costs with the office running.
Peak memory (VmHWM) per office and per ranvelo-batch process is watched in 2
and 3, and the peer's in 1. Every text file is checked against the peer's,
byte for byte. Prints a Markdown table.

usage: bench/many_workbooks_bench.py [--batch PATH] [--runs N] [--count N] [--rows N] [--sets N]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing of ours left beside the scripts
import peer_bench  # noqa: E402  (generation, the peer's packages and the process watch are its own)

PYTHON = peer_bench.PYTHON


def generate(work, count, rows, nsets):
    """COUNT workbooks, each with its own data and sets, made by one office."""
    csvs, sets = [], []
    for n in range(1, count + 1):
        csv_path, sets_path = peer_bench.write_csv_and_sets(work, f"book{n:02d}", rows, nsets, 20240601 + n)
        csvs.append(csv_path)
        sets.append(sets_path)
    return list(zip(peer_bench.convert_to_xls(work, csvs), sets))


def write_manifest(path, jobs, out_dir):
    """One line a job; names relative to the manifest's folder."""
    folder = os.path.dirname(path)
    with open(path, "w") as f:
        for workbook, sets in jobs:
            name = os.path.splitext(os.path.basename(workbook))[0]
            f.write(json.dumps({
                "workbook": os.path.relpath(workbook, folder), "worksheet": name, "first_data_row": 2,
                "range_column": 1, "value_column": 2, "test": "average",
                "sets_file": os.path.relpath(sets, folder),
                "to_text": os.path.relpath(os.path.join(out_dir, name + ".txt"), folder), "format": "csv",
                "yes": True}) + "\n")


def write_peer_jobs(path, jobs, out_dir):
    with open(path, "w") as f:
        for workbook, sets in jobs:
            name = os.path.splitext(os.path.basename(workbook))[0]
            f.write("\t".join([workbook, "2", "1", "2", sets, os.path.join(out_dir, name + ".txt")]) + "\n")


def timed(cmd, env):
    """Wall time, and the peak memory of each process of the run by kind (MiB, highest first)."""
    peaks = {}  # pid -> (kind, KiB)
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    done = threading.Event()

    def watch():
        while not done.is_set():
            for pid in [proc.pid, *peer_bench.children_of(proc.pid)]:
                name = peer_bench.name_of(pid)
                kind = "office" if name.startswith("soffice") else "python" if name.startswith("python") else \
                    "ranvelo-batch" if name.startswith("ranvelo") else None
                if kind:
                    peaks[pid] = (kind, max(peaks.get(pid, (kind, 0))[1], peer_bench.peak_kib(pid)))
            done.wait(0.05)

    watcher = threading.Thread(target=watch)
    watcher.start()
    out, err = proc.communicate()
    elapsed = time.perf_counter() - start
    done.set()
    watcher.join()
    if proc.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({proc.returncode}):\n{err.decode(errors='replace')}\n{out.decode()[-2000:]}")
    by_kind = {}
    for kind, kib in peaks.values():
        by_kind.setdefault(kind, []).append(kib / 1024)
    return elapsed, {kind: sorted(v, reverse=True) for kind, v in by_kind.items()}, out.decode()


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def same_files(a, b):
    names = sorted(os.listdir(b))
    if sorted(os.listdir(a)) != names or not names:
        return False
    for name in names:
        with open(os.path.join(a, name), "rb") as fa, open(os.path.join(b, name), "rb") as fb:
            if fa.read() != fb.read():
                return False
    return True


def main():
    args = peer_bench.parse_arguments(3, [("--count", 40)])

    # "." as the decimal separator for both programs; no bytecode left beside the scripts.
    env = dict(os.environ, LC_ALL="C.UTF-8", PYTHONDONTWRITEBYTECODE="1")
    work = tempfile.mkdtemp(prefix="ranvelo-many-bench-")
    try:
        t0 = time.perf_counter()
        jobs = generate(work, args.count, args.rows, args.sets)
        print(f"Generated {args.count} workbooks of {args.rows} rows and {args.sets} sets in "
              f"{time.perf_counter() - t0:.1f} s", file=sys.stderr)
        peer_out, ours_out = os.path.join(work, "peer"), os.path.join(work, "ours")
        manifest, first_job = os.path.join(work, "manifest.jsonl"), os.path.join(work, "first.jsonl")
        peer_jobs = os.path.join(work, "peer-jobs.txt")
        write_manifest(manifest, jobs, ours_out)
        write_manifest(first_job, jobs[:1], ours_out)
        write_peer_jobs(peer_jobs, jobs, peer_out)

        times = {k: [] for k in ("peer", "p1", "p2", "one")}
        peaks = {k: [] for k in ("peer", "office1", "batch1", "office2", "batch2")}
        agree = True
        for run in range(args.runs):
            fresh(peer_out)
            seconds, mem, _ = timed([PYTHON, os.path.join(HERE, "peer_xlrd.py"), "--many", peer_jobs], env)
            times["peer"].append(seconds)
            peaks["peer"].append(max(mem.get("python", [0])))
            for parallel, key in ((1, "p1"), (2, "p2")):
                fresh(ours_out)
                seconds, mem, out = timed([args.batch, "--jobs", manifest, "--parallel", str(parallel), "--quiet"], env)
                times[key].append(seconds)
                peaks[f"office{parallel}"].append(max(mem.get("office", [0])))
                peaks[f"batch{parallel}"].append(max(mem.get("ranvelo-batch", [0])))
                lines = [json.loads(line) for line in out.splitlines() if line.strip()]
                if len(lines) != args.count or any(line.get("status") != "ok" for line in lines) \
                        or not same_files(ours_out, peer_out):
                    agree = False
                    print(f"--parallel {parallel}: results differ from the peer's: {out[-1000:]}", file=sys.stderr)
            fresh(ours_out)
            seconds, _, _ = timed([args.batch, "--jobs", first_job, "--parallel", "1", "--quiet"], env)
            times["one"].append(seconds)
            print(f"run {run + 1}: peer {times['peer'][-1]:.2f} s, --parallel 1 {times['p1'][-1]:.2f} s, "
                  f"--parallel 2 {times['p2'][-1]:.2f} s, one job {times['one'][-1]:.2f} s", file=sys.stderr)

        med_peer = statistics.median(times["peer"])

        def row(label, values, unit, ratio=True):
            med = statistics.median(values)
            cells = " | ".join(f"{v:.2f}" for v in values)
            r = f"{med / med_peer:.2f}" if ratio else ""
            return f"| {label} ({unit}) | {cells} | {med:.2f} | {r} |"

        per_job = [(p1 - one) / max(args.count - 1, 1) for p1, one in zip(times["p1"], times["one"])]
        print(f"| measure | {' | '.join(f'run {i + 1}' for i in range(args.runs))} | median | ratio to 1 |")
        print("|---|" + "---|" * args.runs + "---|---|")
        print(row(f"1. xlrd + numpy script, {args.count} workbooks in one process", times["peer"], "s"))
        print(row("2. ranvelo-batch --jobs, --parallel 1", times["p1"], "s"))
        print(row("3. ranvelo-batch --jobs, --parallel 2", times["p2"], "s"))
        print(row("4. ranvelo-batch --jobs, the first job alone", times["one"], "s", ratio=False))
        print(row("5. one more job, office running: (2 - 4) / " + str(args.count - 1), per_job, "s", ratio=False))
        print(row("6a. peak memory of an office, --parallel 1", peaks["office1"], "MiB", ratio=False))
        print(row("6b. peak memory of an office, --parallel 2", peaks["office2"], "MiB", ratio=False))
        print(row("6c. peak memory of a ranvelo-batch process, --parallel 1", peaks["batch1"], "MiB", ratio=False))
        print(row("6d. peak memory of a ranvelo-batch process, --parallel 2", peaks["batch2"], "MiB", ratio=False))
        print(row("6e. peak memory, xlrd + numpy script", peaks["peer"], "MiB", ratio=False))
        print()
        print(f"{args.count} workbooks of {args.rows} rows, {args.sets} sets each, test average, to text files; "
              f"every file identical to the peer's: {'yes' if agree else 'NO'}")
        return 0 if agree else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
