#pragma once

// A small process that ends the office and removes what it held once the
// program is gone, however it went: the program holds the other end of its
// standard input, so end of input means the program has ended. Its script is
// office_guard.sh; its arguments are the profile folder, the profile's URL and
// the pipe sockets known at start; what it learns later comes one line at a
// time through the calls below.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <set>
#include <sys/types.h>

namespace office {

class OfficeGuard {
public:
    // Starts the guard; empty on success, otherwise why it could not be started.
    QString Start(const QString& profileDir, const QByteArray& profileUrl, const std::set<QString>& sockets);

    // The office's process group, to be killed ("g <pid>").
    void TellOffice(pid_t group);
    // A folder of a workbook the office loads or saves ("d <folder>"): its
    // temporary save files and lock files there go with it.
    void TellWorkbookFolder(const QString& folder);
    // A new copy of a workbook being written beside it ("t <path>"): should
    // the program end before putting it in place, it goes.
    void TellSaveCopy(const QString& path);
    // A pipe socket the office made ("s <path>").
    void TellSocket(const QString& path);
    // The program has ended the office itself ("done"): the guard leaves, and
    // is waited for a little.
    void Done();

    // The guard's process; 0 when none runs. Any thread.
    pid_t Pid() const { return m_pid.load(); }

private:
    void Tell(const QByteArray& line);

    int m_fd = -1; // the write end of the guard's input
    std::atomic<pid_t> m_pid{0};
};

} // namespace office
