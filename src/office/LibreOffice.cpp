#include "office/LibreOffice.h"

namespace office {

std::unique_ptr<Application> CreateLibreOfficeApplication()
{
    throw EOleError(QStringLiteral("The office is not available"));
}

void ShutdownOffice() {}

} // namespace office
