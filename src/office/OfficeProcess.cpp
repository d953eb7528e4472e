#include "office/OfficeProcess.h"

#include "office/OleError.h"
#include "office/UnoText.h"
#include "toolkit/TemporaryFolder.h"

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
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <limits>
#include <locale.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace office {

namespace {

const char* const kProgramDir = "/usr/lib/libreoffice/program";
const char* const kProfilePrefix = "ranvelo-office-";
// The office's pipes live here whatever TMPDIR says.
const char* const kPipeFolder = "/tmp";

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

// Ends the office and removes what it held once the program is gone, however
// it went: the program holds the other end of its standard input, so end of
// input means the program has ended. Told on its input: "g <office pid>",
// "d <folder of a workbook it loads or saves>", "s <pipe socket>", or "done"
// when the program has ended the office itself. Its arguments: the profile
// folder, the profile's URL, then the pipe sockets known at start.
const char* const kGuardScript = R"sh(trap '' INT TERM HUP QUIT
profile=$1
url=$2
shift 2
group=
folders=
sockets=
while IFS= read -r line; do
    case $line in
    done) exit 0 ;;
    "g "*) group=${line#g } ;;
    "d /"*) folders="$folders${line#d }
" ;;
    "s /tmp/OSL_PIPE_"*) sockets="$sockets${line#s }
" ;;
    esac
done
case $group in *[!0-9]*) group= ;; esac
if [ -n "$group" ]; then
    kill -KILL -- "-$group" 2>/dev/null
    n=0
    while kill -0 -- "-$group" 2>/dev/null && [ $n -lt 100 ]; do
        sleep 0.05
        n=$((n + 1))
    done
    # Its temporary save files: named after its pid, made since it started,
    # and no other running process's pid could have named them.
    printf '%s' "$folders" | while IFS= read -r dir; do
        for f in "$dir"/lu"$group"*.tmp; do
            [ -f "$f" ] && [ ! -h "$f" ] && [ -O "$f" ] && [ -e "$profile/started" ] \
                && ! [ "$f" -ot "$profile/started" ] || continue
            rest=${f##*/}
            rest=${rest#lu"$group"}
            rest=${rest%.tmp}
            case $rest in ''|*[!0-9a-z]*) continue ;; esac
            p=$group
            ours=1
            while :; do
                case $rest in
                [0-9]*)
                    p=$p${rest%"${rest#?}"}
                    rest=${rest#?}
                    if [ -e "/proc/$p" ]; then ours=; break; fi ;;
                *) break ;;
                esac
            done
            [ -n "$ours" ] && rm -f -- "$f"
        done
        # Lock files recording its profile.
        for f in "$dir"/.~lock.*#; do
            [ -f "$f" ] && [ ! -h "$f" ] && [ -O "$f" ] && grep -qF -- ",$url;" "$f" 2>/dev/null && rm -f -- "$f"
        done
    done
fi
rm -rf -- "$profile"
{ printf '%s' "$sockets"; for s in "$@"; do printf '%s\n' "$s"; done; } | while IFS= read -r s; do
    [ -S "$s" ] && [ -O "$s" ] && rm -f -- "$s"
done
)sh";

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

struct ProcStat {
    char state = 0;
    pid_t group = 0;
    unsigned long flags = 0;
    qint64 startTime = -1; // clock ticks since boot
};

// "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
bool ReadProcStat(pid_t pid, ProcStat& out)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20 || fields[0].isEmpty())
        return false;
    out.state = fields[0][0];
    out.group = static_cast<pid_t>(fields[2].toLong());
    out.flags = fields[6].toULong();
    out.startTime = fields[19].toLongLong();
    return true;
}

// The process still runs and is the one started at that time, not a later one
// that got its number.
bool ProcessAlive(pid_t pid, qint64 startTime)
{
    ProcStat stat;
    return pid > 0 && ReadProcStat(pid, stat) && stat.state != 'Z' && stat.startTime == startTime;
}

std::vector<pid_t> AllPids()
{
    std::vector<pid_t> pids;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const pid_t pid = name.toInt(&isPid);
        if (isPid)
            pids.push_back(pid);
    }
    return pids;
}

// The running members of a process group; zombies, which write nothing and
// wait for whoever adopted them, do not count.
std::vector<pid_t> GroupMembers(pid_t group)
{
    std::vector<pid_t> members;
    for (const pid_t pid : AllPids()) {
        ProcStat stat;
        if (ReadProcStat(pid, stat) && stat.group == group && stat.state != 'Z')
            members.push_back(pid);
    }
    return members;
}

QString PipePath(const QString& name)
{
    return QStringLiteral("%1/OSL_PIPE_%2_%3").arg(QLatin1String(kPipeFolder)).arg(getuid()).arg(name);
}

// The office's single-instance pipe, named after the MD5 of its profile URL
// (UTF-16 code units, each byte in hexadecimal without leading zeros).
QString SingleInstancePipeOf(const QByteArray& profileUrl)
{
    const QString url = QString::fromLatin1(profileUrl);
    QByteArray units;
    for (const QChar c : url) {
        units.append(static_cast<char>(c.unicode() & 0xff));
        units.append(static_cast<char>(c.unicode() >> 8));
    }
    QString hex;
    for (const char byte : QCryptographicHash::hash(units, QCryptographicHash::Md5))
        hex += QString::number(static_cast<unsigned char>(byte), 16);
    return PipePath(QStringLiteral("SingleOfficeIPC_") + hex);
}

QByteArray ProfileUrl(const QString& profileDir)
{
    // A blank, "#", "%" or "?" in the temporary folder's path must reach the office encoded.
    return QUrl::fromLocalFile(profileDir).toEncoded();
}

// The office expands its own macros in a -env: value ("$HOME" becomes a folder
// of its choosing, "\\" escapes the next character): encoded, they are taken
// literally, and the office reads back the same URL.
QByteArray LiteralForOffice(QByteArray url)
{
    url.replace('$', "%24");
    url.replace('\\', "%5C");
    return url;
}

QString RandomPipeName()
{
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno != EINTR)
            throw StartFailure(QStringLiteral("no name can be made for the office's pipe: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    return QStringLiteral("ranvelo_") + QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

std::mutex g_nextPipeNameMutex;
QString g_nextPipeName;

QString NextPipeName()
{
    {
        std::lock_guard<std::mutex> lock(g_nextPipeNameMutex);
        if (!g_nextPipeName.isEmpty())
            return std::exchange(g_nextPipeName, QString());
    }
    return RandomPipeName();
}

QString UserName(uid_t uid)
{
    passwd entry;
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// Why the file at a pipe's path is not one our office may use: not a socket,
// or another user's (whoever serves it would get the office's calls, or hold
// the office up for good). Empty when it is a socket of ours, or `missing`.
QString ForeignPipe(const QString& path, bool* missing = nullptr)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (missing)
            *missing = true;
        return {};
    }
    if (st.st_uid != getuid())
        return QStringLiteral("the pipe %1 belongs to user %2").arg(path, UserName(st.st_uid));
    if (!S_ISSOCK(st.st_mode))
        return QStringLiteral("the pipe %1 is not a socket").arg(path);
    return {};
}

// The office's single-instance pipe is named after its profile, which anyone
// can see: a socket another user made there first is refused.
QString SingleInstancePipeTaken(const QString& path)
{
    const QString foreign = ForeignPipe(path);
    return foreign.isEmpty() ? foreign : QStringLiteral("the office's single-instance pipe is taken: %1").arg(foreign);
}

// Whether something accepts connections on the socket file.
bool Listening(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.size() >= static_cast<int>(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool listening = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    close(fd);
    return listening;
}

// A pipe socket of ours that nobody serves any more.
void RemoveDeadSocket(const QString& path)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    if (lstat(name.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid() && !Listening(path))
        unlink(name.constData());
}

// The office's pipe sockets a process listens on: its socket descriptors
// matched against the kernel's table of bound Unix sockets.
std::set<QString> ListeningPipes(pid_t pid)
{
    std::set<QByteArray> inodes;
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64];
        const ssize_t n = readlink(QFile::encodeName(fdDir + QLatin1Char('/') + fd).constData(), target, sizeof target - 1);
        const QByteArray link(target, n > 0 ? n : 0);
        if (link.startsWith("socket:[") && link.endsWith(']'))
            inodes.insert(link.mid(8, link.size() - 9));
    }
    std::set<QString> pipes;
    if (inodes.empty())
        return pipes;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return pipes;
    const QByteArray prefix = QFile::encodeName(PipePath(QString()));
    for (const QByteArray& line : table.readAll().split('\n')) {
        // "Num RefCount Protocol Flags Type St Inode Path"
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && inodes.count(fields[6]) && fields[7].startsWith(prefix))
            pipes.insert(QFile::decodeName(fields[7]));
    }
    return pipes;
}

// The processes started with this profile (its URL given as UserInstallation).
std::vector<pid_t> ProcessesUsingProfile(const QString& profileDir)
{
    std::vector<pid_t> users;
    const QString wanted = QDir::cleanPath(profileDir);
    const QByteArray option = "-env:UserInstallation=";
    for (const pid_t pid : AllPids()) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& arg : file.readAll().split('\0')) {
            if (!arg.startsWith(option))
                continue;
            const QString path = QUrl::fromEncoded(arg.mid(option.size()), QUrl::TolerantMode).toLocalFile();
            if (!path.isEmpty() && QDir::cleanPath(path) == wanted) {
                users.push_back(pid);
                break;
            }
        }
    }
    return users;
}

// "ranvelo-office-<owner pid>-<owner start time>-XXXXXX": the program that made
// the profile, known from the name alone.
bool ProfileOwner(const QString& profileDir, pid_t& pid, qint64& startTime)
{
    static const QRegularExpression pattern(QStringLiteral("^ranvelo-office-(\\d+)-(\\d+)-[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch m = pattern.match(QFileInfo(profileDir).fileName());
    if (!m.hasMatch())
        return false;
    pid = static_cast<pid_t>(m.captured(1).toLong());
    startTime = m.captured(2).toLongLong();
    return true;
}

qint64 StartTimeOfSelf()
{
    static const qint64 startTime = [] {
        ProcStat stat;
        return ReadProcStat(getpid(), stat) ? stat.startTime : 0;
    }();
    return startTime;
}

qint64 ModifiedNs(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The office's temporary save files ("lu<pid><token>.tmp", the token in base
// 36) in the folders it saved into: named after one of its pids, made since it
// started, and no other running process's pid could have named them. With
// `reusedPids`, the office's own pids may since have gone to other processes:
// a file whose pid runs again is left too.
void RemoveTempSaveFiles(const std::set<QString>& folders, const std::set<pid_t>& pids, qint64 sinceNs, bool reusedPids = false)
{
    if (pids.empty())
        return;
    static const QRegularExpression token(QStringLiteral("^[0-9a-z]+$"));
    for (const QString& folder : folders) {
        for (const QString& name : QDir(folder).entryList({QStringLiteral("lu*.tmp")}, QDir::Files | QDir::Hidden | QDir::System)) {
            for (const pid_t pid : pids) {
                const QString prefix = QStringLiteral("lu%1").arg(pid);
                if (!name.startsWith(prefix))
                    continue;
                const QString rest = name.mid(prefix.size(), name.size() - prefix.size() - 4);
                if (!token.match(rest).hasMatch())
                    continue;
                bool onlyOurs = !reusedPids || !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
                QString longer = QString::number(pid);
                for (int i = 0; i < rest.size() && rest[i].isDigit() && onlyOurs; ++i) {
                    longer += rest[i];
                    onlyOurs = !QFileInfo::exists(QStringLiteral("/proc/") + longer);
                }
                const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
                struct stat st;
                if (onlyOurs && lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid()
                    && ModifiedNs(st) >= sinceNs)
                    unlink(path.constData());
                break;
            }
        }
    }
}

// The lock files an office with this profile left in the folders: the office
// writes ",user,host,date,profile URL;" into them.
void RemoveLockFiles(const std::set<QString>& folders, const QByteArray& profileUrl)
{
    if (profileUrl.isEmpty())
        return;
    const QByteArray mark = ',' + profileUrl + ';';
    for (const QString& folder : folders) {
        for (const QString& name : QDir(folder).entryList({QStringLiteral(".~lock.*#")}, QDir::Files | QDir::Hidden | QDir::System)) {
            const QString path = folder + QLatin1Char('/') + name;
            struct stat st;
            QFile lock(path);
            if (lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid()
                && lock.open(QIODevice::ReadOnly) && lock.read(65536).contains(mark))
                QFile::remove(path);
        }
    }
}

// Starts a program as a child in a process group of its own, its standard
// input from `input` (or nothing), its output discarded, none of our other
// descriptors, default signal handling. With `parentDeath` it is killed when
// the calling thread ends. -1 and errno when it cannot be started.
pid_t Spawn(const QByteArray& program, std::vector<QByteArray> args, std::vector<QByteArray> env, int input, bool parentDeath)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return -1;
    const pid_t parent = getpid();
    // No handler of ours may run in the child before it has become the program.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only system calls from here on: other threads may have held locks at the fork.
        setpgid(0, 0);
        if (parentDeath) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
        }
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP)
                sigaction(s, &byDefault, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(input >= 0 ? input : devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        close_range(3, ~0U, 0);
        execve(program.constData(), argv.data(), envp.data());
        _exit(127);
    }
    const int error = errno;
    // Here too: the group must exist before anyone signals it, even if the
    // child has not run yet (it fails harmlessly once the child has exec'd).
    if (pid > 0)
        setpgid(pid, pid);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(devNull);
    errno = error;
    return pid;
}

std::vector<QByteArray> Environment(const std::vector<QByteArray>& replaced)
{
    std::vector<QByteArray> env = replaced;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        if (std::none_of(replaced.begin(), replaced.end(), [&](const QByteArray& r) { return r.startsWith(name); }))
            env.push_back(entry);
    }
    return env;
}

// The office turns file URLs into names in its locale's character set: under
// the C locale "Über.xls" cannot be named at all. Its character set becomes
// UTF-8 whatever the caller's; every other part of the locale stays as it was.
void WithUtf8Names(std::vector<QByteArray>& env)
{
    auto value = [&env](const char* name) {
        const QByteArray prefix = QByteArray(name) + '=';
        for (const QByteArray& entry : env)
            if (entry.startsWith(prefix))
                return entry.mid(prefix.size());
        return QByteArray();
    };
    const QByteArray all = value("LC_ALL");
    QByteArray ctype = all.isEmpty() ? value("LC_CTYPE") : all;
    if (ctype.isEmpty())
        ctype = value("LANG");
    if (!ctype.isEmpty()) {
        if (const locale_t locale = newlocale(LC_CTYPE_MASK, ctype.constData(), locale_t(0))) {
            const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
            freelocale(locale);
            if (utf8)
                return;
        }
    }
    auto erase = [&env](auto which) { env.erase(std::remove_if(env.begin(), env.end(), which), env.end()); };
    if (!all.isEmpty()) {
        // LC_ALL would override the character set: it becomes the default for the other parts instead.
        erase([](const QByteArray& e) { return e.startsWith("LC_") || e.startsWith("LANG="); });
        env.push_back("LANG=" + all);
    }
    erase([](const QByteArray& e) { return e.startsWith("LC_ALL=") || e.startsWith("LC_CTYPE="); });
    env.push_back("LC_CTYPE=C.UTF-8");
}

void EndAtExit()
{
    OfficeProcess::Instance().Shutdown();
}

// What a later run's sweep needs to know of the office, kept in its profile
// should this program be killed together with its guard: its pids, and the
// folders it saved into. Records end with a NUL: a folder's name may hold
// any other byte.
const char* const kPidsRecord = "pids";
const char* const kFoldersRecord = "folders";

void AppendRecord(const QString& profileDir, const char* name, const QByteArray& record)
{
    if (profileDir.isEmpty())
        return;
    QFile file(profileDir + QLatin1Char('/') + QLatin1String(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(record + '\0');
}

QList<QByteArray> ReadRecords(const QString& profileDir, const char* name)
{
    QFile file(profileDir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> records = file.readAll().split('\0');
    records.removeAll(QByteArray());
    return records;
}

// Profiles, pipes and offices of earlier runs of ours whose program has ended
// without removing them (killed together with its guard, or the machine went
// down). Anything whose program may still run is left alone.
void SweepLeftovers()
{
    const QString temp = TemporaryFolder();
    const QStringList names = QDir(temp).entryList({QString::fromLatin1(kProfilePrefix) + QLatin1Char('*')},
                                                   QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString dir = temp + QLatin1Char('/') + name;
        pid_t owner = 0;
        qint64 ownerStart = 0;
        struct stat st;
        if (!ProfileOwner(dir, owner, ownerStart) || ProcessAlive(owner, ownerStart)
            || lstat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != getuid())
            continue;
        // An office that outlived its program: ours, and nobody will ever talk to it.
        std::vector<pid_t> killed;
        for (const pid_t pid : ProcessesUsingProfile(dir)) {
            struct stat proc;
            if (stat(QStringLiteral("/proc/%1").arg(pid).toLatin1().constData(), &proc) == 0 && proc.st_uid == getuid()
                && ::kill(pid, SIGKILL) == 0)
                killed.push_back(pid);
        }
        std::vector<QString> pipes{SingleInstancePipeOf(ProfileUrl(dir))};
        QFile pipeFile(dir + QStringLiteral("/pipe"));
        if (pipeFile.open(QIODevice::ReadOnly)) {
            const QString pipe = QString::fromLatin1(pipeFile.readAll()).trimmed();
            static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_]+$"));
            if (valid.match(pipe).hasMatch())
                pipes.push_back(PipePath(pipe));
        }
        // A killed office's pipes close only once its last thread has gone,
        // which may be after it shows as a zombie.
        for (int i = 0; i < 200 && !killed.empty(); ++i) {
            if (std::none_of(pipes.begin(), pipes.end(), Listening))
                break;
            QThread::msleep(10);
        }
        for (const QString& pipe : pipes)
            RemoveDeadSocket(pipe);
        // The temporary save files and lock files its office left beside workbooks, once the office is gone.
        for (int i = 0; i < 200 && std::any_of(killed.begin(), killed.end(), [](pid_t pid) {
                            return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
                        });
             ++i)
            QThread::msleep(10);
        std::set<pid_t> officePids;
        for (const QByteArray& line : ReadRecords(dir, kPidsRecord)) {
            bool ok = false;
            const pid_t pid = static_cast<pid_t>(line.toLong(&ok));
            if (ok && pid > 0)
                officePids.insert(pid);
        }
        std::set<QString> folders;
        for (const QByteArray& folder : ReadRecords(dir, kFoldersRecord))
            if (folder.startsWith('/'))
                folders.insert(QFile::decodeName(folder));
        struct stat started;
        if (lstat(QFile::encodeName(dir + QStringLiteral("/started")).constData(), &started) == 0)
            RemoveTempSaveFiles(folders, officePids, ModifiedNs(started), true);
        RemoveLockFiles(folders, ProfileUrl(dir));
        QDir(dir).removeRecursively();
    }
}

} // namespace

// ---- Watchdog --------------------------------------------------------------

namespace {
std::atomic<long long> g_callTimeLimitMs{kDefaultCallTimeLimit.count()};

QString SecondsText(std::chrono::milliseconds limit)
{
    const double seconds = limit.count() / 1000.0;
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}
} // namespace

std::chrono::milliseconds CallTimeLimit()
{
    return std::chrono::milliseconds(g_callTimeLimitMs.load());
}

void SetCallTimeLimit(std::chrono::milliseconds limit)
{
    g_callTimeLimitMs = limit.count();
}

// The calls being watched and the one thread that watches them. It only ever
// kills: a process started from it would die with it.
struct WatchdogState {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<CallWatch*> calls;
    bool running = false;
    // When the thread wakes next by itself; only a call due before then needs to wake it.
    std::chrono::steady_clock::time_point wakeAt = std::chrono::steady_clock::time_point::max();

    static WatchdogState& Instance()
    {
        static WatchdogState* state = new WatchdogState; // outlives static destruction, as its thread does
        return *state;
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            auto next = std::chrono::steady_clock::time_point::max();
            for (CallWatch* call : calls) {
                if (call->m_expired)
                    continue;
                if (call->m_deadline <= now) {
                    call->m_expired = true;
                    const pid_t group = call->m_group;
                    // Only the office the call went to, if it still is the one running.
                    if (group > 0 && OfficeProcess::Instance().OfficePid() == group)
                        ::kill(-group, SIGKILL);
                } else {
                    next = std::min(next, call->m_deadline);
                }
            }
            wakeAt = next;
            if (next == std::chrono::steady_clock::time_point::max())
                wake.wait(lock);
            else
                wake.wait_until(lock, next);
        }
    }
};

CallWatch::CallWatch(std::chrono::milliseconds limit)
    : m_limit(limit), m_deadline(std::chrono::steady_clock::now() + limit), m_group(OfficeProcess::Instance().OfficePid())
{
    WatchdogState& state = WatchdogState::Instance();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.running) {
        state.running = true;
        std::thread([&state] { state.Run(); }).detach();
    }
    state.calls.push_back(this);
    if (m_deadline < state.wakeAt) {
        state.wakeAt = m_deadline;
        state.wake.notify_one();
    }
}

CallWatch::~CallWatch()
{
    WatchdogState& state = WatchdogState::Instance();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.calls.erase(std::find(state.calls.begin(), state.calls.end(), this));
}

void CallWatch::Failed(const QString& what) const
{
    if (m_group != 0)
        OfficeProcess::Instance().EndIfGone(m_expired);
    if (!m_expired)
        return;
    const QString message = QStringLiteral("LibreOffice did not answer within %1; it was ended").arg(SecondsText(m_limit));
    throw EOleError(what.isEmpty() ? message : QStringLiteral("%1: %2").arg(what, message));
}

// ---- The office process ----------------------------------------------------

OfficeProcess& OfficeProcess::Instance()
{
    static OfficeProcess* instance = new OfficeProcess; // outlives static destruction on purpose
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
    std::lock_guard<std::mutex> lock(g_nextPipeNameMutex);
    g_nextPipeName = name;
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
        ProcStat stat;
        gone = r == group || (r < 0 && errno == ECHILD) || !ReadProcStat(group, stat) || stat.state == 'Z'
            || stat.state == 'X' || (stat.flags & kExiting);
    }
    if (gone)
        End(true);
}

void OfficeProcess::TellGuard(const QByteArray& line)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_guardFd < 0 || line.contains('\n'))
        return;
    const QByteArray data = line + '\n';
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = write(m_guardFd, data.constData() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the guard is gone; we still end the office ourselves
        done += n;
    }
}

void OfficeProcess::NoteWorkbookFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_workbookFolders.insert(folder).second) {
        TellGuard("d " + QFile::encodeName(folder));
        AppendRecord(m_profileDir, kFoldersRecord, QFile::encodeName(folder));
    }
}

void OfficeProcess::NoteSockets()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_group == 0 || m_collected)
        return;
    for (const QString& pipe : ListeningPipes(m_group))
        if (m_sockets.insert(pipe).second)
            TellGuard("s " + QFile::encodeName(pipe));
}

QString OfficeProcess::CheckPipe(const QString& path, pid_t group, bool* pending)
{
    if (pending)
        *pending = false;
    const QByteArray name = QFile::encodeName(path);
    bool missing = false;
    const QString foreign = ForeignPipe(path, &missing);
    if (missing) {
        if (pending)
            *pending = true;
        return {};
    }
    if (!foreign.isEmpty())
        return foreign;
    sockaddr_un address{};
    if (name.size() >= static_cast<int>(sizeof address.sun_path))
        return QStringLiteral("the pipe %1 has too long a name").arg(path);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return QStringLiteral("the pipe %1 cannot be checked: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        // Left by a process that has ended, or bound and not yet listening: the office takes it over.
        if (error == ECONNREFUSED || error == EAGAIN || error == ENOENT) {
            if (pending)
                *pending = true;
            return {};
        }
        return QStringLiteral("the pipe %1 cannot be checked: %2").arg(path, QString::fromLocal8Bit(strerror(error)));
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    close(fd);
    if (!known)
        return QStringLiteral("the pipe %1 cannot be checked: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    if (peer.uid != getuid())
        return QStringLiteral("the pipe %1 is served by user %2").arg(path, UserName(peer.uid));
    ProcStat stat;
    if (group <= 0 || (peer.pid != group && !(ReadProcStat(peer.pid, stat) && stat.group == group)))
        return QStringLiteral("the pipe %1 is served by process %2, not by the office started for this program").arg(path).arg(peer.pid);
    return {};
}

QString OfficeProcess::SingleInstancePipe(const QString& profileDir)
{
    return SingleInstancePipeOf(ProfileUrl(profileDir));
}

bool OfficeProcess::IsLiveOfficeProfile(const QString& profileUrlOrPath)
{
    const QString path = QDir::cleanPath(profileUrlOrPath.startsWith(QLatin1String("file:"))
                                             ? QUrl(profileUrlOrPath, QUrl::TolerantMode).toLocalFile()
                                             : profileUrlOrPath);
    if (path.isEmpty() || !QFileInfo(path).fileName().startsWith(QLatin1String(kProfilePrefix)))
        return true; // not ours: nothing can be proven
    if (!QFileInfo::exists(path))
        return false;
    pid_t owner = 0;
    qint64 ownerStart = 0;
    if (ProfileOwner(path, owner, ownerStart) && ProcessAlive(owner, ownerStart))
        return true;
    return !ProcessesUsingProfile(path).empty();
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
                              .arg(temp, QLatin1String(kProfilePrefix))
                              .arg(getpid())
                              .arg(StartTimeOfSelf()));
    if (!profile.isValid())
        throw StartFailure(QStringLiteral("the office's profile folder cannot be made in %1: %2").arg(temp, profile.errorString()));
    profile.setAutoRemove(false);
    const QString profileDir = profile.path();
    const QByteArray profileUrl = ProfileUrl(profileDir);
    const QString pipeName = NextPipeName();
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
        QDir().mkpath(profileDir + QStringLiteral("/user"));
        // The office's own temporary files stay inside the profile.
        QDir().mkpath(profileDir + QStringLiteral("/tmp"));
        QDir().mkpath(profileDir + QStringLiteral("/home"));
        {
            QFile seed(profileDir + QStringLiteral("/user/registrymodifications.xcu"));
            if (seed.open(QIODevice::WriteOnly))
                seed.write(kSeededRegistry);
        }
        const QString templateDir = ExtensionsTemplateDir();
        if (!templateDir.isEmpty() && QFileInfo::exists(templateDir + QStringLiteral("/buildid"))
            && !CopyTree(templateDir, profileDir + QStringLiteral("/user/extensions")))
            QDir(profileDir + QStringLiteral("/user/extensions")).removeRecursively();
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
        m_startedNs = lstat(QFile::encodeName(profileDir + QStringLiteral("/started")).constData(), &markerStat) == 0
            ? ModifiedNs(markerStat)
            : std::numeric_limits<qint64>::max();

        // A name someone else holds is never used: whoever serves it would receive our calls.
        const QString taken = CheckPipe(pipePath, 0);
        if (!taken.isEmpty())
            throw StartFailure(taken);
        const QString squatted = SingleInstancePipeTaken(SingleInstancePipeOf(profileUrl));
        if (!squatted.isEmpty())
            throw StartFailure(squatted);

        std::vector<QByteArray> guardArgs{"/bin/sh", "-c", kGuardScript, "ranvelo-office-guard", QFile::encodeName(profileDir), profileUrl};
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            for (const QString& socket : m_sockets)
                guardArgs.push_back(QFile::encodeName(socket));
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0)
                throw StartFailure(QString::fromLocal8Bit(strerror(errno)));
            const pid_t guard = office::Spawn("/bin/sh", guardArgs, Environment({}), fds[0], false);
            const int error = errno;
            close(fds[0]);
            if (guard <= 0) {
                close(fds[1]);
                throw StartFailure(QString::fromLocal8Bit(strerror(error)));
            }
            m_guardPid = guard;
            m_guardFd = fds[1];
            for (const QString& folder : m_workbookFolders) {
                TellGuard("d " + QFile::encodeName(folder));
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
        ++m_generation;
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
    const pid_t pid = office::Spawn(m_launchArgs.front(), m_launchArgs, m_launchEnv, -1, m_parentDeath);
    if (pid <= 0)
        throw StartFailure(QString::fromLocal8Bit(strerror(errno)));
    m_group = pid;
    m_collected = false;
    m_officePids.insert(pid);
    AppendRecord(m_profileDir, kPidsRecord, QByteArray::number(pid));
    TellGuard("g " + QByteArray::number(pid));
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
                throw StartFailure(QStringLiteral("LibreOffice ended while starting"));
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
    m_launchPending = false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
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
        for (int i = 0; i < 200 && !GroupMembers(group).empty(); ++i)
            QThread::msleep(10);
    }
    RemoveTempSaveFiles(m_workbookFolders, m_officePids, m_startedNs);
    if (group != 0)
        RemoveLockFiles(m_workbookFolders, m_profileUrl);
    if (!m_profileDir.isEmpty())
        QDir(m_profileDir).removeRecursively();
    for (const QString& socket : m_sockets)
        RemoveDeadSocket(socket);
    if (m_guardFd >= 0) {
        TellGuard("done");
        close(m_guardFd);
        m_guardFd = -1;
    }
    if (const pid_t guard = m_guardPid) {
        int status = 0;
        for (int i = 0; i < 500 && waitpid(guard, &status, WNOHANG) == 0; ++i)
            QThread::msleep(2);
        m_guardPid = 0;
    }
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
