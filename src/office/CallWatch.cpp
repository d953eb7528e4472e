/*
 * Puts a time limit on blocking calls. Each CallWatch enters itself in a shared list for its
 * lifetime, and one detached thread sleeps until the earliest deadline, marks an overdue call as
 * expired and kills the process group it went to. The caller, whose call then fails, uses Failed
 * to turn that into an EOleError. Until SetWatchedOffice has been called the group is 0, and an
 * expired call kills nothing.
 */
#include "office/CallWatch.h"

#include "office/OleError.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

namespace office {

namespace {

std::atomic<pid_t (*)()> g_group{nullptr};
std::atomic<void (*)(bool)> g_endIfGone{nullptr};

pid_t RunningGroup()
{
    const auto group = g_group.load();
    return group ? group() : 0;
}

} // namespace

void SetWatchedOffice(WatchedOffice office)
{
    g_group = office.group;
    g_endIfGone = office.endIfGone;
}

namespace {
std::atomic<long long> g_callTimeLimitMs{kDefaultCallTimeLimit.count()};
} // namespace

QString SecondsText(std::chrono::milliseconds limit)
{
    const double seconds = limit.count() / 1000.0;
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

std::chrono::milliseconds CallTimeLimit()
{
    return std::chrono::milliseconds(g_callTimeLimitMs.load());
}

void SetCallTimeLimit(std::chrono::milliseconds limit)
{
    g_callTimeLimitMs = limit.count();
}

// The calls being watched and the one thread that watches them. It only ever
// kills: a process started from it would die with it.
struct WatchdogState {
    // Guards the list, running and wakeAt; m_expired is atomic because callers read it without
    // this lock.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<CallWatch*> calls;
    bool running = false;
    // When the thread wakes next by itself; only a call due before then needs to wake it.
    std::chrono::steady_clock::time_point wakeAt = std::chrono::steady_clock::time_point::max();

    static WatchdogState& Instance()
    {
        static WatchdogState* state = new WatchdogState; // outlives static destruction, as its thread does
        return *state;
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            auto next = std::chrono::steady_clock::time_point::max();
            for (CallWatch* call : calls) {
                // An expired call stays listed until it is destroyed. Without this test its past
                // deadline would be handled again on each pass.
                if (call->m_expired)
                    continue;
                if (call->m_deadline <= now) {
                    call->m_expired = true;
                    // A negative number makes kill reach the whole process group; 0 must stay out,
                    // as it would mean our own group.
                    const pid_t group = call->m_group;
                    // Only the office the call went to, if it still is the one running.
                    if (group > 0 && RunningGroup() == group)
                        ::kill(-group, SIGKILL);
                } else {
                    next = std::min(next, call->m_deadline);
                }
            }
            wakeAt = next;
            if (next == std::chrono::steady_clock::time_point::max())
                wake.wait(lock);
            else
                wake.wait_until(lock, next);
        }
    }
};

CallWatch::CallWatch(std::chrono::milliseconds limit)
    : m_limit(limit), m_deadline(std::chrono::steady_clock::now() + limit), m_group(RunningGroup())
{
    WatchdogState& state = WatchdogState::Instance();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.running) {
        state.running = true;
        // The new thread has to wait for the lock held here, so its first pass already finds this
        // call in the list.
        std::thread([&state] { state.Run(); }).detach();
    }
    state.calls.push_back(this);
    // If the thread sleeps for another 300 seconds, a call with a limit of 2 seconds wakes it,
    // while one with a later deadline is picked up on the next pass.
    if (m_deadline < state.wakeAt) {
        state.wakeAt = m_deadline;
        state.wake.notify_one();
    }
}

// Taking the lock keeps the thread from using a call that is being destroyed. The thread is not
// woken; at worst it wakes once with nothing due.
CallWatch::~CallWatch()
{
    WatchdogState& state = WatchdogState::Instance();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.calls.erase(std::find(state.calls.begin(), state.calls.end(), this));
}

// Returns normally when the limit was not reached, so the caller must still report its own error.
// The clean-up runs before the throw, and only if an office was running when the watch began.
void CallWatch::Failed(const QString& what) const
{
    if (m_group != 0)
        if (const auto endIfGone = g_endIfGone.load())
            endIfGone(m_expired);
    if (!m_expired)
        return;
    const QString message = QStringLiteral("LibreOffice did not answer within %1; it was ended").arg(SecondsText(m_limit));
    throw EOleError(what.isEmpty() ? message : QStringLiteral("%1: %2").arg(what, message));
}

} // namespace office
