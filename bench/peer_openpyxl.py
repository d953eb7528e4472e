#!/usr/bin/python3
"""The job of `ranvelo-batch --to-text FILE --format csv` on an .xlsx workbook,
written the way a scripting user would: openpyxl in read-only mode streams the
worksheet's two columns, numpy finds each set's rows.

usage: peer_openpyxl.py WORKBOOK FIRST_DATA_ROW RANGE_COLUMN VALUE_COLUMN SETS_FILE OUT_FILE
(columns count from 1; the key column is sorted ascending)
"""
import sys

import openpyxl

from peer_job import write_averages


def main(argv):
    workbook, first_row, range_col, value_col, sets_file, out_file = argv
    first_row, range_col, value_col = int(first_row), int(range_col), int(value_col)
    book = openpyxl.load_workbook(workbook, read_only=True, data_only=True)
    sheet = book.worksheets[0]
    low, high = min(range_col, value_col), max(range_col, value_col)
    keys, values = [], []
    for row in sheet.iter_rows(min_row=first_row, min_col=low, max_col=high, values_only=True):
        key, value = row[range_col - low], row[value_col - low]
        if key is None:  # the data end at the first empty row
            break
        keys.append(key)
        values.append(value)
    book.close()
    write_averages(keys, values, sets_file, out_file)


if __name__ == "__main__":
    main(sys.argv[1:])
