// The settings store over real files: what it reads, and the bytes it leaves.

#include "toolkit/IniFileStorage.h"

#include "GuiTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Opened without text mode, so CR and LF come back as stored and line endings can be compared byte
// for byte. A failed open is recorded but not fatal, and the caller gets empty bytes.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Replaces the content of a file that is already there. The assertions leave only this helper, so
// a caller goes on after a failure. The file is closed on return, so the bytes are there for the
// store to read.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// One lookup and its answer. Where the key is found, the default differs from the expected value,
// so a store that fell back on the default would be caught.
struct Read {
    const char* key;
    const char* defaultValue;
    const char* expected;
};

struct IniCase {
    const char* name;
    std::optional<QByteArray> before; // nullopt: no file
    // Has an effect only when before holds bytes, and is also the answer expected from
    // FileReadOnly().
    bool readOnly;
    std::vector<std::pair<const char*, const char*>> writes;
    std::vector<Read> reads; // after the writes
    // The whole file, byte for byte, once the store has been destroyed.
    QByteArray after;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of dumping
// the struct.
void PrintTo(const IniCase& c, std::ostream* os)
{
    *os << c.name;
}

// GoogleTest builds a new fixture for each case, so every case starts in an empty temporary folder
// of its own.
class IniStorage : public ::testing::TestWithParam<IniCase> {
protected:
    QTemporaryDir dir;
};

TEST_P(IniStorage, ReadsAndLeavesTheFile)
{
    const IniCase& c = GetParam();
    const QString path = dir.filePath(Q("Ranvelo.INI"));
    if (c.before) {
        WriteAll(path, *c.before);
        if (c.readOnly)
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    {
        // The inner block ends the store's life before the final checks, since its destructor is
        // what writes the file.
        TAppIniFileStorage store;
        store.SetFileName(path);
        EXPECT_EQ(store.FileReadOnly(), c.readOnly);
        for (const auto& [key, value] : c.writes)
            store.WriteString(Q(key), Q(value));
        // The reads come after the writes but before the file changes, so they see pending values:
        // in the KeyReplaced case analysisPATH gives /b/ while the file still holds /a/. In the
        // read-only case the write is dropped and /r/ is still read.
        for (const Read& r : c.reads)
            EXPECT_EQ(store.ReadString(Q(r.key), Q(r.defaultValue)), Q(r.expected)) << r.key;
        // Nothing reaches the file before the store goes.
        if (c.before)
            EXPECT_EQ(ReadAll(path), *c.before);
        else
            EXPECT_FALSE(QFileInfo::exists(path));
    }
    // Holds even when nothing was written: MissingFileNothingWritten expects an empty file to be
    // created.
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(ReadAll(path), c.after);
    // Nothing of the write is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({Q("Ranvelo.INI")}));
}

// The expected bytes show the layout: header, entries, then an empty line after each section, all
// ended by CRLF. In the KeyReplaced case [MAIN] is matched regardless of case and keeps its
// spelling, the second entry becomes AnalysisPath=/b/ in its place, and OutputPath, being new,
// goes to the end of the section. Spaces are trimmed when a file is read ("  x = 1 " becomes x=1),
// but a value passed to WriteString keeps its own.
INSTANTIATE_TEST_SUITE_P(
    Settings, IniStorage,
    ::testing::Values(
        IniCase{"MissingFileNothingWritten", std::nullopt, false, {}, {{"AnalysisPath", "/prog/", "/prog/"}}, ""},
        IniCase{"MissingFileKeyWritten",
                std::nullopt,
                false,
                {{"AnalysisPath", "/data/x/"}},
                {{"AnalysisPath", "", "/data/x/"}},
                "[Main]\r\nAnalysisPath=/data/x/\r\n\r\n"},
        IniCase{"LowerCaseNamesReadAndKept",
                "[main]\nanalysispath=/data/\n",
                false,
                {},
                {{"AnalysisPath", "/prog/", "/data/"}, {"OutputPath", "/def/", "/def/"}},
                "[main]\r\nanalysispath=/data/\r\n\r\n"},
        IniCase{"KeyReplacedWhereItStandsInTheWritersSpelling",
                "[MAIN]\r\nfoo=1\r\nanalysispath=/a/\r\nbar=2\r\n",
                false,
                {{"AnalysisPath", "/b/"}, {"OutputPath", "/o/"}},
                {{"analysisPATH", "", "/b/"}},
                "[MAIN]\r\nfoo=1\r\nAnalysisPath=/b/\r\nbar=2\r\nOutputPath=/o/\r\n\r\n"},
        IniCase{"AnEmptyValueIsNotTheDefault",
                "[Main]\r\nAnalysisPath=\r\n",
                false,
                {},
                {{"AnalysisPath", "/prog/", ""}},
                "[Main]\r\nAnalysisPath=\r\n\r\n"},
        IniCase{"CommentsEmptyLinesAndLinesBeforeTheFirstSectionAreDropped",
                "; made by hand\nstray=1\n\n[Other]\n  x = 1 \n; note\n\n[Main]\n\tOutputPath =  /o/  \nno equals\r\n",
                false,
                {},
                {{"OutputPath", "", "/o/"}, {"stray", "none", "none"}},
                "[Other]\r\nx=1\r\n\r\n[Main]\r\nOutputPath=/o/\r\nno equals\r\n\r\n"},
        IniCase{"AMissingSectionIsAppendedAfterTheLast",
                "[Other]\ny=2\n",
                false,
                {{"AnalysisPath", "/p q/"}},
                {},
                "[Other]\r\ny=2\r\n\r\n[Main]\r\nAnalysisPath=/p q/\r\n\r\n"},
        IniCase{"ValuesAreWrittenUnchanged",
                std::nullopt,
                false,
                {{"OutputPath", " /a b/ "}, {"AnalysisPath", "x=y"}},
                {{"OutputPath", "", " /a b/ "}, {"AnalysisPath", "", "x=y"}},
                "[Main]\r\nOutputPath= /a b/ \r\nAnalysisPath=x=y\r\n\r\n"},
        IniCase{"AReadOnlyFileIsReadButNeitherChangedNorWritten",
                "[main]\n; kept\nAnalysisPath=/r/\n",
                true,
                {{"AnalysisPath", "/new/"}, {"OutputPath", "/o/"}},
                {{"AnalysisPath", "", "/r/"}, {"OutputPath", "/def/", "/def/"}},
                "[main]\n; kept\nAnalysisPath=/r/\n"}),
    [](const ::testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

// A hard link tells the two ways of writing apart: writing in place would change the bytes seen
// through both names, while a new file under the old name leaves the link with the old content.
TEST(IniStorageFile, TheFileIsReplacedByANewOneNotWrittenInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(Q("Ranvelo.INI"));
    const QString link = dir.filePath(Q("hard link"));
    WriteAll(path, "[Main]\r\nAnalysisPath=/old/\r\n");
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    {
        TAppIniFileStorage store;
        store.SetFileName(path);
        store.WriteString(Q("AnalysisPath"), Q("/new/"));
    }
    EXPECT_EQ(ReadAll(path), QByteArray("[Main]\r\nAnalysisPath=/new/\r\n\r\n"));
    // The old file's other name still holds the old bytes: the new file took its place.
    EXPECT_EQ(ReadAll(link), QByteArray("[Main]\r\nAnalysisPath=/old/\r\n"));
}

// The installed layout: the program's folder, which its user cannot write,
// as root makes it (its own, 0755). Work done "as the user" runs in a child
// process that is nobody when the tests run as root, and the tests' own user
// otherwise (the folder is then made read-only).
class InstalledFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(Q("bin"));
        ASSERT_TRUE(QDir().mkdir(folder));
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            // A skip in SetUp also keeps the test body from running.
            if (!nobody)
                GTEST_SKIP() << "no user who cannot write the folder: there is no user nobody";
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
            // QTemporaryDir makes its folder for the owner alone, so without this nobody could not
            // even reach the folder inside it.
            ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        } else {
            // Readable and enterable but not writable: files in it can be opened, but none
            // created, renamed or removed.
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        }
    }

    // Gives the write permission back before the fixture's members are destroyed, as QTemporaryDir
    // could not otherwise delete what the folder holds.
    void TearDown() override { ::chmod(QFile::encodeName(folder).constData(), 0755); }

    // A settings file in the folder that the user may write.
    QString WritableFile(const QByteArray& bytes)
    {
        const QString path = folder + Q("/Ranvelo.INI");
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        WriteAll(path, bytes);
        // Set explicitly because the umask limits the mode of a new file, and nobody must be able
        // to write one that root owns.
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        // Root leaves the folder at 0755, which already shuts nobody out.
        if (::geteuid() != 0)
            EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        return path;
    }

    // Runs work as the user and gives its result: 0 for success, the number
    // of the first thing that failed otherwise.
    int AsTheUser(const std::function<int()>& work)
    {
        // A child process is used because dropping root cannot be undone. Expectations that fail
        // in the child would not reach the parent's results, so work reports through its exit
        // code, which must stay below 100 to be told from the codes used here.
        const pid_t child = ::fork();
        if (child == 0) {
            // The user id goes last: once it is given up, the process may no longer change its
            // groups.
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
                ::_exit(100);
            // The folder is not the user's to write, or the test proves nothing.
            if (::access(QFile::encodeName(folder).constData(), W_OK) == 0)
                ::_exit(101);
            ::_exit(work());
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        // 200 stands for a child that did not exit by itself, such as one ended by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
    }

    // Hidden and system entries are included so that a leftover temporary file would show up too.
    QStringList Entries() const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    QTemporaryDir dir;
    QString folder;
    // Set and used only when the tests run as root.
    uid_t uid = 0;
    gid_t gid = 0;
};

TEST_F(InstalledFolder, AFolderThatCannotBeWrittenLeavesNothingAndEndsQuietly)
{
    // A folder that is not there...
    const QString missing = dir.filePath(Q("no such folder/Ranvelo.INI"));
    {
        TAppIniFileStorage store;
        store.SetFileName(missing);
        store.WriteString(Q("AnalysisPath"), Q("/x/"));
        EXPECT_FALSE(store.WriteBack());
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(Q("no such folder"))));
    // ...and one the user cannot write, holding no settings file.
    EXPECT_EQ(AsTheUser([this] {
                  TAppIniFileStorage store;
                  store.SetFileName(folder + Q("/Ranvelo.INI"));
                  store.WriteString(Q("AnalysisPath"), Q("/x/"));
                  // The store is destroyed as the lambda returns, still inside the child, so its
                  // destructor also meets the unwritable folder before the parent looks at the
                  // entries.
                  return store.WriteBack() ? 1 : 0;
              }),
              0);
    EXPECT_TRUE(Entries().isEmpty()) << Entries().join(Q(", ")).toStdString();
}

TEST_F(InstalledFolder, AWritableFileInAFolderThatCannotBeWrittenIsWrittenInPlace)
{
    const QString path = WritableFile("[Main]\r\nAnalysisPath=/old/\r\n; gone\r\n");
    // The link stands outside the folder, so the check of the folder's entries still expects a
    // single name.
    const QString link = dir.filePath(Q("hard link"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    EXPECT_EQ(AsTheUser([&path] {
                  TAppIniFileStorage store;
                  store.SetFileName(path);
                  // Distinct codes tell the failures apart: 1 if the store takes the file for
                  // read-only, 2 if writing back fails.
                  if (store.FileReadOnly())
                      return 1;
                  store.WriteString(Q("AnalysisPath"), Q("/new/"));
                  store.WriteString(Q("OutputPath"), Q("/out/"));
                  return store.WriteBack() ? 0 : 2;
              }),
              0);
    const QByteArray after = "[Main]\r\nAnalysisPath=/new/\r\nOutputPath=/out/\r\n\r\n";
    EXPECT_EQ(ReadAll(path), after);
    // The same file, so its other name sees the new content as well.
    struct stat now {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
    // An unchanged inode number proves that the file was rewritten and not replaced, unlike in a
    // folder that can be written.
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_EQ(ReadAll(link), after);
    EXPECT_EQ(Entries(), QStringList{Q("Ranvelo.INI")});
}

} // namespace
