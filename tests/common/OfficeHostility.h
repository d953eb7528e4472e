#pragma once

// What the office tests and the window's tests do to the office: a pipe made
// first by somebody else, and an office stopped so that it never answers.

#include "office/ProcFs.h"

#include <QFile>
#include <QString>

#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace hostility {

// Running processes of offices whose profile was made by the program with that pid.
inline std::vector<pid_t> OfficePidsOf(pid_t program)
{
    std::vector<pid_t> pids;
    const QByteArray mark = "/ranvelo-office-" + QByteArray::number(program) + '-';
    for (const pid_t pid : office::procfs::AllPids()) {
        office::procfs::Stat info;
        if (office::procfs::ReadStat(pid, info) && info.state != 'Z' && office::procfs::CommandLine(pid).contains(mark))
            pids.push_back(pid);
    }
    return pids;
}

inline int OfficesOf(pid_t program)
{
    return int(OfficePidsOf(program).size());
}

// Where the office's connection pipe of that name lives.
inline QString PipePath(const QString& name)
{
    return QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(getuid()).arg(name);
}

// Whether the process reached the stopped state within a few seconds.
inline bool WaitUntilStopped(pid_t pid)
{
    for (int i = 0; i < 500; ++i) {
        office::procfs::Stat stat;
        if (!office::procfs::ReadStat(pid, stat))
            return false;
        if (stat.state == 'T' || stat.state == 't')
            return true;
        usleep(10 * 1000);
    }
    return false;
}

struct Squatter {
    pid_t pid = 0;
    QString path;

    // Creates the socket (or a plain file) at `path` as that user, and keeps serving it.
    bool Start(const QString& where, uid_t uid, gid_t gid, bool socketFile)
    {
        path = where;
        const QByteArray name = QFile::encodeName(where);
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            if (uid != getuid() && (setgid(gid) != 0 || setuid(uid) != 0))
                _exit(1);
            if (socketFile) {
                const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::memcpy(address.sun_path, name.constData(), name.size());
                if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0)
                    _exit(1);
            } else if (open(name.constData(), O_CREAT | O_WRONLY, 0644) < 0) {
                _exit(1);
            }
            [[maybe_unused]] const ssize_t n = write(ready[1], "y", 1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char c = 0;
        const bool ok = read(ready[0], &c, 1) == 1;
        close(ready[0]);
        return ok;
    }

    ~Squatter()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!path.isEmpty())
            unlink(QFile::encodeName(path).constData());
    }
};

} // namespace hostility
