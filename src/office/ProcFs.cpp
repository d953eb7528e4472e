/*
 * Answers questions about processes from /proc, read afresh on each call; SelfStartTime alone
 * keeps its answer. ReadStat parses the line that Alive, Running and GroupMembers judge by, and
 * AllPids supplies the pids that GroupMembers and Users walk. ProfileInUse combines both sides:
 * the owner's pid and start time taken from the folder name, then the command lines of running
 * processes. A process may end between two reads, so an unreadable entry means "not counted"
 * rather than an error.
 */
#include "office/ProcFs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <unistd.h>

namespace office::procfs {

// "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
bool ReadStat(pid_t pid, Stat& out)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    // Searching for the last ')' skips the whole name, so fields[0] is the state, the third value
    // of the line. An index here is thus the documented field number minus 3: flags, field 9, is
    // fields[6], and the start time, field 22, is fields[19]. A shorter line leaves out untouched.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20 || fields[0].isEmpty())
        return false;
    out.state = fields[0][0];
    out.parent = static_cast<pid_t>(fields[1].toLong());
    out.group = static_cast<pid_t>(fields[2].toLong());
    out.flags = fields[6].toULong();
    out.startTime = fields[19].toLongLong();
    return true;
}

bool Alive(pid_t pid, qint64 startTime)
{
    Stat stat;
    return pid > 0 && ReadStat(pid, stat) && stat.state != 'Z' && stat.startTime == startTime;
}

bool Exists(pid_t pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

bool Running(pid_t pid)
{
    Stat stat;
    return ReadStat(pid, stat) && stat.state != 'Z' && stat.state != 'X';
}

qint64 SelfStartTime()
{
    // Read once, since a start time never changes; 0 stands for a failed read and is kept too. A
    // child forked after the first call inherits the parent's value.
    static const qint64 startTime = [] {
        Stat stat;
        return ReadStat(getpid(), stat) ? stat.startTime : 0;
    }();
    return startTime;
}

std::vector<pid_t> AllPids()
{
    std::vector<pid_t> pids;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const pid_t pid = name.toInt(&isPid);
        if (isPid)
            pids.push_back(pid);
    }
    return pids;
}

QByteArray CommandLine(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<pid_t> GroupMembers(pid_t group)
{
    std::vector<pid_t> members;
    for (const pid_t pid : AllPids()) {
        Stat stat;
        if (ReadStat(pid, stat) && stat.group == group && stat.state != 'Z')
            members.push_back(pid);
    }
    return members;
}

std::set<QString> ListeningSockets(pid_t pid, const QByteArray& prefix)
{
    std::set<QByteArray> inodes;
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    // Socket descriptors are links without a real file behind them, which Qt lists only with
    // QDir::System.
    for (const QString& fd : QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64];
        // readlink writes no terminating NUL, so the length it returns bounds the text; a
        // descriptor closed meanwhile gives -1 and an empty link.
        const ssize_t n = readlink(QFile::encodeName(fdDir + QLatin1Char('/') + fd).constData(), target, sizeof target - 1);
        const QByteArray link(target, n > 0 ? n : 0);
        // "socket:[12345]" has 14 characters: from position 8, 14 - 9 = 5 of them give the inode
        // 12345.
        if (link.startsWith("socket:[") && link.endsWith(']'))
            inodes.insert(link.mid(8, link.size() - 9));
    }
    std::set<QString> sockets;
    if (inodes.empty())
        return sockets;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return sockets;
    for (const QByteArray& line : table.readAll().split('\n')) {
        // "Num RefCount Protocol Flags Type St Inode Path"
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Sockets without a path have only seven fields and drop out here, before fields[7] is
        // read.
        if (fields.size() >= 8 && inodes.count(fields[6]) && fields[7].startsWith(prefix))
            sockets.insert(QFile::decodeName(fields[7]));
    }
    return sockets;
}

namespace {

const QByteArray kProfileOption = "-env:UserInstallation=";

QString ProfilePathOf(const QByteArray& url)
{
    return QDir::cleanPath(QUrl::fromEncoded(url, QUrl::TolerantMode).toLocalFile());
}

// Every process started with the profile, as far as this machine shows; with
// `orDefault`, an office started without any profile counts too.
std::vector<pid_t> Users(const QString& profileDir, bool orDefault, bool firstOnly)
{
    std::vector<pid_t> users;
    const QString wanted = QDir::cleanPath(profileDir);
    // Empty when the folder does not exist. The comparison below tests for that, or two missing
    // folders would match by their empty canonical paths; only the cleaned spelling counts then.
    const QString wantedCanonical = QFileInfo(profileDir).canonicalFilePath();
    for (const pid_t pid : AllPids()) {
        const QByteArray cmdline = CommandLine(pid);
        // Kernel threads, zombies and processes that have just gone show no arguments.
        if (cmdline.isEmpty())
            continue;
        const QList<QByteArray> args = cmdline.split('\0');
        bool hasProfile = false;
        bool uses = false;
        for (const QByteArray& arg : args) {
            if (!arg.startsWith(kProfileOption))
                continue;
            hasProfile = true;
            const QString used = ProfilePathOf(arg.mid(kProfileOption.size()));
            if (!used.isEmpty()
                && (used == wanted || (!wantedCanonical.isEmpty() && QFileInfo(used).canonicalFilePath() == wantedCanonical))) {
                uses = true;
                break;
            }
        }
        // Naming another profile rules a process out even with orDefault: only an office with no
        // profile option at all can be in the default one.
        if (!uses && orDefault && !hasProfile && !args.isEmpty()) {
            const QString program = QFileInfo(QString::fromLocal8Bit(args.first())).fileName();
            uses = program.contains(QLatin1String("soffice")) || program.contains(QLatin1String("oosplash"));
        }
        if (uses) {
            users.push_back(pid);
            if (firstOnly)
                break;
        }
    }
    return users;
}

} // namespace

std::vector<pid_t> ProfileUsers(const QString& profileDir)
{
    return Users(profileDir, false, false);
}

bool IsOurProfile(const QString& profileDir)
{
    return QFileInfo(profileDir).fileName().startsWith(QLatin1String(kProfilePrefix));
}

Owner ProfileOwner(const QString& profileDir)
{
    // Stricter than IsOurProfile, which looks at the prefix alone.
    // "ranvelo-office-1234-56789-Ab3xYz" gives pid 1234 and start time 56789; if pid 1234 now
    // belongs to a process started at another time, the owner counts as ended.
    static const QRegularExpression pattern(QStringLiteral("^ranvelo-office-(\\d+)-(\\d+)-[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch m = pattern.match(QFileInfo(profileDir).fileName());
    if (!m.hasMatch())
        return Owner::Unknown;
    return Alive(static_cast<pid_t>(m.captured(1).toLong()), m.captured(2).toLongLong()) ? Owner::Runs : Owner::Ended;
}

bool ProfileInUse(const QString& profileUrlOrPath)
{
    const QString path = profileUrlOrPath.startsWith(QLatin1String("file:"))
        ? ProfilePathOf(profileUrlOrPath.toUtf8())
        : QDir::cleanPath(profileUrlOrPath);
    // No office runs in a profile whose folder is gone: it would have made it again.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    // A running owner settles it without a scan, even while no process names the profile yet.
    if (ProfileOwner(path) == Owner::Runs)
        return true;
    // An ended or unknown owner is not enough to call the profile unused, as an office may outlive
    // the program that started it. One user is enough for the answer, so the scan stops at the
    // first.
    return !Users(path, path.endsWith(QLatin1String("/libreoffice/4")), true).empty();
}

} // namespace office::procfs
