// The office's process machinery against small helper children instead of a
// real office: spawning and killing, the guard that outlives the program, the
// sweep of a killed run's leftovers, and the rule for a profile still in use.

#include "office/ChildProcess.h"
#include "office/Leftovers.h"
#include "office/OfficeGuard.h"
#include "office/OfficePipes.h"
#include "office/ProcFs.h"
#include "office/ProfileSeed.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <csignal>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace office;

// Each macro is used as a program to start: Spawn passes it to SpawnChild and also puts it first
// in the argument list.
const QByteArray kIgnoresTerm = RANVELO_CHILD_IGNORES_TERM;
const QByteArray kForks = RANVELO_CHILD_FORKS;
const QByteArray kNeverAnswers = RANVELO_CHILD_NEVER_ANSWERS;

// Polls until `done`; false when it did not happen within a generous bound.
bool WaitFor(const std::function<bool()>& done, int seconds = 10)
{
    // The steady clock keeps the bound true even if the system time is changed during a test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        // The condition is tested before the deadline, so it runs at least once and a late success
        // still counts as long as it is seen before this check.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// A killed child keeps its process entry until its parent reaps it, so a zombie (state Z) counts
// as ended here. Without that, waiting for the end of a process whose parent has not reaped it
// could run into the time limit.
bool Running(pid_t pid)
{
    procfs::Stat stat;
    return procfs::ReadStat(pid, stat) && stat.state != 'Z';
}

// Waits for our child to end; its wait status, or -1 when it did not end.
int Reap(pid_t pid)
{
    int status = -1;
    // WNOHANG makes waitpid return 0 while the child still runs, so the wait stays bounded. The
    // pid must be a direct child of this process: for another one waitpid fails on each poll, and
    // the result is -1 after the full wait.
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }))
        return -1;
    return status;
}

// The program becomes argv[0], so the first entry of args reaches the child as argv[1], where the
// helper children look for their file or socket path.
pid_t Spawn(const QByteArray& program, const std::vector<QByteArray>& args, bool parentDeath = false)
{
    std::vector<QByteArray> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnChild(program, argv, Environment({}), -1, parentDeath);
}

// A file that cannot be opened reads as empty. A pid parsed from it is then 0, which the callers
// reject with ASSERT_GT.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // A failed ASSERT leaves just this helper: the test is marked as failed, but its next
    // statement still runs.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

// A socket file of ours that nobody serves, as a killed office leaves its pipes.
QString DeadSocket(const QString& name)
{
    const QString path = PipePath(name);
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), encoded.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // bind fails if the path already exists, so a socket file left by an earlier run has to go
    // first.
    unlink(encoded.constData());
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Closing the descriptor does not remove the file that bind created, which leaves a socket
    // path with no listener behind it.
    close(fd);
    return path;
}

// A process that has ended, and its start time, as a profile's dead owner.
std::pair<pid_t, qint64> DeadProcess()
{
    const pid_t pid = fork();
    // The copy must not return into the test code, so it waits for the kill here and would leave
    // through _exit, without running the test program's exit handlers.
    if (pid == 0) {
        pause();
        _exit(0);
    }
    procfs::Stat stat;
    // The start time has to be read while the process exists; after the kill and the reaping there
    // is no entry left to read.
    procfs::ReadStat(pid, stat);
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return {pid, stat.startTime};
}

// ---- Spawning ---------------------------------------------------------------

TEST(ChildProcess, LeadsItsOwnGroupAndOnlyAKillOfTheGroupEndsWhatItStarted)
{
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    const pid_t child = Spawn(kIgnoresTerm, {QFile::encodeName(ready)});
    ASSERT_GT(child, 0);
    // The child creates this file after it has ignored SIGTERM. A signal sent earlier could still
    // end it and fail the check below.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(ready); }));
    procfs::Stat stat;
    ASSERT_TRUE(procfs::ReadStat(child, stat));
    EXPECT_EQ(stat.group, child);
    ::kill(child, SIGTERM);
    // Gives the signal time to take effect, so that a child which does not ignore it would be seen
    // as ended.
    QThread::msleep(100);
    EXPECT_TRUE(Running(child)) << "it ignores SIGTERM";

    const QString grandchildFile = dir.filePath(QStringLiteral("grandchild"));
    const pid_t parent = Spawn(kForks, {QFile::encodeName(grandchildFile)});
    ASSERT_GT(parent, 0);
    // The child writes the pid to a .part file and renames it, so once this name exists its
    // content is complete.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(grandchildFile); }));
    const pid_t grandchild = ReadAll(grandchildFile).trimmed().toInt();
    ASSERT_GT(grandchild, 0);
    std::vector<pid_t> members = procfs::GroupMembers(parent);
    std::sort(members.begin(), members.end());
    // Both sides are put in ascending order because neither the listing order nor the order of the
    // two pids is relied on: parent 500 and grandchild 501 must give exactly {500, 501}.
    EXPECT_EQ(members, (std::vector<pid_t>{std::min(parent, grandchild), std::max(parent, grandchild)}));

    // Each leader's pid is also its group's number, and a negative pid makes kill signal the whole
    // group. The leader is our child and is reaped here; the grandchild is not, so the loop waits
    // until its group has no members.
    for (const pid_t group : {child, parent}) {
        ::kill(-group, SIGKILL);
        const int status = Reap(group);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_TRUE(WaitFor([&] { return procfs::GroupMembers(group).empty(); }));
    }
    EXPECT_FALSE(Running(grandchild));
}

TEST(ChildProcess, WithParentDeathEndsWithTheThreadThatStartedIt)
{
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    pid_t child = 0;
    std::thread([&] {
        child = Spawn(kIgnoresTerm, {QFile::encodeName(ready)}, true);
        // The thread stays until the child has set up its signal handling, so the child is already
        // ignoring SIGTERM when the thread ends. The SIGKILL expected below is then the signal
        // that can end it.
        WaitFor([&] { return QFileInfo::exists(ready); });
    }).join();
    ASSERT_GT(child, 0);
    const int status = Reap(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

// ---- The guard --------------------------------------------------------------

// What an office leaves behind: a profile, temporary save files and lock files
// beside a workbook, pipe sockets; and a few files that only look like them.
struct OfficeScene {
    // Must stay the first member: profile, url and folder are initialised from it in declaration
    // order. The destructor's body runs before root removes its directory.
    QTemporaryDir root;
    QString profile = root.filePath(QStringLiteral("profile"));
    QByteArray url = ProfileUrl(profile);
    QString folder = root.filePath(QStringLiteral("book folder"));
    pid_t group = 0;
    std::vector<QString> sockets;

    void Make(pid_t officeGroup, const QString& socketTag)
    {
        // Set before any file is written because TempSave builds its name from it. For group 4321
        // the save is lu4321zz.tmp, to be removed, while lu4321.tmp has nothing after the number
        // and must be kept.
        group = officeGroup;
        QDir().mkpath(profile + QStringLiteral("/user"));
        QDir().mkpath(folder);
        Write(profile + QStringLiteral("/started"), {});
        QThread::msleep(20); // its files are newer than its start
        Write(TempSave(), "half a save");
        Write(folder + QStringLiteral("/lu%1.tmp").arg(group), "no token");
        Write(folder + QStringLiteral("/unrelated.tmp"), "someone's");
        // The two lock files differ in their last field as well as their name: this one holds the
        // URL of the scene's profile, the next one another place, and so only this one is expected
        // to go.
        Write(folder + QStringLiteral("/.~lock.book.xls#"), ",me,here,16.12.2026 10:00," + url + ";\n");
        Write(folder + QStringLiteral("/.~lock.other.xls#"), ",me,here,16.12.2026 10:00,file:///elsewhere;\n");
        // The names hold the test's pid and the scene's tag, so scenes do not share sockets: pid
        // 4321 with tag guard gives ranvelo_child_test_4321_guard_a and the same ending in _b.
        for (const char* n : {"a", "b"})
            sockets.push_back(DeadSocket(QStringLiteral("ranvelo_child_test_%1_%2_%3").arg(getpid()).arg(socketTag).arg(QLatin1String(n))));
    }
    QString TempSave() const { return folder + QStringLiteral("/lu%1zz.tmp").arg(group); }

    void ExpectCleared() const
    {
        EXPECT_FALSE(QFileInfo::exists(profile));
        EXPECT_FALSE(QFileInfo::exists(TempSave()));
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/.~lock.book.xls#")));
        for (const QString& s : sockets)
            EXPECT_FALSE(QFileInfo::exists(s)) << s.toStdString();
        ExpectOthersKept();
    }
    void ExpectOthersKept() const
    {
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/lu%1.tmp").arg(group)));
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/unrelated.tmp")));
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/.~lock.other.xls#")));
    }
    // The socket paths come from PipePath and not from root, so removing the directory does not
    // cover them. Removing one that is already gone merely returns false.
    ~OfficeScene()
    {
        for (const QString& s : sockets)
            QFile::remove(s);
    }
};

TEST(OfficeGuard, WhenTheProgramDiesItKillsTheOfficeGroupAndRemovesWhatItHeld)
{
    QTemporaryDir dir;
    const QString grandchildFile = dir.filePath(QStringLiteral("grandchild"));
    // The office is started by the test and not by the program forked below, so the test can reap
    // it and read which signal ended it.
    const pid_t office = Spawn(kForks, {QFile::encodeName(grandchildFile)});
    ASSERT_GT(office, 0);
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(grandchildFile); }));
    const pid_t grandchild = ReadAll(grandchildFile).trimmed().toInt();
    OfficeScene scene;
    scene.Make(office, QStringLiteral("guard"));

    // A program that starts the guard, tells it everything, and dies without a word.
    int report[2];
    // Created before the fork so that both processes hold it; the guard's pid is known only in the
    // forked program and has to travel back.
    ASSERT_EQ(pipe(report), 0);
    const pid_t program = fork();
    if (program == 0) {
        OfficeGuard guard;
        // A non-empty result is an error text. Of the two sockets, the first is given at the start
        // and the second by TellSocket, so the final check covers both ways.
        if (!guard.Start(scene.profile, scene.url, {scene.sockets[0]}).isEmpty())
            _exit(1);
        guard.TellOffice(office);
        guard.TellWorkbookFolder(scene.folder);
        guard.TellSocket(scene.sockets[1]);
        const pid_t pid = guard.Pid();
        (void)!write(report[1], &pid, sizeof pid);
        // Leaves without running the destructor of guard and without calling Done, as a program
        // that is killed would.
        _exit(0);
    }
    // While the test held its own write end, the read below could not see the end of the pipe and
    // would block if the program ended without writing.
    close(report[1]);
    pid_t guard = 0;
    ASSERT_EQ(read(report[0], &guard, sizeof guard), static_cast<ssize_t>(sizeof guard));
    close(report[0]);
    EXPECT_EQ(Reap(program), 0);

    const int status = Reap(office);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_TRUE(WaitFor([&] { return !Running(grandchild); }));
    // The files may still be on disk while the guard is working, so they are looked at once it has
    // ended.
    ASSERT_TRUE(WaitFor([&] { return !Running(guard); })) << "the guard did not finish";
    scene.ExpectCleared();
}

TEST(OfficeGuard, ToldDoneItLeavesTheOfficeAndItsFilesToTheProgram)
{
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    const pid_t office = Spawn(kIgnoresTerm, {QFile::encodeName(ready)});
    ASSERT_GT(office, 0);
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(ready); }));
    OfficeScene scene;
    scene.Make(office, QStringLiteral("done"));

    OfficeGuard guard;
    ASSERT_EQ(guard.Start(scene.profile, scene.url, {scene.sockets[0]}), QString());
    const pid_t guardPid = guard.Pid();
    EXPECT_GT(guardPid, 0);
    guard.TellOffice(office);
    guard.TellWorkbookFolder(scene.folder);
    guard.Done();
    EXPECT_EQ(guard.Pid(), 0);
    // Checked without waiting: by the time Done returns, the guard process must have ended.
    EXPECT_FALSE(Running(guardPid));
    EXPECT_TRUE(Running(office));
    EXPECT_TRUE(QFileInfo::exists(scene.profile));
    EXPECT_TRUE(QFileInfo::exists(scene.TempSave()));
    for (const QString& s : scene.sockets)
        EXPECT_TRUE(QFileInfo::exists(s));
    ::kill(-office, SIGKILL);
    Reap(office);
}

// ---- The sweep and the rule for a profile in use -----------------------------

// TMPDIR pointing at a folder of its own for the test's length.
class PrivateTemp {
public:
    // m_dir is built before this body runs, so its folder is placed by the old TMPDIR. The flag is
    // kept beside the value because qgetenv returns an empty array both for an unset variable and
    // for an empty one.
    PrivateTemp() : m_old(qgetenv("TMPDIR")), m_had(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    }
    ~PrivateTemp()
    {
        if (m_had)
            qputenv("TMPDIR", m_old);
        else
            qunsetenv("TMPDIR");
    }
    // Resolves links in the folder's path alone and then appends the name, since canonicalFilePath
    // gives an empty string for a path that does not exist yet.
    QString Path(const QString& name) const { return QFileInfo(m_dir.path()).canonicalFilePath() + QLatin1Char('/') + name; }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_had;
};

// A process whose command line names the profile, as an office started in it
// does, listening on a pipe it never answers.
struct ProfileUser {
    pid_t pid = 0;
    QString socket;
    ProfileUser(const QString& profileUrlOrDir, const QString& socketName, const QString& readyFile)
    {
        socket = PipePath(socketName);
        const QByteArray url = profileUrlOrDir.startsWith(QLatin1String("file:")) ? profileUrlOrDir.toUtf8()
                                                                                  : ProfileUrl(profileUrlOrDir);
        // The child uses the first two arguments, the socket and the ready file. The third is
        // there to be seen on its command line.
        pid = Spawn(kNeverAnswers, {QFile::encodeName(socket), QFile::encodeName(readyFile), "-env:UserInstallation=" + url});
        // The file appears after listen has succeeded, so the socket exists from then on.
        WaitFor([&] { return QFileInfo::exists(readyFile); });
    }
    ~ProfileUser()
    {
        if (Running(pid))
            ::kill(pid, SIGKILL);
        // In the sweep test the child has already been reaped, so no signal is sent and this call
        // returns at once with an error.
        waitpid(pid, nullptr, 0);
        QFile::remove(socket);
    }
};

TEST(Leftovers, TheSweepEndsAKilledRunsOfficeAndRemovesWhatItHeldButNothingElse)
{
    PrivateTemp temp;
    const auto [deadPid, deadStart] = DeadProcess();
    // The name carries the owner's pid and start time: owner 700 started at 12345 gives
    // ranvelo-office-700-12345-Orphan. The next one carries this test's own pair, and the third
    // has no pair at all.
    const QString orphan = temp.Path(QStringLiteral("ranvelo-office-%1-%2-Orphan").arg(deadPid).arg(deadStart));
    const QString living = temp.Path(QStringLiteral("ranvelo-office-%1-%2-Living").arg(getpid()).arg(procfs::SelfStartTime()));
    const QString stranger = temp.Path(QStringLiteral("ranvelo-office-Strange"));
    for (const QString& p : {orphan, living, stranger})
        ASSERT_TRUE(QDir().mkpath(p + QStringLiteral("/user")));
    const QString pipeName = QStringLiteral("ranvelo_child_sweep_%1").arg(getpid());
    // Records the same pipe name that the child started below listens on, linking the profile to
    // its socket.
    Write(orphan + QStringLiteral("/pipe"), pipeName.toLatin1());
    Write(orphan + QStringLiteral("/started"), {});
    QThread::msleep(20);

    ProfileUser office(orphan, pipeName, temp.Path(QStringLiteral("ready")));
    ASSERT_TRUE(Running(office.pid));
    ASSERT_TRUE(QFileInfo::exists(office.socket));
    const QString folder = temp.Path(QStringLiteral("books"));
    QDir().mkpath(folder);
    // The child's pid stands in the file name, so this can only be written after the child has
    // started.
    const QString tempSave = folder + QStringLiteral("/lu%1zz.tmp").arg(office.pid);
    Write(tempSave, "half a save");
    const QString lock = folder + QStringLiteral("/.~lock.book.xls#");
    Write(lock, ",me,here,16.12.2026 10:00," + ProfileUrl(orphan) + ";\n");
    // These records name the child and the workbook folder; the save and the lock file lie in that
    // folder, outside the profile.
    AppendRecord(orphan, kPidsRecord, QByteArray::number(office.pid));
    AppendRecord(orphan, kFoldersRecord, QFile::encodeName(folder));

    // What the sweep kills is our child here, and stays a zombie until reaped.
    std::thread reaper([&] { Reap(office.pid); });
    SweepLeftovers();
    // The reaper must finish before the checks: it refers to office, and it has to be joined
    // before its thread object is destroyed.
    reaper.join();
    EXPECT_FALSE(Running(office.pid));
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_FALSE(QFileInfo::exists(office.socket));
    EXPECT_FALSE(QFileInfo::exists(tempSave));
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_TRUE(QFileInfo::exists(living)) << "the profile of a running program was swept";
    EXPECT_TRUE(QFileInfo::exists(stranger)) << "a profile of unknown owner was swept";
}

TEST(ProcFs, AProfileIsInUseUntilThatIsProvablyOver)
{
    PrivateTemp temp;
    const auto [deadPid, deadStart] = DeadProcess();
    const QString ownerRuns = temp.Path(QStringLiteral("ranvelo-office-%1-%2-Runs00").arg(getpid()).arg(procfs::SelfStartTime()));
    const QString ownerEnded = temp.Path(QStringLiteral("ranvelo-office-%1-%2-Ended0").arg(deadPid).arg(deadStart));
    const QString ownerEndedUsed = temp.Path(QStringLiteral("ranvelo-office-%1-%2-Used00").arg(deadPid).arg(deadStart));
    const QString foreign = temp.Path(QStringLiteral("someone/.config/libreoffice/4"));
    const QString foreignUsed = temp.Path(QStringLiteral("used/profile"));
    const QString link = temp.Path(QStringLiteral("link"));
    // The link is left out because it must not exist as a folder when QFile::link creates it.
    for (const QString& p : {ownerRuns, ownerEnded, ownerEndedUsed, foreign, foreignUsed})
        ASSERT_TRUE(QDir().mkpath(p));
    ASSERT_TRUE(QFile::link(foreignUsed, link));
    const QString tag = QString::number(getpid());
    // This child and the next live until the end of the test, when their destructors kill them, so
    // they run through all the cases below.
    ProfileUser user(ownerEndedUsed, QStringLiteral("ranvelo_child_used_") + tag, temp.Path(QStringLiteral("ready1")));
    // Named through a link, as the user's own office may name its profile.
    ProfileUser linked(link, QStringLiteral("ranvelo_child_link_") + tag, temp.Path(QStringLiteral("ready2")));

    // The first row adds an x to a profile whose owner is this running test. That folder was never
    // created, so the answer must be false despite the pid in its name. The two rows with an ended
    // owner differ in the child started above, which alone turns the answer to true.
    const struct {
        const char* what;
        QString profile;
        bool inUse;
    } cases[] = {
        {"ours, its folder gone", ownerRuns + QStringLiteral("x"), false},
        {"ours, its program runs", ownerRuns, true},
        {"ours, its program ended", ownerEnded, false},
        {"ours, its program ended, a process runs in it", ownerEndedUsed, true},
        {"the same as a URL", QString::fromLatin1(ProfileUrl(ownerEndedUsed)), true},
        {"another's, nothing runs in it", foreign, false},
        {"another's, a process names it through a link", foreignUsed, true},
        {"another's, its folder gone", foreign + QStringLiteral("x"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(procfs::ProfileInUse(c.profile), c.inUse) << c.what;
}

} // namespace
