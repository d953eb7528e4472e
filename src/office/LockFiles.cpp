/*
 * Reads the lock file that lies beside a workbook, words a reason from it and removes lock files
 * left behind. ReadLock fills a LockEntry; LockReason turns it into a sentence, and asks the
 * system about locks on the file itself when no lock file is there. The two removal functions act
 * on different evidence: that the owning office has ended, or that the lock file is empty or
 * carries our profile. SavedCopy uses the second when its copy is done with.
 */
#include "office/LockFiles.h"

#include "office/LoadedDocuments.h"
#include "office/OfficeProcess.h"
#include "office/ProcFs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace office {

namespace {

// A lock whose office provably ended on this machine: its profile is gone,
// or no running process uses that profile. Anyone else's lock stands.
bool IsStale(const LockEntry& lock)
{
    // The processes running here say nothing about an office on another machine, so a lock from
    // another host stands.
    if (!lock.exists || lock.host != QSysInfo::machineHostName())
        return false;
    const QString profile = lock.ProfileDir();
    // The office this program runs is alive, however it was started.
    const QString running = OfficeProcess::Instance().ProfileDir();
    // Without a profile there is nothing to check against, so the lock stands.
    if (profile.isEmpty() || (!running.isEmpty() && profile == QDir::cleanPath(running)))
        return false;
    return !procfs::ProfileInUse(profile);
}

// Where no office's lock file lies beside the workbook, the office met a
// lock another program holds on the file itself.
QString FileLockReason(const LockEntry& lock)
{
    const int fd = ::open(QFile::encodeName(lock.workbook).constData(), O_RDONLY | O_CLOEXEC);
    struct flock probe {};
    // Asking as if for a write lock meets read locks as well as write locks; F_GETLK reports one
    // and takes none. The zeroed length covers the whole file.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool asked = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!asked || probe.l_type == F_UNLCK)
        return QStringLiteral("the workbook is locked, but neither a lock file %1 nor a lock on the file itself is "
                              "there any more").arg(lock.path);
    QString holder = QStringLiteral("another program");
    // A lock tied to an open file description reports -1 as its process, and the holder then stays
    // unnamed.
    if (probe.l_pid > 0) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(probe.l_pid));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
        holder = name.isEmpty() ? QStringLiteral("process %1").arg(probe.l_pid)
                                : QStringLiteral("%1 (process %2)").arg(name).arg(probe.l_pid);
    }
    return QStringLiteral("the workbook is locked: %1 holds a lock on the file itself (there is no lock file %2)")
        .arg(holder, lock.path);
}

} // namespace

// /data/plan.ods gives /data/.~lock.plan.ods#.
QString LockFileOf(const QString& path)
{
    const QFileInfo file(path);
    return file.absolutePath() + QStringLiteral("/.~lock.") + file.fileName() + QLatin1Char('#');
}

QString LockEntry::ProfileDir() const
{
    return profileUrl.isEmpty() ? QString() : QDir::cleanPath(QUrl(profileUrl).toLocalFile());
}

LockEntry ReadLock(const QString& workbook)
{
    LockEntry lock;
    lock.workbook = workbook;
    lock.path = LockFileOf(workbook);
    QFile file(lock.path);
    // Set before the open, so a lock file that cannot be read still counts as existing, without an
    // owner.
    lock.exists = file.exists();
    if (!file.open(QIODevice::ReadOnly))
        return lock;
    const QString text = QString::fromUtf8(file.read(8192));
    // Commas part the fields, a semicolon ends the entry and a backslash takes the next character
    // as it is: a\,b,c; gives "a,b" and "c". With fewer than five fields the entry stays without
    // an owner.
    QStringList fields{QString()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size())
            fields.last() += text.at(++i);
        else if (c == QLatin1Char(','))
            fields.append(QString());
        else if (c == QLatin1Char(';'))
            break;
        else if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            fields.last() += c;
    }
    if (fields.size() >= 5) {
        lock.name = fields[0].trimmed();
        lock.login = fields[1].trimmed();
        lock.host = fields[2].trimmed();
        lock.date = fields[3].trimmed();
        lock.profileUrl = fields[4].trimmed();
    }
    return lock;
}

QString LockReason(const LockEntry& lock)
{
    if (!lock.exists && !lock.workbook.isEmpty())
        return FileLockReason(lock);
    if (!lock.NamesSomeone())
        return QStringLiteral("the workbook is locked: its lock file %1 names no owner").arg(lock.path);
    QString owner = lock.name.isEmpty() ? lock.login : lock.name;
    if (!lock.host.isEmpty())
        owner += QStringLiteral(" on %1").arg(lock.host);
    if (!lock.date.isEmpty())
        owner += QStringLiteral(" since %1").arg(lock.date);
    return QStringLiteral("the workbook is locked by %1 (lock file %2)").arg(owner, lock.path);
}

void RemoveStaleLockOfOurs(const QString& path)
{
    const LockEntry lock = ReadLock(path);
    if (IsStale(lock))
        QFile::remove(lock.path);
}

void RemoveOwnLeftoverLock(const QString& path, const QString& ourProfile)
{
    if (LoadedDocuments::HeldForWriting(FileKey(path)))
        return;
    const LockEntry lock = ReadLock(path);
    if (!lock.exists)
        return;
    const bool empty = QFileInfo(lock.path).size() == 0;
    // An empty profile is ruled out first, as a lock without a profile would compare equal to it.
    const bool ours = !ourProfile.isEmpty() && lock.ProfileDir() == QDir::cleanPath(ourProfile);
    if (empty || ours)
        QFile::remove(lock.path);
}

// The copy counts as loaded for as long as this object lives, so whatever goes by the registry
// finds its lock file too.
SavedCopy::SavedCopy(QString path) : m_path(std::move(path))
{
    OfficeProcess::Instance().NoteSaveCopy(m_path);
    LoadedDocuments::MarkLoaded(m_path, true);
}

SavedCopy::~SavedCopy()
{
    LoadedDocuments::MarkLoaded(m_path, false);
    RemoveOwnLeftoverLock(m_path, OfficeProcess::Instance().ProfileDir());
}

} // namespace office
