// The entry of the in-process tests of ranvelo-batch's options and manifests:
// the engine's data-list classes registered as the program registers them.

#include "engine/cls_DataList.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    RegisterDataListClasses();
    const int rc = RUN_ALL_TESTS();
    UnRegisterDataListClasses();
    return rc;
}
