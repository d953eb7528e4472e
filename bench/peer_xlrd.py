#!/usr/bin/python3
"""The job of `ranvelo-batch --to-text FILE --format csv`, written the way a
scripting user would: xlrd reads the worksheet, numpy finds each set's rows.

usage: peer_xlrd.py WORKBOOK FIRST_DATA_ROW RANGE_COLUMN VALUE_COLUMN SETS_FILE OUT_FILE
       peer_xlrd.py --many JOBS_FILE   (one job a line, those six fields separated by tabs,
                                        all in this one process)
(columns count from 1; the key column is sorted ascending)
"""
import sys

import numpy as np
import xlrd


def float_to_str(v):
    """15 significant digits; fixed notation from 1E-4 up to 1E15, else 1.5E20."""
    if v == 0:
        return "0"
    mantissa, exponent = f"{abs(v):.14e}".split("e")
    exp = int(exponent)
    digits = mantissa.replace(".", "").rstrip("0") or "0"
    if -5 < exp < 15:
        if exp >= 0:
            whole, frac = digits[: exp + 1].ljust(exp + 1, "0"), digits[exp + 1:]
            text = whole + ("." + frac if frac else "")
        else:
            text = "0." + "0" * (-exp - 1) + digits
    else:
        text = digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "E" + str(exp)
    return ("-" if v < 0 else "") + text


def run_job(workbook, first_row, range_col, value_col, sets_file, out_file):
    first_row, range_col, value_col = int(first_row), int(range_col), int(value_col)
    sheet = xlrd.open_workbook(workbook, on_demand=True).sheet_by_index(0)
    keys = np.asarray(sheet.col_values(range_col - 1, start_rowx=first_row - 1), dtype=float)
    values = np.asarray(sheet.col_values(value_col - 1, start_rowx=first_row - 1), dtype=float)

    sets = []
    with open(sets_file) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                begin, end = line.split(",")
                sets.append((int(begin), int(end)))
    starts = np.searchsorted(keys, [b for b, _ in sets], side="left")
    stops = np.searchsorted(keys, [e for _, e in sets], side="right")

    with open(out_file, "w", newline="") as out:
        for (begin, end), lo, hi in zip(sets, starts, stops):
            result = float_to_str(float(values[lo:hi].mean())) if hi > lo else ""
            out.write(f"{begin},{end},{result}\r\n")


def main(argv):
    if argv[:1] == ["--many"]:
        with open(argv[1]) as f:
            for line in f:
                if line.strip():
                    run_job(*line.rstrip("\n").split("\t"))
    else:
        run_job(*argv)


if __name__ == "__main__":
    main(sys.argv[1:])
