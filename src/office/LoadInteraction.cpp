/*
 * Answers each question the office asks during a load and keeps a readable cause. handle sorts the
 * request by its type, takes the cause from the lock file, a write check or the error code, and
 * then picks one of the offered continuations: approve for a warning, abort otherwise. The cause
 * stays in `reason`, to be read once the load has ended.
 */
#include "office/LoadInteraction.h"

#include "office/LockFiles.h"
#include "office/SaveDiagnosis.h"
#include "office/UnoText.h"

#include <com/sun/star/task/ErrorCodeRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/ucb/InteractiveIOException.hpp>

#include <QFileInfo>

using namespace com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace office {

// Lock and password requests are told apart by type name; the I/O and error-code ones are
// extracted, since the code inside them decides the cause. A type that matches nothing gives no
// cause and is aborted.
void SAL_CALL InteractionHandler::handle(const Reference<task::XInteractionRequest>& request)
{
    const Any what = request->getRequest();
    const QString type = FromOUString(what.getValueTypeName());
    bool approve = false;
    QString cause;
    task::ErrorCodeRequest code;
    ucb::InteractiveIOException io;
    if (type == QLatin1String("com.sun.star.document.LockedDocumentRequest")
        || type == QLatin1String("com.sun.star.document.OwnLockOnDocumentRequest")
        || type == QLatin1String("com.sun.star.document.LockFileCorruptRequest")) {
        cause = LockReason(ReadLock(m_path));
    } else if (type == QLatin1String("com.sun.star.document.LockFileIgnoreRequest")) {
        cause = WriteProblem(m_path, 1 << 16);
        if (cause.isEmpty())
            cause = QStringLiteral("its lock file %1 cannot be created").arg(LockFileOf(m_path));
    } else if (type.contains(QLatin1String("PasswordRequest"))) {
        cause = QStringLiteral("the workbook is protected by a password");
    } else if (what >>= io) {
        cause = IoReason(io.Code);
    } else if (what >>= code) {
        approve = IsWarning(static_cast<sal_uInt32>(code.ErrCode));
        if (!approve)
            cause = ErrorCodeReason(static_cast<sal_uInt32>(code.ErrCode));
    }
    // The first cause wins: once a lock was reported and the load aborted, a following error about
    // that abort must not replace it. An empty cause leaves room for a later one.
    if (reason.isEmpty())
        reason = cause;
    const Sequence<Reference<task::XInteractionContinuation>> choices = request->getContinuations();
    // If a warning comes without an approve choice, control falls through to abort. Each request
    // gets at most one select.
    if (approve) {
        for (sal_Int32 i = 0; i < choices.getLength(); ++i) {
            Reference<task::XInteractionApprove> yes(choices[i], UNO_QUERY);
            if (yes.is()) {
                yes->select();
                return;
            }
        }
    }
    for (sal_Int32 i = 0; i < choices.getLength(); ++i) {
        Reference<task::XInteractionAbort> abort(choices[i], UNO_QUERY);
        if (abort.is()) {
            abort->select();
            return;
        }
    }
}

QString InteractionHandler::IoReason(ucb::IOErrorCode code) const
{
    switch (code) {
    case ucb::IOErrorCode_ACCESS_DENIED:
        return QStringLiteral("there is no permission to read the file");
    case ucb::IOErrorCode_LOCKING_VIOLATION:
        // The lock is read at the moment of the question, and LockReason also covers a lock held
        // on the file without a lock file.
        return LockReason(ReadLock(m_path));
    case ucb::IOErrorCode_OUT_OF_DISK_SPACE:
        return QStringLiteral("the disk holding the folder %1 is full").arg(QFileInfo(m_path).absolutePath());
    case ucb::IOErrorCode_WRITE_PROTECTED:
        return WriteProblem(m_path, 0);
    case ucb::IOErrorCode_NOT_EXISTING:
    case ucb::IOErrorCode_NOT_EXISTING_PATH:
        return QStringLiteral("the file does not exist");
    default:
        return {};
    }
}

QString InteractionHandler::ErrorCodeReason(sal_uInt32 errorCode) const
{
    switch (ErrorClassOf(errorCode)) {
    case OfficeErrorClass::NotExisting:
        return QStringLiteral("the file does not exist");
    case OfficeErrorClass::Access:
        return QStringLiteral("there is no permission to read the file");
    case OfficeErrorClass::Locking:
        return LockReason(ReadLock(m_path));
    default:
        // An abort we chose, a format the office cannot read: the load failed, no more to say.
        return {};
    }
}

} // namespace office
