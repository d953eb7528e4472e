// A file replaced by a copy someone else writes beside it: the file changes
// only at the commit, keeps its mode and its names, and nothing of the copy
// stays beside it however the replacement ends.

#include "toolkit/Exceptions.h"
#include "toolkit/FileReplacement.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives each test an empty directory of its own, removed with its contents when the fixture is
// destroyed, so no test sees files another one left.
class FileReplacement : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test writes to a folder
    // that could not be created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // Creates the file or truncates an existing one. The bytes are on disk on return because the
    // QFile closes when it leaves scope. A failed open ends only this helper, but the test is
    // still marked as failed.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The marker text tells an absent file from an empty one. A case that starts without a file
    // therefore reads "<missing>" before the commit too, which proves that nothing was created
    // early.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Follows symbolic links, so it describes the file a name leads to and not the link. A failed
    // call is reported, and the zeroed struct is returned.
    static struct stat Stat(const QString& path)
    {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st;
    }

    // Hidden and system entries count as well, so a temporary file with a leading dot would be
    // noticed.
    QStringList Entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

// One starting situation and what must hold after the commit. All names are relative to the case's
// own folder, and a null setup leaves that folder empty.
struct Case {
    const char* name;
    std::function<void(const QString& folder)> setup;
    const char* replaced;  // the name the replacement is for
    const char* written;   // the file that must hold the new bytes afterwards
    const char* sameFile;  // another name that must still be that file, "" for none
    mode_t mode;           // of the file afterwards
};

TEST_F(FileReplacement, TheFileChangesAtTheCommitOnlyAndKeepsItsModeAndNames)
{
    // The three existing files get different modes through chmod, which ignores the umask, so
    // keeping the old mode cannot be confused with a default one. The new file has no mode to keep
    // and takes the one the umask gives.
    const Case cases[] = {
        {"a file of its own", [](const QString& f) { Write(f + "/a.xls", "old"); ::chmod(QFile::encodeName(f + "/a.xls"), 0640); },
         "a.xls", "a.xls", "", 0640},
        {"a file of two names",
         [](const QString& f) {
             // Both names are hard links to one inode. Renaming a new file over b.xls would leave
             // a.xls with the old bytes, so the new bytes are looked for under a.xls, the name the
             // replacement was not given.
             Write(f + "/a.xls", "old");
             ::chmod(QFile::encodeName(f + "/a.xls"), 0604);
             ::link(QFile::encodeName(f + "/a.xls"), QFile::encodeName(f + "/b.xls"));
         },
         "b.xls", "a.xls", "b.xls", 0604},
        {"a link to a file in another folder",
         [](const QString& f) {
             QDir(f).mkdir("sub");
             Write(f + "/sub/a.xls", "old");
             ::chmod(QFile::encodeName(f + "/sub/a.xls"), 0660);
             // The link text is relative and is resolved from the link's own folder, so the file
             // to replace, and the place for its temporary copy, is in sub.
             QFile::link("sub/a.xls", f + "/link.xls");
         },
         "link.xls", "sub/a.xls", "", 0660},
        {"no file yet", nullptr, "new.xls", "new.xls", "", 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        if (c.setup)
            c.setup(folder.path());
        const QString replaced = folder.filePath(QLatin1String(c.replaced));
        const QString written = folder.filePath(QLatin1String(c.written));
        const QByteArray before = Read(written);
        // Taken before the replacement exists, so a temporary file or any other addition shows up
        // as a difference later.
        const QStringList entries = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // With 022 a new file gets 0666 less 022, which is 0644, whatever the caller's setting
        // was. The mask belongs to the whole process, so it is put back after the block.
        const ::mode_t mask = ::umask(022);
        {
            // The inner block ends the object's life before the folder is listed again, so its
            // destructor has done any cleaning up by then.
            TFileReplacement replacement(replaced);
            const QString temporary = replacement.Temporary();
            // Beside the file itself, on the same disk.
            EXPECT_EQ(QFileInfo(QFileInfo(temporary).absolutePath()).canonicalFilePath(),
                      QFileInfo(QFileInfo(written).absolutePath()).canonicalFilePath());
            Write(temporary, "new contents");
            EXPECT_EQ(Read(written), before) << "changed before the commit";
            replacement.Commit();
        }
        ::umask(mask);
        EXPECT_EQ(Read(written), QByteArray("new contents"));
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
        EXPECT_EQ(Stat(written).st_mode & 07777, c.mode);
        if (*c.sameFile) {
            EXPECT_EQ(Stat(folder.filePath(QLatin1String(c.sameFile))).st_ino, Stat(written).st_ino);
            // Two links to one inode show that the file was neither detached from its other name
            // nor given an extra one.
            EXPECT_EQ(Stat(written).st_nlink, 2u);
        }
        // The link has to survive as a link to the same file, not turn into a regular file holding
        // the new bytes.
        if (QFileInfo(replaced).isSymLink())
            EXPECT_EQ(QFileInfo(replaced).symLinkTarget(), QFileInfo(written).canonicalFilePath());
        QStringList after = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The written name is left out of both lists because in the last case it exists only
        // afterwards. For sub/a.xls this removes nothing, as the listing does not descend into
        // sub.
        after.removeAll(QLatin1String(c.written));
        QStringList wanted = entries;
        wanted.removeAll(QLatin1String(c.written));
        EXPECT_EQ(after, wanted) << "something left beside the file";
    }
}

TEST_F(FileReplacement, AReplacementNotCommittedLeavesEverythingAsItWas)
{
    Write(Path("a.xls"), "old");
    {
        // The object is destroyed without a commit, with a partly written copy on disk, as happens
        // when the writer fails midway.
        TFileReplacement replacement(Path("a.xls"));
        Write(replacement.Temporary(), "half");
    }
    EXPECT_EQ(Read(Path("a.xls")), QByteArray("old"));
    EXPECT_EQ(Entries(), QStringList{"a.xls"});
}

TEST_F(FileReplacement, ANewFileNeverReplacesOneThatAppearedMeanwhile)
{
    // No file has this name when the replacement is created; the other one appears only after our
    // copy is written. The commit must notice that instead of relying on what was true at the
    // start.
    TFileReplacement replacement(Path("new.xls"));
    Write(replacement.Temporary(), "ours");
    Write(Path("new.xls"), "someone else's");
    try {
        replacement.Commit();
        ADD_FAILURE() << "committed over a file that appeared";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().contains(Path("new.xls"))) << e.Message().toStdString();
    }
    EXPECT_EQ(Read(Path("new.xls")), QByteArray("someone else's"));
}

TEST_F(FileReplacement, ACopyThatWasNeverWrittenIsNoReplacement)
{
    Write(Path("a.xls"), "old");
    TFileReplacement replacement(Path("a.xls"));
    // Asks for the name but writes nothing to it, so the commit has no written copy to put in
    // place and must leave the old file untouched.
    replacement.Temporary();
    EXPECT_THROW(replacement.Commit(), EInOutError);
    EXPECT_EQ(Read(Path("a.xls")), QByteArray("old"));
}

} // namespace
