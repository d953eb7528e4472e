#!/usr/bin/python3
"""ranvelo-batch against the script a user would write with xlrd and numpy.

Generates a 65,000-row workbook (sorted key, value, two more columns) and 200
sets, then times five runs of each job and prints a Markdown table:
  1. ranvelo-batch to a text file, cold (the run starts its own office);
  2. peer_xlrd.py, the same job, to the same text file;
  3. ranvelo-batch to a new worksheet of a copy of the workbook;
  4. peak memory (VmHWM) of ranvelo-batch and of the office during the runs of 1,
     and of the peer script during the runs of 2.
It checks that the outputs of 1, 2 and 3 agree value for value.

usage: bench/peer_bench.py [--batch PATH] [--runs N] [--rows N] [--sets N]
Run as root on Debian 12 after `tools/setup build`; installs python3-xlrd and
python3-numpy when they are missing.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3"  # Debian's, where python3-xlrd and python3-numpy install


def ensure_peer_packages():
    probe = subprocess.run([PYTHON, "-c", "import xlrd, numpy"], capture_output=True)
    if probe.returncode == 0:
        return
    if os.geteuid() != 0:
        sys.exit("python3-xlrd and python3-numpy are missing: apt-get install python3-xlrd python3-numpy")
    print("Installing python3-xlrd python3-numpy", file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update"], check=True, env=env, stdout=subprocess.DEVNULL)
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "python3-xlrd", "python3-numpy"],
                   check=True, env=env, stdout=subprocess.DEVNULL)


def write_csv_and_sets(work, name, rows, nsets, seed):
    """NAME.csv (sorted key, value, two more columns) and NAME-sets.txt over its keys."""
    rnd = random.Random(seed)
    csv_path = os.path.join(work, f"{name}.csv")
    keys = []
    key = 1000
    with open(csv_path, "w") as f:
        f.write("Key,Value,Label,Weight\n")
        for i in range(rows):
            key += rnd.choice((0, 1, 1, 2, 3))  # sorted, with repeats and gaps
            keys.append(key)
            value = rnd.randrange(-4000, 40000) / 4  # quarters: sums stay exact in every precision
            f.write(f"{key},{value},item-{i},{rnd.randrange(1, 100)}\n")
    sets_path = os.path.join(work, f"{name}-sets.txt")
    with open(sets_path, "w") as f:
        f.write("# Begin,End\n")
        for _ in range(nsets):
            begin = rnd.randrange(keys[0], keys[-1] - 10)
            end = min(begin + rnd.randrange(1, 400), keys[-1])
            f.write(f"{begin},{end}\n")
    return csv_path, sets_path


def convert_to_xls(work, csv_paths):
    """Each CSV through the office's own import, in one office; the CSVs go."""
    profile = tempfile.mkdtemp(prefix="ranvelo-bench-profile-")
    try:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
                        "--infilter=CSV:44,34,76,1", "--convert-to", "xls:MS Excel 97", "--outdir", work, *csv_paths],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    for path in csv_paths:
        os.remove(path)
    return [os.path.splitext(path)[0] + ".xls" for path in csv_paths]


def generate(work, rows, nsets, seed=20240601):
    """The workbook through the office's own CSV import, and the sets file."""
    csv_path, sets_path = write_csv_and_sets(work, "data", rows, nsets, seed)
    workbook, = convert_to_xls(work, [csv_path])
    return workbook, sets_path


def children_of(pid):
    """Every descendant of pid, from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                parents.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(entry))
            except (OSError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def timed(cmd, env, watch_memory=False):
    """Wall time of one run; with watch_memory, the peaks of the process and of its office."""
    peaks = {"self": 0, "office": 0}
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    done = threading.Event()

    def watch():
        while not done.is_set():
            peaks["self"] = max(peaks["self"], peak_kib(proc.pid))
            for child in children_of(proc.pid):
                if name_of(child).startswith("soffice"):
                    peaks["office"] = max(peaks["office"], peak_kib(child))
            done.wait(0.05)

    watcher = threading.Thread(target=watch) if watch_memory else None
    if watcher:
        watcher.start()
    out, err = proc.communicate()
    elapsed = time.perf_counter() - start
    done.set()
    if watcher:
        watcher.join()
    if proc.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({proc.returncode}):\n{err.decode(errors='replace')}")
    return elapsed, peaks, out.decode()


def read_text_results(path):
    with open(path, "rb") as f:
        return f.read()


def read_worksheet_results(workbook, name):
    import xlrd  # only under /usr/bin/python3 with python3-xlrd

    sheet = xlrd.open_workbook(workbook).sheet_by_name(name)
    return [sheet.row_values(r) for r in range(sheet.nrows)]


def parse_arguments(runs, more=()):
    """The options the benchmarks share, and more (name, default) of their own; the program
    is there and the peer's packages are installed once it returns."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", default=os.environ.get("RANVELO_BATCH", os.path.join(TOP, "build/src/ranvelo-batch")))
    parser.add_argument("--runs", type=int, default=runs)
    parser.add_argument("--rows", type=int, default=65000)
    parser.add_argument("--sets", type=int, default=200)
    for name, default in more:
        parser.add_argument(name, type=int, default=default)
    args = parser.parse_args()
    if not os.access(args.batch, os.X_OK):
        sys.exit(f"{args.batch} not found: build it first (bash tools/setup build), or give --batch PATH")
    ensure_peer_packages()
    return args


def main():
    args = parse_arguments(5)

    env = dict(os.environ, LC_ALL="C.UTF-8")  # "." as the decimal separator for both programs
    work = tempfile.mkdtemp(prefix="ranvelo-bench-")
    try:
        t0 = time.perf_counter()
        workbook, sets_path = generate(work, args.rows, args.sets)
        print(f"Generated {args.rows} rows and {args.sets} sets in {time.perf_counter() - t0:.1f} s", file=sys.stderr)
        ours_txt = os.path.join(work, "ours.txt")
        peer_txt = os.path.join(work, "peer.txt")
        common = ["--workbook", workbook, "--worksheet", "data", "--first-data-row", "2", "--range-column", "1",
                  "--value-column", "2", "--sets-file", sets_path, "--quiet"]

        text_times, peer_times, sheet_times, self_peaks, office_peaks, peer_peaks = [], [], [], [], [], []
        for run in range(args.runs):
            for path in (ours_txt, peer_txt):
                if os.path.exists(path):
                    os.remove(path)
            seconds, peaks, _ = timed([args.batch, *common, "--to-text", ours_txt], env, watch_memory=True)
            text_times.append(seconds)
            self_peaks.append(peaks["self"] / 1024)
            office_peaks.append(peaks["office"] / 1024)

            seconds, peaks, _ = timed([PYTHON, os.path.join(HERE, "peer_xlrd.py"), workbook, "2", "1", "2", sets_path,
                                       peer_txt], env, watch_memory=True)
            peer_times.append(seconds)
            peer_peaks.append(peaks["self"] / 1024)

            copy = os.path.join(work, f"copy{run}.xls")
            shutil.copyfile(workbook, copy)
            seconds, _, _ = timed([args.batch, *[copy if a == workbook else a for a in common],
                                   "--to-worksheet", "Results"], env)
            sheet_times.append(seconds)
            print(f"run {run + 1}: text {text_times[-1]:.2f} s, peer {peer_times[-1]:.2f} s, "
                  f"worksheet {sheet_times[-1]:.2f} s", file=sys.stderr)

        # Value for value: the two text files byte for byte, the worksheet against the peer's numbers.
        ours, peer = read_text_results(ours_txt), read_text_results(peer_txt)
        lines = peer.decode().split("\r\n")[:-1]
        text_agree = ours == peer
        rows = read_worksheet_results(os.path.join(work, "copy0.xls"), "Results")
        sheet_agree = rows[0] == ["Begin", "End", "Result"] and len(rows) == len(lines) + 1
        for line, row in zip(lines, rows[1:]):
            begin, end, result = line.split(",")
            expected = [float(begin), float(end), float(result) if result else 0.0]
            if [float(x) for x in row] != expected:
                sheet_agree = False

        med_peer = statistics.median(peer_times)

        def row(label, values, unit, ratio=True):
            med = statistics.median(values)
            cells = " | ".join(f"{v:.2f}" for v in values)
            r = f"{med / med_peer:.2f}" if ratio else ""
            return f"| {label} ({unit}) | {cells} | {med:.2f} | {r} |"

        print(f"| measure | {' | '.join(f'run {i + 1}' for i in range(args.runs))} | median | ratio to 2 |")
        print("|---|" + "---|" * args.runs + "---|---|")
        print(row("1. ranvelo-batch, text file, cold", text_times, "s"))
        print(row("2. xlrd + numpy script, text file", peer_times, "s"))
        print(row("3. ranvelo-batch, new worksheet of a copy", sheet_times, "s"))
        print(row("4a. peak memory, ranvelo-batch", self_peaks, "MiB", ratio=False))
        print(row("4b. peak memory, office", office_peaks, "MiB", ratio=False))
        print(row("4c. peak memory, xlrd + numpy script", peer_peaks, "MiB", ratio=False))
        print()
        print(f"{args.rows} rows, {args.sets} sets, test average; text outputs identical: "
              f"{'yes' if text_agree else 'NO'}; worksheet output agrees: {'yes' if sheet_agree else 'NO'}")
        return 0 if text_agree and sheet_agree else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
