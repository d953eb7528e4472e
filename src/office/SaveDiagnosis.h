#pragma once

// Why a workbook could not be written: what the folder, the disk and the lock
// file show, and the office's error classes that name a cause.

#include <QString>
#include <sal/types.h>

namespace office {

// The classes of the office's error codes that tell the user something.
enum class OfficeErrorClass { Other, NotExisting, Access, Locking, Space };

// An error code's class, decoded from its bits 8 to 12.
OfficeErrorClass ErrorClassOf(sal_uInt32 errorCode);
// The office asks only to be told it was heard: loading goes on.
bool IsWarning(sal_uInt32 errorCode);

// Why nothing can be written beside `path`, or "" when nothing that we can
// see stands in the way. `spaceNeeded` bytes at least must be free.
QString WriteProblem(const QString& path, qint64 spaceNeeded);

// What a failed save most likely met: the office's error class where it is
// plain, else what the folder and the lock file show. `errorCode` 0: the
// office gave none.
QString SaveProblem(const QString& path, sal_uInt32 errorCode, const QString& ourProfile);

} // namespace office
