#include "readers/xlsx/XlsxReader.h"

#include "office/WorkbookContainer.h"
#include "readers/ReadOnlyBook.h"
#include "readers/Xml.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <charconv>
#include <vector>

namespace readers::xlsx {

namespace {

const QString kMain = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kRelations = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kPackageRelations = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");

struct Relation {
    QString type;
    QString target;
};

[[noreturn]] void NotNative(const QString& why)
{
    throw ENotNative(why.toStdString());
}

// The part a relationship of `from` points to, as the container names it.
QString Resolve(const QString& from, const QString& target)
{
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : from.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + target;
    path = QDir::cleanPath(path);
    if (path.startsWith(QLatin1Char('/')))
        path = path.mid(1);
    if (path.startsWith(QLatin1String("../")) || path == QLatin1String(".."))
        NotNative(QStringLiteral("a relationship points outside the container"));
    return path;
}

QString RelationsOf(const QString& part)
{
    const int slash = int(part.lastIndexOf(QLatin1Char('/')));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

QHash<QString, Relation> ReadRelations(office::WorkbookContainer& zip, const QString& part)
{
    QHash<QString, Relation> relations;
    const QString rels = RelationsOf(part);
    if (!zip.Has(rels))
        return relations;
    ParseXmlPart(zip, rels, [&](QXmlStreamReader& xml) {
        if (xml.tokenType() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
            return;
        if (xml.namespaceUri() != kPackageRelations)
            NotNative(QStringLiteral("the relationships are not of the transitional format"));
        const QXmlStreamAttributes a = xml.attributes();
        if (a.value(QLatin1String("TargetMode")) == u"External")
            return;
        relations.insert(a.value(QLatin1String("Id")).toString(),
                         Relation{a.value(QLatin1String("Type")).toString(), Resolve(part, a.value(QLatin1String("Target")).toString())});
    });
    return relations;
}

bool IsType(const Relation& r, const char* kind)
{
    return r.type == QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/") + QLatin1String(kind);
}

double Number(QStringView text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    double value = 0;
    const char* end = bytes.constData() + bytes.size();
    const auto result = std::from_chars(bytes.constData(), end, value);
    if (bytes.isEmpty() || result.ec != std::errc() || result.ptr != end)
        NotNative(QStringLiteral("a number reads as no number"));
    return value;
}

// "B12" -> row 12, column 2; false when it is no cell's name.
bool ParseReference(QStringView ref, int& row, int& column)
{
    int i = 0;
    int c = 0;
    while (i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z' && c <= 16384)
        c = c * 26 + (ref[i++].unicode() - u'A' + 1);
    int r = 0;
    const int digits = i;
    while (i < ref.size() && ref[i] >= u'0' && ref[i] <= u'9' && r <= 1048576)
        r = r * 10 + (ref[i++].unicode() - u'0');
    if (digits == 0 || i == digits || i != ref.size())
        return false;
    row = r;
    column = c;
    return true;
}

bool IsErrorText(QStringView text)
{
    for (const char* e : {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"})
        if (text == QLatin1String(e))
            return true;
    return false;
}

bool IsHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Excel writes characters XML cannot hold as _xHHHH_. The office drops a
// CR so written before a line feed; what it makes of the others is its own
// (a tab comes back as U+0001), so such texts are left to it.
QString Unescaped(QString text)
{
    if (!text.contains(QLatin1String("_x"), Qt::CaseInsensitive))
        return text;
    text.replace(QLatin1String("_x000D_\n"), QLatin1String("\n"), Qt::CaseInsensitive);
    for (qsizetype i = text.indexOf(QLatin1String("_x")); i >= 0 && i + 2 < text.size(); i = text.indexOf(QLatin1String("_x"), i + 1)) {
        qsizetype end = i + 2;
        while (end < text.size() && IsHex(text[end]))
            ++end;
        if (end > i + 2 && end < text.size() && text[end] == u'_')
            NotNative(QStringLiteral("a text holds an escape the office changes in its own way"));
    }
    return text;
}

// The text of a string item or an inline string: its <t>, or its runs'
// joined, never the phonetic reading (<rPh>).
class StringText {
public:
    // Handles the token when it belongs to the text; the text is whole at the end of `item`.
    void Token(QXmlStreamReader& xml)
    {
        switch (xml.tokenType()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == u"rPh")
                ++m_phonetic;
            else if (xml.name() == u"t" && m_phonetic == 0)
                m_inT = true;
            break;
        case QXmlStreamReader::EndElement:
            if (xml.name() == u"rPh")
                --m_phonetic;
            else if (xml.name() == u"t")
                m_inT = false;
            break;
        case QXmlStreamReader::Characters:
            if (m_inT)
                AppendText(m_text, xml.text());
            break;
        default:
            break;
        }
    }
    QString Take()
    {
        QString t = Unescaped(std::move(m_text));
        m_text.clear();
        m_inT = false;
        m_phonetic = 0;
        return t;
    }

private:
    QString m_text;
    bool m_inT = false;
    int m_phonetic = 0;
};

std::vector<QString> ReadSharedStrings(office::WorkbookContainer& zip, const QString& part)
{
    std::vector<QString> strings;
    StringText text;
    bool inItem = false;
    ParseXmlPart(zip, part, [&](QXmlStreamReader& xml) {
        if (xml.tokenType() == QXmlStreamReader::StartElement && xml.name() == u"sst" && xml.namespaceUri() != kMain)
            NotNative(QStringLiteral("the shared strings are not of the transitional format"));
        if (xml.tokenType() == QXmlStreamReader::StartElement && xml.name() == u"si") {
            inItem = true;
            text.Take();
        } else if (xml.tokenType() == QXmlStreamReader::EndElement && xml.name() == u"si") {
            inItem = false;
            if (qint64(strings.size()) >= kMaxCells)
                NotNative(QStringLiteral("too many shared strings"));
            strings.push_back(text.Take());
        } else if (inItem) {
            text.Token(xml);
        }
    });
    return strings;
}

SheetCells ReadSheet(office::WorkbookContainer& zip, const QString& part, const std::vector<QString>& shared)
{
    SheetCells cells;
    bool inData = false;
    bool rootSeen = false;
    int row = 0;
    int column = 0;
    // The cell being read.
    bool inCell = false;
    QString type;
    bool hasFormula = false;
    bool hasValue = false;
    bool inValue = false;
    bool inInline = false;
    bool hasInline = false;
    QString value;
    StringText inlineText;
    auto store = [&](bool ok) {
        if (!ok)
            NotNative(QStringLiteral("a cell is given twice, out of order or past the bounds"));
    };
    auto endCell = [&] {
        if (type.isEmpty() || type == u"n") {
            if (hasValue && !value.trimmed().isEmpty())
                store(cells.SetNumber(row, column, Number(value)));
            else if (hasFormula)
                NotNative(QStringLiteral("a formula holds no result"));
        } else if (type == u"s") {
            if (!hasValue)
                return;
            bool ok = false;
            const qulonglong index = value.trimmed().toULongLong(&ok);
            if (!ok || index >= shared.size())
                NotNative(QStringLiteral("a shared string is missing"));
            store(cells.SetText(row, column, shared[size_t(index)]));
        } else if (type == u"str") {
            if (!hasValue && hasFormula)
                NotNative(QStringLiteral("a formula holds no result"));
            if (hasValue || hasFormula)
                store(cells.SetText(row, column, value));
        } else if (type == u"inlineStr") {
            // A formula's result may stand in <v> instead of <is>; with neither the cell holds nothing.
            if (hasInline || hasValue)
                store(cells.SetText(row, column, hasInline ? inlineText.Take() : value));
        } else if (type == u"b") {
            if (!hasValue)
                return;
            const QString v = value.trimmed();
            if (v != u"0" && v != u"1")
                NotNative(QStringLiteral("a truth value is neither 0 nor 1"));
            store(cells.SetText(row, column, v == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
        } else if (type == u"e") {
            if (!hasValue)
                return;
            if (!IsErrorText(value))
                NotNative(QStringLiteral("an error the reader does not know"));
            store(cells.SetText(row, column, value));
        } else {
            NotNative(QStringLiteral("a cell of type %1").arg(type));
        }
    };
    ParseXmlPart(zip, part, [&](QXmlStreamReader& xml) {
        switch (xml.tokenType()) {
        case QXmlStreamReader::StartElement: {
            if (!rootSeen) {
                rootSeen = true;
                if (xml.name() != u"worksheet" || xml.namespaceUri() != kMain)
                    NotNative(QStringLiteral("the worksheet is not of the transitional format"));
                return;
            }
            if (!inData) {
                if (xml.name() == u"sheetData")
                    inData = true;
                return;
            }
            if (inCell) {
                if (inInline) {
                    inlineText.Token(xml);
                } else if (xml.name() == u"v") {
                    inValue = hasValue = true;
                    value.clear();
                } else if (xml.name() == u"f") {
                    hasFormula = true;
                } else if (xml.name() == u"is") {
                    inInline = hasInline = true;
                    inlineText.Take();
                }
                return;
            }
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == u"row") {
                const QStringView r = a.value(QLatin1String("r"));
                if (r.isEmpty()) {
                    ++row;
                } else {
                    bool ok = false;
                    const int n = r.toInt(&ok);
                    if (!ok || n < 1 || n > 1048576)
                        NotNative(QStringLiteral("a row's number is out of bounds"));
                    row = n;
                }
                column = 0;
            } else if (xml.name() == u"c") {
                const QStringView r = a.value(QLatin1String("r"));
                if (r.isEmpty()) {
                    ++column;
                } else {
                    int cr = 0;
                    if (!ParseReference(r, cr, column) || cr != row)
                        NotNative(QStringLiteral("a cell's reference is not in its row"));
                }
                inCell = true;
                type = a.value(QLatin1String("t")).toString();
                hasFormula = hasValue = inValue = inInline = hasInline = false;
                value.clear();
            }
            return;
        }
        case QXmlStreamReader::EndElement:
            if (!inData)
                return;
            if (inCell) {
                if (inInline) {
                    if (xml.name() == u"is")
                        inInline = false;
                    else
                        inlineText.Token(xml);
                } else if (xml.name() == u"v") {
                    inValue = false;
                } else if (xml.name() == u"c") {
                    inCell = false;
                    endCell();
                }
            } else if (xml.name() == u"sheetData") {
                inData = false;
            }
            return;
        case QXmlStreamReader::Characters:
            if (inInline)
                inlineText.Token(xml);
            else if (inValue)
                AppendText(value, xml.text());
            return;
        default:
            return;
        }
    });
    return cells;
}

} // namespace

std::unique_ptr<office::Workbook> Open(const QString& path)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            NotNative(QStringLiteral("the file cannot be read"));
        // An encrypted .xlsx is an OLE2 file; only the office asks for its password.
        if (file.read(4) != QByteArray("PK\x03\x04", 4))
            NotNative(QStringLiteral("the file is no zip container"));
    }
    // What the office refuses before loading is refused the same way.
    if (!office::ContainerProblem(path).isEmpty())
        NotNative(QStringLiteral("the container is refused"));
    auto zip = std::make_shared<office::WorkbookContainer>(path);
    QString workbook;
    for (const Relation& r : ReadRelations(*zip, QString()))
        if (IsType(r, "officeDocument"))
            workbook = r.target;
    if (workbook.isEmpty() || !zip->Has(workbook))
        NotNative(QStringLiteral("no workbook part of the transitional format"));
    const QHash<QString, Relation> relations = ReadRelations(*zip, workbook);
    QStringList names;
    QStringList parts;
    bool rootSeen = false;
    ParseXmlPart(*zip, workbook, [&](QXmlStreamReader& xml) {
        if (xml.tokenType() != QXmlStreamReader::StartElement)
            return;
        if (!rootSeen) {
            rootSeen = true;
            if (xml.name() != u"workbook" || xml.namespaceUri() != kMain)
                NotNative(QStringLiteral("the workbook is not of the transitional format"));
        }
        if (xml.name() != u"sheet" || xml.namespaceUri() != kMain)
            return;
        const QXmlStreamAttributes a = xml.attributes();
        const auto relation = relations.constFind(a.value(kRelations, QLatin1String("id")).toString());
        if (relation == relations.constEnd() || !IsType(*relation, "worksheet") || !zip->Has(relation->target))
            NotNative(QStringLiteral("a sheet that is no worksheet"));
        const QString name = a.value(QLatin1String("name")).toString();
        if (name.isEmpty() || names.contains(name, Qt::CaseInsensitive))
            NotNative(QStringLiteral("a worksheet's name is empty or given twice"));
        names << name;
        parts << relation->target;
    });
    if (names.isEmpty())
        NotNative(QStringLiteral("no worksheet"));
    QString sharedPart;
    for (const Relation& r : relations)
        if (IsType(r, "sharedStrings"))
            sharedPart = r.target;
    auto shared = std::make_shared<std::vector<QString>>();
    auto sharedRead = std::make_shared<bool>(false);
    return std::make_unique<ReadOnlyBook>(path, names, [zip, parts, sharedPart, shared, sharedRead](int index) {
        if (!*sharedRead) {
            if (!sharedPart.isEmpty() && zip->Has(sharedPart))
                *shared = ReadSharedStrings(*zip, sharedPart);
            *sharedRead = true;
        }
        return std::make_shared<const SheetCells>(ReadSheet(*zip, parts[index], *shared));
    });
}

} // namespace readers::xlsx
