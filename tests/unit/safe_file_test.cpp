// A user's file replaced only by a complete new one: contents, permissions,
// links followed, and nothing left beside it whether the write works or not.

#include "engine/unt_SafeFile.h"
#include "toolkit/Exceptions.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every test works in a temporary folder of its own, which goes away with the fixture. A test
// seeds it through Write, calls ReplaceFileWhole on a path made by Path, then checks three things:
// the bytes through Read, the error text if a failure is due, and the whole folder through
// Entries, so that a leftover temporary file shows up as an extra name. Names are passed as
// Latin-1 and taken relative to that folder.
class SafeFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    // Empty permissions leave the mode the process gives new files. A failed ASSERT here returns
    // from this helper only; the calling test goes on and is still marked as failed.
    void Write(const char* name, const QByteArray& bytes, QFile::Permissions permissions = {})
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        if (permissions)
            ASSERT_TRUE(f.setPermissions(permissions));
    }

    // A file that cannot be opened gives "<missing>", so it is never mistaken for an empty one.
    QByteArray Read(const char* name) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QStringList Entries() const
    {
        // Hidden brings in dot files and System brings in links that lead nowhere. Without these
        // two filters a leftover of either kind would go unseen. QDir sorts by name unless told
        // otherwise, so the result can be compared with a fixed list.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

TEST_F(SafeFile, AnExistingFileIsReplacedWithItsPermissions)
{
    // The old content is longer than the new one, so bytes left over from writing in place would
    // show. Read and write for the owner plus read for the group is 0400 + 0200 + 0040 = 0640, the
    // mode expected below.
    Write("old.txt", "a much longer old content\r\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    ReplaceFileWhole(Path("old.txt"), "new\r\n");
    EXPECT_EQ(Read("old.txt"), QByteArray("new\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Path("old.txt")).constData(), &st), 0);
    // st_mode also holds the file type; the mask keeps the permission bits together with
    // set-user-ID, set-group-ID and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), QStringList{"old.txt"});
}

TEST_F(SafeFile, LinksAreFollowedAndStayLinks)
{
    Write("target.txt", "old");
    // This link stores a bare name, which resolves against the folder of the link and not against
    // the working directory of the test.
    ASSERT_TRUE(QFile::link(QStringLiteral("target.txt"), Path("relative.txt")));
    ASSERT_TRUE(QFile::link(Path("relative.txt"), Path("absolute.txt")));
    // Two steps are followed here: absolute.txt leads to relative.txt, and that one to target.txt.
    EXPECT_EQ(WriteTarget(Path("absolute.txt")), Path("target.txt"));
    ReplaceFileWhole(Path("absolute.txt"), "new");
    EXPECT_EQ(Read("target.txt"), QByteArray("new"));
    // Putting the new file in place of the link itself would also make the new content readable
    // through it, so the links are checked to be links still.
    EXPECT_TRUE(QFileInfo(Path("absolute.txt")).isSymLink());
    EXPECT_TRUE(QFileInfo(Path("relative.txt")).isSymLink());
    EXPECT_EQ(Entries(), QStringList({"absolute.txt", "relative.txt", "target.txt"}));
    // A plain file is its own target.
    EXPECT_EQ(WriteTarget(Path("target.txt")), Path("target.txt"));
}

TEST_F(SafeFile, FailuresNameTheFileAndLeaveEverythingAsItWas)
{
    Write("old.txt", "old");
    // The two links point at each other, so following them never reaches a file.
    ASSERT_TRUE(QFile::link(QStringLiteral("loop-b"), Path("loop-a")));
    ASSERT_TRUE(QFile::link(QStringLiteral("loop-a"), Path("loop-b")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // Each case fails for a different reason: links without an end, a missing parent folder, and a
    // folder where a file is expected. The message names the path the caller passed.
    const struct {
        const char* name;
        QString message;
    } cases[] = {
        {"loop-a", QStringLiteral("Cannot create file \"%1\". Too many levels of symbolic links").arg(Path("loop-a"))},
        {"none/new.txt", QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(Path("none/new.txt"))},
        {"folder", QStringLiteral("Cannot create file \"%1\". Is a directory").arg(Path("folder"))},
    };
    // Taken after the setup, so the loop links and the folder count as entries that must survive.
    const QStringList before = Entries();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReplaceFileWhole(Path(c.name), "new");
            // ADD_FAILURE records the failure and lets the remaining cases run, where FAIL would
            // leave the test.
            ADD_FAILURE() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(Entries(), before);
        EXPECT_EQ(Read("old.txt"), QByteArray("old"));
    }
}

// The temporary file beside the target must not make a name the file system
// takes too long for it: every length up to the limit is written.
TEST_F(SafeFile, EveryNameTheFileSystemTakesIsReplacedAndALongerOneNamesTheLimit)
{
    // The limit belongs to the file system that holds the folder and counts bytes.
    const long limit = ::pathconf(QFile::encodeName(dir.path()).constData(), _PC_NAME_MAX);
    // pathconf gives -1 on an error or when there is no limit, which stops the test here. It also
    // keeps limit - 30 above zero.
    ASSERT_GT(limit, 30);
    // With a limit of 255 these are names of 225, 230, 254 and 255 bytes. Near the limit there is
    // no room left to lengthen the target's name for a temporary file.
    for (const long length : {limit - 30, limit - 25, limit - 1, limit}) {
        SCOPED_TRACE(length);
        // The letter is ASCII, so the number of characters equals the number of bytes on disk.
        const QByteArray name(length, 'n');
        Write(name.constData(), "old");
        ReplaceFileWhole(Path(name.constData()), "new");
        EXPECT_EQ(Read(name.constData()), QByteArray("new"));
        EXPECT_EQ(Entries(), QStringList{QString::fromLatin1(name)});
        // Removed so that the next length again finds a folder with one entry, and the last check
        // an empty one.
        QFile::remove(Path(name.constData()));
    }
    const QByteArray longer(limit + 1, 'n');
    try {
        ReplaceFileWhole(Path(longer.constData()), "new");
        ADD_FAILURE() << "no failure";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The file %1 has a name of %2 bytes: the file system of its folder "
                                              "takes names of at most %3 bytes.")
                                   .arg(Path(longer.constData()))
                                   .arg(limit + 1)
                                   .arg(limit));
    }
    // The refused name leaves neither a target nor a temporary file.
    EXPECT_TRUE(Entries().isEmpty());
}

// In a folder everyone may write to and only owners delete from (/tmp), a
// link that another user put there is not followed, as the kernel does not
// follow it for opens (protected_symlinks): whatever it points to stays as
// it is, and a dangling one makes nothing where it points.
TEST_F(SafeFile, AnotherUsersLinkInASharedFolderIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link that belongs to another user";
    // The record lies in storage that a later passwd lookup may overwrite, so pw_uid must be read
    // before any other such call.
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    const QString shared = Path("shared");
    // The counterpart to the shared folder: everyone may write to it too, but it lacks the sticky
    // bit, so links in it are followed whoever owns them.
    const QString privateFolder = Path("private");
    for (const QString& folder : {shared, privateFolder})
        ASSERT_TRUE(QDir().mkdir(folder));
    // The modes are set by chmod because the umask takes bits away from what mkdir asks for.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(privateFolder).constData(), 0777), 0);
    Write("mine.txt", "keep");
    auto link = [](const QString& target, const QString& name, uid_t owner) {
        ASSERT_TRUE(QFile::link(target, name));
        // lchown changes the owner of the link itself, where chown would change the file it points
        // to. The -1 leaves the group as it is.
        ASSERT_EQ(::lchown(QFile::encodeName(name).constData(), owner, uid_t(-1)), 0);
    };
    const QString mine = Path("mine.txt");
    // Never created by the setup: if this file appears, a write went through the dangling link.
    const QString made = Path("made.txt");
    link(mine, shared + QStringLiteral("/theirs.txt"), nobody->pw_uid);
    link(made, shared + QStringLiteral("/dangling.txt"), nobody->pw_uid);
    // Root's own link outside the shared folder, whose second step is the foreign link.
    link(shared + QStringLiteral("/theirs.txt"), Path("through.txt"), 0);
    link(mine, shared + QStringLiteral("/ours.txt"), 0);
    link(mine, privateFolder + QStringLiteral("/theirs.txt"), nobody->pw_uid);
    // Here the foreign link stands for a folder in the middle of a path, so checking only the last
    // part of the path would miss it.
    link(dir.path(), shared + QStringLiteral("/their folder"), nobody->pw_uid);
    // The expected text depends on where the foreign link stands. When the file is the link, the
    // file "is" one; through.txt instead "leads through" shared/theirs.txt. The folder named is
    // that of the link, not that of the file.
    auto refused = [](const QString& file, const QString& link) {
        const QString reason = QStringLiteral("a link that another user made in %1, a folder that everyone can write to: "
                                              "such a link is not followed")
                                   .arg(QFileInfo(link).path());
        return file == link ? QStringLiteral("The file %1 is %2.").arg(file, reason)
                            : QStringLiteral("The file %1 leads through %2, %3.").arg(file, link, reason);
    };
    const struct {
        QString file;
        QString problem; // "" when the link is followed
    } cases[] = {
        {shared + QStringLiteral("/theirs.txt"), refused(shared + QStringLiteral("/theirs.txt"), shared + QStringLiteral("/theirs.txt"))},
        {shared + QStringLiteral("/dangling.txt"), refused(shared + QStringLiteral("/dangling.txt"), shared + QStringLiteral("/dangling.txt"))},
        {Path("through.txt"), refused(Path("through.txt"), shared + QStringLiteral("/theirs.txt"))},
        {shared + QStringLiteral("/their folder/mine.txt"),
         refused(shared + QStringLiteral("/their folder/mine.txt"), shared + QStringLiteral("/their folder"))},
        {shared + QStringLiteral("/their folder/made.txt"),
         refused(shared + QStringLiteral("/their folder/made.txt"), shared + QStringLiteral("/their folder"))},
        {shared + QStringLiteral("/ours.txt"), {}},
        {privateFolder + QStringLiteral("/theirs.txt"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(ForeignLinkProblem(c.file), c.problem);
        // Followed links are written to after the loop, because a write through them would change
        // mine.txt, which each refused case expects to hold "keep".
        if (c.problem.isEmpty())
            continue;
        try {
            ReplaceFileWhole(c.file, "new");
            ADD_FAILURE() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), c.problem);
        }
        EXPECT_EQ(Read("mine.txt"), QByteArray("keep"));
        EXPECT_FALSE(QFileInfo::exists(made));
    }
    // The link of the folder's owner, and any link outside a shared folder, is followed.
    ReplaceFileWhole(shared + QStringLiteral("/ours.txt"), "ours");
    // The two writes use different words, so each check proves its own write arrived in mine.txt.
    EXPECT_EQ(Read("mine.txt"), QByteArray("ours"));
    ReplaceFileWhole(privateFolder + QStringLiteral("/theirs.txt"), "theirs");
    EXPECT_EQ(Read("mine.txt"), QByteArray("theirs"));
}

} // namespace
