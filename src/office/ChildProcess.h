#pragma once

// Starting a helper program as our child, and the environment it gets.

#include <QByteArray>

#include <sys/types.h>
#include <vector>

namespace office {

// Starts a program as a child in a process group of its own, its standard
// input from `input` (or nothing), its output discarded, none of our other
// descriptors, default signal handling. With `parentDeath` it is killed when
// the calling thread ends. -1 and errno when it cannot be started.
pid_t SpawnChild(const QByteArray& program, std::vector<QByteArray> args, std::vector<QByteArray> env, int input,
                 bool parentDeath);

// Our environment with the `replaced` entries ("NAME=value") put in.
std::vector<QByteArray> Environment(const std::vector<QByteArray>& replaced);

// The office turns file URLs into names in its locale's character set: under
// the C locale "Über.xls" cannot be named at all. Its character set becomes
// UTF-8 whatever the caller's; every other part of the locale stays as it was.
void WithUtf8Names(std::vector<QByteArray>& env);

} // namespace office
