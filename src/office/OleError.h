#pragma once

// The one failure every office call may throw; its own header so that the
// office process, below the workbook interfaces, can throw it too.

#include "toolkit/Exceptions.h"

#include <QString>

namespace office {

class EOleError : public Exception {
public:
    using Exception::Exception;
    // `reason` is the plain cause the user can act on ("the disk holding the
    // folder /data is full"); the message carries it too.
    EOleError(QString message, QString reason) : Exception(std::move(message)), m_reason(std::move(reason)) {}
    // Empty when the back end gave no cause beyond the failure itself.
    const QString& Reason() const { return m_reason; }

private:
    QString m_reason;
};

} // namespace office
