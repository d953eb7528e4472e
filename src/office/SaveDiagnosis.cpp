/*
 * Turns a failed or doubtful save into a cause the user can read, or an empty string when none
 * shows. WriteProblem looks only at the folder, the file and the free space; SaveProblem weighs
 * the office's error code first, then calls WriteProblem, then reads the lock file.
 */
#include "office/SaveDiagnosis.h"

#include "office/LockFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>

namespace office {

OfficeErrorClass ErrorClassOf(sal_uInt32 errorCode)
{
    // For 0x90C the shift gives 9, so Space; the warning bit lies above the mask and does not
    // change the class. Code 0 falls to Other.
    switch ((errorCode >> 8) & 0x1f) {
    case 3:
        return OfficeErrorClass::NotExisting;
    case 5:
        return OfficeErrorClass::Access;
    case 7:
        return OfficeErrorClass::Locking;
    case 9:
        return OfficeErrorClass::Space;
    default:
        return OfficeErrorClass::Other;
    }
}

bool IsWarning(sal_uInt32 errorCode)
{
    return (errorCode & 0x80000000u) != 0;
}

QString WriteProblem(const QString& path, qint64 spaceNeeded)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    struct statvfs fs {};
    const bool haveFs = statvfs(nativeFolder.constData(), &fs) == 0;
    if (haveFs && (fs.f_flag & ST_RDONLY))
        return QStringLiteral("the folder %1 is on a read-only disk").arg(folder);
    // access fails with EROFS on a read-only file system, which catches that case when statvfs
    // gave nothing.
    if (access(nativeFolder.constData(), W_OK) != 0)
        return errno == EROFS ? QStringLiteral("the folder %1 is on a read-only disk").arg(folder)
                              : QStringLiteral("there is no permission to write in the folder %1").arg(folder);
    if (QFileInfo::exists(path) && access(QFile::encodeName(path).constData(), W_OK) != 0)
        return QStringLiteral("the file is read-only");
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 200 blocks of 4096
    // bytes are 819200, too few for a need of 1048576.
    if (haveFs && qint64(fs.f_bavail) * qint64(fs.f_frsize) < spaceNeeded)
        return QStringLiteral("the disk holding the folder %1 is full").arg(folder);
    return {};
}

QString SaveProblem(const QString& path, sal_uInt32 errorCode, const QString& ourProfile)
{
    const OfficeErrorClass errorClass = ErrorClassOf(errorCode);
    if (errorClass == OfficeErrorClass::Space)
        return QStringLiteral("the disk holding the folder %1 is full").arg(QFileInfo(path).absolutePath());
    if (errorClass == OfficeErrorClass::Locking)
        return LockReason(ReadLock(path));
    // Less than a megabyte, or less than the workbook, left after a failed save: the disk is full.
    if (const QString problem = WriteProblem(path, std::max<qint64>(QFileInfo(path).size(), 1 << 20)); !problem.isEmpty())
        return problem;
    // The office checks the lock again before it writes.
    const LockEntry lock = ReadLock(path);
    // A lock naming our own profile is no obstacle; without a profile to compare, whatever lock
    // exists is reported.
    if (lock.exists && (ourProfile.isEmpty() || lock.ProfileDir() != QDir::cleanPath(ourProfile)))
        return LockReason(lock);
    // Comes last because the checks above give a more precise reason for a refused access.
    if (errorClass == OfficeErrorClass::Access)
        return QStringLiteral("there is no permission to write the file");
    return {};
}

} // namespace office
