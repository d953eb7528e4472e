#pragma once

// The office's pipe sockets in /tmp: their names, whether one may be trusted,
// and their removal once nobody serves them.

#include <QByteArray>
#include <QString>

#include <set>
#include <sys/types.h>

namespace office {

// The office's pipes live here whatever TMPDIR says.
constexpr const char* kPipeFolder = "/tmp";

QString PipePath(const QString& name);

// The office's single-instance pipe, named after the MD5 of its profile URL
// (UTF-16 code units, each byte in hexadecimal without leading zeros).
QString SingleInstancePipeOf(const QByteArray& profileUrl);

// A fresh random pipe name, or the one set for the next start; empty, with
// `failure` saying why, when no random name can be had.
QString NextPipeName(QString& failure);
void SetNextPipeNameOnce(const QString& name);

// Why the file at a pipe's path is not one our office may use: not a socket,
// or another user's (whoever serves it would get the office's calls, or hold
// the office up for good). Empty when it is a socket of ours, or `missing`.
QString ForeignPipe(const QString& path, bool* missing = nullptr);

// The office's single-instance pipe is named after its profile, which anyone
// can see: a socket another user made there first is refused.
QString SingleInstancePipeTaken(const QString& path);

// Empty when the pipe socket at `path` belongs to our user and is served by a
// process of the process group `group`; otherwise why it is not to be trusted.
// `pending` is set when nothing serves it yet.
QString CheckPipe(const QString& path, pid_t group, bool* pending = nullptr);

// Whether something accepts connections on the socket file.
bool Listening(const QString& path);

// A pipe socket of ours that nobody serves any more is removed.
void RemoveDeadSocket(const QString& path);

// The office's pipe sockets a process listens on.
std::set<QString> ListeningPipes(pid_t pid);

} // namespace office
