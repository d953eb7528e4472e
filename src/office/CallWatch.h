#pragma once

// The watchdog over office calls: a call that goes unanswered too long means a
// frozen office, which is ended so that the call fails instead of hanging.

#include <QString>

#include <atomic>
#include <chrono>
#include <sys/types.h>

namespace office {

// How long one office call may go unanswered before the office is taken for
// frozen and ended. Five minutes by default: loading or saving the largest
// workbook takes seconds, an import of a huge one well under a minute.
constexpr std::chrono::milliseconds kDefaultCallTimeLimit{300000};
std::chrono::milliseconds CallTimeLimit();
void SetCallTimeLimit(std::chrono::milliseconds limit);

// "1 second", "2.5 seconds": a limit as the messages name it.
QString SecondsText(std::chrono::milliseconds limit);

// The office the calls go to, as told by the process that runs it (which
// depends on this unit, not the other way round): the group running now, and
// what to do once a watched call failed. Unset, no office is running.
struct WatchedOffice {
    pid_t (*group)() = nullptr;
    void (*endIfGone)(bool expired) = nullptr;
};
void SetWatchedOffice(WatchedOffice office);

// Watches the office calls made during its lifetime: when they have not
// returned within the limit, the office is ended (the blocked call then fails
// with the bridge disposed). Any thread; never starts a process.
class CallWatch {
public:
    explicit CallWatch(std::chrono::milliseconds limit = CallTimeLimit());
    ~CallWatch();
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

    bool Expired() const { return m_expired; }
    // A watched call has failed: when the office is gone (ended by the
    // watchdog, or died), what it held is removed at once, and the watchdog's
    // failure, after `what`, is thrown when it ended the office.
    void Failed(const QString& what) const;

private:
    friend struct WatchdogState;
    std::chrono::milliseconds m_limit;
    std::chrono::steady_clock::time_point m_deadline;
    pid_t m_group;
    std::atomic<bool> m_expired{false}; // set by the watchdog's thread
};

} // namespace office
