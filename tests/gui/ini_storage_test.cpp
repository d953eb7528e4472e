// The settings store over real files: what it reads, and the bytes it leaves.

#include "toolkit/IniFileStorage.h"

#include "GuiTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct Read {
    const char* key;
    const char* defaultValue;
    const char* expected;
};

struct IniCase {
    const char* name;
    std::optional<QByteArray> before; // nullopt: no file
    bool readOnly;
    std::vector<std::pair<const char*, const char*>> writes;
    std::vector<Read> reads; // after the writes
    QByteArray after;
};

void PrintTo(const IniCase& c, std::ostream* os)
{
    *os << c.name;
}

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
        TAppIniFileStorage store;
        store.SetFileName(path);
        EXPECT_EQ(store.FileReadOnly(), c.readOnly);
        for (const auto& [key, value] : c.writes)
            store.WriteString(Q(key), Q(value));
        for (const Read& r : c.reads)
            EXPECT_EQ(store.ReadString(Q(r.key), Q(r.defaultValue)), Q(r.expected)) << r.key;
        // Nothing reaches the file before the store goes.
        if (c.before)
            EXPECT_EQ(ReadAll(path), *c.before);
        else
            EXPECT_FALSE(QFileInfo::exists(path));
    }
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(ReadAll(path), c.after);
    // Nothing of the write is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({Q("Ranvelo.INI")}));
}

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

TEST(IniStorageFile, AFolderThatCannotBeWrittenLeavesNothingAndEndsQuietly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(Q("no such folder/Ranvelo.INI"));
    {
        TAppIniFileStorage store;
        store.SetFileName(path);
        store.WriteString(Q("AnalysisPath"), Q("/x/"));
        EXPECT_FALSE(store.WriteBack());
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

} // namespace
