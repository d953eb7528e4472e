#pragma once

// .xlsx packages written part by part by python3's zipfile, for the cases no
// library writes on request: cells without references, inline and rich
// strings, phonetic runs, typed results, escapes, or a part made hostile.

#include "PythonScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace rawxlsx {

// write PATH: on standard input {"sheets": [{"name": .., "data": "<row>..</row>..",
// "before": ".." and "after": ".." (the worksheet's elements around its sheetData),
// "rels": [[kind, target], ..] (the worksheet's relationships, by the last
// step of their type), "chart": true (a chart sheet)}], "shared": ["<si>..</si>", ..],
// "styles": ".." (the styleSheet's content), "parts": {name: text, ..},
// "namespace": .. (the main one by default), "doctype": ".." (before the first
// worksheet's root)}
inline const char* const kScript = R"py(
import json, sys, zipfile
d = json.load(sys.stdin)
main = d.get('namespace', 'http://schemas.openxmlformats.org/spreadsheetml/2006/main')
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
pkg = 'http://schemas.openxmlformats.org/package/2006/relationships'
sheets = d['sheets']
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    types = ''.join('<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % (i + 1) for i in range(len(sheets)))
    z.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>' + types + '</Types>')
    z.writestr('_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (pkg, rel))
    entries = ''.join('<sheet name="%s" sheetId="%d" r:id="rId%d"%s/>' % (s['name'], i + 1, i + 1, ' state="hidden"' if s.get('hidden') else '') for i, s in enumerate(sheets))
    z.writestr('xl/workbook.xml', '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets></workbook>' % (main, rel, entries))
    rels = ''.join('<Relationship Id="rId%d" Type="%s/%s" Target="worksheets/sheet%d.xml"/>' % (i + 1, rel, 'chartsheet' if s.get('chart') else 'worksheet', i + 1) for i, s in enumerate(sheets))
    rels += '<Relationship Id="rIdS" Type="%s/sharedStrings" Target="sharedStrings.xml"/>' % rel
    if 'styles' in d:
        rels += '<Relationship Id="rIdT" Type="%s/styles" Target="styles.xml"/>' % rel
        z.writestr('xl/styles.xml', '<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="%s">%s</styleSheet>' % (main, d['styles']))
    for name, text in d.get('parts', {}).items():
        z.writestr(name, text)
    z.writestr('xl/_rels/workbook.xml.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">%s</Relationships>' % (pkg, rels))
    shared = d.get('shared', [])
    z.writestr('xl/sharedStrings.xml', '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>' % (main, len(shared), len(shared), ''.join(shared)))
    for i, s in enumerate(sheets):
        doctype = d.get('doctype', '') if i == 0 else ''
        if s.get('chart'):
            z.writestr('xl/worksheets/sheet%d.xml' % (i + 1), '<?xml version="1.0" encoding="UTF-8"?><chartsheet xmlns="%s" xmlns:r="%s"><sheetViews><sheetView workbookViewId="0"/></sheetViews></chartsheet>' % (main, rel))
            continue
        z.writestr('xl/worksheets/sheet%d.xml' % (i + 1), '<?xml version="1.0" encoding="UTF-8"?>%s<worksheet xmlns="%s" xmlns:r="%s">%s<sheetData>%s</sheetData>%s</worksheet>' % (doctype, main, rel, s.get('before', ''), s['data'], s.get('after', '')))
        if s.get('rels'):
            z.writestr('xl/worksheets/_rels/sheet%d.xml.rels' % (i + 1), '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">%s</Relationships>' % (pkg, ''.join('<Relationship Id="rIdX%d" Type="%s/%s" Target="%s"/>' % (k, rel, kind, target) for k, (kind, target) in enumerate(s['rels']))))
)py";

// The complaint of the script, "" on success.
inline QString Write(const QString& path, const QJsonObject& description)
{
    return pyscript::Run(kScript, {path}, QJsonDocument(description).toJson(QJsonDocument::Compact), 120000);
}

} // namespace rawxlsx
