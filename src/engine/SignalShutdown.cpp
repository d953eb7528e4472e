#include "engine/SignalShutdown.h"

#include "engine/unt_SafeFile.h"
#include "office/LibreOffice.h"
#include "toolkit/FileReplacement.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};
std::atomic<int> g_signal{0};
// Held by whichever comes first: the signal's thread ending the program, or
// the run committing its success.
std::mutex g_ending;
std::atomic<bool> g_committed{false};
std::atomic<int> g_lateSignal{0};

void OnSignal(int signal)
{
    // A signal after the commit changes nothing; the program is finishing.
    if (g_signal == 0)
        g_signal = signal;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &byte, 1);
}

} // namespace

bool EndingBySignal()
{
    return g_signal != 0 && !g_committed;
}

void WaitIfEndingBySignal()
{
    // The office was killed under the run: its failure is no result to report,
    // and the signal's own thread ends the program.
    while (g_signal != 0 && !g_committed)
        pause();
}

void CommitRun()
{
    // Blocks for good when the signal's thread holds the lock: it ends the program.
    std::lock_guard<std::mutex> lock(g_ending);
    g_committed = true;
}

bool BeginRun()
{
    // Blocks for good when the signal's thread holds the lock: it ends the program.
    std::lock_guard<std::mutex> lock(g_ending);
    if (g_lateSignal != 0)
        return false;
    g_committed = false;
    return true;
}

int SignalAfterCommit()
{
    return g_lateSignal;
}

void EndOfficeOnSignal(void (*lastStep)())
{
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return;
    // The work happens on a thread of its own: a signal handler may do next to nothing.
    std::thread([lastStep] {
        for (;;) {
            unsigned char signal = 0;
            if (read(g_signalPipe[0], &signal, 1) != 1)
                continue;
            std::unique_lock<std::mutex> lock(g_ending);
            if (g_committed) {
                // Everything is saved: the program ends with its success.
                if (g_lateSignal == 0)
                    g_lateSignal = signal;
                g_signal = 0;
                continue;
            }
            // The lock stays held: the run can no longer commit.
            AbandonFileReplacements();
            office::EmergencyShutdownOffice();
            // The office may have gone on writing a workbook's new copy until it died.
            AbandonPendingReplacements();
            if (lastStep)
                lastStep();
            _exit(128 + signal);
        }
    }).detach();
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}
