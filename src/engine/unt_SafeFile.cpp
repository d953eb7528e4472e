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

// A name beside the target that no one else uses; hidden, and recognisably
// ours. It does not carry the target's name, so that every name the file
// system takes for the target can be replaced (25 bytes at most).
QString TemporaryName(const QString& folder)
{
    return QStringLiteral("%1/.ranvelo-%2").arg(folder, QString::number(QRandomGenerator::global()->generate64(), 16));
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
    const QString temporary = TemporaryName(folder);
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
            temporary = TemporaryName(folder);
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

// The kernel's protected_symlinks rule, which our own following of links
// must keep as well: in a folder that everyone may write to and only owners
// may delete from (sticky, like /tmp), a link is followed only when it is
// ours or the folder owner's. Anyone could have put it there, pointing at
// a file of ours.
bool IsForeignLink(const QString& link, const struct stat& st)
{
    struct stat folder {};
    if (::stat(Encoded(FolderOf(link)).constData(), &folder) != 0)
        return false;
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return shared && st.st_uid != ::geteuid() && st.st_uid != folder.st_uid;
}

QString ForeignLinkText(const QString& path, const QString& link)
{
    const QString reason = QStringLiteral("a link that another user made in %1, a folder that everyone can write to: "
                                          "such a link is not followed")
                               .arg(FolderOf(link));
    if (link == path)
        return QStringLiteral("The file %1 is %2.").arg(path, reason);
    return QStringLiteral("The file %1 leads through %2, %3.").arg(path, link, reason);
}

// Where a chain of links starting at path ends; it stops at the first link
// that is not followed (foreignLink) or on a system error (error).
struct Walk {
    QString target;
    QString foreignLink;
    int error = 0;
};

// The first folder on the way to path that is a link not followed; "" when none.
QString ForeignFolderLink(const QString& path)
{
    for (qsizetype slash = path.indexOf(QLatin1Char('/'), 1); slash > 0; slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        const QString folder = path.left(slash);
        struct stat st {};
        if (::lstat(Encoded(folder).constData(), &st) == 0 && S_ISLNK(st.st_mode) && IsForeignLink(folder, st))
            return folder;
    }
    return QString();
}

Walk WalkLinks(const QString& path)
{
    Walk walk;
    walk.target = path;
    for (int hop = 0; hop < 40; ++hop) {
        walk.foreignLink = ForeignFolderLink(walk.target);
        if (!walk.foreignLink.isEmpty())
            return walk;
        struct stat st {};
        if (::lstat(Encoded(walk.target).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return walk;
        if (IsForeignLink(walk.target, st)) {
            walk.foreignLink = walk.target;
            return walk;
        }
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(Encoded(walk.target).constData(), link.data(), std::size_t(link.size()));
        if (n < 0) {
            walk.error = errno;
            return walk;
        }
        const QString next = QFile::decodeName(link.left(n));
        walk.target = next.startsWith(QLatin1Char('/')) ? next : FolderOf(walk.target) + QLatin1Char('/') + next;
    }
    walk.error = ELOOP;
    return walk;
}

} // namespace

QString WriteTarget(const QString& path)
{
    const Walk walk = WalkLinks(path);
    if (!walk.foreignLink.isEmpty())
        throw EInOutError(ForeignLinkText(path, walk.foreignLink));
    if (walk.error != 0)
        Fail("Cannot create", path, walk.error);
    return walk.target;
}

QString ForeignLinkProblem(const QString& path)
{
    const QString link = WalkLinks(path).foreignLink;
    return link.isEmpty() ? QString() : ForeignLinkText(path, link);
}

QString NameLengthProblem(const QString& path)
{
    const Walk walk = WalkLinks(path);
    const QString file = walk.error == 0 && walk.foreignLink.isEmpty() ? walk.target : path;
    const QByteArray folder = Encoded(FolderOf(file));
    const qsizetype nameBytes = Encoded(NameOf(file)).size();
    long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    if (nameBytes > nameMax)
        return QStringLiteral("The file %1 has a name of %2 bytes: the file system of its folder takes names of at "
                              "most %3 bytes.")
            .arg(file, QString::number(nameBytes), QString::number(nameMax));
    const qsizetype pathBytes = Encoded(file).size();
    if (pathBytes >= PATH_MAX)
        return QStringLiteral("The file %1 has a path of %2 bytes: the system takes paths of at most %3 bytes.")
            .arg(file, QString::number(pathBytes), QString::number(PATH_MAX - 1));
    return QString();
}

void ReplaceFileWhole(const QString& path, const QByteArray& bytes)
{
    const QString tooLong = NameLengthProblem(path);
    if (!tooLong.isEmpty())
        throw EInOutError(tooLong);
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
