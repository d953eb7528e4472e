#include "toolkit/FileReplacement.h"

#include "toolkit/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporary files that exist or may be being written, and whether the program is being ended.
std::mutex g_mutex;
std::set<std::string> g_pending;
bool g_abandoned = false;

[[noreturn]] void Fail(const QString& path, int error)
{
    throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2")
                          .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(error))));
}

std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

bool WriteAll(int fd, const char* data, size_t left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= size_t(n);
    }
    return true;
}

void SyncFolder(const QString& folder)
{
    const int fd = ::open(Native(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Puts the bytes of `from` into the file at `to` in place, so that every
// name of it sees them. The room is taken first: a disk too full for them
// fails before the old contents are touched.
int CopyInPlace(const std::string& from, const std::string& to)
{
    QFile source(QFile::decodeName(QByteArray::fromStdString(from)));
    if (!source.open(QIODevice::ReadOnly))
        return EIO;
    const QByteArray bytes = source.readAll();
    const int fd = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    if (!bytes.isEmpty()) {
        const int reserved = ::posix_fallocate(fd, 0, off_t(bytes.size()));
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL)
            error = reserved;
    }
    if (error == 0 && (!WriteAll(fd, bytes.constData(), size_t(bytes.size())) || ::ftruncate(fd, off_t(bytes.size())) != 0
                       || ::fsync(fd) != 0))
        error = errno;
    ::close(fd);
    return error;
}

} // namespace

TFileReplacement::TFileReplacement(const QString& path)
    : m_path(path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    m_target = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    struct stat st {};
    if (::stat(Native(m_target).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        m_existed = true;
        m_owner = st.st_uid;
        m_group = st.st_gid;
        m_mode = st.st_mode & 07777;
        m_links = st.st_nlink;
    }
}

TFileReplacement::~TFileReplacement()
{
    if (m_temporary.isEmpty() || m_committed)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    ::unlink(Native(m_temporary).c_str());
    g_pending.erase(Native(m_temporary));
}

QString TFileReplacement::Temporary()
{
    if (!m_temporary.isEmpty())
        return m_temporary;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_abandoned)
        Fail(m_path, EINTR);
    // Hidden, recognisably ours, short whatever the file's name, and used by no one.
    const QString folder = QFileInfo(m_target).absolutePath();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1/.ranvelo-save-%2")
                                 .arg(folder, QString::number(QRandomGenerator::global()->generate64(), 16));
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink()) {
            m_temporary = name;
            break;
        }
    }
    if (m_temporary.isEmpty())
        Fail(m_path, EEXIST);
    g_pending.insert(Native(m_temporary));
    return m_temporary;
}

void TFileReplacement::Commit()
{
    const std::string temporary = Native(Temporary());
    const std::string target = Native(m_target);
    struct stat made {};
    if (::lstat(temporary.c_str(), &made) != 0 || !S_ISREG(made.st_mode))
        Fail(m_path, ENOENT);
    // Held to the end: a signal's thread waits for a replacement under way,
    // and none starts once it has come.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_abandoned)
        Fail(m_path, EINTR);
    // A file whose owner and group its copy cannot be given (another user's,
    // and we are not root) keeps them by taking the new contents in place.
    bool inPlace = m_existed && m_links > 1;
    if (m_existed) {
        if (::lchown(temporary.c_str(), m_owner, m_group) != 0)
            inPlace = true;
        if (::chmod(temporary.c_str(), m_mode) != 0)
            Fail(m_path, errno);
    }
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        Fail(m_path, error);
    }
    ::close(fd);
    if (inPlace) {
        // A file of several names stays one file: the new contents go into it.
        if (const int error = CopyInPlace(temporary, target); error != 0)
            Fail(m_path, error);
        ::unlink(temporary.c_str());
    } else if (m_existed) {
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            Fail(m_path, errno);
    } else if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system without that kind of rename: a second name fails just the same on a file that is there.
        if (errno != EINVAL || ::link(temporary.c_str(), target.c_str()) != 0)
            Fail(m_path, errno);
        ::unlink(temporary.c_str());
    }
    g_pending.erase(temporary);
    m_committed = true;
    SyncFolder(QFileInfo(m_target).absolutePath());
}

void AbandonPendingReplacements()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_abandoned = true;
    // Kept in the list: a second call after the writer has gone removes what it wrote meanwhile.
    for (const std::string& name : g_pending)
        ::unlink(name.c_str());
}
