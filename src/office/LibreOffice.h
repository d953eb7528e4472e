#pragma once

#include "office/Automation.h"

namespace office {

// A connection to the headless office shared by the whole program run; the
// office is started on first use and again after it has died.
std::unique_ptr<Application> CreateLibreOfficeApplication();

// What tests and benchmarks need to know of the running office.
struct OfficeInfo {
    long launcherPid = 0; // 0 when no office runs
    QString profileDir;
    QString pipeName;
    long long lastStartMs = 0; // launch to connected, of the last start
    int starts = 0;            // offices this program has started
};
OfficeInfo CurrentOfficeInfo();

// Launches the shared office ahead of need and returns at once; the first
// connection then finds it ready. Throws EOleError when it cannot be launched.
void PrestartOffice();

// Clears what offices of earlier runs of ours left behind (their profiles,
// pipes, temporary save files and locks), as a start of the office does: a
// run that needs no office still clears them.
void SweepEarlierOffices();

// Ends the shared office, if one runs, and removes its profile and pipe.
void ShutdownOffice();

// Ends the office at once, from any thread, when the program is about to end
// (a signal, or a finished run with nothing left unsaved): documents are not
// closed and their unsaved changes are dropped; their lock files, the profile
// and the pipe are removed, and no other office starts.
void EmergencyShutdownOffice();

} // namespace office
