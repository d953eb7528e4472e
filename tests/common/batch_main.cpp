// The entry of the test binaries that run ranvelo-batch as a program: one
// office for the whole binary, shut down at the end.

#include "office/LibreOffice.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <csignal>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    office::ShutdownOffice();
    return rc;
}
