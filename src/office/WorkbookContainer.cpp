/*
 * Opens a workbook's zip container with libzip and hands out its parts in chunks while holding
 * them to fixed bounds. The constructor refuses a container with too many parts or a repeated
 * name, so a constructed object has an open zip with distinct names. Reads by name or by index end
 * in ReadIndex, which adds what it inflates to m_inflated before the caller's sink sees it. That
 * total is never reset, so a check and the reads after it on one container share the same
 * allowance. The ContainerProblem functions run such a check and turn a refusal into text, with an
 * empty string for no problem.
 */
#include "office/WorkbookContainer.h"

#include "office/FileKinds.h"

#include <zip.h>

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QXmlStreamReader>

#include <vector>

namespace office {

namespace {

// Rounds down to whole MiB: 1 << 30 bytes gives 1024 MiB, and the ratio floor gives 100 MiB.
QString Mib(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(QLocale::c().toString(bytes >> 20));
}

// Decides from a part's first bytes whether its prolog declares a DTD: the
// reader is fed as the part inflates and stops at the first element.
class PrologCheck {
public:
    void Feed(const char* data, qsizetype size)
    {
        // Once the prolog is settled, the remaining chunks are ignored: a large worksheet is still
        // inflated to its end, but only its beginning is parsed.
        if (m_decided)
            return;
        m_xml.addData(QByteArray::fromRawData(data, size));
        while (!m_decided) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            if (token == QXmlStreamReader::DTD) {
                m_decided = m_dtd = true;
            } else if (token == QXmlStreamReader::StartElement) {
                m_decided = true;
            } else if (token == QXmlStreamReader::Invalid) {
                // Wants more bytes, or is no XML at all (which the load then finds).
                if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                    m_decided = true;
                // After a premature end m_decided is still false, so the next chunk resumes the
                // same reader where it stopped, even in the middle of a tag.
                return;
            }
        }
    }

    bool DeclaresDtd() const { return m_dtd; }

private:
    QXmlStreamReader m_xml;
    bool m_decided = false;
    bool m_dtd = false;
};

} // namespace

bool IsXmlPart(const QString& name)
{
    return name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(".vml"), Qt::CaseInsensitive);
}

// A constructor that throws runs no destructor, so each refusal after zip_open has to close the
// zip itself. m_damaged is set first because the refusals here and in the later reads build on it.
WorkbookContainer::WorkbookContainer(const QString& path) : m_path(path)
{
    m_damaged = DamagedText(path);
    m_fileSize = QFileInfo(path).size();
    int error = 0;
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!m_zip)
        throw EContainerRefused(m_damaged.toStdString());
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    // 10000 entries pass and 10001 are refused, before any name is read. A negative count is an
    // error and gets the damaged text instead.
    if (count < 0 || count > ContainerBounds::kMaxParts) {
        zip_close(m_zip);
        m_zip = nullptr;
        if (count > ContainerBounds::kMaxParts)
            throw EContainerRefused(QStringLiteral("the file is refused: its container holds more than %1 parts, "
                                                   "the most a workbook may hold")
                                        .arg(ContainerBounds::kMaxParts)
                                        .toStdString());
        throw EContainerRefused(m_damaged.toStdString());
    }
    // The office reads a part named twice from its second copy, and a save
    // keeps only that one: no writer of workbooks makes such a file.
    QSet<QString> seen;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (seen.contains(name)) {
            zip_close(m_zip);
            m_zip = nullptr;
            throw EContainerRefused(QStringLiteral("%1 (its part %2 is there twice)").arg(m_damaged, name).toStdString());
        }
        seen.insert(name);
    }
}

WorkbookContainer::~WorkbookContainer()
{
    if (m_zip)
        zip_discard(m_zip);
}

int WorkbookContainer::PartCount() const
{
    // The narrowing to int loses nothing, since the constructor refused counts above kMaxParts.
    // Directory entries are counted too.
    return int(zip_get_num_entries(m_zip, 0));
}

QString WorkbookContainer::PartName(int index) const
{
    const char* raw = zip_get_name(m_zip, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
    return raw ? QString::fromUtf8(raw) : QString();
}

bool WorkbookContainer::Has(const QString& name) const
{
    // The match is on the full name, with case, as no flag asks libzip to ignore it.
    return zip_name_locate(m_zip, name.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
}

void WorkbookContainer::Read(const QString& name, const std::function<void(const char*, qsizetype)>& sink)
{
    const zip_int64_t index = zip_name_locate(m_zip, name.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        throw EContainerRefused(QStringLiteral("%1 (its part %2 is missing)").arg(m_damaged, name).toStdString());
    ReadIndex(index, name, sink);
}

void WorkbookContainer::ReadPart(int index, const std::function<void(const char*, qsizetype)>& sink)
{
    ReadIndex(index, PartName(index), sink);
}

QByteArray WorkbookContainer::ReadAll(const QString& name)
{
    QByteArray all;
    // If the read is refused halfway, the exception discards the bytes gathered so far, so a
    // caller never gets part of a part.
    Read(name, [&](const char* data, qsizetype size) { all.append(data, size); });
    return all;
}

void WorkbookContainer::ReadIndex(qint64 index, const QString& name,
                                  const std::function<void(const char*, qsizetype)>& sink)
{
    zip_file_t* file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
    if (!file)
        throw EContainerRefused(m_damaged.toStdString());
    // Closes the part on every way out of the loop, including an exception thrown by a bound or by
    // the sink.
    struct Closer {
        zip_file_t* f;
        ~Closer() { zip_fclose(f); }
    } closer{file};
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
        // Damage may show only after earlier chunks went to the sink, so a caller must not rely on
        // what it received until the read returns.
        if (got < 0)
            throw EContainerRefused(QStringLiteral("%1 (its part %2 cannot be inflated)").arg(m_damaged, name).toStdString());
        if (got == 0)
            break;
        // Counted before the sink is called, so the chunk that crosses a bound is not passed on.
        // Reading the same part twice counts it twice.
        m_inflated += got;
        if (m_inflated > ContainerBounds::kMaxInflated)
            throw EContainerRefused(QStringLiteral("the file is refused: its parts inflate to more than %1, the most "
                                                   "a workbook is unpacked to")
                                        .arg(Mib(ContainerBounds::kMaxInflated))
                                        .toStdString());
        // Both conditions must hold, so the limit is the larger of the two: a 512 KiB file may
        // inflate to 100 MiB, a 2 MiB file to 200 MiB. From about 10.24 MiB of file size the total
        // of 1 GiB is reached first.
        if (m_inflated > ContainerBounds::kRatioFloor && m_inflated > ContainerBounds::kMaxRatio * m_fileSize)
            throw EContainerRefused(QStringLiteral("the file is refused: its parts inflate to more than %1 times its "
                                                   "size, the most a workbook is unpacked to beyond its first %2")
                                        .arg(ContainerBounds::kMaxRatio)
                                        .arg(Mib(ContainerBounds::kRatioFloor))
                                        .toStdString());
        sink(buffer.data(), qsizetype(got));
    }
}

QString ContainerProblem(const QString& path)
{
    {
        QFile file(path);
        // A file that cannot be opened or does not start as a zip gives "" as well, so an empty
        // answer does not prove that the file is a container.
        if (!file.open(QIODevice::ReadOnly) || file.read(4) != QByteArray("PK\x03\x04", 4))
            return {};
    }
    try {
        WorkbookContainer container(path);
        // The overload returns its refusals as text, so the catch below is there for those of the
        // constructor.
        return ContainerProblem(container, path, {});
    } catch (const EContainerRefused& e) {
        return QString::fromStdString(e.what());
    }
}

QString ContainerProblem(WorkbookContainer& container, const QString& path, const QStringList& later)
{
    try {
        for (int i = 0; i < container.PartCount(); ++i) {
            const QString name = container.PartName(i);
            // Directory entries hold no data. The parts in later are neither inflated nor counted
            // here, and the names must match exactly.
            if (name.endsWith(QLatin1Char('/')) || later.contains(name))
                continue;
            if (IsXmlPart(name)) {
                PrologCheck prolog;
                container.ReadPart(i, [&](const char* data, qsizetype size) { prolog.Feed(data, size); });
                // A declared entity ends the office's reading of the part where it is used.
                if (prolog.DeclaresDtd())
                    return QStringLiteral("%1 (its part %2 declares a DTD, which no writer of workbooks does)")
                        .arg(DamagedText(path), name);
            } else {
                // The sink drops the bytes: inflating alone brings out a damaged part and counts
                // it toward the bounds.
                container.ReadPart(i, [](const char*, qsizetype) {});
            }
        }
    } catch (const EContainerRefused& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

} // namespace office
