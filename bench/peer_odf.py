#!/usr/bin/python3
"""The job of `ranvelo-batch --to-text FILE --format csv` on an .ods workbook,
written the way a scripting user would with Debian's python3-odf (odfpy):
load the document, walk the first table's rows, numpy finds each set's rows.

usage: peer_odf.py WORKBOOK FIRST_DATA_ROW RANGE_COLUMN VALUE_COLUMN SETS_FILE OUT_FILE
(columns count from 1; the key column is sorted ascending)
"""
import sys

from odf.namespaces import TABLENS, OFFICENS
from odf.opendocument import load
from odf.table import Table, TableRow

from peer_job import write_averages

REPEAT_COLUMNS = (TABLENS, "number-columns-repeated")
REPEAT_ROWS = (TABLENS, "number-rows-repeated")
VALUE = (OFFICENS, "value")


def row_values(row, count):
    """The first count cells' numeric values (None for a cell without one)."""
    cells = []
    for cell in row.childNodes:
        if cell.qname[1] not in ("table-cell", "covered-table-cell"):
            continue
        value = cell.attributes.get(VALUE)
        repeat = int(cell.attributes.get(REPEAT_COLUMNS, "1"))
        cells.extend([float(value) if value is not None else None] * min(repeat, count - len(cells)))
        if len(cells) >= count:
            break
    return cells + [None] * (count - len(cells))


def main(argv):
    workbook, first_row, range_col, value_col, sets_file, out_file = argv
    first_row, range_col, value_col = int(first_row), int(range_col), int(value_col)
    table = load(workbook).spreadsheet.getElementsByType(Table)[0]
    width = max(range_col, value_col)
    keys, values = [], []
    number = 0
    for row in table.getElementsByType(TableRow):
        cells = row_values(row, width)
        repeat = int(row.attributes.get(REPEAT_ROWS, "1"))
        if number + repeat < first_row:
            number += repeat
            continue
        if cells[range_col - 1] is None:  # the data end at the first empty row
            break
        take = repeat - max(0, first_row - 1 - number)
        keys.extend([cells[range_col - 1]] * take)
        values.extend([cells[value_col - 1]] * take)
        number += repeat
    write_averages(keys, values, sets_file, out_file)


if __name__ == "__main__":
    main(sys.argv[1:])
