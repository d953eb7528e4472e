#include "toolkit/Exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

QString MessageOf(const std::function<void()>& thrower, const QString& unknown = QString())
{
    try {
        thrower();
    } catch (...) {
        return CurrentExceptionMessage(unknown);
    }
    return QStringLiteral("nothing thrown");
}

} // namespace

// Every place that turns a failure into a text reads it the same way: ours as
// written, anyone else's as UTF-8, and a thrown non-exception as the caller's word.
TEST(CurrentExceptionMessage, ReadsEveryKindOfFailure)
{
    const QString umlauts = QStringLiteral("Datei \u00c4rger.xls fehlt");
    EXPECT_EQ(MessageOf([&] { throw EInOutError(umlauts); }), umlauts);
    EXPECT_EQ(MessageOf([&] { throw std::runtime_error(umlauts.toUtf8().toStdString()); }), umlauts);
    EXPECT_EQ(MessageOf([] { throw std::runtime_error(""); }, QStringLiteral("Unknown error")), QString());
    EXPECT_EQ(MessageOf([] { throw 42; }), QString());
    EXPECT_EQ(MessageOf([] { throw 42; }, QStringLiteral("Unknown error")), QStringLiteral("Unknown error"));
}
