#pragma once

// .ods workbooks written by odfpy for the differential test: each kind of
// cell a writer other than the office puts in a file, on several worksheets.

#include "PythonScript.h"

#include <QString>
#include <QStringList>

namespace odfpybooks {

// write FOLDER: the workbooks below, named as Names() lists them.
inline const char* const kScript = R"py(
import sys
from odf.opendocument import OpenDocumentSpreadsheet
from odf.style import Style, TableCellProperties
from odf.table import Table, TableRow, TableCell, CoveredTableCell, TableColumn
from odf.text import P, S, Tab, LineBreak, Span
from odf.office import Annotation

folder = sys.argv[1]

def cell(kind=None, text=None, **kw):
    c = TableCell(valuetype=kind, **kw) if kind else TableCell(**kw)
    if text is not None:
        for k, line in enumerate(text.split('\n')):
            c.addElement(P(text=line))
    return c

def row(*cells, **kw):
    r = TableRow(**kw)
    for c in cells:
        r.addElement(c)
    return r

def table(doc, name, rows):
    t = Table(name=name)
    t.addElement(TableColumn(numbercolumnsrepeated=8))
    for r in rows:
        t.addElement(r)
    doc.spreadsheet.addElement(t)

# Numbers, dates, times, percent, currency, truth values; texts of every shape;
# repeated rows and columns; merged cells and notes; formulas with stored results.
doc = OpenDocumentSpreadsheet()
table(doc, 'Kinds', [
    row(cell('string', 'Number'), cell('string', 'Date'), cell('string', 'Time'), cell('string', 'Percent'),
        cell('string', 'Currency'), cell('string', 'Truth')),
    row(cell('float', '3.5', value='3.5'), cell('date', '2024-01-15', datevalue='2024-01-15'),
        cell('time', '12:30:15', timevalue='PT12H30M15S'), cell('percentage', '25%', value='0.25'),
        cell('currency', '12.50 USD', value='12.5', currency='USD'), cell('boolean', 'TRUE', booleanvalue='true')),
    row(cell('float', '0.1', value='0.1'), cell('date', '1899-12-30T06:00:00', datevalue='1899-12-30T06:00:00'),
        cell('time', '00:00:00.5', timevalue='PT0H0M0.5S'), cell('percentage', '-150%', value='-1.5'),
        cell('currency', '-0.01 EUR', value='-0.01', currency='EUR'), cell('boolean', 'FALSE', booleanvalue='false')),
    row(cell('float', '1E-300', value='1e-300'), cell('date', '1900-03-01', datevalue='1900-03-01'),
        cell('time', '36:00:00', timevalue='PT36H'), cell('float', '123456789012345678', value='123456789012345678'),
        cell('float', '0.30000000000000004', value='0.30000000000000004'), cell('float', '-2.5E-7', value='-2.5e-07')),
])
texts = Table(name='Texts')
texts.addElement(TableColumn(numbercolumnsrepeated=4))
r = TableRow()
c = TableCell(valuetype='string')
p = P(text='a')
p.addElement(S(c=3))
p.addText('b')
p.addElement(S())
p.addText('c')
c.addElement(p)
r.addElement(c)
c = TableCell(valuetype='string')
p = P(text='before')
p.addElement(Tab())
p.addText('after')
c.addElement(p)
r.addElement(c)
c = TableCell(valuetype='string')
p = P(text='line')
p.addElement(LineBreak())
p.addText('break')
c.addElement(p)
r.addElement(c)
r.addElement(cell('string', 'first paragraph\nsecond paragraph'))
texts.addElement(r)
r = TableRow()
r.addElement(cell('string', ''))
r.addElement(TableCell(valuetype='string', stringvalue=''))
c = TableCell(valuetype='string')
p = P(text='rich ')
p.addElement(Span(text='span'))
c.addElement(p)
r.addElement(c)
r.addElement(cell('string', '  lead and trail  '))
texts.addElement(r)
texts.addElement(row(cell('string', '\u00e9t\u00e9 \u6f22\u5b57'), cell(), cell('string', '<&>"\'')))
doc.spreadsheet.addElement(texts)
table(doc, 'Repeated', [
    row(cell('float', '7', value='7', numbercolumnsrepeated=4), cell(), cell('string', 'x', numbercolumnsrepeated=2)),
    row(cell('float', '1', value='1'), cell('string', 'same', numbercolumnsrepeated=3), numberrowsrepeated=3),
    row(cell(numbercolumnsrepeated=8), numberrowsrepeated=5),
    row(cell(), cell('float', '9', value='9')),
    row(cell(numbercolumnsrepeated=8), numberrowsrepeated=1000),
])
merged = Table(name='Merged')
merged.addElement(TableColumn(numbercolumnsrepeated=4))
r = TableRow()
c = cell('string', 'merged', numbercolumnsspanned=2, numberrowsspanned=2)
r.addElement(c)
r.addElement(CoveredTableCell())
c = cell('float', '5', value='5')
a = Annotation()
a.addElement(P(text='a note on a number'))
c.addElement(a)
r.addElement(c)
merged.addElement(r)
r = TableRow()
r.addElement(CoveredTableCell(numbercolumnsrepeated=2))
c = TableCell()
a = Annotation()
a.addElement(P(text='a note on an empty cell'))
c.addElement(a)
r.addElement(c)
r.addElement(cell('string', 'beside'))
merged.addElement(r)
merged.addElement(row(cell('string', 'below'), CoveredTableCell(), cell('float', '6', value='6')))
doc.spreadsheet.addElement(merged)
table(doc, 'Formulas', [
    row(cell('float', '3', value='3'), cell('float', '6', value='6', formula='of:=[.A1]*2'),
        cell('string', 'three', formula='of:="three"'), cell('float', '0.5', value='0.5', formula='of:=[.A1]/6')),
    row(cell('float', '4', value='4'), cell('float', '8', value='8', formula='of:=[.A2]*2'),
        cell('string', 'x4', formula='of:="x"&[.A2]'), cell('percentage', '50%', value='0.5', formula='of:=[.A2]/8')),
])
doc.save(folder + '/odfpy_kinds.ods')

# What the office counts into the used area below the data: the worksheets go to it.
doc = OpenDocumentSpreadsheet()
shown = Style(name='framed', family='table-cell')
shown.addElement(TableCellProperties(border='0.5pt solid #000000', backgroundcolor='#ffff00'))
doc.automaticstyles.addElement(shown)
table(doc, 'Data', [row(cell('float', '1', value='1'), cell('float', '2', value='2'))])
table(doc, 'NoteBelow', [
    row(cell('float', '1', value='1')),
    row(cell(numbercolumnsrepeated=2), numberrowsrepeated=3),
])
note = doc.spreadsheet.getElementsByType(Table)[-1]
c = TableCell()
a = Annotation()
a.addElement(P(text='below'))
c.addElement(a)
note.addElement(row(c))
table(doc, 'FramedBelow', [
    row(cell('float', '1', value='1')),
    row(TableCell(stylename=shown, numbercolumnsrepeated=2), numberrowsrepeated=4),
])
table(doc, 'MergedBelow', [
    row(cell('string', 'tall', numberrowsspanned=6), cell('float', '2', value='2')),
])
doc.save(folder + '/odfpy_below.ods')
)py";

// Bare file names, to be joined to the folder given to Write(). They must stay equal to the names
// in the script's two doc.save calls, since nothing else ties them together. The differential test
// calls this before any file is written, so the list cannot be gathered from disk. It also makes
// its case names from the part before .ods, turning characters other than letters and digits into
// underscores, so two names must still differ after that.
inline QStringList Names()
{
    // In the first workbook, worksheet Repeated shows how runs add up: row 1, one row repeated 3
    // times (2 to 4), 5 empty rows (5 to 9), the value 9 in row 10, then 1000 empty rows up to
    // 1010. The second puts something other than values below the data: a note in row 5, framed
    // empty cells in rows 2 to 5, a merged cell spanning rows 1 to 6. The script adds that note to
    // the last table in the document, so that step has to come before FramedBelow is added.
    return {QStringLiteral("odfpy_kinds.ods"), QStringLiteral("odfpy_below.ods")};
}

// The complaint of the script, "" on success.
inline QString Write(const QString& folder)
{
    // The script reads the folder as sys.argv[1] and appends a slash and the file name, so pass it
    // without a trailing slash. It must already exist, as the script creates no folder. The
    // workbooks are saved one after the other, so a failure in the second can leave the first on
    // disk: go by the returned text, not by which files are there.
    return pyscript::Run(kScript, {folder}, {}, 120000);
}

} // namespace odfpybooks
