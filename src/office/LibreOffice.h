#pragma once

#include "office/Automation.h"

namespace office {

// A connection to the headless office shared by the whole program run; the
// office is started on first use and again after it has died.
std::unique_ptr<Application> CreateLibreOfficeApplication();

// Ends the shared office, if one runs, and removes its profile and pipe.
void ShutdownOffice();

} // namespace office
