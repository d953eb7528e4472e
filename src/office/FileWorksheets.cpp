#include "office/FileWorksheets.h"

#include "office/FileKinds.h"

#include <QFile>
#include <QXmlStreamReader>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>
#include <zip.h>

#include <algorithm>
#include <memory>

namespace office {

namespace {

// An .xlsx's workbook part is small; an .ods's content.xml holds every cell,
// read as a stream up to this much.
constexpr qint64 kMaxWorkbookPart = 64LL << 20;
constexpr qint64 kMaxContent = 4LL << 30;
// The globals of an .xls come first in its Workbook stream.
constexpr qint64 kMaxGlobals = 64LL << 20;
// A worksheet name of an .xlsx or .xls workbook.
constexpr int kExcelNameLength = 31;

const QString kUnreadable = QStringLiteral("the list of its worksheets could not be read");

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Hands a zip member to `step` chunk by chunk (an empty one at its end)
// until step says the list is complete (1) or broken (-1); false when the
// member is missing, damaged, longer than `limit`, or ends first.
template <typename Step>
bool StreamMember(const QString& path, const char* member, qint64 limit, Step step)
{
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!archive)
        return false;
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(archive.get(), member, 0));
    if (!file)
        return false;
    QByteArray chunk(1 << 16, '\0');
    qint64 total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), chunk.data(), zip_uint64_t(chunk.size()));
        if (n < 0)
            return false;
        total += n;
        if (total > limit)
            return false;
        switch (step(chunk.left(qsizetype(n)))) {
        case 1:
            return true;
        case -1:
            return false;
        default:
            break;
        }
        if (n == 0)
            return false;
    }
}

// Reads as far as the data given goes: 1 once the list is complete, -1 on
// a fault, 0 for more data.
int ReadListUntilMore(QXmlStreamReader& xml, QStringList& names, const QString& listElement,
                      const QString& entryElement, const QString& nameNamespace, const QString& nameAttribute,
                      int& depth, int entryDepth)
{
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == entryDepth && xml.name() == entryElement) {
                const QXmlStreamAttributes attributes = xml.attributes();
                if (attributes.hasAttribute(nameNamespace, nameAttribute))
                    names << attributes.value(nameNamespace, nameAttribute).toString();
                if (names.size() > kMaxListedWorksheets)
                    return -1;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == entryDepth - 1 && xml.name() == listElement)
                return 1;
            --depth;
        }
    }
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return -1;
    return 0;
}

TFileWorksheets ZipList(const QString& path, const char* member, qint64 limit, const QString& list,
                        const QString& entry, const QString& attributeNamespace, const QString& attribute,
                        int entryDepth)
{
    TFileWorksheets out;
    QXmlStreamReader xml;
    int depth = 0;
    const bool read = StreamMember(path, member, limit, [&](const QByteArray& chunk) {
        xml.addData(chunk);
        return ReadListUntilMore(xml, out.Names, list, entry, attributeNamespace, attribute, depth, entryDepth);
    });
    if (!read) {
        out.Names.clear();
        out.Problem = kUnreadable;
    }
    return out;
}

const char* const kTableNamespace = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";

// An .ods's content.xml holds every cell, and parsing it all as XML costs
// about 0.5 s for 65,000 rows: the start tags of its tables are found by
// their bytes instead, and only those are parsed. That holds while the one
// declaration of the table namespace is the root's, as "table" (the
// office's and odfpy's way); -1 otherwise, and the caller parses it all.
// A "<table:table" inside a comment or a nested table counts as one more
// name, which only ever refuses a save.
class OdsTableScan {
public:
    int Step(const QByteArray& chunk, QStringList& names)
    {
        m_pending += chunk;
        const bool end = chunk.isEmpty();
        if (!m_rootSeen) {
            const qsizetype rootEnd = TagEnd(m_pending, m_pending.indexOf("<office:document-content"));
            if (rootEnd < 0)
                return end || m_pending.size() > kMaxTag ? -1 : 0;
            const QByteArray root = m_pending.left(rootEnd);
            if (!root.contains(QByteArray("xmlns:table=\"") + kTableNamespace + '"'))
                return -1;
            m_rootSeen = true;
            m_pending.remove(0, rootEnd);
        }
        // Another declaration of a namespace could name the tables otherwise.
        if (m_pending.contains("xmlns"))
            return -1;
        qsizetype from = 0;
        auto keepFrom = [&](qsizetype at) { m_pending.remove(0, at); };
        for (;;) {
            const qsizetype at = m_pending.indexOf("<table:table", from);
            if (at < 0) {
                keepFrom(std::max(from, m_pending.size() - kKeep));
                return end ? 1 : 0;
            }
            if (at + 12 >= m_pending.size()) {
                keepFrom(at);
                return end ? -1 : 0;
            }
            const char next = m_pending.at(at + 12);
            if (next != ' ' && next != '\t' && next != '\r' && next != '\n' && next != '>' && next != '/') {
                from = at + 12; // table:table-row and the like
                continue;
            }
            const qsizetype tagEnd = TagEnd(m_pending, at);
            if (tagEnd < 0) {
                keepFrom(at);
                return end || m_pending.size() > kMaxTag ? -1 : 0;
            }
            QByteArray tag = m_pending.mid(at, tagEnd - at);
            from = tagEnd;
            if (!tag.endsWith("/>"))
                tag.insert(tag.size() - 1, '/');
            QXmlStreamReader xml(QByteArray("<r xmlns:table=\"") + kTableNamespace + "\">" + tag + "</r>");
            xml.readNextStartElement();
            if (!xml.readNextStartElement() || xml.hasError())
                return -1;
            const QXmlStreamAttributes attributes = xml.attributes();
            if (attributes.hasAttribute(QLatin1String(kTableNamespace), QStringLiteral("name")))
                names << attributes.value(QLatin1String(kTableNamespace), QStringLiteral("name")).toString();
            if (names.size() > kMaxListedWorksheets)
                return -1;
        }
    }

private:
    // Where the start tag at `at` ends, past its '>' (one in quotes does not
    // end it); -1 when it goes on beyond the bytes there are.
    static qsizetype TagEnd(const QByteArray& bytes, qsizetype at)
    {
        if (at < 0)
            return -1;
        char quote = 0;
        for (qsizetype i = at + 1; i < bytes.size(); ++i) {
            const char c = bytes.at(i);
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i + 1;
            }
        }
        return -1;
    }

    // A start tag is short; what may begin one is kept from chunk to chunk.
    static constexpr qsizetype kMaxTag = 1 << 20;
    static constexpr qsizetype kKeep = 16;
    QByteArray m_pending;
    bool m_rootSeen = false;
};

TFileWorksheets OdsList(const QString& path)
{
    TFileWorksheets out;
    OdsTableScan scan;
    if (StreamMember(path, "content.xml", kMaxContent, [&](const QByteArray& chunk) { return scan.Step(chunk, out.Names); }))
        return out;
    return ZipList(path, "content.xml", kMaxContent, QStringLiteral("spreadsheet"), QStringLiteral("table"),
                   QLatin1String(kTableNamespace), QStringLiteral("name"), 4);
}

// BIFF8: BOUNDSHEET (0x85) records up to the globals' EOF (0x0A).
TFileWorksheets XlsList(const QString& path)
{
    TFileWorksheets out;
    out.Problem = kUnreadable;
    gsf_init();
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &error);
    if (!input) {
        g_clear_error(&error);
        return out;
    }
    GsfInfile* ole = gsf_infile_msole_new(input, &error);
    g_object_unref(input);
    if (!ole) {
        g_clear_error(&error);
        return out;
    }
    GsfInput* stream = gsf_infile_child_by_name(ole, "Workbook");
    if (!stream)
        stream = gsf_infile_child_by_name(ole, "Book");
    g_object_unref(ole);
    if (!stream)
        return out;
    // The globals are read as far as they go, not the worksheets after them.
    const qint64 size = std::min<qint64>(gsf_input_size(stream), kMaxGlobals);
    QByteArray bytes;
    auto have = [&](qint64 end) {
        while (bytes.size() < end) {
            const qint64 chunk = std::min<qint64>(std::max<qint64>(end - bytes.size(), 1 << 16), size - bytes.size());
            if (chunk <= 0)
                return false;
            const qsizetype at = bytes.size();
            bytes.resize(at + chunk);
            if (!gsf_input_read(stream, size_t(chunk), reinterpret_cast<guint8*>(bytes.data() + at)))
                return false;
        }
        return true;
    };
    struct Unref {
        GsfInput* input;
        ~Unref() { g_object_unref(input); }
    } unref{stream};
    auto u16 = [&](qsizetype at) { return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8); };
    // BIFF5 (Excel 95) names are one byte a character, without BIFF8's flags byte.
    const bool biff8 = have(6) && u16(0) == 0x0809 && u16(4) == 0x0600;
    for (qsizetype at = 0; have(at + 4);) {
        const quint16 type = u16(at);
        const quint16 length = u16(at + 2);
        const qsizetype body = at + 4;
        if (!have(body + length))
            return out;
        if (type == 0x000A) {
            out.Problem.clear();
            return out;
        }
        // FILEPASS: what follows, the names among it, is encrypted.
        if (type == 0x002F) {
            out.Names.clear();
            out.Problem = QStringLiteral("the file is encrypted, so the list of its worksheets could not be read");
            return out;
        }
        if (type == 0x0085 && length >= 7) {
            const int count = quint8(bytes[body + 6]);
            const bool wide = biff8 && length >= 8 && (quint8(bytes[body + 7]) & 1);
            const qsizetype text = body + (biff8 ? 8 : 7);
            if (text + count * (wide ? 2 : 1) > body + length)
                return out;
            QString name;
            for (int i = 0; i < count; ++i)
                name += wide ? QChar(u16(text + 2 * i)) : QChar(quint8(bytes[text + i]));
            out.Names << name;
            if (out.Names.size() > kMaxListedWorksheets)
                return out;
        }
        at = body + length;
    }
    return out;
}

} // namespace

TFileWorksheets FileWorksheets(const QString& path)
{
    switch (KindByContent(path)) {
    case FileKind::Xlsx:
        // <workbook><sheets><sheet name="..."/>
        return ZipList(path, "xl/workbook.xml", kMaxWorkbookPart, QStringLiteral("sheets"), QStringLiteral("sheet"),
                       QString(), QStringLiteral("name"), 3);
    case FileKind::Ods:
        // <office:document-content><office:body><office:spreadsheet><table:table table:name="...">
        return OdsList(path);
    case FileKind::Xls:
        return XlsList(path);
    default:
        return TFileWorksheets{{}, kUnreadable};
    }
}

QString LostWorksheetProblem(const QString& path, const QStringList& loaded)
{
    if (IsCsv(path))
        return QString();
    const TFileWorksheets listed = FileWorksheets(path);
    if (!listed.Problem.isEmpty())
        return QStringLiteral("%1, so the save could lose some of them; the file was left as it was").arg(listed.Problem);
    for (const QString& name : listed.Names)
        if (!loaded.contains(name))
            return QStringLiteral("its worksheet \"%1\" would not be kept under that name (the office loaded no "
                                  "worksheet named so); the file was left as it was")
                .arg(name);
    // The office keeps a longer name, but its Excel formats store 31 characters.
    if (KindByName(path) == FileKind::Xlsx || KindByName(path) == FileKind::Xls)
        for (const QString& name : loaded)
            if (name.size() > kExcelNameLength)
                return QStringLiteral("its worksheet \"%1\" would be saved cut to %2 characters, the most an Excel "
                                      "workbook keeps; the file was left as it was")
                    .arg(name)
                    .arg(kExcelNameLength);
    return QString();
}

} // namespace office
