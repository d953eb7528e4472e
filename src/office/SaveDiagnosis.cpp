#include "office/SaveDiagnosis.h"

#include "office/LockFiles.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaLanguage.hpp>
#include <com/sun/star/sheet/FormulaMapGroup.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellFormatRangesSupplier.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XFormulaOpCodeMapper.hpp>
#include <com/sun/star/sheet/XFormulaQuery.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/task/ErrorCodeIOException.hpp>
#include <com/sun/star/task/ErrorCodeRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/ucb/InteractiveIOException.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/util/XProtectable.hpp>
#include <cppuhelper/implbase1.hxx>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

using namespace com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;


namespace office {

OfficeErrorClass ErrorClassOf(sal_uInt32 errorCode)
{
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
    if (access(nativeFolder.constData(), W_OK) != 0)
        return errno == EROFS ? QStringLiteral("the folder %1 is on a read-only disk").arg(folder)
                              : QStringLiteral("there is no permission to write in the folder %1").arg(folder);
    if (QFileInfo::exists(path) && access(QFile::encodeName(path).constData(), W_OK) != 0)
        return QStringLiteral("the file is read-only");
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
    if (lock.exists && (ourProfile.isEmpty() || lock.ProfileDir() != QDir::cleanPath(ourProfile)))
        return LockReason(lock);
    if (errorClass == OfficeErrorClass::Access)
        return QStringLiteral("there is no permission to write the file");
    return {};
}

} // namespace office
