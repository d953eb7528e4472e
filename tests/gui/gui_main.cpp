#include "engine/cls_DataList.h"
#include "office/LibreOffice.h"
#include "toolkit/widgets/Application.h"
#include "toolkit/widgets/Dialogs.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>

int main(int argc, char** argv)
{
    // The window runs on Qt's offscreen platform: no display needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a session's runtime folder Qt would leave one of its own in /tmp.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    std::signal(SIGPIPE, SIG_IGN);
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ranvelo"));
    RegisterDataListClasses();
    // Boxes and file dialogs are answered by the tests, never shown.
    dialogs::SetAnswering(true);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    office::ShutdownOffice();
    UnRegisterDataListClasses();
    return rc;
}
