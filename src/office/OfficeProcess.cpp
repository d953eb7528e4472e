#include "office/OfficeProcess.h"

#include "office/Automation.h"
#include "office/UnoText.h"

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace office {

namespace {

const char* const kProgramDir = "/usr/lib/libreoffice/program";

// Without a recorded "last version" the office re-runs its first-start checks
// on every headless start, which costs seconds.
const char* const kSeededRegistry =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
    "oor:op=\"fuse\"><value>7.4</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
    "oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "</oor:items>\n";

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

// A fresh profile makes the office register its bundled extensions and then
// restart itself, which costs about a fifth of a second on every start. The
// registration of an earlier start of the same installation is kept in the
// user's cache and copied into each new profile; a stale copy only brings the
// restart back.
QString ExtensionsTemplateDir()
{
    QCryptographicHash key(QCryptographicHash::Sha1);
    for (const char* path : {"/versionrc", "/soffice.bin", "/../share/extensions"}) {
        const QFileInfo info(QLatin1String(kProgramDir) + QLatin1String(path));
        key.addData(info.absoluteFilePath().toUtf8());
        key.addData(QByteArray::number(info.size()));
        key.addData(QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    return cache + QStringLiteral("/ranvelo/office-extensions-") + QString::fromLatin1(key.result().toHex().left(16));
}

bool CopyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

void KeepExtensionsTemplate(const QString& profileDir)
{
    const QString templateDir = ExtensionsTemplateDir();
    const QString source = profileDir + QStringLiteral("/user/extensions");
    if (templateDir.isEmpty() || QFileInfo::exists(templateDir) || !QFileInfo::exists(source + QStringLiteral("/buildid")))
        return;
    // Written beside it and renamed, so that a half-copied template is never used.
    const QString partial = templateDir + QStringLiteral(".part%1").arg(getpid());
    if (CopyTree(source, partial) && QDir().rename(partial, templateDir))
        return;
    QDir(partial).removeRecursively();
}

// The running members of a process group; zombies, which write nothing and
// wait for whoever adopted them, do not count.
std::vector<pid_t> GroupMembers(pid_t group)
{
    std::vector<pid_t> members;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool isPid = false;
        const pid_t pid = it.fileName().toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(it.filePath() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLong() == group && fields[0] != "Z")
            members.push_back(pid);
    }
    return members;
}

void EndAtExit()
{
    OfficeProcess::Instance().Shutdown();
}

} // namespace

OfficeProcess& OfficeProcess::Instance()
{
    static OfficeProcess* instance = new OfficeProcess; // outlives static destruction on purpose
    return *instance;
}

Reference<frame::XDesktop2> OfficeProcess::Desktop()
{
    if (m_desktop.is() && Alive())
        return m_desktop;
    if (m_pid != 0 || m_desktop.is()) {
        // The office went away under us: clear what it left before starting another.
        m_desktop.clear();
        Reap(true);
        RemoveLeftovers();
    }
    Start();
    return m_desktop;
}

bool OfficeProcess::Alive()
{
    if (m_pid != 0) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = 0;
            return false;
        }
    }
    try {
        // Any cheap remote call tells whether the bridge still stands.
        m_desktop->getCurrentComponent();
        return true;
    } catch (const uno::Exception&) {
        return false;
    }
}

void OfficeProcess::Start()
{
    static std::atomic<int> counter{0};
    // Writes to a dead office's pipe raise SIGPIPE, which would end the program.
    std::signal(SIGPIPE, SIG_IGN);

    m_connected = false;
    if (m_stopping)
        throw EOleError(QStringLiteral("The program is ending"));
    if (access((QByteArray(kProgramDir) + "/oosplash").constData(), X_OK) != 0)
        throw EOleError(QStringLiteral("LibreOffice is not installed (%1/oosplash)").arg(QLatin1String(kProgramDir)));

    QTemporaryDir profile(QDir::tempPath() + QStringLiteral("/ranvelo-office-XXXXXX"));
    if (!profile.isValid())
        throw EOleError(QStringLiteral("Cannot create the office profile folder: %1").arg(profile.errorString()));
    profile.setAutoRemove(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_profileDir = profile.path();
    }
    QDir().mkpath(m_profileDir + QStringLiteral("/user"));
    {
        QFile seed(m_profileDir + QStringLiteral("/user/registrymodifications.xcu"));
        if (seed.open(QIODevice::WriteOnly))
            seed.write(kSeededRegistry);
    }
    const QString templateDir = ExtensionsTemplateDir();
    if (!templateDir.isEmpty() && QFileInfo::exists(templateDir + QStringLiteral("/buildid"))
        && !CopyTree(templateDir, m_profileDir + QStringLiteral("/user/extensions")))
        QDir(m_profileDir + QStringLiteral("/user/extensions")).removeRecursively();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pipeName = QStringLiteral("ranvelo_%1_%2").arg(getpid()).arg(counter++);
    }

    // The launcher that the soffice script ends in, started without the script's
    // forks; the one setting the script makes is passed along.
    const QByteArray program = QByteArray(kProgramDir) + "/oosplash";
    const QByteArray profileArg = "-env:UserInstallation=file://" + QFile::encodeName(m_profileDir);
    const QByteArray acceptArg = "--accept=pipe,name=" + m_pipeName.toLatin1() + ";urp;StarOffice.ComponentContext";
    std::vector<QByteArray> args{program, "--headless", "--invisible", "--norestore", "--nologo",
                                 "--nodefault", "--nolockcheck", profileArg, acceptArg};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const auto started = std::chrono::steady_clock::now();
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that a stuck office and its children can be ended together.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    std::vector<QByteArray> environment{"SAL_ENABLE_FILE_LOCKING=1"};
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "SAL_ENABLE_FILE_LOCKING=", 24) != 0)
            environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid, program.constData(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        RemoveLeftovers();
        throw EOleError(QStringLiteral("Cannot start LibreOffice: %1").arg(QString::fromLocal8Bit(strerror(rc))));
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pid = pid;
    }
    ++m_generation;
    if (m_stopping) {
        // Ended while we were starting it.
        Reap(true);
        RemoveLeftovers();
        throw EOleError(QStringLiteral("The program is ending"));
    }

    try {
        Reference<uno::XComponentContext> local = LocalContext();
        Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(local);
        const rtl::OUString url = ToOUString(
            QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(m_pipeName));
        Reference<uno::XComponentContext> remote;
        for (;;) {
            try {
                remote.set(resolver->resolve(url), UNO_QUERY_THROW);
                break;
            } catch (const connection::NoConnectException&) {
                int status = 0;
                if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_pid = 0;
                    throw EOleError(QStringLiteral("LibreOffice ended while starting"));
                }
                if (m_stopping)
                    throw EOleError(QStringLiteral("The program is ending"));
                if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60))
                    throw EOleError(QStringLiteral("LibreOffice did not answer within 60 seconds"));
                QThread::msleep(20);
            }
        }
        m_desktop = frame::Desktop::create(remote);
        m_connected = true; // the profile is complete from here on
    } catch (const uno::Exception& e) {
        Reap(true);
        RemoveLeftovers();
        throw EOleError(QStringLiteral("Cannot connect to LibreOffice: %1").arg(FromOUString(e.Message)));
    } catch (const EOleError&) {
        Reap(true);
        RemoveLeftovers();
        throw;
    }
    m_lastStart = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(EndAtExit);
    }
}

void OfficeProcess::Shutdown()
{
    bool documentsOpen = true;
    if (m_desktop.is()) {
        try {
            documentsOpen = Reference<container::XEnumerationAccess>(m_desktop->getComponents(), UNO_QUERY_THROW)
                                ->createEnumeration()
                                ->hasMoreElements();
        } catch (const uno::Exception&) {
        }
    }
    if (m_connected && !m_profileDir.isEmpty() && m_pid != 0)
        KeepExtensionsTemplate(m_profileDir);
    if (m_desktop.is()) {
        // With no document left there is nothing to close or unlock: the
        // private profile goes anyway, so the office is simply ended.
        if (documentsOpen) {
            try {
                m_desktop->terminate();
            } catch (const uno::Exception&) {
                // Gone already, or refusing: the process is ended below either way.
            }
        }
        m_desktop.clear();
    }
    Reap(!documentsOpen);
    RemoveLeftovers();
}

void OfficeProcess::Reap(bool kill)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const pid_t pid = m_pid;
    if (pid == 0)
        return;
    if (kill) {
        // The launcher's children first: the launcher then reaps them and ends,
        // and no orphan is left for init to collect.
        for (const pid_t member : GroupMembers(pid))
            if (member != pid)
                ::kill(member, SIGKILL);
    }
    // terminate() ends the office in well under a second; give it ten before forcing it.
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0)
            break;
        if (i == 999 || (i == 500 && !kill) || (i == 100 && kill))
            ::kill(-pid, SIGKILL);
        QThread::msleep(10);
    }
    int status = 0;
    waitpid(pid, &status, WNOHANG);
    // Make sure none stays, and that none still writes into the profile removed next.
    ::kill(-pid, SIGKILL);
    for (int i = 0; i < 200 && !GroupMembers(pid).empty(); ++i)
        QThread::msleep(10);
    m_connected = false;
    m_pid = 0;
}

void OfficeProcess::EmergencyStop()
{
    m_stopping = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_connected && m_pid != 0 && !m_profileDir.isEmpty())
            KeepExtensionsTemplate(m_profileDir);
    }
    Reap(true);
    RemoveLeftovers();
}

void OfficeProcess::RemoveLeftovers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_profileDir.isEmpty()) {
        QDir(m_profileDir).removeRecursively();
        m_profileDir.clear();
    }
    if (!m_pipeName.isEmpty()) {
        QFile::remove(QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(getuid()).arg(m_pipeName));
        m_pipeName.clear();
    }
}

} // namespace office
