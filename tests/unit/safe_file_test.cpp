// A user's file replaced only by a complete new one: contents, permissions,
// links followed, and nothing left beside it whether the write works or not.

#include "engine/unt_SafeFile.h"
#include "toolkit/Exceptions.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

class SafeFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    void Write(const char* name, const QByteArray& bytes, QFile::Permissions permissions = {})
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        if (permissions)
            ASSERT_TRUE(f.setPermissions(permissions));
    }

    QByteArray Read(const char* name) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QStringList Entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

TEST_F(SafeFile, AnExistingFileIsReplacedWithItsPermissions)
{
    Write("old.txt", "a much longer old content\r\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    ReplaceFileWhole(Path("old.txt"), "new\r\n");
    EXPECT_EQ(Read("old.txt"), QByteArray("new\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Path("old.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), QStringList{"old.txt"});
}

TEST_F(SafeFile, LinksAreFollowedAndStayLinks)
{
    Write("target.txt", "old");
    ASSERT_TRUE(QFile::link(QStringLiteral("target.txt"), Path("relative.txt")));
    ASSERT_TRUE(QFile::link(Path("relative.txt"), Path("absolute.txt")));
    EXPECT_EQ(WriteTarget(Path("absolute.txt")), Path("target.txt"));
    ReplaceFileWhole(Path("absolute.txt"), "new");
    EXPECT_EQ(Read("target.txt"), QByteArray("new"));
    EXPECT_TRUE(QFileInfo(Path("absolute.txt")).isSymLink());
    EXPECT_TRUE(QFileInfo(Path("relative.txt")).isSymLink());
    EXPECT_EQ(Entries(), QStringList({"absolute.txt", "relative.txt", "target.txt"}));
    // A plain file is its own target.
    EXPECT_EQ(WriteTarget(Path("target.txt")), Path("target.txt"));
}

TEST_F(SafeFile, FailuresNameTheFileAndLeaveEverythingAsItWas)
{
    Write("old.txt", "old");
    ASSERT_TRUE(QFile::link(QStringLiteral("loop-b"), Path("loop-a")));
    ASSERT_TRUE(QFile::link(QStringLiteral("loop-a"), Path("loop-b")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const struct {
        const char* name;
        QString message;
    } cases[] = {
        {"loop-a", QStringLiteral("Cannot create file \"%1\". Too many levels of symbolic links").arg(Path("loop-a"))},
        {"none/new.txt", QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(Path("none/new.txt"))},
        {"folder", QStringLiteral("Cannot create file \"%1\". Is a directory").arg(Path("folder"))},
    };
    const QStringList before = Entries();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReplaceFileWhole(Path(c.name), "new");
            ADD_FAILURE() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(Entries(), before);
        EXPECT_EQ(Read("old.txt"), QByteArray("old"));
    }
}

} // namespace
