#pragma once

#include <QString>

// Where our temporary folders go: TMPDIR when it names an absolute, existing
// folder we may write into, else /tmp. Qt's own choice takes TMPDIR as it
// stands: a missing folder becomes "" (the working folder, or / for a file
// name made from it), a relative one a folder below the working folder.
QString TemporaryFolder();

// A private folder (mode 0700) for this run in TemporaryFolder(), made now and
// removed by Remove() or the destructor. `kind` names what it holds.
class RunFolder {
public:
    explicit RunFolder(const QString& kind);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    bool IsValid() const { return !m_path.isEmpty(); }
    QString Path() const { return m_path; }
    // Why it could not be made.
    QString ErrorString() const { return m_error; }
    // Safe to call from any thread at any time, also twice.
    void Remove();

    // Removes the folders of this kind that runs of ours which have ended
    // (killed outright) left behind; a folder whose run may still be going is kept.
    static void SweepLeftovers(const QString& kind);

private:
    QString m_path;
    QString m_error;
};
