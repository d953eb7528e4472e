#pragma once

// What ranvelo-batch shows on standard error while the engine runs.

#include "engine/cls_DataList.h"

#include <QString>

// The checklist line of a phase, as the wizard's Working page shows it.
QString PhaseText(int phase);

// One line per progress report: the phase's checklist text and the detail
// line when the report carries one. A terminal sees the line replaced in place.
class BatchProgress {
public:
    explicit BatchProgress(bool quiet);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    void Report(TclsDataList& report);
    // Ends a line left open on a terminal; harmless otherwise.
    void Finish();

private:
    bool m_quiet;
    bool m_terminal;
    bool m_lineOpen = false;
};

// Ctrl-C, a hang-up or a termination ends the office started by this run
// and removes a results file still being written before the program goes
// (exit 128 + the signal), so nothing is left behind.
void EndOfficeOnSignal();

// True once a signal has arrived that will end the program.
bool EndingBySignal();

// Returns at once unless a signal is ending the program; then never returns.
void WaitIfEndingBySignal();

// Everything is saved: a signal from now on no longer ends the program, which
// finishes by itself with its success. Never returns when a signal is already
// ending the program.
void CommitRun();
