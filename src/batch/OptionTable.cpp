/*
 * Holds the command-line options as one constant array and answers questions about it. Lookups by
 * option name or by manifest key scan the array and return a pointer to the matching entry, and
 * the small predicates then judge that entry by its kind alone. Two formatters walk the same array
 * in order, one to lay out help text and one to write tab-separated rows. Nothing is changed after
 * start-up, so the calls need no order and the returned pointers stay valid for the whole run.
 */
#include "batch/OptionTable.h"

namespace {

using K = TOptionKind;
using U = TOptionUse;

// In --help's order. --test's and --format's words are their values in the
// order of TBatchOptions' numbers for them.
const TBatchOption Table[] = {
    {"--workbook", K::Path, U::Job, "workbook", " FILE", "the workbook to analyse (.xls, .xlsx, .ods or .csv)",
     ".xls .xlsx .ods .csv"},
    {"--worksheet", K::Name, U::Job, "worksheet", " NAME", "the worksheet; required when the workbook has more\nthan one",
     ""},
    {"--first-data-row", K::Number, U::Job, "first_data_row", " N",
     "the first data row, 1 to 99; the row above it holds\nthe field names", ""},
    {"--range-column", K::Number, U::Job, "range_column", " N", "the column of the range values (1 is column A)", ""},
    {"--value-column", K::Number, U::Job, "value_column", " N", "the column of the values", ""},
    {"--test", K::Text, U::Job, "test", " TEST", "average (default), median, floor or ceiling",
     "average median floor ceiling"},
    {"--set", K::Sets, U::Job, "sets", "=BEGIN:END",
     "a criteria set; repeat for more, kept in order; an\nempty bound has no value and counts as 0", ""},
    {"--sets-file", K::Path, U::Job, "sets_file", " FILE",
     "one set per line, \"Begin,End\"; blank lines and lines\nstarting with # are skipped", ""},
    {"--to-worksheet", K::Name, U::Job, "to_worksheet", " NAME", "results to a new worksheet of the analysed workbook",
     ""},
    // Its text goes on in --output-worksheet's line: the two are given together.
    {"--to-workbook", K::OutputPath, U::Job, "to_workbook", " FILE",
     "results to a worksheet of another workbook (.xls,\n.xlsx or .ods, kept in its format), created", ".xls .xlsx .ods"},
    {"--output-worksheet", K::Name, U::Job, "output_worksheet", " NAME",
     "when it does not exist (its worksheet's name)", ""},
    {"--to-text", K::OutputPath, U::Job, "to_text", " FILE", "results to a text file, no header line", ""},
    {"--format", K::Text, U::Job, "format", " csv|crlf",
     "csv (default): Begin,End,Result per line; crlf: tab\nseparated, an empty line after each record", "csv crlf"},
    {"--yes", K::Flag, U::Job, "yes", "",
     "add to an existing workbook, replace an existing\ntext file (once the new one is complete)", ""},
    {"--quiet", K::Flag, U::Program, nullptr, "", "no progress on standard error", ""},
    {"--help", K::Flag, U::Program, nullptr, "", nullptr, ""},
    {"--version", K::Flag, U::Program, nullptr, "", nullptr, ""},
    {"--jobs", K::Path, U::Run, nullptr, " FILE",
     "many jobs, one JSON object a line (- reads standard\n"
     "input), keyed as the options with underscores:\n"
     "workbook, worksheet, first_data_row, range_column,\n"
     "value_column, test, sets ([[BEGIN, END], ...], null\n"
     "for an empty bound), sets_file, to_worksheet,\n"
     "to_workbook, output_worksheet, to_text, format, yes,\n"
     "id (echoed in the job's result line)",
     ""},
    {"--parallel", K::Number, U::Run, nullptr, " N", "N offices at once (default: one per processor)", ""},
    {"--shard", K::Text, U::Run, nullptr, " K/N",
     "only shard K of N; jobs on one file stay in one\nshard, the rest dealt out evenly", ""},
    // The mode in which the program runs the jobs its parent sends it.
    {"--jobs-worker", K::Flag, U::Program, nullptr, "", nullptr, "", true},
    // The table itself, for the checks of the manual page and the completion.
    {"--list-options", K::Flag, U::Program, nullptr, "", nullptr, "", true},
};

// Gives the kind's word in the third column of OptionTableListing; whatever reads that listing
// sees these exact spellings.
const char* KindName(TOptionKind kind)
{
    switch (kind) {
    case K::Flag:
        return "flag";
    case K::Text:
        return "text";
    case K::Name:
        return "name";
    case K::Number:
        return "number";
    case K::Sets:
        return "sets";
    case K::Path:
        return "path";
    case K::OutputPath:
        return "output-path";
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler can
    // still warn when a new kind lacks its word.
    return "";
}

} // namespace

std::span<const TBatchOption> BatchOptionTable()
{
    return Table;
}

// Compares the whole name, case included: "--set" does not find "--sets-file", and "--set=1:5"
// finds nothing until its value is split off. Hidden options are found too.
const TBatchOption* FindBatchOption(const QString& name)
{
    for (const TBatchOption& option : Table)
        if (name == QLatin1String(option.Name))
            return &option;
    return nullptr;
}

const TBatchOption* FindManifestKey(const QString& key)
{
    // The null test must come first, since options such as --quiet and --jobs have no key to
    // compare. A key "jobs" therefore ends at nullptr.
    for (const TBatchOption& option : Table)
        if (option.ManifestKey && key == QLatin1String(option.ManifestKey))
            return &option;
    return nullptr;
}

bool TakesValue(const TBatchOption& option)
{
    return option.Kind != K::Flag;
}

bool NamesFileOrWorksheet(const TBatchOption& option)
{
    return option.Kind == K::Name || option.Kind == K::Path || option.Kind == K::OutputPath;
}

QStringList OptionWords(const TBatchOption& option)
{
    // Skipping empty parts turns "" into an empty list rather than a list of one empty word. The
    // order is kept, so "csv crlf" gives csv at index 0 and crlf at 1.
    return QString::fromUtf8(option.Words).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString OptionHelpLines(TOptionUse use)
{
    // The text starts two columns after the longest option and its value.
    constexpr int Column = 25;
    QString lines;
    for (const TBatchOption& option : Table) {
        // Both sides are reduced to "is it a Run option", which makes two groups: asking for Job
        // or for Program gives the same lines, and asking for Run gives --jobs, --parallel and
        // --shard.
        if (!option.Help || (option.Use == U::Run) != (use == U::Run))
            continue;
        const QString head = QLatin1String(option.Name) + QLatin1String(option.Argument);
        // "--output-worksheet NAME" is 23 characters, padded to 25. leftJustified does not cut a
        // longer head, so one of 25 or more would run into its text unless Column grows.
        QString indent = QStringLiteral("  ") + head.leftJustified(Column);
        for (const QString& line : QString::fromUtf8(option.Help).split(QLatin1Char('\n'))) {
            lines += indent + line + QLatin1Char('\n');
            // Only the first line carries the option; later ones get 27 spaces, the 2 leading ones
            // plus Column, to line up under it.
            indent = QString(Column + 2, QLatin1Char(' '));
        }
    }
    return lines;
}

QString OptionTableListing()
{
    QString listing;
    for (const TBatchOption& option : Table) {
        if (option.Hidden)
            continue;
        // All four values are filled in by one arg() call, so a percent sign inside a value is not
        // taken for a placeholder. An option without words still ends in a tab, as in "--quiet",
        // "-", "flag" and an empty field, which keeps four fields in each row.
        listing += QStringLiteral("%1\t%2\t%3\t%4\n")
                       .arg(QLatin1String(option.Name),
                            option.ManifestKey ? QLatin1String(option.ManifestKey) : QLatin1String("-"),
                            QLatin1String(KindName(option.Kind)), QLatin1String(option.Words));
    }
    return listing;
}
