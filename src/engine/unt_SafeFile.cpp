#include "engine/unt_SafeFile.h"

#include "toolkit/Exceptions.h"
#include "toolkit/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporary files that have a name, and whether the program is being ended.
std::mutex g_mutex;
std::set<std::string> g_pending;
bool g_abandoned = false;

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void Fail(const char* what, const QString& path, int error)
{
    throw EInOutError(QStringLiteral("%1 file \"%2\". %3")
                          .arg(QLatin1String(what), QDir::toNativeSeparators(path), SystemReason(error)));
}

QByteArray Encoded(const QString& path)
{
    return QFile::encodeName(path);
}

QString FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString NameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// A name beside the target that no one else uses; hidden, and recognisably ours.
QString TemporaryName(const QString& folder, const QString& target)
{
    return QStringLiteral("%1/.%2.ranvelo-%3")
        .arg(folder, NameOf(target), QString::number(QRandomGenerator::global()->generate64(), 16));
}

void SyncFolder(const QString& folder)
{
    const int fd = ::open(Encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes bytes into the open file and makes sure they reached the disk.
void Fill(int fd, const QByteArray& bytes, const struct stat* old, const QString& path)
{
    // The new file takes the old one's permissions (and owner, where we may
    // give it), so a replacement changes only the contents.
    if (old) {
        [[maybe_unused]] const int owned = ::fchown(fd, old->st_uid, old->st_gid);
        if (::fchmod(fd, old->st_mode & 07777) != 0)
            Fail("Cannot create", path, errno);
    }
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0)
        Fail("Cannot write", path, errno);
}

// The unnamed file (O_TMPFILE) that nothing can leave behind: it gets a name
// only for the moment of the rename. False when the file system has no such
// files; then the caller uses a named one.
bool ReplaceThroughUnnamedFile(const QString& folder, const QString& target, const QString& path,
                               const QByteArray& bytes, const struct stat* old)
{
    const int fd = ::open(Encoded(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return false;
        Fail("Cannot create", path, errno);
    }
    try {
        Fill(fd, bytes, old, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_abandoned) {
        ::close(fd);
        Fail("Cannot write", path, EINTR);
    }
    const QString temporary = TemporaryName(folder, target);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, Encoded(temporary).constData(), AT_SYMLINK_FOLLOW) != 0) {
        ::close(fd);
        return false;
    }
    ::close(fd);
    if (::rename(Encoded(temporary).constData(), Encoded(target).constData()) != 0) {
        const int error = errno;
        ::unlink(Encoded(temporary).constData());
        Fail("Cannot write", path, error);
    }
    return true;
}

void ReplaceThroughNamedFile(const QString& folder, const QString& target, const QString& path,
                             const QByteArray& bytes, const struct stat* old)
{
    QString temporary;
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_abandoned)
            Fail("Cannot create", path, EINTR);
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temporary = TemporaryName(folder, target);
            fd = ::open(Encoded(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
            Fail("Cannot create", path, errno);
        g_pending.insert(Encoded(temporary).toStdString());
    }
    auto forget = [&] {
        ::unlink(Encoded(temporary).constData());
        g_pending.erase(Encoded(temporary).toStdString());
    };
    try {
        Fill(fd, bytes, old, path);
    } catch (...) {
        ::close(fd);
        std::lock_guard<std::mutex> lock(g_mutex);
        forget();
        throw;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        std::lock_guard<std::mutex> lock(g_mutex);
        forget();
        Fail("Cannot write", path, error);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_abandoned)
        Fail("Cannot write", path, EINTR);
    if (::rename(Encoded(temporary).constData(), Encoded(target).constData()) != 0) {
        const int error = errno;
        forget();
        Fail("Cannot write", path, error);
    }
    g_pending.erase(Encoded(temporary).toStdString());
}

} // namespace

QString WriteTarget(const QString& path)
{
    QString current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(Encoded(current).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(Encoded(current).constData(), link.data(), std::size_t(link.size()));
        if (n < 0)
            Fail("Cannot create", path, errno);
        const QString target = QFile::decodeName(link.left(n));
        current = target.startsWith(QLatin1Char('/')) ? target : FolderOf(current) + QLatin1Char('/') + target;
    }
    Fail("Cannot create", path, ELOOP);
}

void ReplaceFileWhole(const QString& path, const QByteArray& bytes)
{
    const QString target = WriteTarget(path);
    const QString folder = FolderOf(target);
    struct stat old {};
    const bool exists = ::stat(Encoded(target).constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        Fail("Cannot create", path, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    // A file we could not write in place is not replaced behind its back either.
    if (exists && ::access(Encoded(target).constData(), W_OK) != 0)
        Fail("Cannot create", path, errno);
    if (!ReplaceThroughUnnamedFile(folder, target, path, bytes, exists ? &old : nullptr))
        ReplaceThroughNamedFile(folder, target, path, bytes, exists ? &old : nullptr);
    SyncFolder(folder);
}

void AbandonFileReplacements()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_abandoned = true;
    for (const std::string& name : g_pending)
        ::unlink(name.c_str());
    g_pending.clear();
    // The workbooks the office saves beside themselves, too.
    AbandonPendingReplacements();
}
