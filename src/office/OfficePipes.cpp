/*
 * Builds the paths of the office's pipe sockets and judges who stands behind them. A launch takes
 * a name from NextPipeName, turns it into a path with PipePath, and asks CheckPipe first with
 * group 0, then repeatedly with the office's group until a server answers. ForeignPipe looks only
 * at the socket file, while Listening and CheckPipe also connect to it. The one shared state is
 * the name set for the next start, kept under a mutex.
 */
#include "office/OfficePipes.h"

#include "office/ProcFs.h"

#include <QCryptographicHash>
#include <QFile>

#include <cstring>
#include <mutex>
#include <pwd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace office {

namespace {

std::mutex g_nextPipeNameMutex;
QString g_nextPipeName;

// Yields "ranvelo_" and 32 hexadecimal digits from 16 random bytes. getrandom may be interrupted
// or return fewer bytes than asked, so the loop goes on until all are filled.
QString RandomPipeName(QString& failure)
{
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno != EINTR) {
            failure = QStringLiteral("no name can be made for the office's pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return {};
        }
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    return QStringLiteral("ranvelo_") + QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

// Falls back to the number, such as "1000", when the user has no entry or the lookup fails.
QString UserName(uid_t uid)
{
    passwd entry;
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

} // namespace

// For user 1000 and the name "ab" this gives /tmp/OSL_PIPE_1000_ab.
QString PipePath(const QString& name)
{
    return QStringLiteral("%1/OSL_PIPE_%2_%3").arg(QLatin1String(kPipeFolder)).arg(getuid()).arg(name);
}

QString SingleInstancePipeOf(const QByteArray& profileUrl)
{
    const QString url = QString::fromLatin1(profileUrl);
    QByteArray units;
    // Low byte first: "f" (0x66) is hashed as 66 00.
    for (const QChar c : url) {
        units.append(static_cast<char>(c.unicode() & 0xff));
        units.append(static_cast<char>(c.unicode() >> 8));
    }
    QString hex;
    // No padding to two digits: the byte 0x0a adds "a", not "0a". The office looks for exactly
    // this spelling.
    for (const char byte : QCryptographicHash::hash(units, QCryptographicHash::Md5))
        hex += QString::number(static_cast<unsigned char>(byte), 16);
    return PipePath(QStringLiteral("SingleOfficeIPC_") + hex);
}

QString NextPipeName(QString& failure)
{
    {
        // Taking the name also clears it, so a second start gets a random one.
        std::lock_guard<std::mutex> lock(g_nextPipeNameMutex);
        if (!g_nextPipeName.isEmpty())
            return std::exchange(g_nextPipeName, QString());
    }
    return RandomPipeName(failure);
}

void SetNextPipeNameOnce(const QString& name)
{
    std::lock_guard<std::mutex> lock(g_nextPipeNameMutex);
    g_nextPipeName = name;
}

// lstat does not follow links, so a symbolic link counts as no socket even if it points to one.
// `missing` is only ever set to true; the caller must start it as false.
QString ForeignPipe(const QString& path, bool* missing)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (missing)
            *missing = true;
        return {};
    }
    if (st.st_uid != getuid())
        return QStringLiteral("the pipe %1 belongs to user %2").arg(path, UserName(st.st_uid));
    if (!S_ISSOCK(st.st_mode))
        return QStringLiteral("the pipe %1 is not a socket").arg(path);
    return {};
}

QString SingleInstancePipeTaken(const QString& path)
{
    const QString foreign = ForeignPipe(path);
    return foreign.isEmpty() ? foreign : QStringLiteral("the office's single-instance pipe is taken: %1").arg(foreign);
}

bool Listening(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // The name must leave room for the closing zero, which the zeroed address supplies.
    if (name.size() >= static_cast<int>(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // On a non-blocking Unix socket EAGAIN means the queue of waiting connections is full, so
    // somebody is listening.
    const bool listening = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    close(fd);
    return listening;
}

void RemoveDeadSocket(const QString& path)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    // Connecting comes last, so that only a socket of our own is ever tried.
    if (lstat(name.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid() && !Listening(path))
        unlink(name.constData());
}

std::set<QString> ListeningPipes(pid_t pid)
{
    // An empty name leaves the start that all our pipe paths share, the single-instance pipe's
    // included.
    return procfs::ListeningSockets(pid, QFile::encodeName(PipePath(QString())));
}

// Three outcomes: a text refuses the pipe; empty with `pending` set means ask again later; empty
// without it means the right process group serves it.
QString CheckPipe(const QString& path, pid_t group, bool* pending)
{
    if (pending)
        *pending = false;
    const QByteArray name = QFile::encodeName(path);
    bool missing = false;
    const QString foreign = ForeignPipe(path, &missing);
    if (missing) {
        if (pending)
            *pending = true;
        return {};
    }
    if (!foreign.isEmpty())
        return foreign;
    sockaddr_un address{};
    if (name.size() >= static_cast<int>(sizeof address.sun_path))
        return QStringLiteral("the pipe %1 has too long a name").arg(path);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return QStringLiteral("the pipe %1 cannot be checked: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        // Left by a process that has ended, or bound and not yet listening: the office takes it over.
        if (error == ECONNREFUSED || error == EAGAIN || error == ENOENT) {
            if (pending)
                *pending = true;
            return {};
        }
        return QStringLiteral("the pipe %1 cannot be checked: %2").arg(path, QString::fromLocal8Bit(strerror(error)));
    }
    // For a connected Unix socket these are the credentials of the process that called listen, so
    // they tell who serves the pipe, which the file's owner alone does not.
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    close(fd);
    if (!known)
        return QStringLiteral("the pipe %1 cannot be checked: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    if (peer.uid != getuid())
        return QStringLiteral("the pipe %1 is served by user %2").arg(path, UserName(peer.uid));
    procfs::Stat stat;
    // With group 0, before the launch, any server is refused. Later the group's leader passes by
    // its pid alone, and another member by its group: with group 500, process 512 passes if its
    // stat names group 500.
    if (group <= 0 || (peer.pid != group && !(procfs::ReadStat(peer.pid, stat) && stat.group == group)))
        return QStringLiteral("the pipe %1 is served by process %2, not by the office started for this program").arg(path).arg(peer.pid);
    return {};
}

} // namespace office
