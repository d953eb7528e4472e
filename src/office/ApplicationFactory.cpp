// The connection every caller gets: the real office, unless a test has put
// a fake back end in its place.

#include "office/Automation.h"
#include "office/LibreOffice.h"

namespace office {

namespace {
ApplicationFactory& Factory()
{
    static ApplicationFactory factory;
    return factory;
}
} // namespace

std::unique_ptr<Application> CreateApplication()
{
    if (Factory())
        return Factory()();
    return CreateLibreOfficeApplication();
}

void SetApplicationFactory(ApplicationFactory factory)
{
    Factory() = std::move(factory);
}

} // namespace office
