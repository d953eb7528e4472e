#pragma once

// Hostile copies of an .xlsx or .ods workbook, made by python3's zipfile from
// one a test wrote: a declared entity used in the third row, a part that
// inflates to a bomb of blanks, a part present twice.

#include "PythonScript.h"

#include <QString>
#include <QStringList>

namespace hostilezip {

// copy SRC DST WHAT [MIB]
inline const char* const kScript = R"py(
import re, sys, zipfile

src, dst, what = sys.argv[1], sys.argv[2], sys.argv[3]
zin = zipfile.ZipFile(src)
ods = dst.lower().endswith('.ods')
sheet = 'content.xml' if ods else 'xl/worksheets/sheet1.xml'
with zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as zout:
    for info in zin.infolist():
        data = zin.read(info.filename)
        if info.filename != sheet:
            zout.writestr(info, data, compress_type=info.compress_type)
            continue
        text = data.decode('utf-8')
        if what == 'dtd':
            # The entity stands for the text it replaces: the sheet means the same, read whole.
            root = 'office:document-content' if ods else 'worksheet'
            text = re.sub(r'^(<\?xml[^>]*\?>)?', lambda m: (m.group(0) or '') + '<!DOCTYPE %s [<!ENTITY x "1">]>' % root, text, count=1)
            if ods:
                text = text.replace('<text:p>1</text:p>', '<text:p>&x;</text:p>', 1)
            else:
                text = re.sub(r'(<c r="A3"[^>]*><v>)1(</v>)', r'\1&x;\2', text, count=1)
            assert '&x;' in text
            zout.writestr(info, text.encode('utf-8'))
        elif what == 'bomb':
            anchor = '<office:body>' if ods else '<sheetData>'
            head, tail = text.split(anchor, 1)
            bomb = zipfile.ZipInfo(info.filename)
            bomb.compress_type = zipfile.ZIP_DEFLATED
            with zout.open(bomb, 'w', force_zip64=True) as part:
                part.write((head + anchor).encode('utf-8'))
                blanks = b' ' * (1 << 20)
                for _ in range(int(sys.argv[4])):
                    part.write(blanks)
                part.write(tail.encode('utf-8'))
        elif what == 'twice':
            zout.writestr(info, data, compress_type=info.compress_type)
            import warnings
            warnings.simplefilter('ignore')
            zout.writestr(info, data.replace(b'>10<', b'>99<'), compress_type=info.compress_type)
)py";

// Writes the hostile copy; the script's complaint, "" on success.
inline QString Make(const QString& from, const QString& to, const QString& what, int mib = 0)
{
    QStringList arguments{from, to, what};
    if (mib > 0)
        arguments << QString::number(mib);
    return pyscript::Run(kScript, arguments, QByteArray(), 600000);
}

} // namespace hostilezip
