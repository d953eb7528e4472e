// The wizard's program entry.

#include "engine/SignalShutdown.h"
#include "engine/cls_DataList.h"
#include "forms/frm_Main.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"
#include "toolkit/TemporaryFolder.h"

#include <QFile>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Without a usable XDG_RUNTIME_DIR Qt makes "runtime-<user>" in TMPDIR and leaves it
// there: it gets a private folder of ours instead, which goes with the program
// however it ends (a run killed outright leaves it to the next run's sweep).
RunFolder* g_runtimeFolder = nullptr;

void RemoveRuntimeFolder()
{
    if (g_runtimeFolder)
        g_runtimeFolder->Remove();
}

// One Qt takes as it is: an existing folder of ours (Qt would fall back to
// TMPDIR for a missing one, and create one that is not there yet).
bool UsableRuntimeFolder(const QByteArray& path)
{
    struct stat st;
    return path.startsWith('/') && stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// ---- No display -------------------------------------------------------------

// Qt ends a program whose window system cannot be reached with a fatal message
// and a core dump; this one says why in one line and ends with 1 instead.
bool g_platformReady = false;
QtMessageHandler g_previousHandler = nullptr;
QList<std::tuple<QtMsgType, QString, QString>> g_earlyMessages;

void MessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!g_platformReady) {
        if (type == QtFatalMsg) {
            std::fputs("ranvelo: no display to open the window on; the same analysis runs without one "
                       "in ranvelo-batch (see ranvelo-batch --help)\n",
                       stderr);
            std::fflush(stderr);
            RemoveRuntimeFolder();
            _exit(1);
        }
        g_earlyMessages.append({type, QString::fromUtf8(context.category), message});
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    g_previousHandler = qInstallMessageHandler(MessageHandler);
    std::unique_ptr<RunFolder> runtime;
    if (!UsableRuntimeFolder(qgetenv("XDG_RUNTIME_DIR"))) {
        RunFolder::SweepLeftovers(QStringLiteral("runtime"));
        runtime = std::make_unique<RunFolder>(QStringLiteral("runtime"));
        if (runtime->IsValid()) {
            g_runtimeFolder = runtime.get();
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->Path()));
        }
    }
    TApplication app(argc, argv);
    g_platformReady = true;
    for (const auto& [type, category, message] : std::as_const(g_earlyMessages)) {
        const QByteArray cat = category.toUtf8();
        if (g_previousHandler)
            g_previousHandler(type, QMessageLogContext(nullptr, 0, nullptr, cat.constData()), message);
    }
    g_earlyMessages.clear();

    QApplication::setApplicationName(QStringLiteral("Ranvelo"));
    EndOfficeOnSignal(RemoveRuntimeFolder);
    RegisterDataListClasses();
    try {
        office::SweepEarlierOffices();
    } catch (...) {
    }
    {
        // No office yet: the worksheet list is read without one, and the
        // output page starts it once a workbook destination is chosen.
        // Destroyed also when the modal loop ends through an error.
        std::unique_ptr<TfrmMain> form = std::make_unique<TfrmMain>();
        try {
            form->ShowModal();
        } catch (...) {
        }
    }
    office::ShutdownOffice();
    UnRegisterDataListClasses();
    return 0;
}
