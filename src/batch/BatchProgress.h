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
