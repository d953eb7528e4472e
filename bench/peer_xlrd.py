#!/usr/bin/python3
"""The job of `ranvelo-batch --to-text FILE --format csv`, written the way a
scripting user would: xlrd reads the worksheet, numpy finds each set's rows.

usage: peer_xlrd.py WORKBOOK FIRST_DATA_ROW RANGE_COLUMN VALUE_COLUMN SETS_FILE OUT_FILE
       peer_xlrd.py --many JOBS_FILE   (one job a line, those six fields separated by tabs,
                                        all in this one process)
(columns count from 1; the key column is sorted ascending)
"""
import sys

import xlrd

from peer_job import write_averages


def run_job(workbook, first_row, range_col, value_col, sets_file, out_file):
    first_row, range_col, value_col = int(first_row), int(range_col), int(value_col)
    sheet = xlrd.open_workbook(workbook, on_demand=True).sheet_by_index(0)
    keys = sheet.col_values(range_col - 1, start_rowx=first_row - 1)
    values = sheet.col_values(value_col - 1, start_rowx=first_row - 1)
    write_averages(keys, values, sets_file, out_file)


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
