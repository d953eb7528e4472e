#include "office/OfficeProcess.h"

#include "office/ChildProcess.h"
#include "office/Leftovers.h"
#include "office/OfficePipes.h"
#include "office/ProcFs.h"
#include "office/OleError.h"
#include "office/ProfileSeed.h"
#include "office/UnoText.h"
#include "toolkit/TemporaryFolder.h"

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

namespace office {

namespace {

// The exit code by which the office asks to be started again (after it has
// registered its bundled extensions in a new profile); its launcher would
// restart it, and here we are its launcher.
constexpr int kRestartExitCode = 81;

// A clean end is quick (a twentieth of a second); an office that does not
// manage it within this is killed.
constexpr std::chrono::seconds kEndLimit{10};

// No office could be had; `reason` says why in words the user can act on.
EOleError StartFailure(const QString& reason)
{
    return EOleError(QStringLiteral("Cannot start LibreOffice: %1").arg(reason), reason);
}

// What an office that ended while starting met, when it can be told: a
// profile folder on a file system with no room left (the office then gives
// up without a word).
QString EndedWhileStarting(const QString& profileDir)
{
    const QString ended = QStringLiteral("LibreOffice ended while starting");
    struct statvfs fs {};
    if (profileDir.isEmpty() || ::statvfs(QFile::encodeName(profileDir).constData(), &fs) != 0)
        return ended;
    // Less than the office's profile needs (about 1 MB with its caches).
    constexpr qint64 kRoomToStart = 1 << 20;
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    if (free >= kRoomToStart)
        return ended;
    return QStringLiteral("%1: the temporary folder %2 is full (%3 KB free), and the office keeps its profile there "
                          "(free some room there, or name another folder in TMPDIR)")
        .arg(ended, QFileInfo(profileDir).path())
        .arg(free / 1024);
}

Reference<uno::XComponentContext> LocalContext()
{
    static Reference<uno::XComponentContext> context = [] {
        rtl::Bootstrap::set(
            ToOUString(QStringLiteral("URE_BOOTSTRAP")),
            ToOUString(QStringLiteral("vnd.sun.star.pathname:%1/fundamentalrc").arg(QLatin1String(kProgramDir))));
        return cppu::defaultBootstrap_InitialComponentContext(
            ToOUString(QStringLiteral("file://%1/unorc").arg(QLatin1String(kProgramDir))));
    }();
    return context;
}

void EndAtExit()
{
    OfficeProcess::Instance().Shutdown();
}

} // namespace

// ---- The office process ----------------------------------------------------

OfficeProcess& OfficeProcess::Instance()
{
    static OfficeProcess* instance = [] {
        auto* process = new OfficeProcess; // outlives static destruction on purpose
        SetWatchedOffice({[] { return Instance().OfficePid(); }, [](bool expired) { Instance().EndIfGone(expired); }});
        return process;
    }();
    return *instance;
}

QString OfficeProcess::ProfileDir() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_profileDir;
}

QString OfficeProcess::PipeName() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pipeName;
}

void OfficeProcess::SetNextPipeName(const QString& name)
{
    SetNextPipeNameOnce(name);
}

Reference<frame::XDesktop2> OfficeProcess::Desktop()
{
    if (m_desktop.is() && Alive())
        return m_desktop;
    if (m_launchPending && !m_stopping) {
        // Launched ahead of need: usually it is ready by now.
        try {
            Connect();
            return m_desktop;
        } catch (const EOleError&) {
            // It did not come up; a fresh start says why, if it fails too.
        }
    }
    // The office went away or froze under us: it and what it held go before another starts.
    m_desktop.clear();
    End(true);
    Start();
    return m_desktop;
}

bool OfficeProcess::Alive()
{
    const pid_t group = m_group;
    if (group == 0 || m_collected)
        return false;
    int status = 0;
    const pid_t r = waitpid(group, &status, WNOHANG);
    if (r == group || (r < 0 && errno == ECHILD)) {
        m_collected = true;
        return false;
    }
    // Nothing else is asked of the office meanwhile: a live one answers at once,
    // and one that does not is frozen and replaced rather than waited for.
    CallWatch watch(kEndLimit);
    try {
        // Any cheap remote call tells whether the bridge still stands.
        m_desktop->getCurrentComponent();
        return true;
    } catch (const uno::Exception&) {
        return false;
    }
}

void OfficeProcess::EndIfGone(bool frozen)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const pid_t group = m_group;
    if (group == 0)
        return;
    bool gone = frozen || m_collected;
    if (!gone) {
        int status = 0;
        const pid_t r = waitpid(group, &status, WNOHANG);
        // Its pipe closes while it exits, before it can be collected.
        constexpr unsigned long kExiting = 0x4; // PF_EXITING
        procfs::Stat stat;
        gone = r == group || (r < 0 && errno == ECHILD) || !procfs::ReadStat(group, stat) || stat.state == 'Z'
            || stat.state == 'X' || (stat.flags & kExiting);
    }
    if (gone)
        End(true);
}

void OfficeProcess::NoteWorkbookFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_workbookFolders.insert(folder).second) {
        m_guard.TellWorkbookFolder(folder);
        AppendRecord(m_profileDir, kFoldersRecord, QFile::encodeName(folder));
    }
}

void OfficeProcess::NoteSaveCopy(const QString& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_guard.TellSaveCopy(path);
    AppendRecord(m_profileDir, kSaveCopiesRecord, QFile::encodeName(path));
}

void OfficeProcess::NoteSockets()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_group == 0 || m_collected)
        return;
    for (const QString& pipe : ListeningPipes(m_group))
        if (m_sockets.insert(pipe).second)
            m_guard.TellSocket(pipe);
}

QString OfficeProcess::CheckPipe(const QString& path, pid_t group, bool* pending)
{
    return office::CheckPipe(path, group, pending);
}

QString OfficeProcess::SingleInstancePipe(const QString& profileDir)
{
    return SingleInstancePipeOf(ProfileUrl(profileDir));
}

bool OfficeProcess::IsLiveOfficeProfile(const QString& profileUrlOrPath)
{
    // Outside our own profiles nothing can be proven.
    const QString path = profileUrlOrPath.startsWith(QLatin1String("file:"))
        ? QUrl(profileUrlOrPath, QUrl::TolerantMode).toLocalFile()
        : profileUrlOrPath;
    return path.isEmpty() || !procfs::IsOurProfile(QDir::cleanPath(path)) || procfs::ProfileInUse(profileUrlOrPath);
}

void OfficeProcess::Start()
{
    Launch();
    Connect();
}

void OfficeProcess::Prestart()
{
    if (m_desktop.is() || m_launchPending)
        return;
    Launch();
    m_launchPending = true;
}

void OfficeProcess::Launch()
{
    // Writes to a dead office's pipe raise SIGPIPE, which would end the program.
    std::signal(SIGPIPE, SIG_IGN);

    m_connected = false;
    if (m_stopping)
        throw StartFailure(QStringLiteral("the program is ending"));
    const QByteArray program = QByteArray(kProgramDir) + "/soffice.bin";
    if (access(program.constData(), X_OK) != 0)
        throw StartFailure(QStringLiteral("LibreOffice is not installed (%1)").arg(QString::fromLatin1(program)));
    // Where it cannot write there, the office makes its pipes elsewhere and we
    // would wait for them in vain.
    if (access(kPipeFolder, W_OK | X_OK) != 0)
        throw StartFailure(QStringLiteral("the folder %1 cannot be written to (%2), and LibreOffice makes its pipes there")
                               .arg(QLatin1String(kPipeFolder), QString::fromLocal8Bit(strerror(errno))));
    SweepLeftovers();

    // The name tells a later run whose profile it was, should this program be killed.
    const QString temp = TemporaryFolder();
    QTemporaryDir profile(QStringLiteral("%1/%2%3-%4-XXXXXX")
                              .arg(temp, QLatin1String(procfs::kProfilePrefix))
                              .arg(getpid())
                              .arg(procfs::SelfStartTime()));
    if (!profile.isValid())
        throw StartFailure(QStringLiteral("the office's profile folder cannot be made in %1: %2").arg(temp, profile.errorString()));
    profile.setAutoRemove(false);
    const QString profileDir = profile.path();
    const QByteArray profileUrl = ProfileUrl(profileDir);
    QString noName;
    const QString pipeName = NextPipeName(noName);
    if (pipeName.isEmpty())
        throw StartFailure(noName);
    const QString pipePath = PipePath(pipeName);
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_profileDir = profileDir;
        m_profileUrl = profileUrl;
        m_pipeName = pipeName;
        m_sockets = {pipePath, SingleInstancePipeOf(profileUrl)};
        m_officePids.clear();
    }
    m_launchedAt = std::chrono::steady_clock::now();
    try {
        SeedProfile(profileDir);
        {
            // For a later run's sweep, should this one be killed with its guard.
            QFile pipe(profileDir + QStringLiteral("/pipe"));
            if (pipe.open(QIODevice::WriteOnly))
                pipe.write(pipeName.toLatin1());
        }
        {
            // Files the office makes from now on are newer than this one.
            QFile marker(profileDir + QStringLiteral("/started"));
            marker.open(QIODevice::WriteOnly);
        }
        struct stat markerStat;
        const qint64 startedNs = lstat(QFile::encodeName(profileDir + QStringLiteral("/started")).constData(), &markerStat) == 0
            ? ModifiedNs(markerStat)
            : std::numeric_limits<qint64>::max();
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            m_startedNs = startedNs;
        }

        // A name someone else holds is never used: whoever serves it would receive our calls.
        const QString taken = CheckPipe(pipePath, 0);
        if (!taken.isEmpty())
            throw StartFailure(taken);
        const QString squatted = SingleInstancePipeTaken(SingleInstancePipeOf(profileUrl));
        if (!squatted.isEmpty())
            throw StartFailure(squatted);

        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            const QString failure = m_guard.Start(profileDir, profileUrl, m_sockets);
            if (!failure.isEmpty())
                throw StartFailure(failure);
            for (const QString& folder : m_workbookFolders) {
                m_guard.TellWorkbookFolder(folder);
                AppendRecord(profileDir, kFoldersRecord, QFile::encodeName(folder));
            }
        }

        const QByteArray tmp = QFile::encodeName(profileDir + QStringLiteral("/tmp"));
        // What it would keep in the user's home (dconf's cache, an empty
        // ~/.config) stays inside the profile too.
        const QByteArray home = QFile::encodeName(profileDir + QStringLiteral("/home"));
        m_launchEnv = Environment({"SAL_ENABLE_FILE_LOCKING=1", "TMPDIR=" + tmp, "TMP=" + tmp, "TEMP=" + tmp, "TEMPDIR=" + tmp,
                                   "HOME=" + home, "XDG_CACHE_HOME=" + home + "/.cache", "XDG_CONFIG_HOME=" + home + "/.config"});
        WithUtf8Names(m_launchEnv);
        m_launchArgs = {program, "--headless", "--invisible", "--norestore", "--nologo",
                        "--nodefault", "--nolockcheck", "-env:UserInstallation=" + LiteralForOffice(profileUrl),
                        "--accept=pipe,name=" + pipeName.toLatin1() + ";urp;StarOffice.ComponentContext"};
        // Killed with the thread that starts it: only the main thread lives as long as the program.
        m_parentDeath = gettid() == getpid();
        Spawn();
    } catch (...) {
        End(true);
        throw;
    }

    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(EndAtExit);
    }
}

void OfficeProcess::Spawn()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_stopping)
        throw StartFailure(QStringLiteral("the program is ending"));
    const pid_t pid = SpawnChild(m_launchArgs.front(), m_launchArgs, m_launchEnv, -1, m_parentDeath);
    if (pid <= 0)
        throw StartFailure(QString::fromLocal8Bit(strerror(errno)));
    ++m_starts;
    m_group = pid;
    m_collected = false;
    procfs::Stat stat;
    const qint64 startTime = procfs::ReadStat(pid, stat) ? stat.startTime : -1;
    m_officePids[pid] = startTime;
    AppendRecord(m_profileDir, kPidsRecord, QByteArray::number(pid) + ' ' + QByteArray::number(startTime));
    m_guard.TellOffice(pid);
}

// Waits for the launched office to take calls, and connects.
void OfficeProcess::Connect()
{
    m_launchPending = false;
    const QString pipeName = PipeName();
    const QString pipePath = PipePath(pipeName);
    QString singleInstancePipe;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        singleInstancePipe = SingleInstancePipeOf(m_profileUrl);
    }
    const auto started = m_launchedAt;
    const std::chrono::milliseconds startLimit = std::max<std::chrono::milliseconds>(CallTimeLimit(), std::chrono::seconds(60));
    try {
        int restarts = 0;
        for (;;) {
            // Zero once a signal's emergency stop has ended it.
            const pid_t group = m_group;
            if (m_stopping || group == 0)
                throw StartFailure(QStringLiteral("the program is ending"));
            int status = 0;
            const pid_t r = m_collected ? 0 : waitpid(group, &status, WNOHANG);
            if (m_collected || r == group || r < 0) {
                m_collected = true;
                if (r == group && WIFEXITED(status) && WEXITSTATUS(status) == kRestartExitCode && ++restarts <= 3) {
                    Spawn();
                    continue;
                }
                throw StartFailure(EndedWhileStarting(ProfileDir()));
            }
            // Made there after the launch, it holds the office up: found within a few milliseconds.
            const QString squatted = SingleInstancePipeTaken(singleInstancePipe);
            if (!squatted.isEmpty())
                throw StartFailure(squatted);
            bool pending = false;
            const QString why = CheckPipe(pipePath, group, &pending);
            if (!why.isEmpty())
                throw StartFailure(why);
            if (!pending)
                break;
            if (std::chrono::steady_clock::now() - started > startLimit)
                throw StartFailure(QStringLiteral("LibreOffice did not answer within %1 while starting; it was ended").arg(SecondsText(startLimit)));
            QThread::msleep(10);
        }

        CallWatch watch(startLimit);
        try {
            Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(LocalContext());
            const rtl::OUString url = ToOUString(QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipeName));
            Reference<uno::XComponentContext> remote;
            for (int attempt = 0;; ++attempt) {
                try {
                    remote.set(resolver->resolve(url), UNO_QUERY_THROW);
                    break;
                } catch (const connection::NoConnectException&) {
                    if (attempt >= 100 || m_stopping)
                        throw;
                    QThread::msleep(10);
                }
            }
            m_desktop = frame::Desktop::create(remote);
        } catch (const uno::Exception& e) {
            if (watch.Expired())
                throw StartFailure(QStringLiteral("LibreOffice did not answer within %1 while starting; it was ended").arg(SecondsText(startLimit)));
            throw StartFailure(QStringLiteral("LibreOffice does not take the connection: %1").arg(FromOUString(e.Message)));
        }
        NoteSockets();
        m_connected = true; // the profile is complete from here on
    } catch (...) {
        m_desktop.clear();
        End(true);
        throw;
    }
    m_lastStart = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

void OfficeProcess::Shutdown()
{
    bool documentsOpen = true;
    if (m_desktop.is()) {
        CallWatch watch(kEndLimit);
        try {
            documentsOpen = Reference<container::XEnumerationAccess>(m_desktop->getComponents(), UNO_QUERY_THROW)
                                ->createEnumeration()
                                ->hasMoreElements();
        } catch (const uno::Exception&) {
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_connected && !m_profileDir.isEmpty() && m_group != 0 && !m_collected)
            KeepExtensionsTemplate(m_profileDir);
    }
    bool terminating = false;
    if (m_desktop.is()) {
        // With no document left there is nothing to close or unlock: the
        // private profile goes anyway, so the office is simply ended.
        if (documentsOpen) {
            CallWatch watch(kEndLimit);
            try {
                terminating = m_desktop->terminate();
            } catch (const uno::Exception&) {
                // Gone already: what it left is cleared below either way.
            }
        }
        m_desktop.clear();
    }
    // An office that refused to end is killed at once.
    End(!terminating);
}

void OfficeProcess::EmergencyStop()
{
    m_stopping = true;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_connected && m_group != 0 && !m_collected && !m_profileDir.isEmpty())
            KeepExtensionsTemplate(m_profileDir);
    }
    End(true);
}

void OfficeProcess::End(bool kill)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_launchPending = false;
    const pid_t group = m_group;
    auto collect = [&](bool wait) {
        if (m_collected)
            return true;
        int status = 0;
        const pid_t r = waitpid(group, &status, wait ? 0 : WNOHANG);
        if (r == group || (r < 0 && errno == ECHILD))
            m_collected = true;
        return m_collected.load();
    };
    if (group != 0) {
        if (!kill) {
            // Ending by itself after terminate(): well under a second.
            const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
            while (!collect(false) && std::chrono::steady_clock::now() < deadline)
                QThread::msleep(5);
        }
        if (!collect(false)) {
            // Held still, so that the pipes it has made can be listed and it makes no more.
            ::kill(-group, SIGSTOP);
            m_sockets.merge(ListeningPipes(group));
        }
        // Whatever it started goes with it.
        ::kill(-group, SIGKILL);
        collect(true);
        for (int i = 0; i < 200 && !procfs::GroupMembers(group).empty(); ++i)
            QThread::msleep(10);
    }
    RemoveTempSaveFiles(m_workbookFolders, m_officePids, m_startedNs);
    if (group != 0)
        RemoveLockFiles(m_workbookFolders, m_profileUrl);
    if (!m_profileDir.isEmpty())
        QDir(m_profileDir).removeRecursively();
    for (const QString& socket : m_sockets)
        RemoveDeadSocket(socket);
    m_guard.Done();
    m_group = 0;
    m_collected = false;
    m_connected = false;
    m_profileDir.clear();
    m_profileUrl.clear();
    m_pipeName.clear();
    m_sockets.clear();
    m_officePids.clear();
}

} // namespace office
