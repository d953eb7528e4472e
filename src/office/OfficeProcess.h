#pragma once

// The headless office behind every connection: one process for the program
// run, started on first use with a private profile, started again when it has
// died, ended by Shutdown. Only the document units of this folder talk UNO through it.
//
// Nothing of an office outlives the program: the office runs as our child with
// a parent-death signal, a small guard process ends it and removes what it held
// should the program be killed outright, and every end (normal, failed, by a
// signal, or a frozen office ended by the watchdog) removes its profile, its
// pipes and the temporary save files it left beside workbooks.

#include "office/CallWatch.h"
#include "office/Leftovers.h"
#include "office/OfficeGuard.h"

#include <com/sun/star/frame/XDesktop2.hpp>

#include <QByteArray>
#include <QString>
#include <vector>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <sys/types.h>

namespace office {

class OfficeProcess {
public:
    static OfficeProcess& Instance();

    // The office's desktop, starting the office when none runs or the one that
    // ran has gone away (what that one held is removed first); throws EOleError
    // when no office can be started.
    css::uno::Reference<css::frame::XDesktop2> Desktop();

    // Launches the office without waiting for it to take calls, so that the
    // first Desktop() finds it ready; nothing when one runs or is coming up.
    // Throws EOleError when it cannot even be launched.
    void Prestart();

    // Ends the office (a clean end with a short deadline, then a kill) and
    // removes its profile, pipes and temporary files.
    void Shutdown();
    // From any thread, when the program is being ended by a signal: kills the
    // office, removes what it held, and lets no new office start.
    void EmergencyStop();

    // Ends and clears away the office when it has died or `frozen` says it was ended.
    void EndIfGone(bool frozen);

    // The office is about to load or save the workbook at this path: should it
    // die, the temporary save files and lock files it left in that folder are removed.
    void NoteWorkbookFolder(const QString& path);
    // A workbook's new copy a save is about to write: told to the guard and
    // kept in the profile, for whoever clears up after a killed program.
    void NoteSaveCopy(const QString& path);

    // False only when the office profile (a folder path or a file URL) is
    // provably no longer in use: it is one of ours whose folder is gone, or
    // whose owning program has ended and no running process names it. A lock
    // file recording such a profile is stale.
    static bool IsLiveOfficeProfile(const QString& profileUrlOrPath);

    // Empty when the pipe socket at `path` belongs to our user and is served by
    // a process of the process group `group`; otherwise why it is not to be trusted.
    // `pending` is set when nothing serves it yet.
    static QString CheckPipe(const QString& path, pid_t group, bool* pending = nullptr);

    // The office's single-instance pipe for a profile folder: named after the
    // profile's URL, so anyone who can see the folder can work it out.
    static QString SingleInstancePipe(const QString& profileDir);

    // The pipe name for the next office start instead of a random one (tests).
    static void SetNextPipeName(const QString& name);

    // How long the last start took, from launch to connected.
    std::chrono::milliseconds LastStartTime() const { return m_lastStart; }
    // Offices spawned by this program so far.
    int Starts() const { return m_starts; }
    // The office process, which leads its own process group; 0 when none runs.
    pid_t OfficePid() const { return m_group.load(); }
    // The process that ends the office should the program be killed; 0 when none runs.
    pid_t GuardPid() const { return m_guard.Pid(); }
    QString ProfileDir() const;
    QString PipeName() const;

private:
    OfficeProcess() = default;
    void Start();
    void Launch(); // profile, guard and process; returns without waiting for the office
    void Spawn();
    void Connect();
    bool Alive();
    // Ends the office (after waiting for it to end by itself unless `kill`)
    // and removes everything it held.
    void End(bool kill);
    void NoteSockets();

    // Three kinds of thread reach these fields. The owning thread is whichever
    // one starts, uses and shuts down the office (one at a time: the callers
    // take turns). The signal thread ends it through EmergencyStop, the
    // watchdog's thread reads OfficePid, and a failed call on any thread may
    // end it through EndIfGone; NoteWorkbookFolder comes from any thread.

    // Owning thread only.
    css::uno::Reference<css::frame::XDesktop2> m_desktop;
    std::vector<QByteArray> m_launchArgs; // what Launch prepared, for Connect and the office's own restart
    std::vector<QByteArray> m_launchEnv;
    bool m_parentDeath = false;
    std::chrono::steady_clock::time_point m_launchedAt;
    std::chrono::milliseconds m_lastStart{0};
    std::atomic<int> m_starts{0};

    // Any thread, lock-free: written by the owning thread and by End (under m_mutex).
    std::atomic<pid_t> m_group{0};        // the office's pid and process group
    std::atomic<bool> m_collected{false}; // its exit status already taken
    std::atomic<bool> m_connected{false}; // the running office has answered
    std::atomic<bool> m_launchPending{false}; // launched, not connected yet; cleared by End under m_mutex
    std::atomic<bool> m_stopping{false};  // set once by the signal thread; no office starts after it

    // The office's identity and everything it holds: any thread, only under m_mutex.
    mutable std::recursive_mutex m_mutex;
    QString m_profileDir;
    QByteArray m_profileUrl;
    QString m_pipeName;
    std::set<QString> m_sockets;   // pipe sockets the office may leave in /tmp
    OfficePids m_officePids;       // every process of this office (it may restart itself), with its start time
    qint64 m_startedNs = 0;        // file time of its start, for telling its temporary files from older ones
    std::set<QString> m_workbookFolders;
    OfficeGuard m_guard;           // its Pid() alone may be read without the lock
};

} // namespace office
