/*
 * Turns JSON descriptions into .xlsx or .ods files and such files back into JSON, by running one
 * embedded Python script as a child process. The script's first argument picks the direction and
 * the path's ending picks the format, so both formats share one description and nearly one result.
 * A test usually writes a fixture, lets the program under test work on it, reads the file back and
 * then picks sheets and cells out of the returned object. Nothing is kept between calls: each one
 * starts its own interpreter and waits for it. Failures come back as text or as an "error" entry,
 * not as exceptions.
 */
#pragma once

// .xlsx and .ods workbooks as readers other than the office see and write
// them (python3's openpyxl and odfpy): fixtures are written by those
// libraries, and what the office wrote back is read by them.

#include "PythonScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace openbook {

// One script for both formats and both directions, in Debian's own Python.
// write PATH: a JSON description on standard input:
//   {"sheets": [{"name": "Data", "rows": [[1, "a", "=A1*2"], ...],
//                "generate": N,              (N rows of "i, i % 50 + 1, i * 3")
//                "stored": {"C3": 99},       (a formula's stored result; null: no <v> at all)
//                "merged": ["A10:B10"], "widths": {"A": 20},
//                "formats": {"B3": "0.00"}, "sparse": {"A1048570": 5},
//                "repeat": {"row": [1, 10], "times": N},  (after "rows"; .ods: one repeated row)
//                "last": [2, 1000],                      (a row after the repeated ones)
//                "listed": "a/b"}],  (the name in the file's own list, as no office writes it)
//    "names": {"Total": "Data!$B$3:$B$5"}}
// read PATH [ROWS]: every worksheet's name, last row, and its first ROWS rows
// (default 50) cell by cell: value, formula, number format; merged ranges,
// column widths and the defined names of the workbook.
inline const char* const kScript = R"py(
import json, re, sys, zipfile, shutil, os

def col_index(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n

def col_letters(n):
    s = ''
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s

def split_ref(ref):
    m = re.match(r'([A-Z]+)(\d+)$', ref)
    return col_index(m.group(1)), int(m.group(2))

def value_text(v):
    if isinstance(v, bool):
        return 'TRUE' if v else 'FALSE'
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return '' if v is None else str(v)

def sheet_rows(s):
    rows = [list(r) for r in s.get('rows', [])]
    for i in range(1, s.get('generate', 0) + 1):
        rows.append([i, i % 50 + 1, i * 3])
    return rows

def repeated(s):
    rep = s.get('repeat', {'row': [], 'times': 0})
    return rep['row'], rep['times'], s.get('last')

def write_xlsx(path, description):
    import openpyxl
    from openpyxl.workbook.defined_name import DefinedName
    big = any(s.get('generate') or s.get('repeat') for s in description['sheets'])
    wb = openpyxl.Workbook(write_only=big)
    if not big:
        wb.remove(wb.active)
    for s in description['sheets']:
        ws = wb.create_sheet(s['name'])
        if big:
            for r in sheet_rows(s):
                ws.append(r)
            row, times, last = repeated(s)
            for _ in range(times):
                ws.append(row)
            if last:
                ws.append(last)
            continue
        for r in sheet_rows(s):
            ws.append(r)
        for ref, v in s.get('sparse', {}).items():
            ws[ref] = v
        for rng in s.get('merged', []):
            ws.merge_cells(rng)
        for col, w in s.get('widths', {}).items():
            ws.column_dimensions[col].width = w
        for ref, f in s.get('formats', {}).items():
            ws[ref].number_format = f
    for name, target in description.get('names', {}).items():
        wb.defined_names.append(DefinedName(name, attr_text=target))
    wb.save(path)
    # Names openpyxl refuses go into the file's list by hand.
    listed = {s['name']: s['listed'] for s in description['sheets'] if 'listed' in s}
    if listed:
        from xml.sax.saxutils import quoteattr
        tmp = path + '.tmp'
        with zipfile.ZipFile(path) as zin, zipfile.ZipFile(tmp, 'w', zipfile.ZIP_DEFLATED) as zout:
            for item in zin.infolist():
                data = zin.read(item.filename)
                if item.filename == 'xl/workbook.xml':
                    text = data.decode('utf-8')
                    for name, real in listed.items():
                        text = text.replace('name=%s' % quoteattr(name), 'name=%s' % quoteattr(real))
                    data = text.encode('utf-8')
                zout.writestr(item, data)
        os.replace(tmp, path)
    # openpyxl stores no result with a formula: put the given ones in.
    stored = {(i, ref): v for i, s in enumerate(description['sheets']) for ref, v in s.get('stored', {}).items()}
    if stored:
        tmp = path + '.tmp'
        with zipfile.ZipFile(path) as zin, zipfile.ZipFile(tmp, 'w', zipfile.ZIP_DEFLATED) as zout:
            for item in zin.infolist():
                data = zin.read(item.filename)
                m = re.match(r'xl/worksheets/sheet(\d+)\.xml$', item.filename)
                if m:
                    text = data.decode('utf-8')
                    for (i, ref), v in stored.items():
                        if i == int(m.group(1)) - 1:
                            text = re.sub(r'(<c r="%s"[^>]*>)(<f>[^<]*</f>)(<v\s*/>|<v></v>)?' % ref,
                                          lambda mm: mm.group(1) + mm.group(2) + ('' if v is None else '<v>%s</v>' % v), text)
                    data = text.encode('utf-8')
                zout.writestr(item, data)
        os.replace(tmp, path)

def write_ods(path, description):
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.table import Table, TableRow, TableCell, TableColumn, NamedExpressions, NamedRange, CoveredTableCell
    from odf.style import Style, TableColumnProperties
    from odf.number import NumberStyle, Number
    from odf.text import P
    doc = OpenDocumentSpreadsheet()
    fmt_styles = {}
    def data_style(fmt):
        if fmt not in fmt_styles:
            places = len(fmt.split('.')[1]) if '.' in fmt else 0
            ns = NumberStyle(name='N%d' % len(fmt_styles))
            ns.addElement(Number(decimalplaces=places, minintegerdigits=1))
            doc.automaticstyles.addElement(ns)
            st = Style(name='ce%d' % len(fmt_styles), family='table-cell', datastylename=ns.getAttribute('name'))
            doc.automaticstyles.addElement(st)
            fmt_styles[fmt] = st
        return fmt_styles[fmt]
    for si, s in enumerate(description['sheets']):
        t = Table(name=s.get('listed', s['name']))
        for col, w in s.get('widths', {}).items():
            cs = Style(name='co%d%s' % (si, col), family='table-column')
            cs.addElement(TableColumnProperties(columnwidth='%.3fcm' % (w * 0.2)))
            doc.automaticstyles.addElement(cs)
        widths = s.get('widths', {})
        if widths:
            last = max(col_index(c) for c in widths)
            for c in range(1, last + 1):
                letters = col_letters(c)
                if letters in widths:
                    t.addElement(TableColumn(stylename='co%d%s' % (si, letters)))
                else:
                    t.addElement(TableColumn())
        merged = {}
        for rng in s.get('merged', []):
            a, b = rng.split(':')
            (c0, r0), (c1, r1) = split_ref(a), split_ref(b)
            merged[(c0, r0)] = (c1 - c0 + 1, r1 - r0 + 1)
            for r in range(r0, r1 + 1):
                for c in range(c0, c1 + 1):
                    if (c, r) != (c0, r0):
                        merged[(c, r)] = None
        rows = sheet_rows(s)
        sparse = {split_ref(ref): v for ref, v in s.get('sparse', {}).items()}
        last_row = max([len(rows)] + [r for (_, r) in sparse] + [r for (_, r) in merged])
        r = 0
        while r < last_row:
            r += 1
            line = rows[r - 1] if r <= len(rows) else []
            extra = {c: v for (c, rr), v in sparse.items() if rr == r}
            used = [c for (c, rr) in merged if rr == r]
            width = max([len(line)] + list(extra) + used)
            if width == 0:
                # Empty rows up to the next one that holds something, as one repeated row.
                nxt = min([rr for (_, rr) in sparse if rr > r] + [rr for (_, rr) in merged if rr > r] + [last_row + 1])
                if r > len(rows) and nxt - r > 1:
                    tr = TableRow(numberrowsrepeated=nxt - r)
                    tr.addElement(TableCell())
                    t.addElement(tr)
                    r = nxt - 1
                    continue
            tr = TableRow()
            for c in range(1, width + 1):
                ref = '%s%d' % (col_letters(c), r)
                if merged.get((c, r), 0) is None:
                    tr.addElement(CoveredTableCell())
                    continue
                v = extra.get(c, line[c - 1] if c <= len(line) else None)
                attrs = {}
                if (c, r) in merged:
                    attrs['numbercolumnsspanned'], attrs['numberrowsspanned'] = merged[(c, r)]
                if ref in s.get('formats', {}):
                    attrs['stylename'] = data_style(s['formats'][ref])
                if isinstance(v, str) and v.startswith('='):
                    f = re.sub(r'([A-Z]+\d+)', r'[.\1]', v[1:])
                    res = s.get('stored', {}).get(ref, 0)
                    cell = TableCell(formula='of:=' + f, valuetype='float', value=res, **attrs)
                    cell.addElement(P(text=value_text(res)))
                elif isinstance(v, (int, float)):
                    cell = TableCell(valuetype='float', value=v, **attrs)
                    cell.addElement(P(text=value_text(v)))
                elif v is None:
                    cell = TableCell(**attrs)
                else:
                    cell = TableCell(valuetype='string', **attrs)
                    cell.addElement(P(text=v))
                tr.addElement(cell)
            t.addElement(tr)
        row, times, last = repeated(s)
        for line, n in ((row, times), (last, 1)):
            if line and n:
                tr = TableRow(numberrowsrepeated=n) if n > 1 else TableRow()
                for v in line:
                    cell = TableCell(valuetype='float', value=v)
                    cell.addElement(P(text=value_text(v)))
                    tr.addElement(cell)
                t.addElement(tr)
        doc.spreadsheet.addElement(t)
    if description.get('names'):
        ne = NamedExpressions()
        for name, target in description['names'].items():
            sheet, rng = target.split('!')
            a = rng.replace('$', '').split(':')
            addr = ':'.join('$%s.$%s' % (sheet, re.sub(r'(\d+)', r'$\1', x)) for x in a)
            ne.addElement(NamedRange(name=name, cellrangeaddress=addr, basecelladdress='$%s.$A$1' % sheet))
        doc.spreadsheet.addElement(ne)
    doc.save(path)

def read_xlsx(path, limit):
    import openpyxl
    out = {'sheets': [], 'names': {}}
    formulas = openpyxl.load_workbook(path)
    values = openpyxl.load_workbook(path, data_only=True)
    for ws in formulas.worksheets:
        vs = values[ws.title]
        cells = {}
        for row in ws.iter_rows(min_row=1, max_row=min(ws.max_row, limit)):
            for c in row:
                if c.value is None:
                    continue
                e = {'v': value_text(vs[c.coordinate].value)}
                if c.data_type == 'f':
                    e['f'] = str(c.value)
                if c.number_format != 'General':
                    e['fmt'] = c.number_format
                cells[c.coordinate] = e
        widths = {k: round(d.width, 1) for k, d in ws.column_dimensions.items() if d.customWidth}
        out['sheets'].append({'name': ws.title, 'rows': ws.max_row, 'cells': cells,
                              'merged': sorted(str(m) for m in ws.merged_cells.ranges), 'widths': widths})
    for dn in formulas.defined_names.definedName:
        if not dn.name.startswith('_xlnm'):
            out['names'][dn.name] = dn.attr_text.replace("'", '')
    return out

def read_ods(path, limit):
    from odf.opendocument import load
    from odf import table, text, style, number
    from odf.namespaces import TABLENS, OFFICENS, STYLENS
    doc = load(path)
    col_widths, data_styles, places = {}, {}, {}
    for st in doc.getElementsByType(style.Style):
        props = st.getElementsByType(style.TableColumnProperties)
        if props and props[0].getAttribute('columnwidth'):
            col_widths[st.getAttribute('name')] = props[0].getAttribute('columnwidth')
        if st.getAttribute('datastylename'):
            data_styles[st.getAttribute('name')] = st.getAttribute('datastylename')
    for ns in doc.getElementsByType(number.NumberStyle):
        nums = ns.getElementsByType(number.Number)
        if nums:
            places[ns.getAttribute('name')] = nums[0].getAttribute('decimalplaces')
    out = {'sheets': [], 'names': {}}
    for t in doc.spreadsheet.getElementsByType(table.Table):
        cells, merged, widths = {}, [], {}
        c = 0
        for col in t.getElementsByType(table.TableColumn):
            n = int(col.getAttribute('numbercolumnsrepeated') or 1)
            name = col.getAttribute('stylename')
            for _ in range(min(n, 1024)):
                c += 1
                # In cm to a millimetre; the office's default width (0.889in) is no width of the user's.
                if name in col_widths:
                    w = col_widths[name]
                    cm = float(w[:-2]) * {'cm': 1.0, 'mm': 0.1, 'in': 2.54, 'pt': 2.54 / 72}[w[-2:]]
                    if abs(cm - 0.889 * 2.54) > 0.01:
                        widths[col_letters(c)] = round(cm, 1)
        r = 0
        last = 0
        for tr in t.getElementsByType(table.TableRow):
            reps = int(tr.getAttribute('numberrowsrepeated') or 1)
            c = 0
            row_has = False
            for cell in tr.childNodes:
                if cell.qname[1] not in ('table-cell', 'covered-table-cell'):
                    continue
                n = int(cell.getAttribute('numbercolumnsrepeated') or 1)
                if cell.qname[1] == 'table-cell':
                    vtype = cell.getAttribute('valuetype')
                    formula = cell.getAttribute('formula')
                    txt = ''.join(str(p) for p in cell.getElementsByType(text.P))
                    if vtype or formula or txt:
                        row_has = True
                        if r + 1 <= limit:
                            for k in range(min(n, 64)):
                                ref = '%s%d' % (col_letters(c + 1 + k), r + 1)
                                v = cell.getAttribute('value') if vtype in ('float', 'percentage', 'currency') else txt
                                e = {'v': value_text(float(v)) if vtype in ('float', 'percentage', 'currency') else v}
                                if formula:
                                    e['f'] = formula
                                sn = cell.getAttribute('stylename')
                                if sn in data_styles and data_styles[sn] in places:
                                    e['fmt'] = 'places=%s' % places[data_styles[sn]]
                                cells[ref] = e
                    cs, rs = cell.getAttribute('numbercolumnsspanned'), cell.getAttribute('numberrowsspanned')
                    if (cs and int(cs) > 1) or (rs and int(rs) > 1):
                        merged.append('%s%d:%s%d' % (col_letters(c + 1), r + 1, col_letters(c + int(cs or 1)), r + int(rs or 1)))
                c += n
            r += reps
            if row_has:
                last = r
        out['sheets'].append({'name': t.getAttribute('name'), 'rows': last, 'cells': cells,
                              'merged': sorted(merged), 'widths': widths})
    for nr in doc.getElementsByType(table.NamedRange):
        out['names'][nr.getAttribute('name')] = nr.getAttribute('cellrangeaddress')
    return out

# An encrypted .xlsx as Excel writes one: an OLE2 container of an agile
# encryption descriptor and the encrypted package (random here: the password
# is never given, so nothing is ever decrypted).
def write_encrypted_xlsx(path):
    import struct, base64
    def entry(name, typ, color, left, right, child, start, size):
        n = (name + '\0').encode('utf-16-le')
        e = n.ljust(64, b'\0') + struct.pack('<HBBIII', len(n), typ, color, left, right, child)
        e += b'\0' * 16 + struct.pack('<I', 0) + b'\0' * 16 + struct.pack('<IQ', start, size)
        assert len(e) == 128
        return e
    NOSTREAM = 0xFFFFFFFF
    ENDCHAIN = 0xFFFFFFFE
    FATSECT = 0xFFFFFFFD
    FREESECT = 0xFFFFFFFF
    b64 = lambda n: base64.b64encode(os.urandom(n)).decode()
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
           '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
           'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           '<keyData saltSize="16" blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES" '
           'cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512" saltValue="%s"/>'
           '<dataIntegrity encryptedHmacKey="%s" encryptedHmacValue="%s"/>'
           '<keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           '<p:encryptedKey spinCount="100000" saltSize="16" blockSize="16" keyBits="256" hashSize="64" '
           'cipherAlgorithm="AES" cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512" saltValue="%s" '
           'encryptedVerifierHashInput="%s" encryptedVerifierHashValue="%s" encryptedKeyValue="%s"/>'
           '</keyEncryptor></keyEncryptors></encryption>') % (b64(16), b64(64), b64(64), b64(16), b64(16), b64(64), b64(32))
    info = struct.pack('<HHI', 4, 4, 0x40) + xml.encode()
    package = struct.pack('<Q', 8000) + os.urandom(8000)
    info = info.ljust(4096, b' ')
    package = package.ljust(4096 * ((len(package) + 4095) // 4096), b'\0')
    ni, np = len(info) // 512, len(package) // 512
    fat = [FATSECT, ENDCHAIN]
    s0 = 2
    fat += [s0 + i + 1 for i in range(ni - 1)] + [ENDCHAIN]
    s1 = s0 + ni
    fat += [s1 + i + 1 for i in range(np - 1)] + [ENDCHAIN]
    assert len(fat) <= 128
    fat += [FREESECT] * (128 - len(fat))
    d = entry('Root Entry', 5, 1, NOSTREAM, NOSTREAM, 1, ENDCHAIN, 0)
    d += entry('EncryptionInfo', 2, 1, NOSTREAM, 2, NOSTREAM, s0, len(info))
    d += entry('EncryptedPackage', 2, 1, NOSTREAM, NOSTREAM, NOSTREAM, s1, 8008)
    d += b'\0' * 128
    hdr = bytes.fromhex('D0CF11E0A1B11AE1') + b'\0' * 16 + struct.pack('<HHHHH', 0x3E, 3, 0xFFFE, 9, 6)
    hdr += b'\0' * 6 + struct.pack('<IIIIIIIII', 0, 1, 1, 0, 0x1000, ENDCHAIN, 0, ENDCHAIN, 0)
    hdr += struct.pack('<I', 0) + struct.pack('<I', FREESECT) * 108
    assert len(hdr) == 512
    out = hdr + struct.pack('<128I', *fat) + d + info + package
    open(path, 'wb').write(out)


if __name__ == '__main__':
    what, path = sys.argv[1], sys.argv[2]
    ods = path.lower().endswith('.ods')
    if what == 'encrypted':
        write_encrypted_xlsx(path)
    elif what == 'write':
        (write_ods if ods else write_xlsx)(path, json.load(sys.stdin))
    else:
        limit = int(sys.argv[3]) if len(sys.argv) > 3 else 50
        print(json.dumps((read_ods if ods else read_xlsx)(path, limit), sort_keys=True))
)py";

// Only launches the script and does not wait, so a caller must call waitForFinished before it
// looks at the exit code or the output. The process belongs to the caller and is passed by
// reference because a QProcess cannot be copied. Under -c Python sets sys.argv[0] to "-c", so the
// first entry of arguments becomes sys.argv[1], the word that selects the branch, and the second
// becomes the path. Both must be given, since the script unpacks them before anything else.
inline QProcess* Start(QProcess& p, const QStringList& arguments)
{
    // The whole script travels as a single argument and no shell is involved, so its quotes,
    // backslashes and line breaks reach Python unchanged. It is decoded as Latin-1, which is exact
    // as long as the script stays plain ASCII; a UTF-8 character typed into it would arrive as two
    // or more wrong ones.
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(kScript)} + arguments);
    // This is the address of the caller's own object, so there is nothing to delete and it must
    // not outlive p.
    return &p;
}

// Writes the workbook the description gives (.ods by the name, else .xlsx);
// the reader's complaint, "" on success.
inline QString Write(const QString& path, const QJsonObject& description)
{
    // The description goes in as input, where the script's json.load(sys.stdin) picks it up.
    // "generate" makes row i hold i, i % 50 + 1 and i * 3: row 3 is 3, 4, 9 and row 50 is 50, 1,
    // 150. For .xlsx, one sheet with "generate" or "repeat" puts the whole workbook in openpyxl's
    // write-only mode, where only rows are taken, not "sparse", "merged", "widths" or "formats". A
    // formula with no "stored" entry gets the result 0 in .ods but none in .xlsx, so it reads back
    // as "0" or "".
    return pyscript::Run(kScript, {QStringLiteral("write"), path}, QJsonDocument(description).toJson(QJsonDocument::Compact),
                         300000);
}

// The workbook as the reader sees it (see the script); an object holding
// "error" when it cannot read it.
inline QJsonObject Read(const QString& path, int rows = 50)
{
    // The row limit cuts only the cells. The sheet's "rows" entry still counts to its last row, so
    // 1000 filled rows read with the default give cells for rows 1 to 50 and "rows" 1000. In .ods
    // a repeated row is listed once, at its first position, yet counted in full: a first row
    // repeated five times yields cells in row 1 only and "rows" 5. A repeated cell, in contrast,
    // is spelled out across its columns, up to 64 of them.
    QProcess p;
    // The limit must be passed as text and becomes sys.argv[3], which the script turns back into
    // an int. The script has its own default of 50, but it never applies here because the number
    // is always given.
    Start(p, {QStringLiteral("read"), path, QString::number(rows)});
    // The limit is in milliseconds, so five minutes. The wait also collects the child's output, so
    // a large JSON result cannot fill the pipe and stall the script. It returns false as well when
    // Python could not be started, and that case gets the same message. On this early return p
    // goes out of scope, and QProcess's destructor kills a child that is still running.
    if (!p.waitForFinished(300000))
        return QJsonObject{{QStringLiteral("error"), QStringLiteral("the reader did not finish")}};
    // The exit status is tested first because an exit code means something only after a normal
    // exit. A Python exception, such as one from a damaged file or a library that is not
    // installed, ends the script with code 1 and its traceback on standard error, which becomes
    // the "error" text.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QJsonObject{{QStringLiteral("error"), QString::fromUtf8(p.readAllStandardError())}};
    // Only standard output is parsed, so a warning a library prints on standard error does not
    // spoil the JSON. Some entries keep the style of their format, so a test covering both needs
    // two expectations. A formula written as "=A1*2" reads back from a fixture as "=A1*2" in .xlsx
    // and "of:=[.A1]*2" in .ods. The format "0.00" becomes "places=2" in .ods, and a width of 20
    // is 20 in .xlsx but 4 (centimetres, 20 * 0.2) in .ods.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// An encrypted .xlsx (no password opens it); the complaint, "" on success.
inline QString WriteEncryptedXlsx(const QString& path)
{
    // The script builds this container byte by byte, without openpyxl. Its two streams are padded
    // to 4096 and 8192 bytes, which makes 8 and 16 sectors of 512; with the header, the allocation
    // table and the directory the file is 13824 bytes long. The descriptor is padded to 4096
    // because OLE2 keeps smaller streams in a separate mini stream, which is not built here. The
    // single table sector has 128 entries, two of them taken, so the streams may grow to 126
    // sectors before an assert stops the script.
    QProcess p;
    // This branch is chosen before the script looks at the path's ending, so the content is the
    // same kind of container whatever the file is called. The salts, keys and package are random
    // on each call, so two files made this way differ in their bytes and cannot be compared with
    // each other.
    Start(p, {QStringLiteral("encrypted"), path});
    // One minute is enough for a fixed, small file, where the general reader gets five. As there,
    // false also covers an interpreter that did not start.
    if (!p.waitForFinished(60000))
        return QStringLiteral("the writer did not finish");
    // The script assembles everything in memory and opens the path in its last step, so a failed
    // assert leaves no new file behind. An assert or a folder that cannot be written to arrives
    // here as a Python traceback.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError());
    // A null QString compares equal to "", so callers can test for success with isEmpty() or by
    // comparing with an empty string.
    return QString();
}

// One worksheet of what Read gives, by name; empty when there is none.
inline QJsonObject Sheet(const QJsonObject& book, const QString& name)
{
    // The match is exact, including case, and the first sheet of that name wins. With the "error"
    // object Read gives on failure there is no "sheets" entry, the array is empty and the loop
    // does not run.
    for (const QJsonValue& s : book.value(QStringLiteral("sheets")).toArray())
        if (s.toObject().value(QStringLiteral("name")).toString() == name)
            return s.toObject();
    // Value accepts this empty object and answers "" for each cell. A test that expects an empty
    // cell should therefore first check that the sheet was found, or a missing sheet passes as
    // well.
    return {};
}

// The names of the worksheets, in order.
inline QStringList SheetNames(const QJsonObject& book)
{
    // Stays empty for an "error" object too, so comparing the list with the expected names also
    // catches a failed read.
    QStringList names;
    // The order is that of the JSON array, which the script fills in the order the library lists
    // the worksheets.
    for (const QJsonValue& s : book.value(QStringLiteral("sheets")).toArray())
        names << s.toObject().value(QStringLiteral("name")).toString();
    return names;
}

// A cell's value as text ("" when empty).
inline QString Value(const QJsonObject& sheet, const QString& ref)
{
    // A missing step in this chain yields an undefined value, then an empty object and finally "",
    // so no level needs a check. The same "" comes back for a cell below the row limit given to
    // Read. The reference is a plain key such as "C3"; "c3" or "$C$3" finds nothing. Numbers come
    // as stored, not as displayed: 198.0 gives "198", and an .ods percentage shown as 50% gives
    // "0.5".
    return sheet.value(QStringLiteral("cells")).toObject().value(ref).toObject().value(QStringLiteral("v")).toString();
}

} // namespace openbook
