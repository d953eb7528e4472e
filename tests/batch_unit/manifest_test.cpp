// Manifests read in process from temporary files: lines to the jobs' options
// or to the exact refusal, and the chains and shards the jobs are dealt into.

#include "batch/JobManifest.h"
#include "batch/OptionTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>

namespace {

// A folder with a small workbook and a sets file, where each case writes its manifest.
class ManifestFolder {
public:
    ManifestFolder()
    {
        Write(QStringLiteral("a.csv"), "Range,Value\n1,10\n2,20\n");
        Write(QStringLiteral("s.txt"), "# sets\n1,5\n\n,3\n");
    }
    QString Path(const QString& name) const { return Folder.filePath(name); }
    void Write(const QString& name, const QByteArray& contents) const
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // The jobs as "LINE: arguments", or "refused: " and the problems; the
    // folder shown as DIR and the manifest as M.
    std::string Read(const QByteArray& manifest) const
    {
        Write(QStringLiteral("m.jsonl"), manifest);
        QStringList shown;
        try {
            for (const TManifestJob& job : ReadManifest(Path(QStringLiteral("m.jsonl"))))
                shown << QStringLiteral("%1: %2").arg(job.Line).arg(job.Arguments.join(QLatin1Char(' ')));
        } catch (const TManifestRefusal& refusal) {
            shown << QStringLiteral("refused: ") + refusal.Problems.join(QStringLiteral(" | "));
        }
        return shown.join(QStringLiteral(" / "))
            .replace(Path(QStringLiteral("m.jsonl")), QStringLiteral("M"))
            .replace(Folder.path(), QStringLiteral("DIR"))
            .toStdString();
    }

private:
    QTemporaryDir Folder;
};

struct TManifestCase {
    const char* Name;
    const char* Lines;
    const char* Expected;
};

// The keys every line needs, before a case's own.
#define JOB R"({"workbook": "a.csv", "first_data_row": 2, "range_column": 1, "value_column": 2, )"
// A line's options come in the order of its keys' names.
#define ROWS "--first-data-row 2 --range-column 1"

class ReadManifestLines : public ::testing::TestWithParam<TManifestCase> {};

TEST_P(ReadManifestLines, JobsOrRefusal)
{
    const ManifestFolder folder;
    EXPECT_EQ(folder.Read(GetParam().Lines), GetParam().Expected);
}

const TManifestCase ManifestCases[] = {
    {"ToText", JOB R"("sets": [[1, 5], [null, 3]], "to_text": "out.txt"})" "\n",
     "1: " ROWS " --to-text DIR/out.txt --value-column 2 --workbook DIR/a.csv --set=1:5 --set=:3"},
    {"EveryKind", JOB R"("sets_file": "s.txt", "test": "median", "to_workbook": "o.xlsx", "output_worksheet": "R", "yes": true, "worksheet": "a", "id": 7})",
     "1: --first-data-row 2 --output-worksheet R --range-column 1 --test median --to-workbook DIR/o.xlsx "
     "--value-column 2 --workbook DIR/a.csv --worksheet a --yes --set=1:5 --set=:3"},
    {"YesFalse", JOB R"("sets": [[1, 2]], "to_worksheet": "R", "yes": false})",
     "1: " ROWS " --to-worksheet R --value-column 2 --workbook DIR/a.csv --set=1:2"},
    {"BlankLinesSkipped", "\n  \n" JOB R"("sets": [[1, 2]], "to_text": "t"})" "\n\n",
     "3: " ROWS " --to-text DIR/t --value-column 2 --workbook DIR/a.csv --set=1:2"},
    {"Empty", "\n\n", "refused: M holds no job"},
    {"NotJson", "{\"workbook\": }\n", "refused: M:1: not JSON: object is missing after a comma at character 15"},
    {"NotObject", "[1]\n", "refused: M:1: not a JSON object"},
    {"UnknownKey", JOB R"("sets": [[1, 2]], "to_text": "t", "bogus": 1})",
     "refused: M:1: unknown key \"bogus\""},
    // The options of a run of many jobs are no keys of a line.
    {"JobsKey", JOB R"("sets": [[1, 2]], "to_text": "t", "jobs": "m.jsonl"})", "refused: M:1: unknown key \"jobs\""},
    {"ParallelKey", JOB R"("sets": [[1, 2]], "to_text": "t", "parallel": 2})",
     "refused: M:1: unknown key \"parallel\""},
    {"QuietKey", JOB R"("sets": [[1, 2]], "to_text": "t", "quiet": true})", "refused: M:1: unknown key \"quiet\""},
    {"OptionNameAsKey", JOB R"("sets": [[1, 2]], "to-text": "t"})", "refused: M:1: unknown key \"to-text\""},
    {"FlagNotBool", JOB R"("sets": [[1, 2]], "to_text": "t", "yes": "true"})",
     "refused: M:1: \"yes\" takes true or false"},
    {"TextNotString", JOB R"("sets": [[1, 2]], "to_worksheet": 3})", "refused: M:1: \"to_worksheet\" takes a string"},
    {"SetsNotPairs", JOB R"("sets": [[1, 2], [3]], "to_text": "t"})",
     "refused: M:1: \"sets\" takes a list of [begin, end] pairs; set 2 is not one"},
    {"BadTestInKeys", JOB R"("sets": [[1, 2]], "to_text": "t", "test": "mode"})",
     "refused: M:1: test takes average, median, floor or ceiling, not 'mode'"},
    {"BadRowInKeys", R"({"workbook": "a.csv", "first_data_row": 100, "range_column": 1, "value_column": 2, "to_text": "t"})",
     "refused: M:1: first_data_row takes a row number from 1 to 99, not '100'"},
    {"MissingInKeys", R"({"workbook": "a.csv", "range_column": 1, "value_column": 2, "to_text": "t"})",
     "refused: M:1: first_data_row is missing"},
    {"FormatInKeys", JOB R"("sets": [[1, 2]], "to_worksheet": "R", "format": "csv"})",
     "refused: M:1: format goes with to_text only"},
    {"KeyTwice", JOB R"("sets": [[1, 2]], "to_text": "t", "to\u005ftext": "u"})",
     "refused: M:1: the key \"to_text\" is given twice; a line gives each key once"},
    {"EveryBadLine", "[1]\n" JOB R"("sets": [[1, 2]], "to_text": "t"})" "\n{\"yes\": 1}\n",
     "refused: M:1: not a JSON object | M:3: \"yes\" takes true or false"},
};

INSTANTIATE_TEST_SUITE_P(Table, ReadManifestLines, ::testing::ValuesIn(ManifestCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A job reading `workbook` and writing where `destination` says: "sheet" a new
// worksheet of it, else the text file named.
TManifestJob Job(const QString& folder, const char* workbook, const char* destination)
{
    TManifestJob job;
    job.Options.Workbook = QDir(folder).filePath(QLatin1String(workbook));
    if (QLatin1String(destination) == QLatin1String("sheet")) {
        job.Options.Destination = TBatchDestination::Worksheet;
    } else {
        job.Options.Destination = TBatchDestination::Text;
        job.Options.OutputFile = QDir(folder).filePath(QLatin1String(destination));
    }
    return job;
}

struct TChainCase {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Jobs; // workbook, destination
    std::vector<size_t> Chains;
};

const TChainCase ChainCases[] = {
    {"Apart", {{"a.xls", "1.txt"}, {"b.xls", "2.txt"}, {"c.xls", "3.txt"}}, {0, 1, 2}},
    // Reading one workbook is no chain; writing into it is.
    {"SameWorkbookRead", {{"a.xls", "1.txt"}, {"a.xls", "2.txt"}}, {0, 1}},
    {"WorksheetThenRead", {{"b.xls", "1.txt"}, {"a.xls", "sheet"}, {"a.xls", "2.txt"}}, {0, 1, 1}},
    {"SameText", {{"a.xls", "1.txt"}, {"b.xls", "2.txt"}, {"c.xls", "1.txt"}}, {0, 1, 0}},
    // A chain joined through a later job keeps its first job's name.
    {"Joined", {{"a.xls", "1.txt"}, {"b.xls", "sheet"}, {"c.xls", "1.txt"}, {"b.xls", "4.txt"}, {"b.xls", "1.txt"},
                {"e.xls", "5.txt"}},
     {0, 0, 0, 0, 0, 5}},
    {"ReadsAnOutput", {{"a.xls", "out.csv"}, {"out.csv", "2.txt"}}, {0, 0}},
};

class Chains : public ::testing::TestWithParam<TChainCase> {};

TEST_P(Chains, FirstJobOfEach)
{
    const QTemporaryDir folder;
    std::vector<TManifestJob> jobs;
    for (const auto& [workbook, destination] : GetParam().Jobs)
        jobs.push_back(Job(folder.path(), workbook, destination));
    EXPECT_EQ(JobChains(jobs), GetParam().Chains);
}

INSTANTIATE_TEST_SUITE_P(Table, Chains, ::testing::ValuesIn(ChainCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// For every N from 1 to 9, over every table of chains above and some longer
// ones: every job in one shard from 1 to N, each chain whole, and without
// chains jobs K, K+N, ... in shard K.
TEST(Shards, EveryJobOnceChainsWhole)
{
    std::vector<std::vector<size_t>> tables;
    for (const TChainCase& c : ChainCases)
        tables.push_back(c.Chains);
    tables.push_back({});
    tables.push_back({0, 0, 0, 0, 0, 5, 6, 7, 7, 9, 5, 11, 12, 13, 0, 15, 16, 17, 18, 19});
    tables.push_back({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    for (const auto& chains : tables) {
        for (int count = 1; count <= 9; ++count) {
            const std::vector<int> shards = JobShards(chains, count);
            ASSERT_EQ(shards.size(), chains.size());
            bool alone = true;
            for (size_t i = 0; i < chains.size(); ++i) {
                EXPECT_GE(shards[i], 1);
                EXPECT_LE(shards[i], count);
                EXPECT_EQ(shards[i], shards[chains[i]]) << "job " << i << " left its chain, N = " << count;
                alone = alone && chains[i] == i;
            }
            if (!alone)
                continue;
            for (size_t i = 0; i < chains.size(); ++i)
                EXPECT_EQ(shards[i], int(i % size_t(count)) + 1) << "job " << i << ", N = " << count;
        }
    }
}

// Sharded reading keeps exactly its shard's jobs, every line once over the shards.
TEST(Shards, ReadingEachShardKeepsEveryLineOnce)
{
    const ManifestFolder folder;
    QByteArray manifest;
    for (int i = 1; i <= 7; ++i)
        manifest += QByteArray(JOB R"("sets": [[1, 2]], "to_text": "t)") + QByteArray::number(i % 5) + "\"}\n";
    folder.Write(QStringLiteral("m.jsonl"), manifest);
    for (int count = 1; count <= 9; ++count) {
        std::multiset<int> lines;
        for (int index = 1; index <= count; ++index)
            for (const TManifestJob& job : ReadManifestShard(folder.Path(QStringLiteral("m.jsonl")), index, count))
                lines.insert(job.Line);
        EXPECT_EQ(lines, (std::multiset<int>{1, 2, 3, 4, 5, 6, 7})) << "N = " << count;
    }
}

} // namespace
