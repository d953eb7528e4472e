/*
 * Runs a shell script as a separate process and holds the write end of the pipe that feeds its
 * input. Start comes first, since without that pipe Tell drops what it is given. The Tell calls
 * each send one line, and Done says goodbye and closes the pipe.
 */
#include "office/OfficeGuard.h"

#include "office/ChildProcess.h"
#include "office/OfficeGuardScript.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace office {

QString OfficeGuard::Start(const QString& profileDir, const QByteArray& profileUrl, const std::set<QString>& sockets)
{
    // After "sh -c" and the script, the next word becomes $0, so the profile folder is $1, its URL
    // $2 and the sockets start at $3.
    std::vector<QByteArray> args{"/bin/sh", "-c", kGuardScript, "ranvelo-office-guard", QFile::encodeName(profileDir), profileUrl};
    for (const QString& socket : sockets)
        args.push_back(QFile::encodeName(socket));
    int fds[2];
    // Without O_CLOEXEC the office could inherit the write end and keep the guard from seeing end
    // of input.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return QString::fromLocal8Bit(strerror(errno));
    const pid_t guard = SpawnChild("/bin/sh", args, Environment({}), fds[0], false);
    const int error = errno;
    close(fds[0]);
    if (guard <= 0) {
        close(fds[1]);
        return QString::fromLocal8Bit(strerror(error));
    }
    m_pid = guard;
    m_fd = fds[1];
    return {};
}

void OfficeGuard::TellOffice(pid_t group)
{
    Tell("g " + QByteArray::number(group));
}

void OfficeGuard::TellWorkbookFolder(const QString& folder)
{
    Tell("d " + QFile::encodeName(folder));
}

void OfficeGuard::TellSaveCopy(const QString& path)
{
    Tell("t " + QFile::encodeName(path));
}

void OfficeGuard::TellSocket(const QString& path)
{
    Tell("s " + QFile::encodeName(path));
}

void OfficeGuard::Done()
{
    if (m_fd >= 0) {
        Tell("done");
        close(m_fd);
        m_fd = -1;
    }
    if (const pid_t guard = m_pid) {
        int status = 0;
        // Waits about a second at most (500 times 2 ms); waitpid returns 0 only while the guard
        // still runs.
        for (int i = 0; i < 500 && waitpid(guard, &status, WNOHANG) == 0; ++i)
            QThread::msleep(2);
        m_pid = 0;
    }
}

void OfficeGuard::Tell(const QByteArray& line)
{
    // A newline inside a path would be read as the start of another command.
    if (m_fd < 0 || line.contains('\n'))
        return;
    const QByteArray data = line + '\n';
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = write(m_fd, data.constData() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the guard is gone; the program still ends the office itself
        done += n;
    }
}

} // namespace office
