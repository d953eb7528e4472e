// The office process itself: however a run ends (normally, failing, with the
// office killed, frozen or dying in a save), nothing of it stays running or on
// disk; a pipe someone else holds is refused at once; a killed run's leftovers
// are swept by the next start.

#include "FolderTree.h"
#include "OfficeHostility.h"
#include "data/cls_zupXLDataset.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"
#include "office/OfficeProcess.h"
#include "office/ProcFs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using office::EOleError;

// Running (not zombie) processes of a process group.
bool GroupRuns(pid_t group)
{
    return group > 0 && !office::procfs::GroupMembers(group).empty();
}

// The sockets under /tmp a process listens on, as the kernel lists them.
std::set<QString> ListenedSockets(pid_t pid)
{
    return office::procfs::ListeningSockets(pid, "/tmp/");
}

using foldertree::ReadAll;
using foldertree::Text;
using foldertree::Tree;

using hostility::PipePath;
using hostility::Squatter;
using hostility::WaitUntilStopped;

// TMPDIR pointing at a folder of its own while an office started in it lives.
class PrivateTemp {
public:
    explicit PrivateTemp(const QString& name)
    {
        office::ShutdownOffice(); // the next office starts in here
        m_had = qEnvironmentVariableIsSet("TMPDIR");
        m_old = qgetenv("TMPDIR");
        m_dir = m_root.path() + QLatin1Char('/') + name;
        QDir().mkpath(m_dir);
        qputenv("TMPDIR", QFile::encodeName(m_dir));
    }
    ~PrivateTemp()
    {
        office::ShutdownOffice();
        if (m_had)
            qputenv("TMPDIR", m_old);
        else
            qunsetenv("TMPDIR");
    }
    QString Dir() const { return m_dir; }
    QString Root() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
    QString m_dir;
    QByteArray m_old;
    bool m_had = false;
};

// What the offices of one test held, looked at while they ran.
struct Seen {
    std::set<pid_t> offices;
    std::set<QString> profiles;
    std::set<QString> sockets;

    void Look()
    {
        const office::OfficeInfo info = office::CurrentOfficeInfo();
        ASSERT_GT(info.launcherPid, 0);
        offices.insert(static_cast<pid_t>(info.launcherPid));
        profiles.insert(info.profileDir);
        const std::set<QString> listened = ListenedSockets(static_cast<pid_t>(info.launcherPid));
        sockets.insert(listened.begin(), listened.end());
        EXPECT_TRUE(listened.count(PipePath(info.pipeName))) << "the office does not serve its pipe";
        EXPECT_TRUE(listened.count(office::OfficeProcess::SingleInstancePipe(info.profileDir)))
            << "the office's single-instance pipe is not where it is looked for";
    }

    void ExpectAllGone() const
    {
        for (const pid_t pid : offices)
            EXPECT_FALSE(GroupRuns(pid)) << "office " << pid << " still runs";
        for (const QString& p : profiles)
            EXPECT_FALSE(QFileInfo::exists(p)) << "profile left: " << p.toStdString();
        for (const QString& s : sockets)
            EXPECT_FALSE(QFileInfo::exists(s)) << "pipe left: " << s.toStdString();
    }
};

void Fill(office::Worksheet* sheet, int rows)
{
    for (int r = 1; r <= rows; ++r) {
        sheet->SetCell(r, 1, QString::number(r));
        sheet->SetCell(r, 2, QStringLiteral("row %1").arg(r));
    }
}

// ---- However a run ends, nothing stays -------------------------------------

struct EndCase {
    const char* name;
    QString tempName; // the private TMPDIR's folder name
    std::function<void(const QString& work, Seen& seen)> run;
};

void RoundTrip(const QString& work, Seen& seen)
{
    const QString path = work + QStringLiteral("/round trip #1 %41.xls");
    {
        auto app = office::CreateApplication();
        seen.Look();
        std::printf("[ figures  ] office start to connected: %lld ms\n", office::CurrentOfficeInfo().lastStartMs);
        office::Workbook* book = app->Add();
        office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
        sheet->SetCell(1, 1, QStringLiteral("Range"));
        sheet->SetCell(2, 1, QStringLiteral("12.5"));
        book->SaveAs(path);
        book->Close();
        app->Quit();
    }
    auto app = office::CreateApplication();
    office::Workbook* book = app->Open(path);
    office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
    EXPECT_EQ(sheet->Cell(1, 1), QStringLiteral("Range"));
    EXPECT_EQ(sheet->Cell(2, 1), QStringLiteral("12.5"));
    book->Close();
    app->Quit();
}

void FailedOpen(const QString& work, Seen& seen)
{
    const QString path = work + QStringLiteral("/broken.xls");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, '\x17'));
    f.close();
    auto app = office::CreateApplication();
    seen.Look();
    EXPECT_THROW(app->Open(path), EOleError);
    app->Quit();
}

// The office killed under a loaded workbook: the next call fails, what the
// office held is gone at once, and the next connection has a new office.
void KilledOffice(const QString& work, Seen& seen)
{
    const QString path = work + QStringLiteral("/killed.xls");
    {
        auto app = office::CreateApplication();
        office::Workbook* book = app->Add();
        Fill(book->OpenWorksheet(book->WorksheetName(1)), 3);
        book->SaveAs(path);
        app->Quit();
    }
    auto app = office::CreateApplication();
    office::Workbook* book = app->Open(path);
    office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
    seen.Look();
    const pid_t killed = static_cast<pid_t>(office::CurrentOfficeInfo().launcherPid);
    ::kill(killed, SIGKILL);
    usleep(100 * 1000);
    EXPECT_THROW(sheet->InsertRow(1), EOleError);
    EXPECT_FALSE(GroupRuns(killed));
    seen.ExpectAllGone();
    app->Quit();

    auto next = office::CreateApplication();
    seen.Look();
    EXPECT_NE(office::CurrentOfficeInfo().launcherPid, killed);
    office::Workbook* again = next->Open(path);
    EXPECT_EQ(again->OpenWorksheet(again->WorksheetName(1))->Cell(3, 2), QStringLiteral("row 3"));
    next->Quit();
}

// Launched ahead of need, as the window does: the call returns before the
// office takes calls, and the first connection uses that office.
void Prestarted(const QString& work, Seen& seen)
{
    office::PrestartOffice();
    const pid_t launched = static_cast<pid_t>(office::CurrentOfficeInfo().launcherPid);
    ASSERT_GT(launched, 0) << "nothing was launched";
    office::PrestartOffice(); // a second request launches no other
    EXPECT_EQ(office::CurrentOfficeInfo().launcherPid, launched);
    RoundTrip(work, seen);
    EXPECT_TRUE(seen.offices.count(launched)) << "the first connection started another office";
}

// Launched and never used (the window closed at once): ending the program
// still ends it and clears what it held.
void PrestartedUnused(const QString&, Seen& seen)
{
    office::PrestartOffice();
    const office::OfficeInfo info = office::CurrentOfficeInfo();
    ASSERT_GT(info.launcherPid, 0);
    // Once it serves its pipe, it has made all it would leave behind.
    for (int i = 0; i < 1000 && !QFileInfo::exists(PipePath(info.pipeName)); ++i)
        usleep(10 * 1000);
    seen.Look();
}

// A stopped office stands for one that never answers: the call fails within
// the limit with a message that says so, and the next connection works.
void FrozenOffice(const QString& work, Seen& seen)
{
    const QString path = work + QStringLiteral("/frozen.xls");
    auto app = office::CreateApplication();
    office::Workbook* book = app->Add();
    Fill(book->OpenWorksheet(book->WorksheetName(1)), 3);
    book->SaveAs(path);
    seen.Look();
    const pid_t frozen = static_cast<pid_t>(office::CurrentOfficeInfo().launcherPid);
    office::SetCallTimeLimit(std::chrono::seconds(2));
    ::kill(frozen, SIGSTOP);
    // A stop takes effect when the office is next scheduled: until then it may still answer.
    ASSERT_TRUE(WaitUntilStopped(frozen)) << "the office did not stop";
    try {
        book->WorksheetCount();
        ADD_FAILURE() << "a stopped office answered";
    } catch (const EOleError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("LibreOffice did not answer within 2 seconds; it was ended")))
            << e.what();
    }
    office::SetCallTimeLimit(office::kDefaultCallTimeLimit);
    EXPECT_FALSE(GroupRuns(frozen));
    seen.ExpectAllGone();
    app->Quit();

    auto next = office::CreateApplication();
    seen.Look();
    office::Workbook* again = next->Open(path);
    EXPECT_EQ(again->OpenWorksheet(again->WorksheetName(1))->Cell(2, 1), QStringLiteral("2"));
    next->Quit();
}

// Frozen while no call was under way: the next connection does not wait the
// long call limit on it, but ends it and goes on with a fresh office.
void FrozenBetweenCalls(const QString& work, Seen& seen)
{
    const QString path = work + QStringLiteral("/between.xls");
    {
        auto app = office::CreateApplication();
        office::Workbook* book = app->Add();
        Fill(book->OpenWorksheet(book->WorksheetName(1)), 3);
        book->SaveAs(path);
        app->Quit();
    }
    seen.Look();
    const pid_t frozen = static_cast<pid_t>(office::CurrentOfficeInfo().launcherPid);
    ::kill(frozen, SIGSTOP);
    ASSERT_TRUE(WaitUntilStopped(frozen)) << "the office did not stop";
    auto next = office::CreateApplication();
    EXPECT_FALSE(GroupRuns(frozen));
    EXPECT_NE(office::CurrentOfficeInfo().launcherPid, frozen);
    seen.Look();
    office::Workbook* again = next->Open(path);
    EXPECT_EQ(again->OpenWorksheet(again->WorksheetName(1))->Cell(2, 1), QStringLiteral("2"));
    next->Quit();
}

// The office dies while it writes its temporary copy beside the workbook:
// that copy goes at once, and the workbook keeps its bytes.
void DeathDuringSave(const QString& work, Seen& seen)
{
    const QString path = work + QStringLiteral("/big.xls");
    auto app = office::CreateApplication();
    seen.Look();
    office::Workbook* book = app->Add();
    office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
    Fill(sheet, 60000);
    book->SaveAs(path);
    const QByteArray before = ReadAll(path);
    sheet->SetCell(1, 3, QStringLiteral("changed"));

    const pid_t office = static_cast<pid_t>(office::CurrentOfficeInfo().launcherPid);
    std::atomic<bool> done{false};
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        while (!done && !killed) {
            if (!QDir(work).entryList({QStringLiteral("lu*.tmp")}, QDir::Files | QDir::Hidden).isEmpty()) {
                ::kill(office, SIGKILL);
                killed = true;
            }
            usleep(500);
        }
    });
    try {
        book->Save();
    } catch (const EOleError&) {
    }
    done = true;
    killer.join();
    ASSERT_TRUE(killed) << "the save ended before its temporary file was seen";
    EXPECT_EQ(Text(QDir(work).entryList({QStringLiteral("lu*")}, QDir::AllEntries | QDir::Hidden)), "");
    EXPECT_TRUE(ReadAll(path) == before) << "the workbook changed";
    app->Quit();
}

class RunEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEnd, LeavesNothingBehind)
{
    Seen seen;
    QTemporaryDir workDir; // outside the private TMPDIR
    ASSERT_TRUE(workDir.isValid());
    {
        PrivateTemp temp(GetParam().tempName);
        const std::string parentBefore = Text(Tree(temp.Root()));
        GetParam().run(workDir.path(), seen);
        office::ShutdownOffice();

        EXPECT_EQ(Text(Tree(temp.Dir())), "") << "left in TMPDIR";
        EXPECT_EQ(Text(Tree(temp.Root())), parentBefore) << "a stray folder beside TMPDIR";
        for (const QString& entry : Tree(workDir.path()))
            EXPECT_FALSE(entry.startsWith(QLatin1String("lu")) || entry.startsWith(QLatin1String(".~lock")))
                << "left beside the workbooks: " << entry.toStdString();
    }
    EXPECT_EQ(office::CurrentOfficeInfo().launcherPid, 0);
    seen.ExpectAllGone();
}

INSTANTIATE_TEST_SUITE_P(
    OfficeProcess, RunEnd,
    ::testing::Values(EndCase{"Normal", QStringLiteral("temp"), RoundTrip},
                      // The profile's URL must carry these encoded, or the office waits forever or strays.
                      EndCase{"OddTemporaryFolder", QStringLiteral("a b#c%41d?e ñé"), RoundTrip},
                      // The office's own macro characters: taken literally, never expanded.
                      EndCase{"DollarInTemporaryFolder", QStringLiteral("t$"), RoundTrip},
                      EndCase{"MacroInTemporaryFolder", QStringLiteral("t$HOME"), RoundTrip},
                      EndCase{"BracedMacroInTemporaryFolder", QStringLiteral("t${HOME}x"), RoundTrip},
                      EndCase{"BackslashInTemporaryFolder", QStringLiteral("t\\$x\\y"), RoundTrip},
                      EndCase{"Prestarted", QStringLiteral("temp"), Prestarted},
                      EndCase{"PrestartedUnused", QStringLiteral("temp"), PrestartedUnused},
                      EndCase{"FailedOpen", QStringLiteral("temp"), FailedOpen},
                      EndCase{"KilledOffice", QStringLiteral("temp"), KilledOffice},
                      EndCase{"FrozenOffice", QStringLiteral("temp"), FrozenOffice},
                      EndCase{"FrozenBetweenCalls", QStringLiteral("temp"), FrozenBetweenCalls},
                      EndCase{"DeathDuringSave", QStringLiteral("temp"), DeathDuringSave}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// ---- A TMPDIR that cannot hold the profile ---------------------------------

struct TempCase {
    const char* name;
    std::function<QByteArray(const QString& root)> tmpdir; // from a scratch folder that is also the working folder
};

class UnusableTemporaryFolder : public ::testing::TestWithParam<TempCase> {};

TEST_P(UnusableTemporaryFolder, TheProfileGoesToTmpAndNothingStays)
{
    office::ShutdownOffice();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QFile plain(root.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("relative"))));
    const std::string before = Text(Tree(root.path()));
    const bool had = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray old = qgetenv("TMPDIR");
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(root.path());
    qputenv("TMPDIR", GetParam().tmpdir(root.path()));
    Seen seen;
    try {
        auto app = office::CreateApplication();
        seen.Look();
        EXPECT_EQ(QFileInfo(office::CurrentOfficeInfo().profileDir).path(), QStringLiteral("/tmp"));
        EXPECT_GE(app->Add()->WorksheetCount(), 1);
        app->Quit();
    } catch (const EOleError& e) {
        ADD_FAILURE() << e.what();
    }
    office::ShutdownOffice();
    if (had)
        qputenv("TMPDIR", old);
    else
        qunsetenv("TMPDIR");
    QDir::setCurrent(cwd);
    EXPECT_EQ(Text(Tree(root.path())), before) << "left in the working folder";
    seen.ExpectAllGone();
}

INSTANTIATE_TEST_SUITE_P(
    OfficeProcess, UnusableTemporaryFolder,
    ::testing::Values(TempCase{"Missing", [](const QString& root) { return QFile::encodeName(root + QStringLiteral("/missing")); }},
                      TempCase{"AFile", [](const QString& root) { return QFile::encodeName(root + QStringLiteral("/plain")); }},
                      TempCase{"Relative", [](const QString&) { return QByteArray("relative"); }}),
    [](const ::testing::TestParamInfo<TempCase>& info) { return info.param.name; });

// ---- A pipe someone else holds ---------------------------------------------

struct SquatCase {
    const char* name;
    bool otherUser;
    bool socketFile;
};

class SquattedPipe : public ::testing::TestWithParam<SquatCase> {};

TEST_P(SquattedPipe, IsRefusedAtOnceAndTheNextStartWorks)
{
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (GetParam().otherUser) {
        const passwd* nobody = getpwnam("nobody");
        if (geteuid() != 0 || !nobody)
            GTEST_SKIP() << "needs to run as root to act as a second user";
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    office::ShutdownOffice();
    const QString name = QStringLiteral("ranvelo_squatted_%1_%2").arg(getpid()).arg(GetParam().name);
    Squatter squatter;
    ASSERT_TRUE(squatter.Start(PipePath(name), uid, gid, GetParam().socketFile));

    office::OfficeProcess::SetNextPipeName(name);
    try {
        office::CreateApplication();
        ADD_FAILURE() << "a squatted pipe was used";
    } catch (const EOleError& e) {
        EXPECT_TRUE(e.Message().contains(PipePath(name))) << e.what();
    }
    EXPECT_EQ(office::CurrentOfficeInfo().launcherPid, 0) << "an office was left running";

    auto app = office::CreateApplication();
    EXPECT_NE(office::CurrentOfficeInfo().pipeName, name);
    EXPECT_GE(app->Add()->WorksheetCount(), 1);
    app->Quit();
}

INSTANTIATE_TEST_SUITE_P(OfficeProcess, SquattedPipe,
                         ::testing::Values(SquatCase{"ServedBySomeoneOfOurs", false, true},
                                           SquatCase{"ServedByAnotherUser", true, true},
                                           SquatCase{"PlainFileOfAnotherUser", true, false}),
                         [](const ::testing::TestParamInfo<SquatCase>& info) { return info.param.name; });

// Another user who watches TMPDIR makes the office's single-instance pipe
// (named after the profile's folder) before the office does: the start fails
// at once, naming the socket and its owner, and leaves nothing.
struct SingleInstanceSquat {
    const char* name;
    bool launched; // made once the office process runs, else as soon as the profile folder is there
};

class SquattedSingleInstancePipe : public ::testing::TestWithParam<SingleInstanceSquat> {};

TEST_P(SquattedSingleInstancePipe, FailsAtOnceNamingTheSocketAndItsOwner)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs to run as root to act as a second user";
    PrivateTemp temp(QStringLiteral("temp"));

    // The other user's process, told the path once the profile is there.
    int order[2];
    int ready[2];
    ASSERT_EQ(pipe(order), 0);
    ASSERT_EQ(pipe(ready), 0);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t squatter = fork();
    if (squatter == 0) {
        close(order[1]);
        close(ready[0]);
        if (setgid(gid) != 0 || setuid(uid) != 0)
            _exit(1);
        sockaddr_un address{};
        if (read(order[0], address.sun_path, sizeof address.sun_path - 1) <= 0)
            _exit(1);
        address.sun_family = AF_UNIX;
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0)
            _exit(1);
        [[maybe_unused]] const ssize_t n = write(ready[1], "y", 1);
        for (;;)
            pause();
    }
    close(order[0]);
    close(ready[1]);
    QString socketPath;
    std::atomic<bool> squatted{false};
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (!stop) {
            const QStringList profiles = QDir(temp.Dir()).entryList({QStringLiteral("ranvelo-office-*")}, QDir::Dirs);
            if (!profiles.isEmpty()) {
                const QString profile = temp.Dir() + QLatin1Char('/') + profiles.first();
                if (!GetParam().launched || office::CurrentOfficeInfo().launcherPid != 0) {
                    socketPath = office::OfficeProcess::SingleInstancePipe(profile);
                    const QByteArray name = QFile::encodeName(socketPath);
                    [[maybe_unused]] const ssize_t n = write(order[1], name.constData(), name.size());
                    char c = 0;
                    squatted = read(ready[0], &c, 1) == 1;
                    return;
                }
            }
            usleep(200);
        }
    });

    const auto started = std::chrono::steady_clock::now();
    try {
        // The connection comes before the workbook is looked at: any name will do.
        TzupXLDataset ds;
        ds.SetXLFileName(temp.Root() + QStringLiteral("/none.xls"));
        ds.Open();
        ADD_FAILURE() << "the office started with its single-instance pipe taken";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Unable to launch Excel: "))) << e.what();
        EXPECT_TRUE(e.Message().contains(socketPath)) << e.what();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("user nobody"))) << e.what();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    stop = true;
    watcher.join();
    ASSERT_TRUE(squatted) << "the socket could not be made in time";
    EXPECT_LT(took, std::chrono::seconds(20)) << "the start waited on the taken pipe";
    EXPECT_EQ(office::CurrentOfficeInfo().launcherPid, 0) << "an office was left running";
    EXPECT_EQ(Text(Tree(temp.Dir())), "") << "left in TMPDIR";
    EXPECT_TRUE(QFileInfo::exists(socketPath)) << "another user's socket was removed";

    ::kill(squatter, SIGKILL);
    waitpid(squatter, nullptr, 0);
    close(order[1]);
    close(ready[0]);
    unlink(QFile::encodeName(socketPath).constData());

    auto app = office::CreateApplication();
    EXPECT_GE(app->Add()->WorksheetCount(), 1);
    app->Quit();
}

INSTANTIATE_TEST_SUITE_P(OfficeProcess, SquattedSingleInstancePipe,
                         ::testing::Values(SingleInstanceSquat{"BeforeTheLaunch", false},
                                           // The office has been started: its own pipe is not made yet.
                                           SingleInstanceSquat{"WhileItStarts", true}),
                         [](const ::testing::TestParamInfo<SingleInstanceSquat>& info) { return info.param.name; });

// ---- A start that fails says why --------------------------------------------

struct FailedStart {
    const char* name;
    int signal; // sent to the office as soon as it runs
    const char* message;
};

class FailedOfficeStart : public ::testing::TestWithParam<FailedStart> {};

TEST_P(FailedOfficeStart, KeepsUnableToLaunchExcelAndAddsTheReason)
{
    PrivateTemp temp(QStringLiteral("temp"));
    // The limit of a start is a minute at least, whatever the call limit.
    office::SetCallTimeLimit(std::chrono::seconds(2));
    std::atomic<bool> stop{false};
    std::thread hitter([&] {
        while (!stop) {
            if (const long pid = office::CurrentOfficeInfo().launcherPid) {
                ::kill(static_cast<pid_t>(pid), GetParam().signal);
                return;
            }
            usleep(200);
        }
    });
    try {
        TzupXLDataset ds;
        ds.SetXLFileName(temp.Root() + QStringLiteral("/none.xls"));
        ds.Open();
        ADD_FAILURE() << "the office started";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(GetParam().message));
    }
    stop = true;
    hitter.join();
    office::SetCallTimeLimit(office::kDefaultCallTimeLimit);
    EXPECT_EQ(office::CurrentOfficeInfo().launcherPid, 0) << "an office was left running";
    EXPECT_EQ(Text(Tree(temp.Dir())), "") << "left in TMPDIR";
}

INSTANTIATE_TEST_SUITE_P(
    OfficeProcess, FailedOfficeStart,
    ::testing::Values(FailedStart{"Died", SIGKILL, "Unable to launch Excel: LibreOffice ended while starting"},
                      // Stands for an office that never answers; takes the minute.
                      FailedStart{"Frozen", SIGSTOP,
                                  "Unable to launch Excel: LibreOffice did not answer within 60 seconds while starting; it was ended"}),
    [](const ::testing::TestParamInfo<FailedStart>& info) { return info.param.name; });

TEST(OfficeProcess, TrustsAPipeOnlyWhenItsOwnOfficeServesIt)
{
    auto app = office::CreateApplication();
    const office::OfficeInfo info = office::CurrentOfficeInfo();
    const pid_t group = static_cast<pid_t>(info.launcherPid);
    EXPECT_EQ(office::OfficeProcess::CheckPipe(PipePath(info.pipeName), group), QString());
    EXPECT_NE(office::OfficeProcess::CheckPipe(PipePath(info.pipeName), getpid()), QString());

    bool pending = false;
    EXPECT_EQ(office::OfficeProcess::CheckPipe(PipePath(QStringLiteral("ranvelo_nobody_there")), group, &pending), QString());
    EXPECT_TRUE(pending);
    app->Quit();
}

// ---- Leftovers of a run killed together with its guard ---------------------

// A process that has ended, and its start time, as a profile's dead owner.
std::pair<pid_t, QByteArray> DeadProcess()
{
    const pid_t pid = fork();
    if (pid == 0) {
        pause();
        _exit(0);
    }
    office::procfs::Stat stat;
    office::procfs::ReadStat(pid, stat);
    const QByteArray start = QByteArray::number(stat.startTime);
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return {pid, start};
}

TEST(OfficeProcess, TheNextStartSweepsAKilledRunsOfficeProfileAndPipes)
{
    PrivateTemp temp(QStringLiteral("temp"));
    const auto [deadPid, deadStart] = DeadProcess();
    const QString orphanProfile = temp.Dir() + QStringLiteral("/ranvelo-office-%1-%2-Orphan").arg(deadPid).arg(QString::fromLatin1(deadStart));
    const QString livingProfile = temp.Dir() + QStringLiteral("/ranvelo-office-%1-%2-Living").arg(getpid()).arg(office::procfs::SelfStartTime());
    const QString strangerProfile = temp.Dir() + QStringLiteral("/ranvelo-office-Strange");
    for (const QString& p : {orphanProfile, livingProfile, strangerProfile})
        ASSERT_TRUE(QDir().mkpath(p + QStringLiteral("/user")));

    // The office of the killed run, still running with nobody to talk to.
    const QString pipeName = QStringLiteral("ranvelo_orphan_%1").arg(getpid());
    QFile pipeFile(orphanProfile + QStringLiteral("/pipe"));
    ASSERT_TRUE(pipeFile.open(QIODevice::WriteOnly));
    pipeFile.write(pipeName.toLatin1());
    pipeFile.close();
    // Spares it the first-start checks, which take seconds.
    QFile seed(orphanProfile + QStringLiteral("/user/registrymodifications.xcu"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
               "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\">"
               "<value>7.4</value></prop></item>\n</oor:items>\n");
    seed.close();
    QProcess orphan;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), orphanProfile);
    orphan.setProcessEnvironment(env);
    orphan.start(QStringLiteral("/usr/lib/libreoffice/program/soffice.bin"),
                 {QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                  QStringLiteral("--nodefault"),
                  QStringLiteral("-env:UserInstallation=") + QString::fromLatin1(QUrl::fromLocalFile(orphanProfile).toEncoded()),
                  QStringLiteral("--accept=pipe,name=%1;urp;").arg(pipeName)});
    ASSERT_TRUE(orphan.waitForStarted());
    std::set<QString> sockets;
    for (int i = 0; i < 600; ++i) {
        if (orphan.state() != QProcess::Running)
            orphan.start(); // a new profile makes it restart itself once
        sockets = ListenedSockets(static_cast<pid_t>(orphan.processId()));
        if (sockets.count(PipePath(pipeName)))
            break;
        orphan.waitForFinished(50);
    }
    ASSERT_TRUE(sockets.count(PipePath(pipeName))) << "the orphan office did not start";
    EXPECT_FALSE(office::OfficeProcess::IsLiveOfficeProfile(livingProfile + QStringLiteral("x")));
    EXPECT_TRUE(office::OfficeProcess::IsLiveOfficeProfile(orphanProfile)) << "an office still runs in it";
    EXPECT_TRUE(office::OfficeProcess::IsLiveOfficeProfile(livingProfile)) << "its program still runs";
    EXPECT_FALSE(office::OfficeProcess::IsLiveOfficeProfile(strangerProfile)) << "nothing runs in it";
    EXPECT_TRUE(office::OfficeProcess::IsLiveOfficeProfile(QStringLiteral("/home/someone/.config/libreoffice/4")))
        << "not ours: nothing can be proven";

    auto app = office::CreateApplication();
    EXPECT_TRUE(orphan.waitForFinished(5000)) << "the orphan office still runs";
    EXPECT_FALSE(QFileInfo::exists(orphanProfile));
    for (const QString& s : sockets)
        EXPECT_FALSE(QFileInfo::exists(s)) << s.toStdString();
    EXPECT_TRUE(QFileInfo::exists(livingProfile)) << "the profile of a running program was swept";
    EXPECT_TRUE(QFileInfo::exists(strangerProfile)) << "a profile of unknown owner was swept";
    EXPECT_FALSE(office::OfficeProcess::IsLiveOfficeProfile(QUrl::fromLocalFile(orphanProfile).toString()));
    EXPECT_TRUE(office::OfficeProcess::IsLiveOfficeProfile(QUrl::fromLocalFile(office::CurrentOfficeInfo().profileDir).toString()));
    app->Quit();
    QDir(livingProfile).removeRecursively();
    QDir(strangerProfile).removeRecursively();
}

} // namespace
