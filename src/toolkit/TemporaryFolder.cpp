/*
 * Makes a private folder for one run and clears away those that ended processes left behind. The
 * constructor puts the process number into the folder's name, and SweepLeftovers reads it back to
 * see whether that process still exists, so the name and the pattern there must change together.
 */
#include "toolkit/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

QString TemporaryFolder()
{
    const QByteArray env = qgetenv("TMPDIR");
    struct stat st;
    // A relative, missing or unwritable TMPDIR falls back to /tmp.
    if (env.startsWith('/') && stat(env.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && access(env.constData(), W_OK | X_OK) == 0) {
        const QString canonical = QFileInfo(QFile::decodeName(env)).canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
    }
    return QStringLiteral("/tmp");
}

RunFolder::RunFolder(const QString& kind)
{
    QTemporaryDir dir(QStringLiteral("%1/ranvelo-%2-%3-XXXXXX").arg(TemporaryFolder(), kind).arg(getpid()));
    if (!dir.isValid()) {
        m_error = dir.errorString();
        return;
    }
    // The local QTemporaryDir would otherwise delete the folder when the constructor returns.
    dir.setAutoRemove(false);
    m_path = dir.path();
}

RunFolder::~RunFolder()
{
    Remove();
}

void RunFolder::Remove()
{
    // The path is empty when creation failed, and QDir takes an empty path as the current
    // directory, which would then be deleted.
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

void RunFolder::SweepLeftovers(const QString& kind)
{
    const QString temp = TemporaryFolder();
    // The wildcard below also finds names with other text after the kind; this pattern admits only
    // a number and six letters or digits.
    const QRegularExpression pattern(QStringLiteral("^ranvelo-%1-(\\d+)-[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(kind)));
    const QStringList names = QDir(temp).entryList({QStringLiteral("ranvelo-%1-*").arg(kind)},
                                                   QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = pattern.match(name);
        const QString path = temp + QLatin1Char('/') + name;
        struct stat st;
        // A process of that number may be another program by now: then it is left for a later run.
        if (!m.hasMatch() || QFileInfo::exists(QStringLiteral("/proc/") + m.captured(1))
            || lstat(QFile::encodeName(path).constData(), &st) != 0 || st.st_uid != getuid())
            continue;
        QDir(path).removeRecursively();
    }
}
