#include "toolkit/Messages.h"

#include <QCoreApplication>

void ProcessMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}
