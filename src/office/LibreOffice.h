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
};
OfficeInfo CurrentOfficeInfo();

// Ends the shared office, if one runs, and removes its profile and pipe.
void ShutdownOffice();

// Safe from any thread while the program is being ended by a signal: kills the
// office, removes its profile and pipe, and starts no other.
void EmergencyShutdownOffice();

} // namespace office
