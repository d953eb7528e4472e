#include "office/Leftovers.h"

#include "office/OfficePipes.h"
#include "office/ProcFs.h"
#include "office/ProfileSeed.h"
#include "toolkit/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <vector>

namespace office {

qint64 ModifiedNs(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Whether the process that now has the office's pid may be another one, which
// could have named files after it. An office killed with its program stays a
// zombie until whoever adopted it collects it, which on some systems is never.
bool AnotherProcessMayHold(pid_t pid, qint64 startTime)
{
    procfs::Stat stat;
    if (!procfs::ReadStat(pid, stat))
        return false;
    if (startTime >= 0)
        return stat.startTime != startTime;
    return stat.state != 'Z' && stat.state != 'X';
}

void RemoveTempSaveFiles(const std::set<QString>& folders, const OfficePids& pids, qint64 sinceNs, bool reusedPids)
{
    if (pids.empty())
        return;
    static const QRegularExpression token(QStringLiteral("^[0-9a-z]+$"));
    for (const QString& folder : folders) {
        for (const QString& name : QDir(folder).entryList({QStringLiteral("lu*.tmp")}, QDir::Files | QDir::Hidden | QDir::System)) {
            for (const auto& [pid, startTime] : pids) {
                const QString prefix = QStringLiteral("lu%1").arg(pid);
                if (!name.startsWith(prefix))
                    continue;
                const QString rest = name.mid(prefix.size(), name.size() - prefix.size() - 4);
                if (!token.match(rest).hasMatch())
                    continue;
                bool onlyOurs = !reusedPids || !AnotherProcessMayHold(pid, startTime);
                QString longer = QString::number(pid);
                for (int i = 0; i < rest.size() && rest[i].isDigit() && onlyOurs; ++i) {
                    longer += rest[i];
                    onlyOurs = !procfs::Exists(static_cast<pid_t>(longer.toInt()));
                }
                const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
                struct stat st;
                if (onlyOurs && lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid()
                    && ModifiedNs(st) >= sinceNs)
                    unlink(path.constData());
                break;
            }
        }
    }
}

void RemoveSaveCopies(const QList<QByteArray>& paths, qint64 sinceNs)
{
    for (const QByteArray& path : paths) {
        if (!path.startsWith('/') || !path.mid(path.lastIndexOf('/') + 1).startsWith(".ranvelo-save-"))
            continue;
        struct stat st;
        if (lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && ModifiedNs(st) >= sinceNs)
            unlink(path.constData());
    }
}

// The lock files an office with this profile left in the folders: the office
// writes ",user,host,date,profile URL;" into them.
void RemoveLockFiles(const std::set<QString>& folders, const QByteArray& profileUrl)
{
    if (profileUrl.isEmpty())
        return;
    const QByteArray mark = ',' + profileUrl + ';';
    for (const QString& folder : folders) {
        for (const QString& name : QDir(folder).entryList({QStringLiteral(".~lock.*#")}, QDir::Files | QDir::Hidden | QDir::System)) {
            const QString path = folder + QLatin1Char('/') + name;
            struct stat st;
            QFile lock(path);
            if (lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid()
                && lock.open(QIODevice::ReadOnly) && lock.read(65536).contains(mark))
                QFile::remove(path);
        }
    }
}

void AppendRecord(const QString& profileDir, const char* name, const QByteArray& record)
{
    if (profileDir.isEmpty())
        return;
    QFile file(profileDir + QLatin1Char('/') + QLatin1String(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(record + '\0');
}

QList<QByteArray> ReadRecords(const QString& profileDir, const char* name)
{
    QFile file(profileDir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> records = file.readAll().split('\0');
    records.removeAll(QByteArray());
    return records;
}

// Profiles, pipes and offices of earlier runs of ours whose program has ended
// without removing them (killed together with its guard, or the machine went
// down). Anything whose program may still run is left alone.
void SweepLeftovers()
{
    const QString temp = TemporaryFolder();
    const QStringList names = QDir(temp).entryList({QString::fromLatin1(procfs::kProfilePrefix) + QLatin1Char('*')},
                                                   QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString dir = temp + QLatin1Char('/') + name;
        struct stat st;
        if (procfs::ProfileOwner(dir) != procfs::Owner::Ended
            || lstat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != getuid())
            continue;
        // An office that outlived its program: ours, and nobody will ever talk to it.
        std::vector<pid_t> killed;
        for (const pid_t pid : procfs::ProfileUsers(dir)) {
            struct stat proc;
            if (stat(QStringLiteral("/proc/%1").arg(pid).toLatin1().constData(), &proc) == 0 && proc.st_uid == getuid()
                && ::kill(pid, SIGKILL) == 0)
                killed.push_back(pid);
        }
        std::vector<QString> pipes{SingleInstancePipeOf(ProfileUrl(dir))};
        QFile pipeFile(dir + QStringLiteral("/pipe"));
        if (pipeFile.open(QIODevice::ReadOnly)) {
            const QString pipe = QString::fromLatin1(pipeFile.readAll()).trimmed();
            static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_]+$"));
            if (valid.match(pipe).hasMatch())
                pipes.push_back(PipePath(pipe));
        }
        // A killed office's pipes close only once its last thread has gone,
        // which may be after it shows as a zombie.
        for (int i = 0; i < 200 && !killed.empty(); ++i) {
            if (std::none_of(pipes.begin(), pipes.end(), Listening))
                break;
            QThread::msleep(10);
        }
        for (const QString& pipe : pipes)
            RemoveDeadSocket(pipe);
        // The temporary save files and lock files its office left beside workbooks, once the office is gone.
        // (A killed process that is a zombie writes nothing more.)
        for (int i = 0; i < 200 && std::any_of(killed.begin(), killed.end(), procfs::Running); ++i)
            QThread::msleep(10);
        OfficePids officePids;
        for (const QByteArray& line : ReadRecords(dir, kPidsRecord)) {
            const QList<QByteArray> fields = line.split(' ');
            bool ok = false;
            const pid_t pid = static_cast<pid_t>(fields[0].toLong(&ok));
            bool timeOk = false;
            const qint64 startTime = fields.size() > 1 ? fields[1].toLongLong(&timeOk) : -1;
            if (ok && pid > 0)
                officePids[pid] = timeOk ? startTime : -1;
        }
        std::set<QString> folders;
        for (const QByteArray& folder : ReadRecords(dir, kFoldersRecord))
            if (folder.startsWith('/'))
                folders.insert(QFile::decodeName(folder));
        struct stat started;
        if (lstat(QFile::encodeName(dir + QStringLiteral("/started")).constData(), &started) == 0) {
            RemoveTempSaveFiles(folders, officePids, ModifiedNs(started), true);
            RemoveSaveCopies(ReadRecords(dir, kSaveCopiesRecord), ModifiedNs(started));
        }
        RemoveLockFiles(folders, ProfileUrl(dir));
        QDir(dir).removeRecursively();
    }
}

} // namespace office
