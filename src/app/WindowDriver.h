#pragma once

// What the programs that drive the real wizard window offscreen (the window's
// tests, the screenshots and the window benchmarks) share: the application set
// up as the program sets it up, and a workbook made through the office.

#include "engine/cls_DataList.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"
#include "widgets/Application.h"
#include "widgets/Dialogs.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace windowdriver {

// Qt's offscreen platform, and a runtime folder of our own so that Qt leaves
// none in /tmp; both before the application exists.
struct OffscreenPlatform {
    OffscreenPlatform()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    QTemporaryDir runtime;
};

// The application with boxes and file dialogs answered, never shown; the
// office is shut down when it ends.
class WindowSession {
public:
    WindowSession(int& argc, char** argv)
        : app_(argc, argv)
    {
        QApplication::setApplicationName(QStringLiteral("Ranvelo"));
        RegisterDataListClasses();
        dialogs::SetAnswering(true);
    }
    ~WindowSession()
    {
        office::ShutdownOffice();
        UnRegisterDataListClasses();
    }
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

private:
    OffscreenPlatform platform_;
    TApplication app_;
};

// The text written to csv and converted by the office itself into xls: far
// faster than a cell at a time.
inline void MakeWorkbookFromCsv(const QByteArray& text, const QString& csv, const QString& xls)
{
    QFile f(csv);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(text);
    f.close();
    auto app = office::CreateApplication();
    office::Workbook* book = app->Open(csv);
    book->SaveAs(xls);
    app->Quit();
}

} // namespace windowdriver
