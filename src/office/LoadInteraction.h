#pragma once

// The office's questions while it loads a workbook, answered without a user.

#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/ucb/IOErrorCode.hpp>
#include <cppuhelper/implbase1.hxx>

#include <QString>

namespace office {

// Answers the office's questions while loading. Warnings are accepted;
// anything else aborts the load, and the first cause the user can act on is
// kept: a lock (whose file names the owner), a lock file that cannot be
// made, a password, an I/O error. A load only for reading meets no lock.
class InteractionHandler : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    explicit InteractionHandler(QString path) : m_path(std::move(path)) {}

    void SAL_CALL handle(const css::uno::Reference<css::task::XInteractionRequest>& request) override;

    QString reason;

private:
    QString IoReason(css::ucb::IOErrorCode code) const;

    QString ErrorCodeReason(sal_uInt32 errorCode) const;

    QString m_path;
};

} // namespace office
