#pragma once

// Ctrl-C, a hang-up or a termination ends the office this program started and
// drops every file replacement still under way (a results file half-written,
// a workbook's new copy) before the program goes with 128 + the signal, so
// nothing of the run stays behind. The wizard and ranvelo-batch both end so.

// Installs the handlers. `lastStep`, when given, runs after the office is gone,
// just before the program exits: what is left that is the program's own.
void EndOfficeOnSignal(void (*lastStep)() = nullptr);

// True once a signal has arrived that will end the program.
bool EndingBySignal();

// Returns at once unless a signal is ending the program; then never returns.
void WaitIfEndingBySignal();

// Everything is saved: a signal from now on no longer ends the program, which
// finishes by itself with its success. Never returns when a signal is already
// ending the program.
void CommitRun();

// For a program that runs one job after another: the next job starts, and a
// signal ends the program again. False, the job not to start, when a signal
// came once the last job was committed.
bool BeginRun();

// The signal that came once the last job was committed (and so ended
// nothing); 0 when none did.
int SignalAfterCommit();
