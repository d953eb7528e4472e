#!/usr/bin/python3
"""ranvelo-batch against the script a user would write for the same job.

For each case (a workbook format and a number of rows) generates a workbook
(sorted key, value, two more columns) and 200 sets, then times the runs of
each job and prints a Markdown table:
  1. ranvelo-batch to a text file, cold (the run starts its own office);
  2. the peer script, the same job, to the same text file: xlrd + numpy for
     .xls (peer_xlrd.py), openpyxl in read-only mode + numpy for .xlsx
     (peer_openpyxl.py), odfpy + numpy for .ods (peer_odf.py);
  3. ranvelo-batch to a new worksheet of a copy of the workbook (left out
     with --text-only);
  4. peak memory (VmHWM) of ranvelo-batch and of the office during the runs of 1,
     and of the peer script during the runs of 2.
It checks that the outputs of 1, 2 and 3 agree value for value.

The .xls and .ods workbooks come from the office's own CSV import; the .xlsx
workbook is written by openpyxl in write-only mode.

usage: bench/peer_bench.py [--batch PATH] [--runs N] [--sets N] [--text-only]
                           [--case FORMAT:ROWS[:RUNS]]...
(default: one case, xls:65000). Run as root on Debian 12 after
`tools/setup build`; installs python3-xlrd, python3-openpyxl, python3-odf and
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


PEER_PACKAGES = ["python3-xlrd", "python3-openpyxl", "python3-odf", "python3-numpy"]

# Per format: the peer script, and how the office's CSV import saves the
# workbook (None: openpyxl writes it).
FORMATS = {
    "xls": ("peer_xlrd.py", "xls:MS Excel 97"),
    "xlsx": ("peer_openpyxl.py", None),
    "ods": ("peer_odf.py", "ods:calc8"),
}


def ensure_peer_packages():
    probe = subprocess.run([PYTHON, "-c", "import xlrd, openpyxl, odf, numpy"], capture_output=True)
    if probe.returncode == 0:
        return
    if os.geteuid() != 0:
        sys.exit(f"python3 modules are missing: apt-get install {' '.join(PEER_PACKAGES)}")
    print(f"Installing {' '.join(PEER_PACKAGES)}", file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update"], check=True, env=env, stdout=subprocess.DEVNULL)
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", *PEER_PACKAGES],
                   check=True, env=env, stdout=subprocess.DEVNULL)


def data_rows(rnd, rows, keys):
    """Key, Value, Label, Weight rows; each key is appended to keys."""
    key = 1000
    for i in range(rows):
        key += rnd.choice((0, 1, 1, 2, 3))  # sorted, with repeats and gaps
        keys.append(key)
        value = rnd.randrange(-4000, 40000) / 4  # quarters: sums stay exact in every precision
        yield key, value, f"item-{i}", rnd.randrange(1, 100)


def write_sets(path, rnd, keys, nsets):
    with open(path, "w") as f:
        f.write("# Begin,End\n")
        for _ in range(nsets):
            begin = rnd.randrange(keys[0], keys[-1] - 10)
            end = min(begin + rnd.randrange(1, 400), keys[-1])
            f.write(f"{begin},{end}\n")


def write_csv_and_sets(work, name, rows, nsets, seed):
    """NAME.csv (sorted key, value, two more columns) and NAME-sets.txt over its keys."""
    rnd = random.Random(seed)
    keys = []
    csv_path = os.path.join(work, f"{name}.csv")
    with open(csv_path, "w") as f:
        f.write("Key,Value,Label,Weight\n")
        for key, value, label, weight in data_rows(rnd, rows, keys):
            f.write(f"{key},{value},{label},{weight}\n")
    sets_path = os.path.join(work, f"{name}-sets.txt")
    write_sets(sets_path, rnd, keys, nsets)
    return csv_path, sets_path


def convert(work, csv_paths, office_filter):
    """Each CSV through the office's own import, in one office; the CSVs go."""
    profile = tempfile.mkdtemp(prefix="ranvelo-bench-profile-")
    try:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
                        "--infilter=CSV:44,34,76,1", "--convert-to", office_filter, "--outdir", work, *csv_paths],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    for path in csv_paths:
        os.remove(path)
    extension = office_filter.split(":")[0]
    return [os.path.splitext(path)[0] + "." + extension for path in csv_paths]


def convert_to_xls(work, csv_paths):
    return convert(work, csv_paths, FORMATS["xls"][1])


def generate(work, fmt, rows, nsets, seed=20240601):
    """The workbook data.<fmt> with its worksheet "data", and the sets file."""
    office_filter = FORMATS[fmt][1]
    if office_filter is not None:
        csv_path, sets_path = write_csv_and_sets(work, "data", rows, nsets, seed)
        workbook, = convert(work, [csv_path], office_filter)
        return workbook, sets_path
    import openpyxl  # only under /usr/bin/python3 with python3-openpyxl

    rnd = random.Random(seed)
    keys = []
    workbook = os.path.join(work, f"data.{fmt}")
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("data")
    sheet.append(["Key", "Value", "Label", "Weight"])
    for row in data_rows(rnd, rows, keys):
        sheet.append(list(row))
    book.save(workbook)
    sets_path = os.path.join(work, "data-sets.txt")
    write_sets(sets_path, rnd, keys, nsets)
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
    """The worksheet's rows as lists of cell values, read by the format's own reader."""
    if workbook.endswith(".xlsx"):
        import openpyxl

        book = openpyxl.load_workbook(workbook, read_only=True, data_only=True)
        rows = [list(r) for r in book[name].iter_rows(values_only=True)]
        book.close()
        return rows
    if workbook.endswith(".ods"):
        from odf.opendocument import load
        from odf.table import Table, TableCell, TableRow
        from odf.namespaces import OFFICENS, TABLENS

        for table in load(workbook).spreadsheet.getElementsByType(Table):
            if table.getAttribute("name") == name:
                rows = []
                for row in table.getElementsByType(TableRow):
                    cells = []
                    for cell in row.getElementsByType(TableCell):
                        value = cell.attributes.get((OFFICENS, "value"))
                        text = str(cell)
                        repeat = int(cell.attributes.get((TABLENS, "number-columns-repeated"), "1"))
                        if value is None and not text:
                            continue
                        cells.extend([float(value) if value is not None else text] * repeat)
                    if cells:
                        rows.append(cells)
                return rows
        return []
    import xlrd  # only under /usr/bin/python3 with python3-xlrd

    sheet = xlrd.open_workbook(workbook).sheet_by_name(name)
    return [sheet.row_values(r) for r in range(sheet.nrows)]


PEER_NAMES = {"xls": "xlrd + numpy", "xlsx": "openpyxl (read-only) + numpy", "ods": "odfpy + numpy"}


def run_case(args, env, work, fmt, rows_wanted, runs):
    """One format and size: its table printed; true when the outputs agree."""
    t0 = time.perf_counter()
    workbook, sets_path = generate(work, fmt, rows_wanted, args.sets)
    print(f"Generated {rows_wanted} rows of .{fmt} and {args.sets} sets in {time.perf_counter() - t0:.1f} s "
          f"({os.path.getsize(workbook) / 1e6:.1f} MB)", file=sys.stderr)
    peer_script = os.path.join(HERE, FORMATS[fmt][0])
    ours_txt = os.path.join(work, "ours.txt")
    peer_txt = os.path.join(work, "peer.txt")
    common = ["--workbook", workbook, "--worksheet", "data", "--first-data-row", "2", "--range-column", "1",
              "--value-column", "2", "--sets-file", sets_path, "--quiet"]

    text_times, peer_times, sheet_times, self_peaks, office_peaks, peer_peaks = [], [], [], [], [], []
    for run in range(runs):
        for path in (ours_txt, peer_txt):
            if os.path.exists(path):
                os.remove(path)
        seconds, peaks, _ = timed([args.batch, *common, "--to-text", ours_txt], env, watch_memory=True)
        text_times.append(seconds)
        self_peaks.append(peaks["self"] / 1024)
        office_peaks.append(peaks["office"] / 1024)

        seconds, peaks, _ = timed([PYTHON, peer_script, workbook, "2", "1", "2", sets_path, peer_txt], env,
                                  watch_memory=True)
        peer_times.append(seconds)
        peer_peaks.append(peaks["self"] / 1024)

        if not args.text_only:
            copy = os.path.join(work, f"copy{run}.{fmt}")
            shutil.copyfile(workbook, copy)
            seconds, _, _ = timed([args.batch, *[copy if a == workbook else a for a in common],
                                   "--to-worksheet", "Results"], env)
            sheet_times.append(seconds)
            if run > 0:
                os.remove(copy)
        print(f"run {run + 1}: text {text_times[-1]:.2f} s, peer {peer_times[-1]:.2f} s"
              + (f", worksheet {sheet_times[-1]:.2f} s" if sheet_times else ""), file=sys.stderr)

    # Value for value: the two text files byte for byte, the worksheet against the peer's numbers.
    ours, peer = read_text_results(ours_txt), read_text_results(peer_txt)
    lines = peer.decode().split("\r\n")[:-1]
    text_agree = ours == peer
    sheet_agree = True
    if not args.text_only:
        rows = read_worksheet_results(os.path.join(work, f"copy0.{fmt}"), "Results")
        sheet_agree = bool(rows) and list(rows[0][:3]) == ["Begin", "End", "Result"] and len(rows) == len(lines) + 1
        for line, row in zip(lines, rows[1:]):
            begin, end, result = line.split(",")
            expected = [float(begin), float(end), float(result) if result else 0.0]
            if [float(x) if x not in (None, "") else 0.0 for x in row[:3]] != expected:
                sheet_agree = False
    os.remove(workbook)

    med_peer = statistics.median(peer_times)

    def row(label, values, unit, ratio=True):
        med = statistics.median(values)
        cells = " | ".join(f"{v:.2f}" for v in values)
        r = f"{med / med_peer:.2f}" if ratio else ""
        return f"| {label} ({unit}) | {cells} | {med:.2f} | {r} |"

    peer_name = PEER_NAMES[fmt]
    print(f"\n.{fmt}, {rows_wanted} rows, {args.sets} sets, test average\n")
    print(f"| measure | {' | '.join(f'run {i + 1}' for i in range(runs))} | median | ratio to 2 |")
    print("|---|" + "---|" * runs + "---|---|")
    print(row("1. ranvelo-batch, text file, cold", text_times, "s"))
    print(row(f"2. {peer_name} script, text file", peer_times, "s"))
    if sheet_times:
        print(row("3. ranvelo-batch, new worksheet of a copy", sheet_times, "s"))
    print(row("4a. peak memory, ranvelo-batch", self_peaks, "MiB", ratio=False))
    print(row("4b. peak memory, office", office_peaks, "MiB", ratio=False))
    print(row(f"4c. peak memory, {peer_name} script", peer_peaks, "MiB", ratio=False))
    print()
    print(f"text outputs identical: {'yes' if text_agree else 'NO'}"
          + ("" if args.text_only else f"; worksheet output agrees: {'yes' if sheet_agree else 'NO'}"))
    sys.stdout.flush()
    return text_agree and sheet_agree


def parse_arguments(runs, more=(), own=None):
    """The options the benchmarks share, more (name, default) of their own, and own(parser) for
    the rest; the program is there and the peer's packages are installed once it returns."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", default=os.environ.get("RANVELO_BATCH", os.path.join(TOP, "build/src/ranvelo-batch")))
    parser.add_argument("--runs", type=int, default=runs)
    parser.add_argument("--rows", type=int, default=65000)
    parser.add_argument("--sets", type=int, default=200)
    for name, default in more:
        parser.add_argument(name, type=int, default=default)
    if own:
        own(parser)
    args = parser.parse_args()
    if not os.access(args.batch, os.X_OK):
        sys.exit(f"{args.batch} not found: build it first (bash tools/setup build), or give --batch PATH")
    ensure_peer_packages()
    return args


def case_options(parser):
    parser.add_argument("--text-only", action="store_true", help="leave out the runs to a new worksheet")
    parser.add_argument("--case", action="append", default=[], metavar="FORMAT:ROWS[:RUNS]",
                        help="xls, xlsx or ods and a number of rows; repeatable")


def main():
    args = parse_arguments(5, own=case_options)
    cases = []
    for case in args.case or [f"xls:{args.rows}"]:
        parts = case.split(":")
        if len(parts) not in (2, 3) or parts[0] not in FORMATS:
            sys.exit(f"--case {case}: FORMAT:ROWS[:RUNS] with FORMAT one of {', '.join(FORMATS)}")
        cases.append((parts[0], int(parts[1]), int(parts[2]) if len(parts) == 3 else args.runs))

    # "." as the decimal separator for both programs; no bytecode left beside the scripts.
    env = dict(os.environ, LC_ALL="C.UTF-8", PYTHONDONTWRITEBYTECODE="1")
    all_agree = True
    for fmt, rows_wanted, runs in cases:
        work = tempfile.mkdtemp(prefix="ranvelo-bench-")
        try:
            all_agree = run_case(args, env, work, fmt, rows_wanted, runs) and all_agree
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return 0 if all_agree else 1


if __name__ == "__main__":
    sys.exit(main())
