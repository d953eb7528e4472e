// ranvelo-batch ended every way a run can end (done, failing, interrupted,
// killed outright, interrupted while saving): no office of it stays running,
// nothing of it stays in /tmp or TMPDIR or beside the workbook, and the next
// run works.

#include "../common/FileSnapshot.h"
#include "../common/FolderTree.h"
#include "../common/OfficeHostility.h"
#include "../common/QtPrint.h"
#include "../common/XlrdBook.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"
#include "office/ProcFs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QTemporaryDir* g_dir = nullptr;

QString Path(const QString& name)
{
    return g_dir->filePath(name);
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

using foldertree::ReadAll;
using foldertree::Text;
using foldertree::Tree;

using office::procfs::AllPids;
using office::procfs::ReadStat;
using ProcInfo = office::procfs::Stat;

using hostility::OfficePidsOf;
using hostility::OfficesOf;

// Whether the process runs ranvelo-batch: judged by the file, since a run with
// a /tmp of its own may reach the program by a path of its own namespace.
bool RunsTheProgram(pid_t pid)
{
    struct stat exe {};
    struct stat program {};
    return ::stat(QStringLiteral("/proc/%1/exe").arg(pid).toLatin1().constData(), &exe) == 0
        && ::stat(RANVELO_BATCH, &program) == 0 && exe.st_dev == program.st_dev && exe.st_ino == program.st_ino;
}

// The program's children that are the program itself: the workers of a manifest.
std::vector<pid_t> WorkersOf(pid_t program)
{
    std::vector<pid_t> pids;
    for (const pid_t pid : AllPids()) {
        ProcInfo info;
        if (ReadStat(pid, info) && info.parent == program && info.state != 'Z' && RunsTheProgram(pid))
            pids.push_back(pid);
    }
    return pids;
}

// Whether a run can get a /tmp of its own (a private mount namespace), so that
// everything it leaves there can be seen apart from other programs' files.
bool PrivateTmpWorks()
{
    static const bool works = [] {
        QProcess p;
        p.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                            QStringLiteral("sh"), QStringLiteral("-c"),
                                            QStringLiteral("mount -t tmpfs ranvelo-test /tmp")});
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }();
    return works;
}

// Runs the program with its /tmp on a fresh file system; what is left there
// once it has ended (and once its guard has had time to clear up) is written
// to the listing file. The folders of the old /tmp that the run needs (the
// program's and the test's, when the build lives under /tmp), one a line in
// RANVELO_TMP_BRIDGE, are bound back at their own paths first (through a
// descriptor of the old /tmp: mount would otherwise resolve the path anew);
// they and the folders above them are not part of the listing.
const char* const kPrivateTmp = R"sh(set -f
bridge=${RANVELO_TMP_BRIDGE-}
exec 3</tmp
mount -t tmpfs ranvelo-test /tmp || exit 97
IFS='
'
for p in $bridge; do
  mkdir -p "$p" && mount --no-canonicalize --bind "/proc/self/fd/3${p#/tmp}" "$p" || exit 97
done
unset IFS
exec 3<&-
if [ "${RANVELO_TMP_MOUNT:-rw}" = ro ]; then mount -o remount,ro /tmp || exit 97; fi
listing() {
  find /tmp -mindepth 1 | awk -v bridge="$bridge" '
    BEGIN {
      n = split(bridge, kept, "\n")
      for (i = 1; i <= n; i++) {
        p = kept[i]
        while (match(p, /\/[^\/]*$/) && (p = substr(p, 1, RSTART - 1)) != "/tmp" && p != "") above[p] = 1
      }
    }
    {
      for (i = 1; i <= n; i++) if (kept[i] != "" && ($0 == kept[i] || index($0, kept[i] "/") == 1)) next
      if (!($0 in above)) print
    }'
}
"$@"
rc=$?
n=0
while [ -n "$(listing)" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
listing > "$RANVELO_TMP_LISTING"
exit $rc
)sh";

// The folders a run with its own /tmp must still reach that lie in /tmp.
QString TmpBridge()
{
    QStringList folders;
    for (const QString& folder : {QFileInfo(QStringLiteral(RANVELO_BATCH)).canonicalPath(), QFileInfo(g_dir->path()).canonicalFilePath()})
        if (folder.startsWith(QLatin1String("/tmp/")))
            folders << folder;
    return folders.join(QLatin1Char('\n'));
}

// How a run's surroundings differ from the usual ones.
struct Surroundings {
    std::function<void(QProcessEnvironment&)> environment; // applied last
    bool readOnlyTmp = false;                               // its own /tmp, which nobody may write to
};

class BatchRun {
public:
    BatchRun(const QStringList& arguments, const QString& temp, const Surroundings& surroundings = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("TMPDIR"), temp);
        if (surroundings.readOnlyTmp)
            env.insert(QStringLiteral("RANVELO_TMP_MOUNT"), QStringLiteral("ro"));
        if (surroundings.environment)
            surroundings.environment(env);
        m_listing = Path(QStringLiteral("tmp-listing.txt"));
        QFile::remove(m_listing);
        env.insert(QStringLiteral("RANVELO_TMP_LISTING"), m_listing);
        env.insert(QStringLiteral("RANVELO_TMP_BRIDGE"), TmpBridge());
        m_process.setProcessEnvironment(env);
        if (PrivateTmpWorks()) {
            m_process.start(QStringLiteral("unshare"),
                            QStringList{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                        QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(kPrivateTmp),
                                        QStringLiteral("sh"), QStringLiteral(RANVELO_BATCH)}
                                + arguments);
        } else {
            m_process.start(QStringLiteral(RANVELO_BATCH), arguments);
        }
        EXPECT_TRUE(m_process.waitForStarted());
    }

    // The program itself, below the shell that gives it its own /tmp.
    pid_t Pid()
    {
        const pid_t started = static_cast<pid_t>(m_process.processId());
        if (!PrivateTmpWorks())
            return started;
        for (int i = 0; i < 1000; ++i) {
            for (const pid_t pid : AllPids()) {
                ProcInfo info;
                if (ReadStat(pid, info) && info.parent == started && RunsTheProgram(pid))
                    return pid;
            }
            // A run that reads natively may be over before it was seen: no
            // office can be found under the shell's pid either.
            if (m_process.state() == QProcess::NotRunning)
                return started;
            m_process.waitForFinished(10);
        }
        return 0;
    }

    bool Running() { return m_process.state() == QProcess::Running; }
    void Wait(int ms) { m_process.waitForFinished(ms); }

    int Finish()
    {
        // A run over before it was looked at has finished already.
        EXPECT_TRUE(m_process.state() == QProcess::NotRunning || m_process.waitForFinished(180000));
        m_err = QString::fromUtf8(m_process.readAllStandardError());
        m_out += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QString Err() const { return m_err; }
    QByteArray Out() const { return m_out; }

    // Waits until standard output holds `text`; false when the run ended first.
    bool WaitForOut(const QByteArray& text)
    {
        for (int i = 0; i < 3600 && !m_out.contains(text); ++i) {
            m_process.waitForReadyRead(50);
            m_out += m_process.readAllStandardOutput();
            if (!Running())
                m_out += m_process.readAllStandardOutput();
        }
        return m_out.contains(text);
    }

    // What the run left in its own /tmp; nothing to say when it could have none.
    void ExpectNothingLeftInTmp()
    {
        if (!PrivateTmpWorks()) {
            std::printf("[ note     ] no private /tmp here (needs unshare and mount): /tmp not looked at\n");
            return;
        }
        ASSERT_TRUE(QFileInfo::exists(m_listing)) << "the run's /tmp was not listed";
        EXPECT_EQ(ReadAll(m_listing).toStdString(), "") << "left in /tmp";
    }

private:
    QProcess m_process;
    QString m_listing;
    QString m_err;
    QByteArray m_out;
};

QStringList Job(const QString& workbook, const QStringList& more)
{
    return QStringList{QStringLiteral("--workbook"), workbook, QStringLiteral("--first-data-row"), QStringLiteral("3"),
                       QStringLiteral("--range-column"), QStringLiteral("1"), QStringLiteral("--value-column"),
                       QStringLiteral("2")}
        + more;
}

// A fresh copy of a fixture workbook in a folder of its own.
QString CopyOf(const QString& fixture, const QString& folder)
{
    QDir().mkpath(Path(folder));
    const QString path = Path(folder + QLatin1Char('/') + fixture);
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(Path(fixture), path));
    return path;
}

// The run is under way once the office has locked the workbook.
bool WaitForLock(BatchRun& run, const QString& workbook)
{
    const QFileInfo file(workbook);
    const QString lock = file.absolutePath() + QStringLiteral("/.~lock.") + file.fileName() + QLatin1Char('#');
    for (int i = 0; i < 1200 && !QFileInfo::exists(lock) && run.Running(); ++i)
        run.Wait(25);
    return QFileInfo::exists(lock) && run.Running();
}

class BatchProcess : public ::testing::Test {
protected:
    // A folder of the case's own: a fresh copy of data.xls, and the run's TMPDIR.
    static std::pair<QString, QString> CaseFolder(const QString& folder)
    {
        const QString temp = Path(folder + QStringLiteral("/temp"));
        QDir().mkpath(temp);
        return {CopyOf(QStringLiteral("data.xls"), folder), temp};
    }

    static void SetUpTestSuite()
    {
        // Outside /tmp: a run with a /tmp of its own must still see its files.
        g_dir = new QTemporaryDir(QStringLiteral(RANVELO_SCRATCH "/batch-process-XXXXXX"));
        ASSERT_TRUE(g_dir->isValid());
        auto app = office::CreateApplication();
        for (const auto& [name, rows] : {std::pair{"data.xls", 8}, std::pair{"big.xls", 60000}}) {
            office::Workbook* book = app->Add();
            office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
            sheet->SetCell(1, 1, QStringLiteral("Readings"));
            sheet->SetCell(2, 1, QStringLiteral("Key"));
            sheet->SetCell(2, 2, QStringLiteral("Value"));
            for (int r = 3; r < rows + 3; ++r) {
                sheet->SetCell(r, 1, QString::number(r - 2));
                sheet->SetCell(r, 2, QString::number((r - 2) * 10));
            }
            book->SaveAs(Path(QString::fromLatin1(name)));
            book->Close();
        }
        app->Quit();
        office::ShutdownOffice();
        QByteArray sets;
        for (int i = 0; i < 40000; ++i)
            sets += "1,8\n";
        WriteFile(Path(QStringLiteral("many.txt")), sets);
    }

    static void TearDownTestSuite()
    {
        delete g_dir;
        g_dir = nullptr;
    }
};

// ---- However the run ends --------------------------------------------------

struct EndCase {
    const char* name;
    int signal; // sent once the workbook is locked (loaded to be written); 0 lets the run end by itself
    QStringList more;
    int exitCode;
};

class BatchRunEnd : public BatchProcess, public ::testing::WithParamInterface<EndCase> {};

TEST_P(BatchRunEnd, LeavesNothingAndTheNextRunWorks)
{
    const EndCase& c = GetParam();
    const QString folder = QString::fromLatin1(c.name);
    const auto [book, temp] = CaseFolder(folder);
    QStringList more = c.more;
    more.replaceInStrings(QRegularExpression(QStringLiteral("^out.txt$")), Path(folder + QStringLiteral("/out.txt")));
    QStringList arguments = Job(book, more);
    if (c.signal)
        arguments << QStringLiteral("--sets-file") << Path(QStringLiteral("many.txt"));
    const QStringList besideBefore = QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    BatchRun run(arguments, temp);
    const pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);
    if (c.signal) {
        ASSERT_TRUE(WaitForLock(run, book)) << "the run ended before it could be interrupted";
        ::kill(pid, c.signal);
    }
    if (c.signal == SIGKILL) {
        // Nothing can run in the program any more: its office must go by itself.
        for (int i = 0; i < 100 && OfficesOf(pid) > 0; ++i)
            usleep(10 * 1000);
        EXPECT_EQ(OfficesOf(pid), 0) << "the office outlived the killed program by a second";
    }
    // Below the shell that gives it its own /tmp, a killed program is an exit status.
    const int expected = c.signal == SIGKILL && PrivateTmpWorks() ? 128 + SIGKILL : c.exitCode;
    EXPECT_EQ(run.Finish(), expected) << run.Err().toStdString();
    EXPECT_EQ(OfficesOf(pid), 0);
    run.ExpectNothingLeftInTmp();
    EXPECT_EQ(Text(Tree(temp)), "") << "left in TMPDIR";
    QStringList beside = QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    beside.removeAll(QStringLiteral("out.txt"));
    // The lock of a workbook loaded by an office killed with the program, if
    // left, is stale: the next run must see that.
    if (c.signal == SIGKILL)
        beside.removeAll(QStringLiteral(".~lock.data.xls#"));
    EXPECT_EQ(Text(beside), Text(besideBefore));

    BatchRun next(Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-worksheet"), QStringLiteral("Results"),
                        QStringLiteral("--quiet")}),
             temp);
    EXPECT_EQ(next.Finish(), 0) << next.Err().toStdString();
    EXPECT_EQ(Text(Tree(temp)), "") << "left in TMPDIR";
    next.ExpectNothingLeftInTmp();
}

INSTANTIATE_TEST_SUITE_P(
    BatchProcess, BatchRunEnd,
    ::testing::Values(
        EndCase{"Done", 0, {QStringLiteral("--set=2:3"), QStringLiteral("--to-text"), QStringLiteral("out.txt"), QStringLiteral("--quiet")}, 0},
        EndCase{"Failed", 0, {QStringLiteral("--worksheet"), QStringLiteral("Missing"), QStringLiteral("--set=2:3"),
                              QStringLiteral("--to-text"), QStringLiteral("out.txt"), QStringLiteral("--quiet")}, 1},
        EndCase{"Interrupted", SIGINT, {QStringLiteral("--to-worksheet"), QStringLiteral("Results")}, 128 + SIGINT},
        EndCase{"Killed", SIGKILL, {QStringLiteral("--to-worksheet"), QStringLiteral("Results")}, -1}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// ---- Interrupted while saving ----------------------------------------------

TEST_F(BatchProcess, AnInterruptedSaveLeavesNoTemporaryFileAndTheWorkbookWhole)
{
    const QString folder = QStringLiteral("saving");
    const QString book = CopyOf(QStringLiteral("big.xls"), folder);
    const QByteArray before = ReadAll(book);
    const QString temp = Path(folder + QStringLiteral("/temp"));
    QDir().mkpath(temp);

    BatchRun run(Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-worksheet"), QStringLiteral("Results"),
                       QStringLiteral("--quiet")}),
            temp);
    const pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);
    bool seen = false;
    while (!seen && run.Running()) {
        seen = !QDir(Path(folder)).entryList({QStringLiteral("lu*.tmp")}, QDir::Files | QDir::Hidden).isEmpty();
        if (seen)
            ::kill(pid, SIGINT);
        else
            usleep(500);
    }
    ASSERT_TRUE(seen) << "the run ended before its save was seen";
    EXPECT_EQ(run.Finish(), 128 + SIGINT) << run.Err().toStdString();
    EXPECT_EQ(Text(QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
              Text({QStringLiteral("big.xls"), QStringLiteral("temp")}));
    EXPECT_EQ(Text(Tree(temp)), "") << "left in TMPDIR";
    run.ExpectNothingLeftInTmp();

    // Either the workbook as it was, or the complete new one: never a torn file.
    auto app = office::CreateApplication();
    office::Workbook* loaded = app->Open(book);
    office::Worksheet* data = loaded->OpenWorksheet(loaded->WorksheetName(loaded->WorksheetCount()));
    EXPECT_EQ(data->Cell(60002, 2), QStringLiteral("600000"));
    if (loaded->WorksheetCount() == 1)
        EXPECT_TRUE(ReadAll(book) == before);
    app->Quit();
}

// ---- Interrupted while the results are written ------------------------------

// A run ended by a signal leaves every file as it was: the workbook it writes
// changes once, whole, with the results in it, and a new workbook appears
// only complete.
struct WriteEndCase {
    const char* name;
    int signal;
    QStringList more; // %F is the case's folder
    const char* watched; // the workbook whose first change (or appearance) sends the signal
    bool atSaveStart;    // sent instead when a save's temporary file first shows beside it
    QString sheet;       // the results' worksheet
};

bool SaveUnderWay(const QString& folder)
{
    return !QDir(folder)
                .entryList({QStringLiteral("lu*.tmp"), QStringLiteral(".ranvelo-*")}, QDir::Files | QDir::Hidden | QDir::System)
                .isEmpty();
}

void PrintTo(const WriteEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class BatchWriteEnd : public BatchProcess, public ::testing::WithParamInterface<WriteEndCase> {};

TEST_P(BatchWriteEnd, LeavesEveryFileAsItWasOrWhole)
{
    const WriteEndCase& c = GetParam();
    const QString folder = QString::fromLatin1(c.name);
    const auto [book, temp] = CaseFolder(folder);
    QStringList more = c.more;
    more.replaceInStrings(QStringLiteral("%F"), Path(folder));
    const QString watched = Path(folder + QLatin1Char('/') + QLatin1String(c.watched));
    const snapshot::Listing before = snapshot::ListFolder(Path(folder));
    const std::string untouched = snapshot::FileIdentity(watched);

    BatchRun run(Job(book, QStringList{QStringLiteral("--sets-file"), Path(QStringLiteral("many.txt")), QStringLiteral("--quiet")} + more),
                 temp);
    const pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);
    bool sent = false;
    while (!sent && run.Running()) {
        sent = c.atSaveStart ? SaveUnderWay(Path(folder)) : snapshot::FileIdentity(watched) != untouched;
        if (sent)
            ::kill(pid, c.signal);
        else
            usleep(200);
    }
    ASSERT_TRUE(sent) << "the run ended unseen";
    const int exitCode = run.Finish();
    EXPECT_EQ(OfficesOf(pid), 0);
    EXPECT_EQ(Text(Tree(temp)), "") << "left in TMPDIR";
    run.ExpectNothingLeftInTmp();
    snapshot::Listing after = snapshot::ListFolder(Path(folder));
    if (after == before) {
        EXPECT_EQ(exitCode, 128 + c.signal) << run.Err().toStdString();
        return;
    }
    // The signal came once the workbook was saved: then it holds every result.
    EXPECT_FALSE(c.atSaveStart) << "a save interrupted at its start changed the folder";
    const std::vector<xlrdbook::Sheet> sheets = xlrdbook::Read(watched);
    ASSERT_FALSE(sheets.empty()) << "not a workbook xlrd reads";
    EXPECT_EQ(sheets.front().name, c.sheet);
    EXPECT_EQ(sheets.front().rows, 40001) << "a results worksheet without all its results";
    after.erase(QLatin1String(c.watched));
    snapshot::Listing rest = before;
    rest.erase(QLatin1String(c.watched));
    EXPECT_EQ(after, rest) << "something else changed, or was left beside the workbook";
}

INSTANTIATE_TEST_SUITE_P(
    BatchProcess, BatchWriteEnd,
    ::testing::Values(
        WriteEndCase{"AddedWorksheet", SIGTERM, {QStringLiteral("--to-worksheet"), QStringLiteral("Results")}, "data.xls", false,
                     QStringLiteral("Results")},
        WriteEndCase{"SavingTheWorkbook", SIGTERM, {QStringLiteral("--to-worksheet"), QStringLiteral("Results")}, "data.xls",
                     true, QStringLiteral("Results")},
        WriteEndCase{"NewWorkbookMade", SIGTERM,
                     {QStringLiteral("--to-workbook"), QStringLiteral("%F/out.xls"), QStringLiteral("--output-worksheet"),
                      QStringLiteral("R")},
                     "out.xls", false, QStringLiteral("R")},
        WriteEndCase{"SavingTheNewWorkbook", SIGINT,
                     {QStringLiteral("--to-workbook"), QStringLiteral("%F/out.xls"), QStringLiteral("--output-worksheet"),
                      QStringLiteral("R")},
                     "out.xls", true, QStringLiteral("R")}),
    [](const ::testing::TestParamInfo<WriteEndCase>& info) { return info.param.name; });

// ---- Where the office cannot make its pipes ---------------------------------

TEST_F(BatchProcess, AnUnwritableTmpFailsAtOnceNamingIt)
{
    if (!PrivateTmpWorks())
        GTEST_SKIP() << "needs unshare and mount to give the run a /tmp nobody can write to";
    const QString folder = QStringLiteral("readonly-tmp");
    const QString book = CopyOf(QStringLiteral("data.xls"), folder);
    const QByteArray before = ReadAll(book);
    const QString temp = Path(folder + QStringLiteral("/temp"));
    QDir().mkpath(temp);

    const auto started = std::chrono::steady_clock::now();
    // A run that writes a workbook: a text file's would need no office.
    BatchRun run(Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-worksheet"), QStringLiteral("Results"),
                            QStringLiteral("--quiet")}),
                 temp, {{}, true});
    EXPECT_EQ(run.Finish(), 1) << run.Err().toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "the run waited for the office";
    EXPECT_TRUE(run.Err().contains(QStringLiteral("Unable to launch Excel: the folder /tmp cannot be written to")))
        << run.Err().toStdString();
    EXPECT_EQ(Text(Tree(temp)), "") << "left in TMPDIR";
    EXPECT_EQ(Text(QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
              Text({QStringLiteral("data.xls"), QStringLiteral("temp")}));
    EXPECT_TRUE(ReadAll(book) == before);
}

// A TMPDIR on a file system with no room left: the office (started to write
// the workbook), whose private profile goes there, gives up without a word; the message says which
// folder is full. The file system is a small tmpfs, filled, in a mount
// namespace of the run's own.
TEST_F(BatchProcess, AFullTemporaryFolderIsNamed)
{
    if (!PrivateTmpWorks())
        GTEST_SKIP() << "needs unshare and mount to give the run a small file system of its own";
    const QString folder = QStringLiteral("full-tmpdir");
    const QString book = CopyOf(QStringLiteral("data.xls"), folder);
    const QString temp = Path(folder + QStringLiteral("/temp"));
    QDir().mkpath(temp);
    const QByteArray before = ReadAll(book);
    QProcess p;
    p.start(QStringLiteral("unshare"),
            QStringList{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
                        QStringLiteral("-c"),
                        QStringLiteral("d=$1; shift; mount -t tmpfs -o size=300k ranvelo-full \"$d\" || exit 97; "
                                       "dd if=/dev/zero of=\"$d/fill\" bs=1k 2>/dev/null; TMPDIR=$d exec \"$@\""),
                        QStringLiteral("sh"), temp, QStringLiteral(RANVELO_BATCH)}
                + Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-worksheet"), QStringLiteral("Results"),
                             QStringLiteral("--quiet")}));
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    ASSERT_NE(p.exitCode(), 97) << "no tmpfs could be mounted: " << err.toStdString();
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_EQ(err.split(QLatin1Char('\n')).last(),
              QStringLiteral("Unable to launch Excel: LibreOffice ended while starting: the temporary folder %1 is full "
                             "(0 KB free), and the office keeps its profile there (free some room there, or name another "
                             "folder in TMPDIR)")
                  .arg(temp));
    EXPECT_TRUE(ReadAll(book) == before) << "the workbook changed";
    EXPECT_EQ(Text(Tree(temp)), "") << "left in TMPDIR, below the mount";
}

// ---- Names beyond ASCII whatever the caller's locale ------------------------

struct LocaleCase {
    const char* name;
    std::function<void(QProcessEnvironment&)> environment;
};

class BatchLocale : public BatchProcess, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(BatchLocale, AWorkbookNamedBeyondAsciiIsReadAndTheOtherWorkbookWrittenUnderItsName)
{
    const QString folder = QStringLiteral("locale-") + QLatin1String(GetParam().name);
    QDir(Path(folder)).removeRecursively();
    QDir().mkpath(Path(folder + QStringLiteral("/temp")));
    const QString book = Path(folder + QStringLiteral("/Über.xls"));
    ASSERT_TRUE(QFile::copy(Path(QStringLiteral("data.xls")), book));
    const QString other = Path(folder + QStringLiteral("/Ergebnis ü.xls"));

    BatchRun run(Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-workbook"), other,
                            QStringLiteral("--output-worksheet"), QStringLiteral("Results"), QStringLiteral("--quiet")}),
                 Path(folder + QStringLiteral("/temp")), {GetParam().environment, false});
    EXPECT_EQ(run.Finish(), 0) << run.Err().toStdString();
    EXPECT_EQ(Text(QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
              Text({QStringLiteral("Ergebnis ü.xls"), QStringLiteral("temp"), QStringLiteral("Über.xls")}));

    // Read back by another reader than the office.
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, xlrd\n"
                                 "s = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Results')\n"
                                 "for r in range(s.nrows): print('\\t'.join(str(c.value) for c in s.row(r)))\n"),
                  other});
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()), QStringLiteral("Begin\tEnd\tResult\n2.0\t3.0\t25.0\n"))
        << reader.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    BatchProcess, BatchLocale,
    ::testing::Values(LocaleCase{"None",
                                 [](QProcessEnvironment& env) {
                                     for (const QString& name : env.keys())
                                         if (name == QLatin1String("LANG") || name.startsWith(QLatin1String("LC_")))
                                             env.remove(name);
                                 }},
                      LocaleCase{"C", [](QProcessEnvironment& env) { env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C")); }},
                      LocaleCase{"Posix", [](QProcessEnvironment& env) {
                                     env.remove(QStringLiteral("LC_ALL"));
                                     env.insert(QStringLiteral("LANG"), QStringLiteral("POSIX"));
                                 }},
                      // Named UTF-8 but not installed: the C library falls back to plain ASCII.
                      LocaleCase{"MissingUtf8", [](QProcessEnvironment& env) {
                                     env.insert(QStringLiteral("LC_ALL"), QStringLiteral("xx_XX.UTF-8"));
                                 }}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return info.param.name; });

// ---- A run killed together with its guard while saving ---------------------

// The guard shell the program started to end its office.
pid_t GuardOf(pid_t program)
{
    for (const pid_t pid : AllPids()) {
        ProcInfo info;
        if (ReadStat(pid, info) && info.parent == program && office::procfs::CommandLine(pid).contains("ranvelo-office-guard"))
            return pid;
    }
    return 0;
}

// Starts adding a worksheet to the workbook, and once `saving` shows its save
// under way kills the program outright, and its guard too with `guardToo`.
// The program's pid, or 0 (with the failure said) when that could not be done.
pid_t KillWhileSaving(const QString& book, const QString& temp, bool guardToo, const std::function<bool()>& saving)
{
    BatchRun run(Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-worksheet"), QStringLiteral("Results"),
                            QStringLiteral("--quiet")}),
                 temp);
    const pid_t pid = run.Pid();
    if (pid <= 0 || !WaitForLock(run, book)) {
        ADD_FAILURE() << "the run ended before it loaded the workbook";
        return 0;
    }
    const pid_t guard = GuardOf(pid);
    if (guard <= 0) {
        ADD_FAILURE() << "no guard found";
        return 0;
    }
    bool seen = false;
    while (!seen && run.Running()) {
        seen = saving();
        if (seen) {
            if (guardToo)
                ::kill(guard, SIGKILL);
            ::kill(pid, SIGKILL);
        } else {
            usleep(200);
        }
    }
    run.Finish();
    if (!seen) {
        ADD_FAILURE() << "the run ended before its save was seen";
        return 0;
    }
    return pid;
}

// Where nobody collects orphans (a container's or a chroot's first process
// that never waits), a killed office stays a zombie; this test adopts the
// run's orphans itself and collects them only once it is over.
class AdoptedOrphans {
public:
    AdoptedOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptedOrphans()
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        for (const pid_t pid : Zombies())
            ::waitpid(pid, nullptr, 0);
    }
    // The adopted processes that have ended and wait to be collected.
    static std::vector<pid_t> Zombies()
    {
        std::vector<pid_t> pids;
        for (const pid_t pid : AllPids()) {
            ProcInfo info;
            if (ReadStat(pid, info) && info.parent == ::getpid() && info.state == 'Z')
                pids.push_back(pid);
        }
        return pids;
    }
};

TEST_F(BatchProcess, TheTemporaryFileOfARunKilledWithItsGuardGoesWithTheNextRun)
{
    const AdoptedOrphans orphans;
    const QString folder = QStringLiteral("killed-saving");
    QDir(Path(folder)).removeRecursively();
    const QString book = CopyOf(QStringLiteral("big.xls"), folder);
    const QString temp = Path(folder + QStringLiteral("/temp"));
    QDir().mkpath(temp);
    auto temporaryFiles = [&] {
        return QDir(Path(folder)).entryList({QStringLiteral("lu*.tmp")}, QDir::Files | QDir::Hidden);
    };

    const pid_t pid = KillWhileSaving(book, temp, true, [&] { return !temporaryFiles().isEmpty(); });
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 500 && OfficesOf(pid) > 0; ++i)
        usleep(10 * 1000);
    ASSERT_EQ(OfficesOf(pid), 0);
    ASSERT_FALSE(temporaryFiles().isEmpty()) << "the killed office left no temporary file: nothing to show";
    ASSERT_FALSE(AdoptedOrphans::Zombies().empty()) << "the killed office was collected: nothing to show";

    BatchRun next(Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-text"), Path(folder + QStringLiteral("/out.txt")),
                             QStringLiteral("--quiet")}),
                  temp);
    EXPECT_EQ(next.Finish(), 0) << next.Err().toStdString();
    EXPECT_EQ(Text(temporaryFiles()), "") << "the dead office's temporary file is still there";
    EXPECT_EQ(Text(QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
              Text({QStringLiteral("big.xls"), QStringLiteral("out.txt"), QStringLiteral("temp")}))
        << "its lock file is still there";
    EXPECT_EQ(Text(Tree(temp)), "") << "left in TMPDIR";
}

// The workbook's new copy, written beside it while the office saves, goes
// when the program is killed outright before putting it in place: at once
// through its guard, or with the next run when the guard was killed too. The
// workbook stays as it was.
TEST_F(BatchProcess, AWorkbooksNewCopyGoesWhenTheProgramIsKilledWhileSaving)
{
    const AdoptedOrphans orphans;
    for (const bool guardToo : {false, true}) {
        SCOPED_TRACE(guardToo ? "the program and its guard killed" : "the program killed");
        const QString folder = guardToo ? QStringLiteral("copy-guard-killed") : QStringLiteral("copy-program-killed");
        QDir(Path(folder)).removeRecursively();
        const QString book = CopyOf(QStringLiteral("big.xls"), folder);
        const QString temp = Path(folder + QStringLiteral("/temp"));
        QDir().mkpath(temp);
        const QByteArray before = ReadAll(book);
        auto copies = [&] {
            return QDir(Path(folder)).entryList({QStringLiteral(".ranvelo-save-*")}, QDir::Files | QDir::Hidden);
        };

        ASSERT_GT(KillWhileSaving(book, temp, guardToo, [&] { return !copies().isEmpty(); }), 0);
        if (guardToo) {
            ASSERT_FALSE(copies().isEmpty()) << "nothing left to clear: nothing to show";
            BatchRun next(Job(book, {QStringLiteral("--set=2:3"), QStringLiteral("--to-text"),
                                     Path(folder + QStringLiteral("/out.txt")), QStringLiteral("--quiet")}),
                          temp);
            EXPECT_EQ(next.Finish(), 0) << next.Err().toStdString();
            QFile::remove(Path(folder + QStringLiteral("/out.txt")));
        } else {
            for (int i = 0; i < 500 && !copies().isEmpty(); ++i)
                usleep(10 * 1000);
        }
        EXPECT_EQ(Text(QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
                  Text({QStringLiteral("big.xls"), QStringLiteral("temp")}))
            << "the new copy, its lock or a temporary file is still there";
        EXPECT_TRUE(ReadAll(book) == before) << "the workbook changed";
        EXPECT_EQ(Text(Tree(temp)), "") << "left in TMPDIR";
    }
}

// ---- Many jobs from a manifest ----------------------------------------------

// One manifest line over the fixture's columns, with `more` (JSON members).
QByteArray JobLine(const QString& workbook, const QByteArray& more)
{
    return "{\"workbook\": \"" + workbook.toUtf8()
        + "\", \"first_data_row\": 3, \"range_column\": 1, \"value_column\": 2, " + more + "}";
}

QString WriteManifest(const QString& folder, const QList<QByteArray>& lines)
{
    const QString path = Path(folder + QStringLiteral("/jobs.jsonl"));
    WriteFile(path, lines.join('\n') + '\n');
    return path;
}

// The JSON lines of the finished jobs by manifest line, in the order printed.
struct JobResults {
    std::map<int, QJsonObject> byLine;
    std::vector<int> order;
};

JobResults ReadJobResults(const QByteArray& out)
{
    JobResults results;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const int n = o.value(QStringLiteral("line")).toInt();
        EXPECT_EQ(results.byLine.count(n), 0u) << "line " << n << " reported twice";
        EXPECT_TRUE(o.value(QStringLiteral("seconds")).isDouble()) << line.toStdString();
        results.byLine[n] = o;
        results.order.push_back(n);
    }
    return results;
}

QString Status(const JobResults& results, int line)
{
    const auto it = results.byLine.find(line);
    return it == results.byLine.end() ? QStringLiteral("(none)") : it->second.value(QStringLiteral("status")).toString();
}

QString Message(const JobResults& results, int line)
{
    const auto it = results.byLine.find(line);
    return it == results.byLine.end() ? QString() : it->second.value(QStringLiteral("message")).toString();
}

// The workers of the run once `count` of them run (or the run has ended).
std::vector<pid_t> WaitForWorkers(BatchRun& run, pid_t program, size_t count)
{
    std::vector<pid_t> workers;
    for (int i = 0; i < 1000 && run.Running(); ++i) {
        workers = WorkersOf(program);
        if (workers.size() >= count)
            break;
        run.Wait(10);
    }
    return workers;
}

void ExpectNoOfficeOf(const std::vector<pid_t>& workers)
{
    for (const pid_t worker : workers) {
        for (int i = 0; i < 100 && OfficesOf(worker) > 0; ++i)
            usleep(10 * 1000);
        EXPECT_EQ(OfficesOf(worker), 0) << "an office of worker " << worker << " is still running";
    }
}

class BatchJobs : public BatchProcess {
protected:
    // A fresh case folder: a copy of data.xls, the run's TMPDIR.
    static std::pair<QString, QString> JobsFolder(const QString& folder)
    {
        QDir(Path(folder)).removeRecursively();
        return CaseFolder(folder);
    }

    // A job still running seconds after its workbook is loaded: 40,000 sets to a new worksheet.
    static QByteArray LongJob(const QString& workbook)
    {
        return JobLine(workbook, "\"sets_file\": \"" + Path(QStringLiteral("many.txt")).toUtf8() + "\", \"to_worksheet\": \"Results\"");
    }

    // No office of the run's workers still runs, and nothing of it is left in TMPDIR or /tmp.
    static void ExpectNothingLeft(BatchRun& run, const std::vector<pid_t>& workers, const QString& temp)
    {
        ExpectNoOfficeOf(workers);
        EXPECT_EQ(Text(Tree(temp)), "") << "left in TMPDIR";
        run.ExpectNothingLeftInTmp();
    }
};

TEST_F(BatchJobs, FailingJobsFailAloneAndTheirLinesSayWhy)
{
    const QString folder = QStringLiteral("jobs-mixed");
    const auto [book, temp] = JobsFolder(folder);
    const QString added = Path(folder + QStringLiteral("/added.xls"));
    ASSERT_TRUE(QFile::copy(book, added));
    // Relative names are the manifest's folder's, not the caller's.
    const QString manifest = WriteManifest(
        folder, {JobLine(book, R"("sets": [[2, 3]], "to_text": "one.txt")"),
                 JobLine(book, R"("worksheet": "Missing", "sets": [[2, 3]], "to_text": "two.txt")"),
                 JobLine(QStringLiteral("added.xls"), R"("sets": [[2, 3], [null, 1]], "to_worksheet": "Results")"),
                 JobLine(Path(folder + QStringLiteral("/gone.xls")), R"("sets": [[2, 3]], "to_text": "four.txt")"),
                 JobLine(book, R"("sets": [[1, 8]], "to_text": "five.txt", "format": "crlf")")});

    BatchRun run({QStringLiteral("--jobs"), manifest, QStringLiteral("--parallel"), QStringLiteral("2")}, temp);
    const pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);
    const std::vector<pid_t> workers = WaitForWorkers(run, pid, 2);
    EXPECT_EQ(workers.size(), 2u) << "--parallel 2 runs two offices";
    EXPECT_EQ(run.Finish(), 1) << run.Err().toStdString();

    const JobResults results = ReadJobResults(run.Out());
    EXPECT_EQ(results.byLine.size(), 5u) << run.Out().toStdString();
    EXPECT_EQ(Status(results, 1), QStringLiteral("ok"));
    EXPECT_EQ(Status(results, 2), QStringLiteral("failed"));
    EXPECT_TRUE(Message(results, 2).contains(QStringLiteral("Missing"))) << Message(results, 2).toStdString();
    EXPECT_EQ(Status(results, 3), QStringLiteral("ok"));
    EXPECT_EQ(Status(results, 4), QStringLiteral("failed"));
    EXPECT_TRUE(Message(results, 4).contains(QStringLiteral("gone.xls does not exist"))) << Message(results, 4).toStdString();
    EXPECT_EQ(Status(results, 5), QStringLiteral("ok"));
    EXPECT_EQ(results.byLine.at(1).value(QStringLiteral("output")).toString(), Path(folder + QStringLiteral("/one.txt")));
    EXPECT_EQ(results.byLine.at(3).value(QStringLiteral("output")).toString(), added);
    EXPECT_EQ(Message(results, 1),
              QStringLiteral("The results of your analysis have been saved to the text file %1.").arg(Path(folder + QStringLiteral("/one.txt"))));

    EXPECT_EQ(ReadAll(Path(folder + QStringLiteral("/one.txt"))), QByteArray("2,3,25\r\n"));
    EXPECT_TRUE(ReadAll(Path(folder + QStringLiteral("/five.txt"))).startsWith("1\t8\t45\r\n"));
    const std::vector<xlrdbook::Sheet> sheets = xlrdbook::Read(added);
    ASSERT_FALSE(sheets.empty());
    EXPECT_EQ(sheets.front().name, QStringLiteral("Results"));
    EXPECT_EQ(sheets.front().rows, 3);
    EXPECT_EQ(Text(QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
              Text({QStringLiteral("added.xls"), QStringLiteral("data.xls"), QStringLiteral("five.txt"),
                    QStringLiteral("jobs.jsonl"), QStringLiteral("one.txt"), QStringLiteral("temp")}));
    ExpectNothingLeft(run, workers, temp);
}

// Jobs that write one workbook, or read it, run one after another in manifest
// order, even with offices free: none of them loses another's worksheet.
TEST_F(BatchJobs, JobsWritingOneFileRunInTurn)
{
    const QString folder = QStringLiteral("jobs-one-output");
    QDir(Path(folder)).removeRecursively();
    const QString big = CopyOf(QStringLiteral("big.xls"), folder);
    const QString temp = Path(folder + QStringLiteral("/temp"));
    QDir().mkpath(temp);
    QList<QByteArray> lines;
    for (const char* sheet : {"A", "B", "C"})
        lines << JobLine(big, R"("sets": [[2, 3]], "to_workbook": "out.xls", "yes": true, "output_worksheet": ")"
                                  + QByteArray(sheet) + "\"");
    // A job reading that workbook, through a link made before the workbook is,
    // runs after those that write it.
    ASSERT_TRUE(QFile::link(QStringLiteral("out.xls"), Path(folder + QStringLiteral("/link.xls"))));
    lines << R"({"workbook": "link.xls", "worksheet": "C", "first_data_row": 2, "range_column": 1, "value_column": 3, )"
             R"("sets": [[2, 3]], "to_text": "c.txt"})";
    const QString manifest = WriteManifest(folder, lines);

    BatchRun run({QStringLiteral("--jobs"), manifest, QStringLiteral("--parallel"), QStringLiteral("2"), QStringLiteral("--quiet")},
                 temp);
    EXPECT_EQ(run.Finish(), 0) << run.Err().toStdString() << run.Out().toStdString();
    const JobResults results = ReadJobResults(run.Out());
    EXPECT_EQ(results.order, (std::vector<int>{1, 2, 3, 4}));
    for (int line = 1; line <= 4; ++line)
        EXPECT_EQ(Status(results, line), QStringLiteral("ok")) << Message(results, line).toStdString();
    EXPECT_EQ(ReadAll(Path(folder + QStringLiteral("/c.txt"))), QByteArray("2,3,25\r\n"));

    // A new workbook keeps the empty worksheet it was made with.
    std::map<QString, int> rows;
    for (const xlrdbook::Sheet& sheet : xlrdbook::Read(Path(folder + QStringLiteral("/out.xls"))))
        if (sheet.rows > 0)
            rows[sheet.name] = sheet.rows;
    EXPECT_EQ(rows, (std::map<QString, int>{{QStringLiteral("A"), 2}, {QStringLiteral("B"), 2}, {QStringLiteral("C"), 2}}));
    EXPECT_EQ(Text(Tree(temp)), "") << "left in TMPDIR";
}

// Every line is checked before any job runs: while the manifest is being read
// nothing runs, and a bad line refuses the whole of it.
TEST_F(BatchJobs, ABadLineRefusesTheManifestBeforeAnyOfficeStarts)
{
    const QString folder = QStringLiteral("jobs-refused");
    const auto [book, temp] = JobsFolder(folder);
    const QString fifo = Path(folder + QStringLiteral("/sets.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString manifest =
        WriteManifest(folder, {JobLine(book, R"("sets": [[2, 3]], "to_text": "first.txt")"),
                               JobLine(book, R"("sets_file": "sets.fifo", "to_text": "second.txt")"),
                               JobLine(book, R"("sets": [[2, 3]], "to_worksheet": "Third")")});
    const snapshot::Listing before = snapshot::ListFolder(Path(folder));

    BatchRun run({QStringLiteral("--jobs"), manifest}, temp);
    const pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);
    // The program is reading line 2's sets once it has the pipe open.
    int fd = -1;
    for (int i = 0; i < 2000 && fd < 0 && run.Running(); ++i) {
        fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            run.Wait(5);
    }
    ASSERT_GE(fd, 0) << "the manifest's sets file was never read";
    EXPECT_TRUE(WorkersOf(pid).empty()) << "a worker runs while the manifest is being checked";
    EXPECT_EQ(OfficesOf(pid), 0);
    const QByteArray refused = "4,1\n";
    EXPECT_EQ(::write(fd, refused.constData(), size_t(refused.size())), ssize_t(refused.size()));
    ::close(fd);

    EXPECT_EQ(run.Finish(), 2) << run.Err().toStdString();
    EXPECT_TRUE(run.Err().contains(QStringLiteral("jobs.jsonl:2: ")) && run.Err().contains(QStringLiteral("Begin 4, End 1")))
        << run.Err().toStdString();
    EXPECT_TRUE(run.Err().endsWith(QStringLiteral("ranvelo-batch: the manifest was refused; no job was run\n")))
        << run.Err().toStdString();
    EXPECT_EQ(run.Out(), QByteArray());
    EXPECT_EQ(snapshot::ListFolder(Path(folder)), before) << "a job of a refused manifest ran";
    ExpectNothingLeft(run, {}, temp);
}

TEST_F(BatchJobs, ASignalLetsNoNewJobStartAndLeavesNoFileHalfWritten)
{
    const QString folder = QStringLiteral("jobs-interrupted");
    const auto [book, temp] = JobsFolder(folder);
    const QString first = Path(folder + QStringLiteral("/first.xls"));
    const QString second = Path(folder + QStringLiteral("/second.xls"));
    ASSERT_TRUE(QFile::copy(book, first));
    ASSERT_TRUE(QFile::copy(book, second));
    const QString manifest = WriteManifest(
        folder, {JobLine(first, R"("sets": [[2, 3]], "to_worksheet": "First")"),
                 LongJob(second),
                 JobLine(book, R"("sets": [[2, 3]], "to_text": "third.txt")")});
    const QByteArray secondBefore = ReadAll(second);

    BatchRun run({QStringLiteral("--jobs"), manifest, QStringLiteral("--parallel"), QStringLiteral("1")}, temp);
    const pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(run.WaitForOut("{\"line\":1,")) << "the first job never finished";
    const std::vector<pid_t> workers = WorkersOf(pid);
    EXPECT_EQ(workers.size(), 1u);
    ASSERT_TRUE(WaitForLock(run, second)) << "the run ended before it could be interrupted";
    // The office goes on to the next job with the last one's workbook closed.
    EXPECT_FALSE(QFileInfo::exists(Path(folder + QStringLiteral("/.~lock.first.xls#"))));
    ::kill(pid, SIGINT);

    EXPECT_EQ(run.Finish(), 128 + SIGINT) << run.Err().toStdString();
    const JobResults results = ReadJobResults(run.Out());
    EXPECT_EQ(Status(results, 1), QStringLiteral("ok"));
    EXPECT_EQ(Status(results, 3), QStringLiteral("(none)")) << "a job started after the signal";
    EXPECT_FALSE(QFileInfo::exists(Path(folder + QStringLiteral("/third.txt"))));
    const std::vector<xlrdbook::Sheet> firstSheets = xlrdbook::Read(first);
    ASSERT_FALSE(firstSheets.empty());
    EXPECT_EQ(firstSheets.front().name, QStringLiteral("First"));
    EXPECT_EQ(firstSheets.front().rows, 2);
    // The running job ended whole: its workbook as it was, or with every result.
    if (ReadAll(second) != secondBefore) {
        const std::vector<xlrdbook::Sheet> sheets = xlrdbook::Read(second);
        ASSERT_FALSE(sheets.empty());
        EXPECT_EQ(sheets.front().name, QStringLiteral("Results"));
        EXPECT_EQ(sheets.front().rows, 40001);
    } else {
        EXPECT_EQ(Status(results, 2), QStringLiteral("failed"));
        EXPECT_TRUE(Message(results, 2).contains(QStringLiteral("signal 2"))) << Message(results, 2).toStdString();
    }
    EXPECT_EQ(Text(QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
              Text({QStringLiteral("data.xls"), QStringLiteral("first.xls"), QStringLiteral("jobs.jsonl"),
                    QStringLiteral("second.xls"), QStringLiteral("temp")}));
    ExpectNothingLeft(run, workers, temp);
}

TEST_F(BatchJobs, AnOfficeKilledDuringAJobFailsThatJobAndTheNextOneRuns)
{
    const QString folder = QStringLiteral("jobs-office-killed");
    const auto [book, temp] = JobsFolder(folder);
    const QString first = Path(folder + QStringLiteral("/first.xls"));
    ASSERT_TRUE(QFile::copy(book, first));
    const QString manifest = WriteManifest(
        folder, {LongJob(first),
                 JobLine(book, R"("sets": [[2, 3]], "to_text": "after.txt")")});
    const QByteArray firstBefore = ReadAll(first);

    BatchRun run({QStringLiteral("--jobs"), manifest, QStringLiteral("--parallel"), QStringLiteral("1"), QStringLiteral("--quiet")},
                 temp);
    const pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);
    const std::vector<pid_t> workers = WaitForWorkers(run, pid, 1);
    ASSERT_EQ(workers.size(), 1u);
    // Killed while it saves the workbook: the job can only fail then.
    bool seen = false;
    while (!seen && run.Running()) {
        seen = SaveUnderWay(Path(folder));
        if (!seen)
            usleep(200);
    }
    ASSERT_TRUE(seen) << "the run ended before its save was seen";
    const std::vector<pid_t> offices = OfficePidsOf(workers.front());
    ASSERT_FALSE(offices.empty());
    for (const pid_t office : offices)
        ::kill(office, SIGKILL);

    EXPECT_EQ(run.Finish(), 1) << run.Err().toStdString();
    const JobResults results = ReadJobResults(run.Out());
    EXPECT_EQ(results.order, (std::vector<int>{1, 2})) << run.Out().toStdString();
    EXPECT_EQ(Status(results, 1), QStringLiteral("failed"));
    EXPECT_FALSE(Message(results, 1).isEmpty());
    EXPECT_EQ(Status(results, 2), QStringLiteral("ok")) << Message(results, 2).toStdString();
    EXPECT_EQ(ReadAll(Path(folder + QStringLiteral("/after.txt"))), QByteArray("2,3,25\r\n"));
    EXPECT_TRUE(ReadAll(first) == firstBefore) << "the failed job changed its workbook";
    EXPECT_EQ(Text(QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
              Text({QStringLiteral("after.txt"), QStringLiteral("data.xls"), QStringLiteral("first.xls"),
                    QStringLiteral("jobs.jsonl"), QStringLiteral("temp")}));
    ExpectNothingLeft(run, workers, temp);
}

// Killed outright, the program cannot end its workers: they end themselves,
// and their offices, leaving the running job's workbook as it was.
TEST_F(BatchJobs, AProgramKilledOutrightTakesItsWorkersAndTheirOfficesWithIt)
{
    const QString folder = QStringLiteral("jobs-killed");
    const auto [book, temp] = JobsFolder(folder);
    const QString manifest = WriteManifest(folder, {LongJob(book), JobLine(book, R"("sets": [[2, 3]], "to_text": "next.txt")")});
    const snapshot::Listing before = snapshot::ListFolder(Path(folder));

    BatchRun run({QStringLiteral("--jobs"), manifest, QStringLiteral("--parallel"), QStringLiteral("1")}, temp);
    const pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForLock(run, book)) << "the run ended before it could be killed";
    const std::vector<pid_t> workers = WorkersOf(pid);
    ASSERT_EQ(workers.size(), 1u);
    ::kill(pid, SIGKILL);
    run.Finish();
    for (int i = 0; i < 1000 && ::kill(workers.front(), 0) == 0; ++i)
        usleep(10 * 1000);
    EXPECT_NE(::kill(workers.front(), 0), 0) << "the worker outlived its program by ten seconds";
    ExpectNothingLeft(run, workers, temp);
    // The lock of an office killed with its worker may stay; it is stale.
    snapshot::Listing after = snapshot::ListFolder(Path(folder));
    after.erase(QStringLiteral(".~lock.data.xls#"));
    EXPECT_EQ(after, before);
}

} // namespace
