#pragma once

// The office's lock files beside workbooks: where they lie, whom they name,
// and which of them, left by an office that has ended, are taken away.

#include <QString>

namespace office {

// Where the office keeps the lock file of a workbook it has loaded.
QString LockFileOf(const QString& path);

// A lock file's entry: "name,login,host,date,profile URL;" with "\" escaping
// the separators; empty or unreadable entries name no one.
struct LockEntry {
    QString workbook;
    QString path;
    bool exists = false;
    QString name, login, host, date, profileUrl;

    bool NamesSomeone() const { return !name.isEmpty() || !login.isEmpty(); }
    QString ProfileDir() const;
};

LockEntry ReadLock(const QString& workbook);
// The lock as the user reads it: who holds the workbook, since when; without
// a lock file, the lock another program holds on the workbook itself (fcntl).
QString LockReason(const LockEntry& lock);

// A lock file beside a workbook, left by an office that has ended (a killed
// run of ours, a crashed office of the user's on this machine), would stop
// the workbook from ever being written again; it is removed. A lock of a
// live office, or of another machine, stays.
void RemoveStaleLockOfOurs(const QString& path);

// Takes away a lock file that one of our loads for writing left: empty (what
// a full disk leaves) or naming our office's profile, once no load of ours
// holds the workbook any more. A lock naming anyone else stays.
void RemoveOwnLeftoverLock(const QString& path, const QString& ourProfile);

// The temporary file a save writes beside a workbook: known as loaded while
// the office writes it, so that an emergency stop takes its lock file away,
// and its lock (an empty one on a full disk) goes however the save ends. The
// office's guard and its profile learn its name too, so that it goes also
// when this program is killed outright.
class SavedCopy {
public:
    explicit SavedCopy(QString path);
    ~SavedCopy();
    SavedCopy(const SavedCopy&) = delete;
    SavedCopy& operator=(const SavedCopy&) = delete;

private:
    QString m_path;
};

} // namespace office
