#include "readers/xlsx/XlsxReader.h"

#include "office/WorkbookContainer.h"
#include "readers/NativeReader.h"
#include "readers/ReadOnlyBook.h"
#include "readers/Xml.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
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

constexpr int kMaxRow = 1048576;

// The last row a reference or a list of them ("A1:B5 D9", "3:7") reaches;
// the grid's last row for what it cannot read (a whole column, say).
int LastRowOf(QStringView refs)
{
    int last = 0;
    for (QStringView ref : refs.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype colon = ref.indexOf(u':');
        QStringView end = colon >= 0 ? ref.mid(colon + 1) : ref;
        if (end.startsWith(u'$'))
            end = end.mid(1);
        QString plain = end.toString().remove(u'$');
        int row = 0, column = 0;
        bool ok = false;
        const int onlyRow = plain.toInt(&ok);
        if (ok && onlyRow >= 1 && onlyRow <= kMaxRow)
            row = onlyRow;
        else if (!ParseReference(plain, row, column) || row < 1 || row > kMaxRow)
            return kMaxRow;
        last = std::max(last, row);
    }
    return last;
}

// Per cell format (the workbook's cellXfs), whether a cell of it shows
// something, a border or a fill of its own or of its cell style: the office
// counts such a cell into the used area even when it holds nothing.
class Formats {
public:
    std::vector<bool> visible;
    static constexpr qint64 kNone = -1;    // no index given
    static constexpr qint64 kNoIndex = -2; // a text that is no index

    // The office gives a cell of a format the styles lack (or of none,
    // without styles) no format; what is no index counts as shown.
    bool Visible(qint64 index) const
    {
        if (index == kNone)
            return false;
        return index < 0 || (size_t(index) < visible.size() && visible[size_t(index)]);
    }

    static qint64 Index(QStringView text)
    {
        if (text.isEmpty())
            return kNone;
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        return ok && n >= 0 ? n : kNoIndex;
    }
    static qint64 Index(std::string_view text)
    {
        if (text.empty())
            return kNone;
        qint64 n = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
        return r.ec == std::errc() && r.ptr == text.data() + text.size() && n >= 0 ? n : kNoIndex;
    }
};

// The attributes of an element the worksheet's reading looks at.
struct Attributes {
    QString r, t, ref;
    qint64 s = Formats::kNone;     // a cell's or a row's format
    qint64 style = Formats::kNone; // a column's
};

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
        const QStringView name = xml.namespaceUri() == kMain ? xml.name() : QStringView();
        if (xml.tokenType() == QXmlStreamReader::StartElement)
            Start(name);
        else if (xml.tokenType() == QXmlStreamReader::EndElement)
            End(name);
        else if (xml.tokenType() == QXmlStreamReader::Characters)
            Text(xml.text());
    }
    void Start(QStringView name)
    {
        if (name == u"rPh")
            ++m_phonetic;
        else if (name == u"t" && m_phonetic == 0)
            m_inT = true;
    }
    void End(QStringView name)
    {
        if (name == u"rPh")
            --m_phonetic;
        else if (name == u"t")
            m_inT = false;
    }
    void Text(QStringView text)
    {
        if (m_inT)
            AppendText(m_text, text);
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

// A worksheet's cells from its sheetData, element by element (names of the
// main namespace only; others come as ""), whichever parser reads the XML.
class SheetBuild {
public:
    SheetBuild(const std::shared_ptr<const TextTable>& shared, const Formats& formats) : m_shared(*shared), m_formats(formats)
    {
        // Text cells keep their shared string's place, not a copy of it.
        cells.UseSharedTexts(shared);
    }

    void Start(QStringView name, const Attributes& a)
    {
        const QStringView r = a.r;
        const QStringView t = a.t;
        if (!m_inData) {
            if (name == u"sheetData") {
                m_inData = true;
            } else if (name == u"col") {
                if (m_formats.Visible(a.style))
                    formattedColumn = true;
            } else if (name == u"mergeCell") {
                Reaches(LastRowOf(a.ref), "merged cells");
            } else if (name == u"conditionalFormatting") {
                Reaches(LastRowOf(a.ref), "a conditional format");
            } else if (name == u"hyperlink") {
                Reaches(LastRowOf(a.ref), "a link");
            }
            return;
        }
        if (m_inCell) {
            if (m_inInline) {
                m_inlineText.Start(name);
            } else if (name == u"v") {
                m_inValue = m_hasValue = true;
                m_value.resize(0);
            } else if (name == u"f") {
                m_hasFormula = true;
                // An array's (or a data table's) formula stands in its first
                // cell; every cell of its range holds one of its results.
                if ((a.t == u"array" || a.t == u"dataTable") && !a.ref.isEmpty()) {
                    int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
                    const qsizetype colon = a.ref.indexOf(u':');
                    const QStringView first = colon < 0 ? QStringView(a.ref) : QStringView(a.ref).left(colon);
                    const QStringView last = colon < 0 ? QStringView(a.ref) : QStringView(a.ref).mid(colon + 1);
                    if (!ParseReference(first, firstRow, firstColumn) || !ParseReference(last, lastRow, lastColumn) || firstRow > lastRow
                        || firstColumn > lastColumn)
                        NotNative(QStringLiteral("an array formula's range the reader does not know"));
                    cells.MarkFormulas(firstRow, firstColumn, lastRow, lastColumn);
                }
            } else if (name == u"is") {
                m_inInline = m_hasInline = true;
                m_inlineText.Take();
            }
            return;
        }
        if (name == u"row") {
            if (r.isEmpty()) {
                ++m_row;
            } else {
                bool ok = false;
                const int n = r.toInt(&ok);
                if (!ok || n < 1 || n > 1048576)
                    NotNative(QStringLiteral("a row's number is out of bounds"));
                m_row = n;
            }
            m_column = 0;
            // A row's own format reaches every cell of it.
            if (m_formats.Visible(a.s))
                Reaches(m_row, "a formatted row");
        } else if (name == u"c") {
            if (r.isEmpty()) {
                ++m_column;
            } else {
                int cr = 0;
                if (!ParseReference(r, cr, m_column) || cr != m_row)
                    NotNative(QStringLiteral("a cell's reference is not in its row"));
            }
            m_inCell = true;
            m_styled = m_formats.Visible(a.s);
            m_type.resize(0);
            m_type.append(t);
            m_hasFormula = m_hasValue = m_inValue = m_inInline = m_hasInline = false;
            m_value.resize(0);
        }
    }

    void End(QStringView name)
    {
        if (!m_inData)
            return;
        if (m_inCell) {
            if (m_inInline) {
                if (name == u"is")
                    m_inInline = false;
                else
                    m_inlineText.End(name);
            } else if (name == u"v") {
                m_inValue = false;
            } else if (name == u"c") {
                m_inCell = false;
                EndCell();
            }
        } else if (name == u"sheetData") {
            m_inData = false;
        }
    }

    void Text(QStringView text)
    {
        if (m_inInline)
            m_inlineText.Text(text);
        else if (m_inValue)
            AppendText(m_value, text);
    }

    bool InCellText() const { return m_inCell && (m_inInline || m_inValue); }

    // Something the office may count into the used area (a format, a merged
    // range, a conditional format, a link) reaches this row.
    void Reaches(int row, const char* what)
    {
        if (row > lastFormatted) {
            lastFormatted = row;
            formattedWhat = what;
        }
    }

    SheetCells cells;
    int lastFormatted = 0;
    const char* formattedWhat = "";
    bool formattedColumn = false;

private:
    void Store(bool ok)
    {
        if (!ok)
            NotNative(QStringLiteral("a cell is given twice, out of order or past the bounds"));
    }

    void EndCell()
    {
        const qint64 before = cells.CellCount();
        StoreCell();
        // A formatted cell that holds nothing still counts for the office.
        if (m_styled && cells.CellCount() == before)
            Reaches(m_row, "a formatted cell");
        if (m_hasFormula)
            cells.MarkFormula(m_row, m_column);
    }

    void StoreCell()
    {
        const int row = m_row;
        const int column = m_column;
        const QString& type = m_type;
        const QString& value = m_value;
        if (type.isEmpty() || type == u"n") {
            if (m_hasValue && !value.trimmed().isEmpty())
                Store(cells.SetNumber(row, column, ExactNumber(value)));
            else if (m_hasFormula)
                NotNative(QStringLiteral("a formula holds no result"));
        } else if (type == u"s") {
            if (!m_hasValue)
                return;
            bool ok = false;
            const qulonglong index = value.trimmed().toULongLong(&ok);
            if (!ok || index >= m_shared.Size())
                NotNative(QStringLiteral("a shared string is missing"));
            Store(cells.SetSharedText(row, column, size_t(index)));
        } else if (type == u"str") {
            if (!m_hasValue && m_hasFormula)
                NotNative(QStringLiteral("a formula holds no result"));
            if (m_hasValue || m_hasFormula)
                Store(cells.SetText(row, column, value));
        } else if (type == u"inlineStr") {
            // A formula's result may stand in <v> instead of <is>; with neither the cell holds nothing.
            if (m_hasInline || m_hasValue)
                Store(cells.SetText(row, column, m_hasInline ? m_inlineText.Take() : value));
        } else if (type == u"b") {
            if (!m_hasValue)
                return;
            const QString v = value.trimmed();
            if (v != u"0" && v != u"1")
                NotNative(QStringLiteral("a truth value is neither 0 nor 1"));
            Store(cells.SetText(row, column, v == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
        } else if (type == u"e") {
            if (!m_hasValue)
                return;
            if (!IsErrorText(value))
                NotNative(QStringLiteral("an error the reader does not know"));
            Store(cells.SetText(row, column, value));
        } else {
            NotNative(QStringLiteral("a cell of type %1").arg(type));
        }
    }

    const TextTable& m_shared;
    const Formats& m_formats;
    bool m_inData = false;
    int m_row = 0;
    int m_column = 0;
    bool m_inCell = false;
    bool m_styled = false;
    QString m_type;
    bool m_hasFormula = false;
    bool m_hasValue = false;
    bool m_inValue = false;
    bool m_inInline = false;
    bool m_hasInline = false;
    QString m_value;
    StringText m_inlineText;
};

void ReadSheetByQt(office::WorkbookContainer& zip, const QString& part, SheetBuild& build)
{
    bool rootSeen = false;
    ParseXmlPart(zip, part, [&](QXmlStreamReader& xml) {
        const QStringView name = xml.namespaceUri() == kMain ? xml.name() : QStringView();
        switch (xml.tokenType()) {
        case QXmlStreamReader::StartElement: {
            if (!rootSeen) {
                rootSeen = true;
                if (name != u"worksheet")
                    NotNative(QStringLiteral("the worksheet is not of the transitional format"));
                return;
            }
            const QXmlStreamAttributes a = xml.attributes();
            Attributes mine;
            if (!name.isEmpty()) {
                mine.r = a.value(QLatin1String("r")).toString();
                mine.t = a.value(QLatin1String("t")).toString();
                mine.s = Formats::Index(a.value(QLatin1String("s")));
                mine.ref = a.hasAttribute(QLatin1String("sqref")) ? a.value(QLatin1String("sqref")).toString()
                                                                    : a.value(QLatin1String("ref")).toString();
                mine.style = Formats::Index(a.value(QLatin1String("style")));
            }
            build.Start(name, mine);
            return;
        }
        case QXmlStreamReader::EndElement:
            build.End(name);
            return;
        case QXmlStreamReader::Characters:
            build.Text(xml.text());
            return;
        default:
            return;
        }
    });
}

// A worksheet's or the shared strings' XML as this reader's own scanner reads it, several times
// faster than Qt's: ASCII, in UTF-8, elements of the main namespace without a
// prefix, comments and processing instructions, the five named entities and
// character references. Anything else (a DTD, CDATA, another byte, a
// redeclared namespace) throws Beyond, and Qt's reader reads the part instead.
struct Beyond {};

template <typename Build>
class PartScanner {
public:
    PartScanner(Build& build, const char16_t* root) : m_build(build), m_root(root) {}

    void Feed(const char* data, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i)
            if (static_cast<unsigned char>(data[i]) >= 0x80)
                throw Beyond{};
        m_buffer.erase(0, m_pos);
        m_pos = 0;
        m_buffer.append(data, size_t(size));
        // A text or a tag longer than this is no worksheet of a writer we know.
        if (m_buffer.size() > (size_t(4) << 20))
            throw Beyond{};
        Scan();
    }

    void Finish()
    {
        Scan();
        for (size_t i = m_pos; i < m_buffer.size(); ++i)
            if (!IsSpace(m_buffer[i]))
                throw Beyond{};
        if (!m_rootSeen || !m_stack.empty())
            throw Beyond{};
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool IsNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '.' || c == '-';
    }

    // The text between from and to with its entities undone.
    QStringView Decoded(size_t from, size_t to)
    {
        m_text.resize(0); // keeps its room: every cell's text passes here
        for (size_t i = from; i < to; ++i) {
            const char c = m_buffer[i];
            if (c == '\r') {
                // Line ends are a line feed in XML, as Qt's reader gives them.
                if (i + 1 < to && m_buffer[i + 1] == '\n')
                    continue;
                m_text.append(u'\n');
                continue;
            }
            if (c != '&') {
                m_text.append(QLatin1Char(c));
                continue;
            }
            const size_t semi = m_buffer.find(';', i);
            if (semi == std::string::npos || semi >= to || semi - i > 10)
                throw Beyond{};
            const std::string_view entity(m_buffer.data() + i + 1, semi - i - 1);
            if (entity == "lt")
                m_text.append(u'<');
            else if (entity == "gt")
                m_text.append(u'>');
            else if (entity == "amp")
                m_text.append(u'&');
            else if (entity == "quot")
                m_text.append(u'"');
            else if (entity == "apos")
                m_text.append(u'\'');
            else if (entity.size() > 1 && entity[0] == '#') {
                const bool hex = entity[1] == 'x';
                uint code = 0;
                const auto r = std::from_chars(entity.data() + (hex ? 2 : 1), entity.data() + entity.size(), code, hex ? 16 : 10);
                if (r.ec != std::errc() || r.ptr != entity.data() + entity.size() || code == 0 || code > 0xFFFD
                    || (code < 0x20 && code != 9 && code != 10 && code != 13) || (code >= 0xD800 && code < 0xE000))
                    throw Beyond{};
                m_text.append(QChar(char16_t(code)));
            } else {
                throw Beyond{};
            }
            i = semi;
        }
        return m_text;
    }

    void Scan()
    {
        const std::string& b = m_buffer;
        while (m_pos < b.size()) {
            if (b[m_pos] != '<') {
                const size_t lt = b.find('<', m_pos);
                if (lt == std::string::npos)
                    return;
                if (m_build.InCellText())
                    m_build.Text(Decoded(m_pos, lt));
                else if (std::memchr(b.data() + m_pos, '&', lt - m_pos))
                    Decoded(m_pos, lt); // only to refuse what is no entity
                if (!m_rootSeen || m_stack.empty())
                    for (size_t i = m_pos; i < lt; ++i)
                        if (!IsSpace(b[i]))
                            throw Beyond{};
                m_pos = lt;
                continue;
            }
            if (m_pos + 1 >= b.size())
                return;
            if (b[m_pos + 1] == '?') {
                const size_t end = b.find("?>", m_pos);
                if (end == std::string::npos)
                    return;
                const std::string_view pi(b.data() + m_pos, end - m_pos);
                if (pi.find("encoding") != std::string_view::npos && pi.find("UTF-8") == std::string_view::npos
                    && pi.find("utf-8") == std::string_view::npos)
                    throw Beyond{};
                m_pos = end + 2;
                continue;
            }
            if (b[m_pos + 1] == '!') {
                if (b.size() - m_pos < 4)
                    return;
                if (b.compare(m_pos, 4, "<!--") != 0)
                    throw Beyond{};
                const size_t end = b.find("-->", m_pos + 4);
                if (end == std::string::npos)
                    return;
                m_pos = end + 3;
                continue;
            }
            if (!Tag())
                return;
        }
    }

    // One start or end tag at m_pos; false when its end has not come yet.
    bool Tag()
    {
        const std::string& b = m_buffer;
        size_t i = m_pos + 1;
        const bool closing = b[i] == '/';
        if (closing)
            ++i;
        const size_t nameFrom = i;
        while (i < b.size() && IsNameChar(b[i]))
            ++i;
        if (i >= b.size())
            return false;
        const std::string name = b.substr(nameFrom, i - nameFrom);
        if (name.empty())
            throw Beyond{};
        const bool main = name.find(':') == std::string::npos;
        if (closing) {
            while (i < b.size() && IsSpace(b[i]))
                ++i;
            if (i >= b.size())
                return false;
            if (b[i] != '>' || m_stack.empty() || m_stack.back() != name)
                throw Beyond{};
            m_stack.pop_back();
            m_build.End(main ? Local(name) : QStringView());
            m_pos = i + 1;
            return true;
        }
        // Kept from tag to tag, so that their texts keep their room.
        Attributes& kept = m_kept;
        kept.r.resize(0);
        kept.t.resize(0);
        kept.ref.resize(0);
        kept.s = kept.style = Formats::kNone;
        int attributes = 0;
        bool rootInMain = false;
        for (;;) {
            while (i < b.size() && IsSpace(b[i]))
                ++i;
            if (i >= b.size())
                return false;
            if (b[i] == '>' || b[i] == '/')
                break;
            const size_t attrFrom = i;
            while (i < b.size() && IsNameChar(b[i]))
                ++i;
            const std::string_view attr(b.data() + attrFrom, i - attrFrom);
            while (i < b.size() && IsSpace(b[i]))
                ++i;
            if (i + 1 >= b.size())
                return false;
            if (attr.empty() || b[i] != '=')
                throw Beyond{};
            ++i;
            while (i < b.size() && IsSpace(b[i]))
                ++i;
            if (i >= b.size())
                return false;
            const char quote = b[i];
            if (quote != '"' && quote != '\'')
                throw Beyond{};
            const size_t valueFrom = ++i;
            const size_t valueTo = b.find(quote, valueFrom);
            if (valueTo == std::string::npos)
                return false;
            const std::string_view value(b.data() + valueFrom, valueTo - valueFrom);
            if (value.find('<') != std::string_view::npos || ++attributes > XmlBounds::kMaxAttributes)
                throw Beyond{};
            if (attr == "xmlns") {
                if (m_rootSeen || value != kMainBytes)
                    throw Beyond{};
                rootInMain = true;
            } else if (attr.substr(0, 6) == "xmlns:") {
                if (value == kMainBytes)
                    throw Beyond{};
            } else if (attr == "r") {
                kept.r.resize(0);
                kept.r.append(Decoded(valueFrom, valueTo));
            } else if (attr == "t") {
                kept.t.resize(0);
                kept.t.append(Decoded(valueFrom, valueTo));
            } else if (attr == "s") {
                kept.s = Formats::Index(value);
            } else if (attr == "ref" || attr == "sqref") {
                kept.ref.resize(0);
                kept.ref.append(Decoded(valueFrom, valueTo));
            } else if (attr == "style") {
                kept.style = Formats::Index(value);
            }
            i = valueTo + 1;
        }
        const bool empty = b[i] == '/';
        if (empty) {
            if (i + 1 >= b.size())
                return false;
            if (b[i + 1] != '>')
                throw Beyond{};
            ++i;
        }
        const QStringView local = main ? Local(name) : QStringView();
        if (!m_rootSeen) {
            m_rootSeen = true;
            if (local != QStringView(m_root) || !rootInMain)
                throw Beyond{};
        } else {
            m_build.Start(local, kept);
        }
        if (empty) {
            if (m_rootSeen && !m_stack.empty())
                m_build.End(local);
            else
                throw Beyond{};
        } else {
            m_stack.push_back(name);
            if (m_stack.size() > size_t(XmlBounds::kMaxDepth))
                throw Beyond{};
        }
        m_pos = i + 1;
        return true;
    }

    static constexpr std::string_view kMainBytes = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

    // An element's name as text, in room kept from element to element.
    QStringView Local(const std::string& name)
    {
        m_name.resize(0);
        m_name.append(QLatin1StringView(name.data(), qsizetype(name.size())));
        return m_name;
    }

    QString m_name;
    Attributes m_kept;

    Build& m_build;
    const char16_t* m_root;
    std::string m_buffer;
    size_t m_pos = 0;
    std::vector<std::string> m_stack;
    bool m_rootSeen = false;
    QString m_text;
};

TextTable ReadSharedStringsByQt(office::WorkbookContainer& zip, const QString& part)
{
    TextTable strings;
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
            if (qint64(strings.Size()) >= kMaxCells)
                NotNative(QStringLiteral("too many shared strings"));
            strings.Add(text.Take());
        } else if (inItem) {
            text.Token(xml);
        }
    });
    return strings;
}

// The shared strings item by item, whichever parser reads the XML.
class SharedBuild {
public:
    void Start(QStringView name, const Attributes&)
    {
        if (name == u"si") {
            m_inItem = true;
            m_text.Take();
        } else if (m_inItem) {
            m_text.Start(name);
        }
    }
    void End(QStringView name)
    {
        if (name == u"si") {
            m_inItem = false;
            if (qint64(strings.Size()) >= kMaxCells)
                NotNative(QStringLiteral("too many shared strings"));
            strings.Add(m_text.Take());
        } else if (m_inItem) {
            m_text.End(name);
        }
    }
    void Text(QStringView text)
    {
        if (m_inItem)
            m_text.Text(text);
    }
    bool InCellText() const { return m_inItem; }

    TextTable strings;

private:
    bool m_inItem = false;
    StringText m_text;
};

TextTable ReadSharedStrings(office::WorkbookContainer& zip, const QString& part)
{
    try {
        SharedBuild build;
        PartScanner<SharedBuild> scanner(build, u"sst");
        try {
            zip.Read(part, [&](const char* data, qsizetype size) { scanner.Feed(data, size); });
        } catch (const office::EContainerRefused& e) {
            throw ENotNative(e.what());
        }
        scanner.Finish();
        return std::move(build.strings);
    } catch (const Beyond&) {
        return ReadSharedStringsByQt(zip, part);
    }
}

// The kind of a relationship: the last step of its type.
QStringView KindOf(const Relation& r)
{
    return QStringView(r.type).mid(r.type.lastIndexOf(QLatin1Char('/')) + 1);
}

const QString kSpreadsheetDrawing = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing");

// The last row that the worksheet's notes, shapes and tables reach (the
// office counts them into its used area); the grid's last row for a shape
// whose extent only the office works out.
int LastRowOfRelated(office::WorkbookContainer& zip, const QString& sheetPart)
{
    int last = 0;
    for (const Relation& r : ReadRelations(zip, sheetPart)) {
        const QStringView kind = KindOf(r);
        if (kind == u"pivotTable")
            NotNative(QStringLiteral("a pivot table, which the office builds again from its cache"));
        if (!zip.Has(r.target))
            continue;
        if (kind == u"comments" || kind == u"table") {
            ParseXmlPart(zip, r.target, [&](QXmlStreamReader& xml) {
                if (xml.tokenType() == QXmlStreamReader::StartElement && xml.namespaceUri() == kMain
                    && (xml.name() == u"comment" || xml.name() == u"table"))
                    last = std::max(last, LastRowOf(xml.attributes().value(QLatin1String("ref"))));
            });
        } else if (kind == u"drawing") {
            bool inTo = false;
            bool inRow = false;
            QString row;
            ParseXmlPart(zip, r.target, [&](QXmlStreamReader& xml) {
                const bool mine = xml.namespaceUri() == kSpreadsheetDrawing;
                if (xml.tokenType() == QXmlStreamReader::StartElement && mine) {
                    if (xml.name() == u"oneCellAnchor" || xml.name() == u"absoluteAnchor")
                        last = kMaxRow;
                    else if (xml.name() == u"to")
                        inTo = true;
                    else if (xml.name() == u"row" && inTo) {
                        inRow = true;
                        row.clear();
                    }
                } else if (xml.tokenType() == QXmlStreamReader::EndElement && mine) {
                    if (xml.name() == u"to") {
                        inTo = false;
                    } else if (xml.name() == u"row" && inRow) {
                        inRow = false;
                        bool ok = false;
                        const int n = row.trimmed().toInt(&ok);
                        // Rows count from 0 here; the shape may reach into the row it ends at.
                        last = std::max(last, ok && n >= 0 && n < kMaxRow ? n + 1 : kMaxRow);
                    }
                } else if (xml.tokenType() == QXmlStreamReader::Characters && inRow) {
                    AppendText(row, xml.text());
                }
            });
        } else if (kind == u"vmlDrawing") {
            // Excel's VML is seldom well-formed XML; a shape that is not a
            // hidden note (a control, a shown note's box) has an extent the
            // office works out.
            QByteArray vml;
            try {
                vml = zip.ReadAll(r.target);
            } catch (const office::EContainerRefused& e) {
                throw ENotNative(e.what());
            }
            static const QRegularExpression type(QStringLiteral("ObjectType\\s*=\\s*[\"']([A-Za-z]+)"));
            static const QRegularExpression shown(QStringLiteral("<(\\w+:)?Visible\\b"));
            const QString text = QString::fromUtf8(vml);
            for (auto it = type.globalMatch(text); it.hasNext();)
                if (it.next().captured(1) != u"Note")
                    last = kMaxRow;
            if (shown.match(text).hasMatch())
                last = kMaxRow;
        } else if (kind == u"oleObject" || kind == u"control" || kind == u"ctrlProp" || kind == u"package") {
            last = kMaxRow;
        }
    }
    return last;
}

Formats ReadFormats(office::WorkbookContainer& zip, const QString& part)
{
    std::vector<bool> fills, borders;
    struct Xf {
        qulonglong fill, border, style;
    };
    std::vector<Xf> styleXfs, cellXfs;
    QString listName;
    bool inFill = false, inBorder = false;
    bool shows = false;
    ParseXmlPart(zip, part, [&](QXmlStreamReader& xml) {
        if (xml.namespaceUri() != kMain)
            return;
        const QStringView name = xml.name();
        if (xml.tokenType() == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes a = xml.attributes();
            if (name == u"fills" || name == u"borders" || name == u"cellStyleXfs" || name == u"cellXfs" || name == u"dxfs") {
                listName = name.toString();
            } else if (listName == u"fills" && name == u"fill") {
                inFill = true;
                shows = false;
            } else if (inFill && name == u"patternFill") {
                const QStringView type = a.value(QLatin1String("patternType"));
                shows = shows || (!type.isEmpty() && type != u"none");
            } else if (inFill && name == u"gradientFill") {
                shows = true;
            } else if (listName == u"borders" && name == u"border") {
                inBorder = true;
                shows = false;
            } else if (inBorder) {
                const QStringView style = a.value(QLatin1String("style"));
                shows = shows || (!style.isEmpty() && style != u"none");
            } else if ((listName == u"cellStyleXfs" || listName == u"cellXfs") && name == u"xf") {
                auto number = [&](const char* attr) {
                    bool ok = false;
                    const qulonglong n = a.value(QLatin1String(attr)).toULongLong(&ok);
                    return ok ? n : (a.value(QLatin1String(attr)).isEmpty() ? 0 : ~0ull);
                };
                (listName == u"cellXfs" ? cellXfs : styleXfs).push_back(Xf{number("fillId"), number("borderId"), number("xfId")});
            }
        } else if (xml.tokenType() == QXmlStreamReader::EndElement) {
            if (name == u"fill" && inFill) {
                inFill = false;
                fills.push_back(shows);
            } else if (name == u"border" && inBorder) {
                inBorder = false;
                borders.push_back(shows);
            } else if (name == listName) {
                listName.clear();
            }
        }
    });
    // What the styles lack counts as shown.
    auto of = [](const std::vector<bool>& v, qulonglong n) { return n >= v.size() || v[size_t(n)]; };
    auto showsXf = [&](const Xf& x) { return of(fills, x.fill) || of(borders, x.border); };
    Formats formats;
    for (const Xf& x : cellXfs)
        formats.visible.push_back(showsXf(x) || (x.style < styleXfs.size() ? showsXf(styleXfs[size_t(x.style)]) : !styleXfs.empty()));
    return formats;
}

SheetCells ReadSheet(office::WorkbookContainer& zip, const QString& part, const std::shared_ptr<const TextTable>& shared,
                     const Formats& formats)
{
    std::optional<SheetBuild> build(std::in_place, shared, formats);
    try {
        PartScanner<SheetBuild> scanner(*build, u"worksheet");
        try {
            zip.Read(part, [&](const char* data, qsizetype size) { scanner.Feed(data, size); });
        } catch (const office::EContainerRefused& e) {
            throw ENotNative(e.what());
        }
        scanner.Finish();
    } catch (const Beyond&) {
        build.emplace(shared, formats);
        ReadSheetByQt(zip, part, *build);
    }
    if (build->formattedColumn)
        NotNative(QStringLiteral("a column formatted whole"));
    const int lastData = build->cells.UsedRows();
    if (build->lastFormatted > lastData)
        NotNative(QStringLiteral("%1 below the last cell of data").arg(QLatin1String(build->formattedWhat)));
    const int lastOther = LastRowOfRelated(zip, part);
    if (lastOther > lastData)
        NotNative(QStringLiteral("a note, a shape or a table below the last cell of data"));
    return std::move(build->cells);
}

} // namespace

std::unique_ptr<office::Workbook> Open(const QString& path)
{
    RequireZipContainer(path);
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
        // A chart sheet is a worksheet of the office's too, which it reads itself.
        const bool chart = relation != relations.constEnd() && IsType(*relation, "chartsheet");
        if (relation == relations.constEnd() || !(IsType(*relation, "worksheet") || chart) || !zip->Has(relation->target))
            NotNative(QStringLiteral("a sheet that is no worksheet"));
        const QString name = a.value(QLatin1String("name")).toString();
        if (name.isEmpty() || names.contains(name, Qt::CaseInsensitive))
            NotNative(QStringLiteral("a worksheet's name is empty or given twice"));
        names << name;
        parts << (chart ? QString() : relation->target);
    });
    if (names.isEmpty())
        NotNative(QStringLiteral("no worksheet"));
    // The office's import renames its new document's first worksheet,
    // "Sheet1", to the file's first name, and finds "sheet1" taken by the
    // very sheet it renames (its names ignore case): it names it "sheet1 -1".
    if (names[0] != u"Sheet1" && names[0].compare(u"Sheet1", Qt::CaseInsensitive) == 0)
        NotNative(QStringLiteral("a first worksheet the office names otherwise"));
    // A name the office does not take as it stands is one it changes.
    static const QRegularExpression refused(QStringLiteral("[\\[\\]:*?/\\\\]|^'|'$"));
    for (const QString& name : names)
        if (name.contains(refused))
            NotNative(QStringLiteral("a worksheet name the office does not take as it stands"));
    QString sharedPart;
    for (const Relation& r : relations)
        if (IsType(r, "sharedStrings"))
            sharedPart = r.target;
    QString stylesPart;
    for (const Relation& r : relations)
        if (IsType(r, "styles"))
            stylesPart = r.target;
    auto formats = std::make_shared<Formats>();
    if (!stylesPart.isEmpty() && zip->Has(stylesPart))
        *formats = ReadFormats(*zip, stylesPart);
    // A default format that shows would reach every cell of every worksheet.
    if (formats->Visible(0))
        NotNative(QStringLiteral("the default cell format shows a border or a fill"));
    auto shared = std::make_shared<TextTable>();
    auto sharedRead = std::make_shared<bool>(false);
    return std::make_unique<ReadOnlyBook>(path, names, [zip, parts, sharedPart, shared, sharedRead, formats](int index) {
        if (parts[index].isEmpty())
            NotNative(QStringLiteral("a chart sheet"));
        if (!*sharedRead) {
            if (!sharedPart.isEmpty() && zip->Has(sharedPart))
                *shared = ReadSharedStrings(*zip, sharedPart);
            *sharedRead = true;
        }
        return std::make_shared<const SheetCells>(ReadSheet(*zip, parts[index], shared, *formats));
    });
}

bool IsFormula(office::Worksheet* sheet, int row, int column)
{
    const SheetCells* cells = CellsOf(sheet);
    return cells && cells->IsFormula(row, column);
}

} // namespace readers::xlsx
