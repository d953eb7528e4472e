/*
 * Turns the arguments of ranvelo-batch into checked options and criteria sets, or into a message
 * saying what is wrong with them. ParseBatchOptions makes one pass over the arguments, looking
 * each name up in the option table, and judges missing or clashing options only after it. Set
 * sources are merely stored in that pass; ReadBatchSets opens and parses them later, so a
 * malformed set comes to light there. Mistakes found while parsing leave through Fail as a
 * TUsageError, while the functions named for a problem return its text, empty when there is none.
 * The latter are separate checks that the parser does not make itself.
 */
#include "batch/BatchOptions.h"

#include "batch/OptionTable.h"

#include "engine/unt_Checks.h"
#include "engine/unt_StrFuncs.h"
#include "toolkit/NumberText.h"
#include "toolkit/TextTrim.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

// Being noreturn, this can end a function that returns a value, as in ParseWord, and code after a
// failed check may rely on the check having held.
[[noreturn]] void Fail(const QString& message)
{
    throw TUsageError{message};
}

// A name that the system would cut short or change is refused before
// anything is written: the file written would be another one.
void CheckNameKept(const QString& option, const QString& name)
{
    const QString problem = NameKeepingProblem(name);
    if (!problem.isEmpty())
        Fail(QStringLiteral("%1: the name %2").arg(option, problem));
}

// Any second destination is refused, even the same option given twice, because the first one has
// already moved Destination away from None.
void SetDestination(TBatchOptions& options, TBatchDestination destination)
{
    if (options.Destination != TBatchDestination::None)
        Fail(QStringLiteral("give only one of --to-worksheet, --to-workbook and --to-text"));
    options.Destination = destination;
}

// A whole number from 1 up written in at most `maxDigits` digits only,
// blanks around it allowed.
bool ParseDigits(const QString& text, int maxDigits, int& value)
{
    const QString digits = TrimControl(text);
    // The length is capped before the conversion, so with the 2 or 4 digits asked for here toInt
    // cannot overflow. Leading zeros count towards the cap: "07" passes as 7 with two digits
    // allowed, "007" does not.
    if (digits.isEmpty() || digits.size() > maxDigits)
        return false;
    for (const QChar c : digits) {
        // Compared with '0' to '9' rather than by isDigit, which would also let in the digits of
        // other scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // For "0" or "00" the caller's variable is set to 0 although the result is false, so it must
    // not be used after a refusal.
    value = digits.toInt();
    return value >= 1;
}

// A whole number from 1 to 99 written in digits only, blanks around it allowed.
bool ParseOneTo99(const QString& text, int& value)
{
    return ParseDigits(text, 2, value);
}

int ParseFirstDataRow(const QString& text)
{
    int value = 0;
    if (!ParseOneTo99(text, value))
        Fail(QStringLiteral("--first-data-row takes a row number from 1 to 99, not '%1'").arg(text));
    return value;
}

// A column number as the page's edits take it. A blank one is kept: the run
// then names it with the page's own problem text.
QString ParseColumn(const QString& option, const QString& text)
{
    int value = 0;
    // Tested before the number is parsed, since ParseOneTo99 refuses blank text and the run would
    // never get to report it.
    if (IsBlank(text))
        return text;
    if (!ParseOneTo99(text, value))
        Fail(QStringLiteral("%1 takes a column number from 1 to 99, not '%2'").arg(option, text));
    // Rewritten from the number, so " 07 " is kept as "7".
    return QString::number(value);
}

// The value's place among the option's words (--test's average is 0), in any case.
int ParseWord(const QString& option, const QString& text)
{
    // The option must be in the table, as the lookup is dereferenced unchecked. The index found
    // becomes the stored setting, so reordering an option's words in the table changes what each
    // word selects.
    const QStringList words = OptionWords(*FindBatchOption(option));
    const qsizetype index = words.indexOf(text.trimmed().toLower());
    if (index >= 0)
        return int(index);
    QString listed = words.join(QStringLiteral(", "));
    if (words.size() > 1) // "average, median, floor or ceiling"
        listed = words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + words.last();
    Fail(QStringLiteral("%1 takes %2, not '%3'").arg(option, listed, text));
}

// A whole number in digits only, from 1 to 9999.
bool ParseCount(const QString& text, int& value)
{
    return ParseDigits(text, 4, value);
}

void ParseShard(const QString& text, TBatchOptions& options)
{
    // "2/4" gives ShardIndex 2 and ShardCount 4. "5/4", "0/4" and "2" are refused. The two are
    // compared last, once both have been parsed; a failure may leave options half written, but the
    // exception then discards them.
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2 || !ParseCount(parts.at(0), options.ShardIndex) || !ParseCount(parts.at(1), options.ShardCount)
        || options.ShardIndex > options.ShardCount)
        Fail(QStringLiteral("--shard takes K/N, two whole numbers with K from 1 to N, not '%1'").arg(text));
}

// An empty field is a valid bound that is absent, not a zero; the origin only serves to tell the
// user where the bad text was given.
std::optional<int32_t> ParseBound(const QString& field, const QString& origin)
{
    const QString text = TrimControl(field);
    if (text.isEmpty())
        return std::nullopt;
    int32_t value = 0;
    // The grid's integer fields take an optional sign and digits only.
    bool digits = !text.isEmpty();
    // A sign is accepted only as the first character, so "-10" passes and "1-0" does not. A sign
    // on its own also gets through this loop, and the conversion below has the last word on it.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!(c.isDigit() || (i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+')))))
            digits = false;
    }
    if (!digits || !TryStrToInt32(text, value))
        Fail(QStringLiteral("%1: '%2' is not a valid integer value").arg(origin, text));
    return value;
}

} // namespace

// Exactly one separator is needed: "1:5" gives both bounds, ":5" leaves Begin absent and ":"
// leaves both absent, while "5" and "1:2:3" are refused.
TBatchSet ParseBatchSet(const QString& text, QChar separator, const QString& origin)
{
    const QStringList fields = text.split(separator);
    if (fields.size() != 2)
        Fail(QStringLiteral("%1: a set is Begin%2End").arg(origin, separator));
    TBatchSet set;
    set.Begin = ParseBound(fields.at(0), origin);
    set.End = ParseBound(fields.at(1), origin);
    set.Origin = origin;
    return set;
}

// The loop checks each option by itself and the code after it checks how they go together, so
// options may come in any order. Where an option that takes a value is repeated, the last one
// wins, except that set sources add up and a second destination is refused.
TBatchOptions ParseBatchOptions(const QStringList& arguments)
{
    TBatchOptions options;
    bool haveWorkbook = false, haveFirstRow = false, haveRange = false, haveValue = false;
    bool parallelGiven = false, shardGiven = false;
    QString jobOption; // the first option that describes a single job
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        QString name = argument;
        QString value;
        bool inlineValue = false;
        // Only the first "=" splits, so a value may contain more of them: "--to-text=a=b.txt"
        // names the file "a=b.txt". An argument without the leading "--" is looked up whole.
        const qsizetype eq = argument.indexOf(QLatin1Char('='));
        if (argument.startsWith(QLatin1String("--")) && eq > 0) {
            name = argument.left(eq);
            value = argument.mid(eq + 1);
            inlineValue = true;
        }
        const TBatchOption* option = FindBatchOption(name);
        // A hidden flag is the program's own and takes nothing after it.
        if (!option || (option->Hidden && inlineValue)) {
            if (argument.startsWith(QLatin1Char('-')))
                Fail(QStringLiteral("unknown option %1").arg(argument));
            Fail(QStringLiteral("unexpected argument '%1'").arg(argument));
        }
        // Only the first such option is remembered, to be named in the refusal when --jobs turns
        // out to be given as well, before or after it.
        if (option->Use == TOptionUse::Job && jobOption.isEmpty())
            jobOption = name;
        if (!TakesValue(*option)) {
            // The flag is tested rather than the text, so "--quiet=" with nothing after the sign
            // is refused too.
            if (inlineValue)
                Fail(QStringLiteral("%1 takes no value").arg(name));
            // The last branch takes whatever flag is not named above it, so a new flag in the
            // option table needs its own branch here or it would set ListOptions.
            if (name == QLatin1String("--yes"))
                options.Yes = true;
            else if (name == QLatin1String("--quiet"))
                options.Quiet = true;
            else if (name == QLatin1String("--help"))
                options.Help = true;
            else if (name == QLatin1String("--version"))
                options.Version = true;
            else if (name == QLatin1String("--jobs-worker"))
                options.JobsWorker = true;
            else
                options.ListOptions = true;
            continue;
        }
        // "--worksheet=" counts as having an empty value and does not swallow the argument after
        // it.
        if (!inlineValue) {
            // The next argument is the value, also when it starts with "-" (--set -10:-2).
            if (i + 1 >= arguments.size())
                Fail(QStringLiteral("%1 needs a value").arg(name));
            value = arguments.at(++i);
        }
        // Done for every option that names a file or worksheet, before any branch below stores the
        // value.
        if (NamesFileOrWorksheet(*option))
            CheckNameKept(name, value);

        // This chain has no final else: an option that takes a value and is added to the table
        // alone would be accepted here and have no effect.
        if (name == QLatin1String("--jobs")) {
            options.JobsFile = value;
            options.JobsGiven = true;
        } else if (name == QLatin1String("--parallel")) {
            if (!ParseCount(value, options.Parallel))
                Fail(QStringLiteral("--parallel takes a number of offices from 1 to 9999, not '%1'").arg(value));
            parallelGiven = true;
        } else if (name == QLatin1String("--shard")) {
            ParseShard(value, options);
            shardGiven = true;
        } else if (name == QLatin1String("--workbook")) {
            options.Workbook = value;
            haveWorkbook = true;
        } else if (name == QLatin1String("--first-data-row")) {
            options.FirstDataRow = ParseFirstDataRow(value);
            haveFirstRow = true;
        } else if (name == QLatin1String("--range-column")) {
            options.RangeColumn = ParseColumn(name, value);
            haveRange = true;
        } else if (name == QLatin1String("--value-column")) {
            options.ValueColumn = ParseColumn(name, value);
            haveValue = true;
        } else if (name == QLatin1String("--worksheet")) {
            options.Worksheet = value;
            options.WorksheetGiven = true;
        } else if (name == QLatin1String("--test")) {
            options.TestType = ParseWord(name, value);
        } else if (name == QLatin1String("--set")) {
            // Both kinds go into one list, which is what keeps sets and sets files in the order
            // they were typed.
            options.SetSources.push_back({false, value});
        } else if (name == QLatin1String("--sets-file")) {
            options.SetSources.push_back({true, value});
        } else if (name == QLatin1String("--to-worksheet")) {
            SetDestination(options, TBatchDestination::Worksheet);
            // Shares its field with --output-worksheet but leaves OutputWorksheetGiven false,
            // which lets the check after the loop tell the two options apart.
            options.OutputWorksheet = value;
        } else if (name == QLatin1String("--to-workbook")) {
            SetDestination(options, TBatchDestination::Workbook);
            options.OutputFile = value;
        } else if (name == QLatin1String("--output-worksheet")) {
            options.OutputWorksheet = value;
            options.OutputWorksheetGiven = true;
        } else if (name == QLatin1String("--to-text")) {
            SetDestination(options, TBatchDestination::Text);
            options.OutputFile = value;
        } else if (name == QLatin1String("--format")) {
            options.Format = ParseWord(name, value);
            options.FormatGiven = true;
        }
    }
    // Returns before the checks for missing options, so --help works on its own. A mistake inside
    // the loop has been thrown by now, even with --help present.
    if (options.Help || options.Version || options.JobsWorker || options.ListOptions)
        return options;
    // A manifest run also returns early, since the workbook, columns and destination belong to its
    // lines and are not required here.
    if (options.JobsGiven) {
        if (!jobOption.isEmpty())
            Fail(QStringLiteral("%1 goes in the lines of the --jobs manifest, not on the command line").arg(jobOption));
        if (IsBlank(options.JobsFile))
            Fail(QStringLiteral("--jobs needs a file name, or - for standard input"));
        return options;
    }
    if (parallelGiven || shardGiven)
        Fail(QStringLiteral("%1 goes with --jobs only").arg(parallelGiven ? QStringLiteral("--parallel") : QStringLiteral("--shard")));

    // Presence is tracked by flags and not by empty text, because a blank column is a kept value:
    // --range-column "" passes here, while leaving the option out does not.
    if (!haveWorkbook)
        Fail(QStringLiteral("--workbook is missing"));
    if (IsBlank(options.Workbook))
        Fail(QStringLiteral("--workbook needs a file name"));
    if (!haveFirstRow)
        Fail(QStringLiteral("--first-data-row is missing"));
    if (!haveRange)
        Fail(QStringLiteral("--range-column is missing"));
    if (!haveValue)
        Fail(QStringLiteral("--value-column is missing"));
    if (options.Destination == TBatchDestination::None)
        Fail(QStringLiteral("one of --to-worksheet, --to-workbook and --to-text is missing"));
    if (options.Destination == TBatchDestination::Workbook && !options.OutputWorksheetGiven)
        Fail(QStringLiteral("--to-workbook needs --output-worksheet"));
    if (options.Destination != TBatchDestination::Workbook && options.OutputWorksheetGiven)
        Fail(QStringLiteral("--output-worksheet goes with --to-workbook only"));
    if (options.Destination != TBatchDestination::Text && options.FormatGiven)
        Fail(QStringLiteral("--format goes with --to-text only"));
    return options;
}

namespace {

// The bytes as a message shows them: text where they decode, \xNN where not.
QString Escaped(const QByteArray& bytes)
{
    QString shown;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const uchar lead = uchar(bytes.at(i));
        // The lead byte tells how long the UTF-8 sequence should be; 0 marks a byte that cannot
        // start one.
        const int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        const QByteArray sequence = bytes.mid(i, length);
        // The size test catches a sequence cut off at the end, and the round trip catches wrong
        // following bytes, which decode to a replacement character and encode back differently.
        if (length > 0 && sequence.size() == length && QString::fromUtf8(sequence).toUtf8() == sequence) {
            shown += QString::fromUtf8(sequence);
            i += length;
        } else {
            shown += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
            // Steps over one byte only, so the text after a bad byte is still read: the byte E9
            // followed by "ab" is shown as "\xe9ab".
            ++i;
        }
    }
    return shown;
}

} // namespace

QString UndecodableArgumentProblem(const std::vector<QByteArray>& arguments)
{
    for (const QByteArray& argument : arguments) {
        // Bytes that are not text come back changed from decoding and encoding, so any difference
        // means the name would be lost. This needs the raw arguments, as a decoded QString no
        // longer shows it.
        if (QString::fromLocal8Bit(argument).toLocal8Bit() == argument)
            continue;
        return QStringLiteral("The argument \"%1\" is not UTF-8 text: Ranvelo names files and worksheets by text "
                              "only and cannot keep these bytes, so nothing was done.")
            .arg(Escaped(argument));
    }
    return QString();
}

QString RelativeNameProblem(const QString& name)
{
    // These names do not depend on the current folder; "-" stands for standard input with --jobs.
    if (name.trimmed().isEmpty() || QDir::isAbsolutePath(name) || name == QLatin1String("-"))
        return QString();
    // Qt would decode the folder's name with a replacement character, and then
    // look for a file in a folder that is not there.
    QByteArray folder(PATH_MAX, '\0');
    // When the folder's name cannot be read, nothing is reported, as there is no name to judge.
    if (!::getcwd(folder.data(), std::size_t(folder.size())))
        return QString();
    // Cuts off the zero padding of the buffer, leaving only the name to be compared and shown.
    folder.truncate(qsizetype(std::strlen(folder.constData())));
    if (QString::fromLocal8Bit(folder).toLocal8Bit() == folder)
        return QString();
    return QStringLiteral("The file %1 is named from the current folder, whose name \"%2\" is not UTF-8 text: Ranvelo "
                          "cannot keep that name, so give the file's full name or work from another folder; nothing "
                          "was done.")
        .arg(name, Escaped(folder));
}

QString RelativeNamesProblem(const TBatchOptions& options)
{
    // Names that were not given are empty and pass as having no problem, so they need no test of
    // their own.
    QStringList names{options.Workbook, options.OutputFile, options.JobsFile};
    for (const auto& source : options.SetSources)
        if (source.IsFile)
            names << source.Text;
    for (const QString& name : std::as_const(names))
        if (const QString problem = RelativeNameProblem(name); !problem.isEmpty())
            return problem;
    return QString();
}

std::vector<TBatchSet> ReadBatchSets(const TBatchOptions& options)
{
    std::vector<TBatchSet> sets;
    for (const auto& source : options.SetSources) {
        if (!source.IsFile) {
            sets.push_back(ParseBatchSet(source.Text, QLatin1Char(':'), QStringLiteral("--set=%1").arg(source.Text)));
            continue;
        }
        // A manifest's sets file comes here without the options.
        CheckNameKept(QStringLiteral("--sets-file"), source.Text);
        QFile file(source.Text);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            Fail(QStringLiteral("cannot read the sets file %1: %2").arg(source.Text, file.errorString()));
        // Read to its end as a stream: a pipe (/dev/stdin, <(...)) has no size
        // and may have nothing to read yet when it is opened.
        const QByteArray contents = file.readAll();
        // readAll returns whatever it got before a failure, so without this test a broken read
        // would pass for a shorter list of sets.
        if (file.error() != QFileDevice::NoError)
            Fail(QStringLiteral("cannot read the sets file %1: %2").arg(source.Text, file.errorString()));
        int lineNumber = 0;
        for (const QByteArray& bytes : contents.split('\n')) {
            const QString line = QString::fromUtf8(bytes);
            ++lineNumber;
            const QString text = TrimControl(line);
            if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
                continue;
            sets.push_back(ParseBatchSet(text, QLatin1Char(','), QStringLiteral("%1:%2").arg(source.Text).arg(lineNumber)));
        }
    }
    return sets;
}

QString BatchUsage()
{
    // The choices come from the same table words that ParseWord accepts, so the usage text follows
    // a change there. The options named here must exist in the table.
    const auto values = [](const char* option) { return OptionWords(*FindBatchOption(QLatin1String(option))).join(QLatin1Char('|')); };
    return QStringLiteral(
               "Usage: ranvelo-batch --workbook FILE --first-data-row N --range-column N --value-column N\n"
               "                     [--worksheet NAME] [--test %1]\n"
               "                     [--set=BEGIN:END ...] [--sets-file FILE]\n"
               "                     (--to-worksheet NAME | --to-workbook FILE --output-worksheet NAME |\n"
               "                      --to-text FILE [--format %2])\n"
               "                     [--yes] [--quiet]\n"
               "       ranvelo-batch --jobs FILE|- [--parallel N] [--shard K/N] [--quiet]\n"
               "       ranvelo-batch --help | --version\n")
        .arg(values("--test"), values("--format"));
}

QString BatchHelp()
{
    return BatchUsage() + QStringLiteral(
        "\n"
        "Analyses one worksheet of a workbook (.xls, .xlsx, .ods) as the Ranvelo wizard\n"
        "does: for each criteria set, the consecutive data rows whose range-column value\n"
        "lies from BEGIN to END are reduced to one number by the test.\n"
        "\n") + OptionHelpLines(TOptionUse::Job) + QStringLiteral(
        "\n"
        "On success the results go to standard output as a table (Begin, End, Result,\n"
        "tab separated) followed by the line naming where they were saved.\n"
        "Exit codes: 0 success; 1 the analysis failed (the last line of standard error\n"
        "is the error met); 2 a mistake in the command line, a set or a destination.\n"
        "\n") + OptionHelpLines(TOptionUse::Run) + QStringLiteral(
        "\n"
        "With --jobs every line is checked before any office starts (exit 2 names the\n"
        "bad lines; a line holds at most 1 MiB, and a longer one ends the reading);\n"
        "each finished job prints one JSON line (line, status, message, output,\n"
        "seconds). Exit codes: 0 every job succeeded; 1 a job failed; 2 a refused\n"
        "manifest; 128+n ended by signal n.\n");
}
