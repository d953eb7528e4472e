/*
 * Runs the tests with SIGPIPE ignored, then shuts the office down before returning their result.
 */
#include "office/LibreOffice.h"
#include <gtest/gtest.h>
#include <csignal>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    office::ShutdownOffice();
    return rc;
}
