// The command line read in process: argument lists to the options taken, or
// to the exact refusal; and the option table against the parser and --help.

#include "batch/BatchOptions.h"
#include "batch/OptionTable.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// The options as one line, only what a case may change.
std::string Summary(const TBatchOptions& o)
{
    QStringList parts;
    if (o.Help)
        parts << QStringLiteral("help");
    if (o.Version)
        parts << QStringLiteral("version");
    if (o.ListOptions)
        parts << QStringLiteral("list");
    if (o.JobsWorker)
        parts << QStringLiteral("worker");
    // JobsGiven decides this, so the defaults show too: `--jobs=-` alone comes out as "jobs=-
    // parallel=0 shard=1/1".
    if (o.JobsGiven)
        parts << QStringLiteral("jobs=%1 parallel=%2 shard=%3/%4")
                     .arg(o.JobsFile)
                     .arg(o.Parallel)
                     .arg(o.ShardIndex)
                     .arg(o.ShardCount);
    // The test number is shown here and not as a part of its own, so a command line without a
    // workbook, such as `--help`, leaves no "test=0" in its summary. The two columns go in through
    // one call of arg because they are texts; with two numbers it would read the second as a field
    // width.
    if (!o.Workbook.isEmpty())
        parts << QStringLiteral("workbook=%1 row=%2 range=%3 value=%4 test=%5")
                     .arg(o.Workbook)
                     .arg(o.FirstDataRow)
                     .arg(o.RangeColumn, o.ValueColumn)
                     .arg(o.TestType);
    if (o.WorksheetGiven)
        parts << QStringLiteral("worksheet=%1").arg(o.Worksheet);
    // Sets given directly and sets files share one list, so their order on the command line is
    // kept: `--set -10:-2 --sets-file s.txt --set=1:` gives "set=-10:-2 sets-file=s.txt set=1:".
    for (const auto& source : o.SetSources)
        parts << (source.IsFile ? QStringLiteral("sets-file=") : QStringLiteral("set=")) + source.Text;
    // OutputWorksheet holds the value of `--to-worksheet` for the first destination and that of
    // `--output-worksheet` for the second.
    switch (o.Destination) {
    case TBatchDestination::Worksheet:
        parts << QStringLiteral("to-worksheet=%1").arg(o.OutputWorksheet);
        break;
    case TBatchDestination::Workbook:
        parts << QStringLiteral("to-workbook=%1 output-worksheet=%2").arg(o.OutputFile, o.OutputWorksheet);
        break;
    case TBatchDestination::Text:
        // The format is shown as its number: 0 for csv, which is also what a case without
        // `--format` expects, and 1 for crlf.
        parts << QStringLiteral("to-text=%1 format=%2").arg(o.OutputFile).arg(o.Format);
        break;
    // Adds nothing, so `--help` gives just "help" and a `--jobs` run shows no destination.
    case TBatchDestination::None:
        break;
    }
    if (o.Yes)
        parts << QStringLiteral("yes");
    if (o.Quiet)
        parts << QStringLiteral("quiet");
    // The parts stand in the order of this function, not of the arguments, so an expected text
    // must follow the order here.
    return parts.join(QLatin1Char(' ')).toStdString();
}

// With WithJob set, an Expected text that is no refusal must begin with the three letters JOB,
// because the test replaces its first three characters whatever they are.
struct TParseCase {
    const char* Name;
    std::vector<const char*> Arguments; // after the one job's own, when `WithJob`
    bool WithJob;
    const char* Expected; // the summary, or "refused: " and the message
};

// The options every single job needs, for the cases about the others.
const std::vector<const char*> Job = {"--workbook", "a.xls", "--first-data-row", "2", "--range-column", "1",
                                      "--value-column", "3"};
// Stops before the test number, which the cases vary; each expected text goes on with "test="
// itself. The values must agree with the arguments in Job above.
const char* JobSummary = "workbook=a.xls row=2 range=1 value=3";

class ParseOptions : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParseOptions, TakesOrRefuses)
{
    const TParseCase& c = GetParam();
    QStringList arguments;
    // The job's arguments go first, so the case's own follow a complete job and a refusal comes
    // from what the case adds or leaves out.
    if (c.WithJob)
        for (const char* a : Job)
            arguments << QString::fromUtf8(a);
    for (const char* a : c.Arguments)
        arguments << QString::fromUtf8(a);
    std::string got;
    // Only a TUsageError counts as a refusal; another exception would leave the test body and be
    // reported by GoogleTest as a failure.
    try {
        got = Summary(ParseBatchOptions(arguments));
    } catch (const TUsageError& e) {
        got = "refused: " + e.Message.toStdString();
    }
    std::string expected = c.Expected;
    // rfind from position 0 asks whether the text begins with "refused: ", and such a text is
    // compared as written. Otherwise "JOB test=1 to-text=out.txt format=1" becomes "workbook=a.xls
    // row=2 range=1 value=3 test=1 to-text=out.txt format=1".
    if (c.WithJob && expected.rfind("refused: ", 0) != 0)
        expected.replace(0, 3, JobSummary); // "JOB" stands for the job's summary
    EXPECT_EQ(got, expected) << c.Name;
}

// Some cases fix which refusal wins. `--help --workbook` is refused for the missing value although
// help was asked for, and `--first-data-row 100` alone is refused for its range, not for the
// missing workbook. `--yes` before `--jobs` is refused too, so that check cannot depend on
// `--jobs` having come first.
const TParseCase ParseCases[] = {
    {"ToText", {"--to-text", "out.txt"}, true, "JOB test=0 to-text=out.txt format=0"},
    {"InlineValues", {"--test=MEDIAN", "--to-text=out.txt", "--format=crlf"}, true, "JOB test=1 to-text=out.txt format=1"},
    {"TestCeiling", {"--test", " ceiling ", "--to-worksheet", "R"}, true, "JOB test=3 to-worksheet=R"},
    {"SetsInOrder", {"--set", "-10:-2", "--sets-file", "s.txt", "--set=1:", "--to-worksheet", "R"}, true,
     "JOB test=0 set=-10:-2 sets-file=s.txt set=1: to-worksheet=R"},
    {"ToWorkbook", {"--to-workbook", "o.xlsx", "--output-worksheet", "Out", "--yes", "--quiet"}, true,
     "JOB test=0 to-workbook=o.xlsx output-worksheet=Out yes quiet"},
    {"Worksheet", {"--worksheet", "Data", "--to-worksheet", "R"}, true, "JOB test=0 worksheet=Data to-worksheet=R"},
    {"Jobs", {"--jobs", "m.jsonl", "--parallel", "3", "--shard", "2/5", "--quiet"}, false,
     "jobs=m.jsonl parallel=3 shard=2/5 quiet"},
    {"JobsStdin", {"--jobs=-"}, false, "jobs=- parallel=0 shard=1/1"},
    {"Help", {"--help", "--workbook"}, false, "refused: --workbook needs a value"},
    {"HelpAlone", {"--help"}, false, "help"},
    {"Version", {"--version"}, false, "version"},
    {"ListOptions", {"--list-options"}, false, "list"},
    {"JobsWorker", {"--jobs-worker"}, false, "worker"},
    {"BadTest", {"--test", "mode", "--to-worksheet", "R"}, true,
     "refused: --test takes average, median, floor or ceiling, not 'mode'"},
    {"BadFormat", {"--to-text", "o.txt", "--format", "tsv"}, true, "refused: --format takes csv or crlf, not 'tsv'"},
    {"FlagWithValue", {"--quiet=1"}, false, "refused: --quiet takes no value"},
    {"YesWithValue", {"--yes=no"}, false, "refused: --yes takes no value"},
    {"HiddenWithValue", {"--jobs-worker=1"}, false, "refused: unknown option --jobs-worker=1"},
    {"ListWithValue", {"--list-options=x"}, false, "refused: unknown option --list-options=x"},
    {"Unknown", {"--workbooks", "a.xls"}, false, "refused: unknown option --workbooks"},
    {"ShortOption", {"-w"}, false, "refused: unknown option -w"},
    {"Stray", {"a.xls"}, false, "refused: unexpected argument 'a.xls'"},
    {"NoValue", {"--to-text"}, true, "refused: --to-text needs a value"},
    {"RowOutOfRange", {"--first-data-row", "100"}, false,
     "refused: --first-data-row takes a row number from 1 to 99, not '100'"},
    {"ColumnNotNumber", {"--range-column", "A"}, false,
     "refused: --range-column takes a column number from 1 to 99, not 'A'"},
    {"JobOptionWithJobs", {"--jobs", "m.jsonl", "--worksheet", "S"}, false,
     "refused: --worksheet goes in the lines of the --jobs manifest, not on the command line"},
    {"YesWithJobs", {"--yes", "--jobs", "m.jsonl"}, false,
     "refused: --yes goes in the lines of the --jobs manifest, not on the command line"},
    {"BlankJobs", {"--jobs", " "}, false, "refused: --jobs needs a file name, or - for standard input"},
    {"ParallelAlone", {"--parallel", "2", "--to-worksheet", "R"}, true, "refused: --parallel goes with --jobs only"},
    {"ShardAlone", {"--shard", "1/2", "--to-worksheet", "R"}, true, "refused: --shard goes with --jobs only"},
    {"ParallelZero", {"--jobs", "m", "--parallel", "0"}, false,
     "refused: --parallel takes a number of offices from 1 to 9999, not '0'"},
    {"ShardPastCount", {"--jobs", "m", "--shard", "3/2"}, false,
     "refused: --shard takes K/N, two whole numbers with K from 1 to N, not '3/2'"},
    {"TwoDestinations", {"--to-worksheet", "R", "--to-text", "o.txt"}, true,
     "refused: give only one of --to-worksheet, --to-workbook and --to-text"},
    {"NoWorkbook", {"--to-text", "o.txt"}, false, "refused: --workbook is missing"},
    {"BlankWorkbook", {"--workbook", "", "--to-text", "o.txt"}, false, "refused: --workbook needs a file name"},
    {"NoDestination", {}, true, "refused: one of --to-worksheet, --to-workbook and --to-text is missing"},
    {"NoOutputWorksheet", {"--to-workbook", "o.xlsx"}, true, "refused: --to-workbook needs --output-worksheet"},
    {"OutputWorksheetAlone", {"--to-worksheet", "R", "--output-worksheet", "O"}, true,
     "refused: --output-worksheet goes with --to-workbook only"},
    {"FormatAlone", {"--to-worksheet", "R", "--format", "csv"}, true, "refused: --format goes with --to-text only"},
};

// The Name becomes the last part of the test's name, as in
// Table/ParseOptions.TakesOrRefuses/ToText, so it must be unique in the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, ParseOptions, ::testing::ValuesIn(ParseCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A name the system would change is refused for every option naming a file or
// a worksheet, and for no other.
TEST(OptionTable, NamesKeptExactlyForFilesAndWorksheets)
{
    // Three characters with a zero in the middle; a system call taking a zero-terminated name
    // would see just "a".
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    for (const TBatchOption& option : BatchOptionTable()) {
        if (!TakesValue(option))
            continue;
        const QString name = QLatin1String(option.Name);
        bool refusedName = false;
        try {
            ParseBatchOptions({name, nul});
        } catch (const TUsageError& e) {
            // The rest of the job is absent, so a refusal alone proves nothing; what counts is a
            // message that begins with the option and ": the name", such as "--workbook: the
            // name".
            refusedName = e.Message.startsWith(name + QStringLiteral(": the name"));
        }
        const bool names = option.Kind == TOptionKind::Name || option.Kind == TOptionKind::Path
            || option.Kind == TOptionKind::OutputPath;
        // Compared both ways: a file or worksheet option that lets the name through fails, and so
        // does an option of another kind that refuses it with this message.
        EXPECT_EQ(refusedName, names) << option.Name;
    }
}

// Every option of the table is one the parser knows, and no other is.
TEST(OptionTable, ParserTakesEveryOption)
{
    for (const TBatchOption& option : BatchOptionTable()) {
        QStringList arguments{QLatin1String(option.Name)};
        // "1" can be read both as a number and as a name, so one value serves the different kinds
        // of option.
        if (TakesValue(option))
            arguments << QStringLiteral("1");
        try {
            ParseBatchOptions(arguments);
        } catch (const TUsageError& e) {
            // Other refusals are expected and pass: `--to-text 1` is known to the parser but
            // refused because `--workbook` is missing.
            EXPECT_FALSE(e.Message.contains(QStringLiteral("unknown option"))) << e.Message.toStdString();
        }
    }
}

// --help lists every option a user may give, and neither hidden one.
TEST(OptionTable, HelpListsTheOptionsShown)
{
    const QString help = BatchHelp();
    QStringList inHelp;
    // The match ends at the first character that is neither a small letter nor a hyphen, so an
    // option written with "=" or a space after it yields its bare name.
    static const QRegularExpression optionName(QStringLiteral("--[a-z][a-z-]*"));
    for (auto it = optionName.globalMatch(help); it.hasNext();)
        inHelp << it.next().captured();
    // The pattern also finds options mentioned inside the descriptions of others, so repeats must
    // go before the lists are compared.
    inHelp.removeDuplicates();
    QStringList inTable;
    // Hidden options are left out here, so one that appears in the help makes the two lists
    // differ.
    for (const TBatchOption& option : BatchOptionTable())
        if (!option.Hidden)
            inTable << QLatin1String(option.Name);
    // Both lists are sorted because the comparison is about which names are there, not their
    // order.
    inHelp.sort();
    inTable.sort();
    EXPECT_EQ(inHelp, inTable);
    // Every help line of the table in the second column, as the README and the manual quote them.
    for (const TBatchOption& option : BatchOptionTable()) {
        // An entry without help text has no block to look for.
        if (!option.Help)
            continue;
        const QStringList lines = QString::fromUtf8(option.Help).split(QLatin1Char('\n'));
        // Nothing is put between name and argument, so a space between them has to come from
        // Argument itself.
        const QString head = QStringLiteral("  %1%2").arg(QLatin1String(option.Name), QLatin1String(option.Argument));
        // The description starts after 27 characters: "  --output-worksheet NAME" has 25 and gets
        // two spaces more. leftJustified pads but does not cut, so a longer head would push its
        // text to the right.
        QString block = head.leftJustified(27) + lines.first() + QLatin1Char('\n');
        for (const QString& line : lines.mid(1))
            block += QString(27, QLatin1Char(' ')) + line + QLatin1Char('\n');
        // The newline in front ties the block to the start of a line, and searching for it whole
        // requires its lines to follow one another directly.
        EXPECT_TRUE(help.contains(QLatin1Char('\n') + block)) << block.toStdString();
    }
    EXPECT_TRUE(help.contains(QStringLiteral("\n  --output-worksheet NAME  when it does not exist (its worksheet's name)\n")));
    EXPECT_TRUE(BatchUsage().contains(QStringLiteral("[--test average|median|floor|ceiling]")));
    EXPECT_TRUE(BatchUsage().contains(QStringLiteral("[--format csv|crlf]")));
}

// The listing the package's checks read: one line an option shown, its key.
TEST(OptionTable, ListingNamesKeysAndWords)
{
    // Skipping empty parts drops the piece after a final newline.
    const QStringList lines = OptionTableListing().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Four columns parted by tabs: option, manifest key, kind and accepted words. The last tab
    // stays even when there are no words.
    EXPECT_TRUE(lines.contains(QStringLiteral("--first-data-row\tfirst_data_row\tnumber\t")));
    EXPECT_TRUE(lines.contains(QStringLiteral("--test\ttest\ttext\taverage median floor ceiling")));
    EXPECT_TRUE(lines.contains(QStringLiteral("--workbook\tworkbook\tpath\t.xls .xlsx .ods .csv")));
    // A hyphen stands in the key column for an option that is no key of a manifest line.
    EXPECT_TRUE(lines.contains(QStringLiteral("--parallel\t-\tnumber\t")));
    for (const QString& line : lines)
        EXPECT_FALSE(line.startsWith(QStringLiteral("--jobs-worker")) || line.startsWith(QStringLiteral("--list-options")))
            << line.toStdString();
    // The lookups are compared by address, so they must return the table's own entry and not a
    // copy. Two entries sharing a name or a key would fail as well, since a lookup can return just
    // one of them.
    for (const TBatchOption& option : BatchOptionTable()) {
        if (option.ManifestKey)
            EXPECT_EQ(FindManifestKey(QLatin1String(option.ManifestKey)), &option) << option.Name;
        EXPECT_EQ(FindBatchOption(QLatin1String(option.Name)), &option) << option.Name;
    }
}

} // namespace
