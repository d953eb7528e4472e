#pragma once

// A user's file replaced by one that someone else (the office) writes beside
// it: the new contents go to a temporary file in the same folder, which takes
// the file's place only once it is complete. Until then the file stays as it
// was; a replacement that does not finish leaves nothing behind.

#include <QString>

#include <sys/types.h>

class TFileReplacement {
public:
    // For the file at path, or the end of its chain of symbolic links, so
    // that a link stays a link. Nothing is made yet.
    explicit TFileReplacement(const QString& path);
    // Removes the temporary file unless it took the file's place.
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Where the new contents are to be written; known to the signal path
    // from now on, so that an ended program leaves no trace of it.
    QString Temporary();
    // The complete temporary file takes the file's place: the file keeps its
    // owner, group and mode, and every hard link of it sees the new contents.
    // A file that was not there is never replaced by one that appeared since.
    // Throws EInOutError naming the file; the file is then as it was.
    void Commit();

private:
    QString m_path;      // as the caller named it, for messages
    QString m_target;    // the file itself, links followed
    QString m_temporary; // empty until asked for
    bool m_existed = false;
    uid_t m_owner = 0;
    gid_t m_group = 0;
    mode_t m_mode = 0;
    nlink_t m_links = 1;
    bool m_committed = false;
};

// For a program being ended by a signal, from any thread but the one saving:
// removes every temporary file of an unfinished replacement and lets none of
// them finish. Call it again once the writer (the office) is gone, which
// may have been writing one until then.
void AbandonPendingReplacements();
