#pragma once

// Writing a user's file so that it is never lost: the new contents go to a
// file of their own beside the old one, which they replace in one rename
// once they are complete. Until then the old file stays as it was; after a
// failure nothing new is left behind.

#include <QByteArray>
#include <QString>

// The file a write to path lands in: path itself, or the end of its chain of
// symbolic links, so that a link stays a link and its target is replaced.
// Throws EInOutError for a chain that does not end (a loop) and for a link
// that is not followed (ForeignLinkProblem).
QString WriteTarget(const QString& path);

// A link on the way to the file (the file itself, a link it leads to, or a
// folder of its path) that another user made in a folder everyone can write
// to (sticky, like /tmp), which is not followed, as the kernel does not
// follow it for opens: the message naming it; "" when there is none.
QString ForeignLinkProblem(const QString& path);

// A file name longer than its folder's file system takes, or a path longer
// than the system takes: the message giving the limit; "" when it fits.
QString NameLengthProblem(const QString& path);

// Creates or replaces the file at path (through its links) with bytes. An
// existing file keeps its permissions. Throws EInOutError naming path and the
// system's reason; the old file is then untouched.
void ReplaceFileWhole(const QString& path, const QByteArray& bytes);

// For a program being ended by a signal, from any thread but the one writing:
// removes the file being written, if any (a workbook's saved copy too), and
// lets no replacement finish.
void AbandonFileReplacements();
