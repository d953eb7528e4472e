#pragma once

// The headless office behind every connection: one process for the program
// run, started on first use with a private profile, started again when it has
// died, ended by Shutdown. Only LibreOffice.cpp talks UNO through it.

#include <com/sun/star/frame/XDesktop2.hpp>
#include <atomic>
#include <mutex>
#include <sys/types.h>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QString>
#include <chrono>
#include <sys/types.h>

namespace office {

class OfficeProcess {
public:
    static OfficeProcess& Instance();

    // The office's desktop, starting the office when none runs or the one that
    // ran has gone away; throws EOleError when no office can be started.
    css::uno::Reference<css::frame::XDesktop2> Desktop();

    // Terminates the office and removes its profile and pipe.
    void Shutdown();
    // From any thread, when the program is being ended by a signal: kills the
    // office, removes its profile and pipe, and lets no new office start.
    void EmergencyStop();

    // How long the last start took, from launch to connected.
    std::chrono::milliseconds LastStartTime() const { return m_lastStart; }
    // Process id of the launcher of the running office, 0 when none runs.
    pid_t LauncherPid() const { return m_pid.load(); }
    QString ProfileDir() const { return m_profileDir; }
    QString PipeName() const { return m_pipeName; }
    // Bumped on every start, so that connections can tell a new office from theirs.
    int Generation() const { return m_generation; }

private:
    OfficeProcess() = default;
    void Start();
    bool Alive();
    void Reap(bool kill);
    void RemoveLeftovers();

    css::uno::Reference<css::frame::XDesktop2> m_desktop;
    std::atomic<pid_t> m_pid{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_connected{false}; // the running office has answered
    std::mutex m_mutex; // the process id, profile and pipe, against EmergencyStop
    QString m_profileDir;
    QString m_pipeName;
    int m_generation = 0;
    std::chrono::milliseconds m_lastStart{0};
};

} // namespace office
