#pragma once

// What /proc tells about processes: one reader of each file, for the office's
// lifecycle, its leftovers' sweep, the lock files' staleness and the tests.

#include <QByteArray>
#include <QString>

#include <set>
#include <sys/types.h>
#include <vector>

namespace office::procfs {

struct Stat {
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    unsigned long flags = 0;
    qint64 startTime = -1; // clock ticks since boot
};

// False when the process does not exist (or /proc cannot be read).
bool ReadStat(pid_t pid, Stat& out);

// The process still runs and is the one started at that time, not a later one
// that got its number.
bool Alive(pid_t pid, qint64 startTime);

// Whether /proc still holds an entry for the pid, zombies included.
bool Exists(pid_t pid);

// Whether the process runs: it exists and is not a zombie.
bool Running(pid_t pid);

// This program's start time, in the same ticks.
qint64 SelfStartTime();

std::vector<pid_t> AllPids();

// The process's arguments, each ended by a NUL; empty when it has gone.
QByteArray CommandLine(pid_t pid);

// The running members of a process group; zombies, which write nothing and
// wait for whoever adopted them, do not count.
std::vector<pid_t> GroupMembers(pid_t group);

// The Unix sockets whose path starts with `prefix` that a process has bound:
// its socket descriptors matched against the kernel's table.
std::set<QString> ListeningSockets(pid_t pid, const QByteArray& prefix);

// The processes started with this profile folder (its URL given as UserInstallation).
std::vector<pid_t> ProfileUsers(const QString& profileDir);

// Our offices' profile folders are named "ranvelo-office-<owner pid>-<owner
// start time>-XXXXXX": the program that made one is known from the name alone.
constexpr const char* kProfilePrefix = "ranvelo-office-";
bool IsOurProfile(const QString& profileDir);
// The program that made a profile: unknown unless the folder is named so.
enum class Owner { Unknown, Runs, Ended };
Owner ProfileOwner(const QString& profileDir);

// The one rule for "this office profile may still be in use", by a folder path
// or a file URL. False only when that is provably over on this machine: its
// folder is gone, or no running process was started with it and, for one of
// ours, the program that made it has ended. An office started without a
// profile uses its user's default one, so it may be using any profile of that kind.
bool ProfileInUse(const QString& profileUrlOrPath);

} // namespace office::procfs
