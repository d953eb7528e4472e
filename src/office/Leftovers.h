#pragma once

// What an office leaves behind when it is killed, and its removal: temporary
// save files and lock files beside workbooks, and whole profiles and pipes of
// earlier runs whose program was killed together with its guard.

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/types.h>

namespace office {

// What a later run's sweep needs to know of the office, kept in its profile
// should this program be killed together with its guard: its pids (each "pid
// start-time"), and the folders it saved into. Records end with a NUL: a folder's name may hold any
// other byte.
constexpr const char* kPidsRecord = "pids";
constexpr const char* kFoldersRecord = "folders";
constexpr const char* kSaveCopiesRecord = "copies";

// The new copies of workbooks that saves were writing beside them (named by
// the file replacement, ".ranvelo-save-<hex>"): each that is still there, ours,
// a plain file and made since the office started goes.
void RemoveSaveCopies(const QList<QByteArray>& paths, qint64 sinceNs);
void AppendRecord(const QString& profileDir, const char* name, const QByteArray& record);
QList<QByteArray> ReadRecords(const QString& profileDir, const char* name);

qint64 ModifiedNs(const struct stat& st);

// The office's temporary save files ("lu<pid><token>.tmp", the token in base
// 36) in the folders it saved into: named after one of its pids, made since it
// started, and no other running process's pid could have named them. With
// `reusedPids`, the office's own pids may since have gone to other processes:
// a file whose pid now belongs to another process is left too. Each pid comes
// with its process's start time (-1 when not known): a dead office that nobody
// has collected yet is still the office, not another process.
using OfficePids = std::map<pid_t, qint64>;
void RemoveTempSaveFiles(const std::set<QString>& folders, const OfficePids& pids, qint64 sinceNs, bool reusedPids = false);

// The lock files an office with this profile left in the folders: the office
// writes ",user,host,date,profile URL;" into them.
void RemoveLockFiles(const std::set<QString>& folders, const QByteArray& profileUrl);

// Profiles, pipes and offices of earlier runs of ours in TMPDIR whose program
// has ended without removing them (killed together with its guard, or the
// machine went down). Anything whose program may still run is left alone.
void SweepLeftovers();

} // namespace office
