/*
 * Keeps a settings file in memory as an ordered list of sections, each with its lines of text, and
 * saves it as a whole. SetFileName loads the file and replaces what was held, so it has to come
 * before the reads and writes meant for that file. ReadString and WriteString work on the default
 * section alone, while the other sections are carried through to the next save. WriteBack puts
 * everything on disk, and the destructor calls it if nobody has.
 */
#include "toolkit/IniFileStorage.h"

#include "toolkit/TextTrim.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

TAppIniFileStorage::TAppIniFileStorage(QString defaultSection)
    : m_defaultSection(std::move(defaultSection))
{
}

TAppIniFileStorage::~TAppIniFileStorage()
{
    if (!m_written)
        WriteBack();
}

void TAppIniFileStorage::SetFileName(const QString& path)
{
    m_fileName = path;
    m_sections.clear();
    m_readOnly = false;
    const QFileInfo info(path);
    if (!info.exists())
        return;
    // Permission bits count as well as access: root may write anything.
    const QFile::Permissions writeBits = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    m_readOnly = !info.isWritable() || !(info.permissions() & writeBits);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(lineEnd);
    Section* current = nullptr;
    for (const QString& raw : lines) {
        const QString line = TrimControl(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            m_sections.append({TrimControl(line.mid(1, line.size() - 2)), {}});
            // Taken anew after each append, which may move the sections and leave an older pointer
            // dangling.
            current = &m_sections.last();
            continue;
        }
        // Lines ahead of the first section header belong nowhere and are dropped, like blank lines
        // and comments, so a save does not bring them back.
        if (!current)
            continue;
        // Only the first equals sign divides key from value: "Path = a=b" splits into "Path " and
        // " a=b", each then passed through TrimControl.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0)
            current->Lines.append(TrimControl(line.left(eq)) + QLatin1Char('=') + TrimControl(line.mid(eq + 1)));
        else
            current->Lines.append(line);
    }
}

TAppIniFileStorage::Section* TAppIniFileStorage::FindSection(const QString& name)
{
    for (Section& s : m_sections)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const TAppIniFileStorage::Section* TAppIniFileStorage::FindSection(const QString& name) const
{
    for (const Section& s : m_sections)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

// Matches the whole text before the first equals sign, ignoring case; a line without one is never
// found, and of duplicate keys the first is used.
qsizetype TAppIniFileStorage::IndexOfName(const QStringList& lines, const QString& name)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype eq = lines[i].indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(lines[i]).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TAppIniFileStorage::ReadString(const QString& key, const QString& defaultValue) const
{
    const Section* section = FindSection(m_defaultSection);
    if (!section)
        return defaultValue;
    const qsizetype i = IndexOfName(section->Lines, key);
    if (i < 0)
        return defaultValue;
    const QString& line = section->Lines[i];
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

void TAppIniFileStorage::WriteString(const QString& key, const QString& value)
{
    if (m_readOnly)
        return;
    Section* section = FindSection(m_defaultSection);
    if (!section) {
        m_sections.append({m_defaultSection, {}});
        section = &m_sections.last();
    }
    const QString line = key + QLatin1Char('=') + value;
    const qsizetype i = IndexOfName(section->Lines, key);
    if (i >= 0)
        section->Lines[i] = line;
    else
        section->Lines.append(line);
}

QByteArray TAppIniFileStorage::Content() const
{
    QString text;
    const QLatin1String crlf("\r\n");
    for (const Section& s : m_sections) {
        text += QLatin1Char('[') + s.Name + QLatin1Char(']') + crlf;
        for (const QString& line : s.Lines)
            text += line + crlf;
        text += crlf;
    }
    return text.toLocal8Bit();
}

bool TAppIniFileStorage::WriteBack()
{
    // Set before the outcome is known: after a failure the destructor does not try again, and a
    // value written later needs another call of its own.
    m_written = true;
    // Having no file name counts as success, and so does a read-only file, for which WriteString
    // has kept no changes.
    if (m_fileName.isEmpty() || m_readOnly)
        return true;
    // Written beside the file and renamed over it, so a failed write leaves
    // the old file. A folder that takes no new file (the program's folder of
    // an installed copy, with a settings file made writable for its users)
    // gets the file written in place.
    QSaveFile file(m_fileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray content = Content();
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
