#include "batch/BatchOptions.h"

#include "engine/unt_StrFuncs.h"
#include "toolkit/NumberText.h"
#include "toolkit/TextTrim.h"

#include <QFile>

namespace {

[[noreturn]] void Fail(const QString& message)
{
    throw TUsageError{message};
}

// Options that take a value, either as --name=value or as --name value.
const QStringList ValueOptions = {
    QStringLiteral("--workbook"),     QStringLiteral("--first-data-row"), QStringLiteral("--range-column"),
    QStringLiteral("--value-column"), QStringLiteral("--worksheet"),      QStringLiteral("--test"),
    QStringLiteral("--set"),          QStringLiteral("--sets-file"),      QStringLiteral("--to-worksheet"),
    QStringLiteral("--to-workbook"),  QStringLiteral("--output-worksheet"), QStringLiteral("--to-text"),
    QStringLiteral("--format"),
};

const QStringList FlagOptions = {
    QStringLiteral("--yes"), QStringLiteral("--quiet"), QStringLiteral("--help"), QStringLiteral("--version"),
};

void SetDestination(TBatchOptions& options, TBatchDestination destination)
{
    if (options.Destination != TBatchDestination::None)
        Fail(QStringLiteral("give only one of --to-worksheet, --to-workbook and --to-text"));
    options.Destination = destination;
}

// A whole number from 1 to 99 written in digits only, blanks around it allowed.
bool ParseOneTo99(const QString& text, int& value)
{
    const QString digits = TrimControl(text);
    if (digits.isEmpty() || digits.size() > 2)
        return false;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    value = digits.toInt();
    return value >= 1 && value <= 99;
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
    if (IsBlank(text))
        return text;
    if (!ParseOneTo99(text, value))
        Fail(QStringLiteral("%1 takes a column number from 1 to 99, not '%2'").arg(option, text));
    return QString::number(value);
}

int ParseTestType(const QString& text)
{
    const QString name = text.trimmed().toLower();
    if (name == QLatin1String("average"))
        return 0;
    if (name == QLatin1String("median"))
        return 1;
    if (name == QLatin1String("floor"))
        return 2;
    if (name == QLatin1String("ceiling"))
        return 3;
    Fail(QStringLiteral("--test takes average, median, floor or ceiling, not '%1'").arg(text));
}

std::optional<int32_t> ParseBound(const QString& field, const QString& origin)
{
    const QString text = TrimControl(field);
    if (text.isEmpty())
        return std::nullopt;
    int32_t value = 0;
    // The grid's integer fields take an optional sign and digits only.
    bool digits = !text.isEmpty();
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

TBatchOptions ParseBatchOptions(const QStringList& arguments)
{
    TBatchOptions options;
    bool haveWorkbook = false, haveFirstRow = false, haveRange = false, haveValue = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        QString name = argument;
        QString value;
        bool inlineValue = false;
        const qsizetype eq = argument.indexOf(QLatin1Char('='));
        if (argument.startsWith(QLatin1String("--")) && eq > 0) {
            name = argument.left(eq);
            value = argument.mid(eq + 1);
            inlineValue = true;
        }
        if (FlagOptions.contains(name)) {
            if (inlineValue)
                Fail(QStringLiteral("%1 takes no value").arg(name));
            if (name == QLatin1String("--yes"))
                options.Yes = true;
            else if (name == QLatin1String("--quiet"))
                options.Quiet = true;
            else if (name == QLatin1String("--help"))
                options.Help = true;
            else
                options.Version = true;
            continue;
        }
        if (!ValueOptions.contains(name)) {
            if (argument.startsWith(QLatin1Char('-')))
                Fail(QStringLiteral("unknown option %1").arg(argument));
            Fail(QStringLiteral("unexpected argument '%1'").arg(argument));
        }
        if (!inlineValue) {
            // The next argument is the value, also when it starts with "-" (--set -10:-2).
            if (i + 1 >= arguments.size())
                Fail(QStringLiteral("%1 needs a value").arg(name));
            value = arguments.at(++i);
        }

        if (name == QLatin1String("--workbook")) {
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
            options.TestType = ParseTestType(value);
        } else if (name == QLatin1String("--set")) {
            options.SetSources.push_back({false, value});
        } else if (name == QLatin1String("--sets-file")) {
            options.SetSources.push_back({true, value});
        } else if (name == QLatin1String("--to-worksheet")) {
            SetDestination(options, TBatchDestination::Worksheet);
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
            const QString format = value.trimmed().toLower();
            if (format == QLatin1String("csv"))
                options.Format = 0;
            else if (format == QLatin1String("crlf"))
                options.Format = 1;
            else
                Fail(QStringLiteral("--format takes csv or crlf, not '%1'").arg(value));
            options.FormatGiven = true;
        }
    }
    if (options.Help || options.Version)
        return options;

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
        const int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        const QByteArray sequence = bytes.mid(i, length);
        if (length > 0 && sequence.size() == length && QString::fromUtf8(sequence).toUtf8() == sequence) {
            shown += QString::fromUtf8(sequence);
            i += length;
        } else {
            shown += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
            ++i;
        }
    }
    return shown;
}

} // namespace

QString UndecodableArgumentProblem(const std::vector<QByteArray>& arguments)
{
    for (const QByteArray& argument : arguments) {
        if (QString::fromLocal8Bit(argument).toLocal8Bit() == argument)
            continue;
        return QStringLiteral("The argument \"%1\" is not UTF-8 text: Ranvelo names files and worksheets by text "
                              "only and cannot keep these bytes, so nothing was done.")
            .arg(Escaped(argument));
    }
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
        QFile file(source.Text);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            Fail(QStringLiteral("cannot read the sets file %1: %2").arg(source.Text, file.errorString()));
        // Read to its end as a stream: a pipe (/dev/stdin, <(...)) has no size
        // and may have nothing to read yet when it is opened.
        const QByteArray contents = file.readAll();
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
    return QStringLiteral(
        "Usage: ranvelo-batch --workbook FILE --first-data-row N --range-column N --value-column N\n"
        "                     [--worksheet NAME] [--test average|median|floor|ceiling]\n"
        "                     [--set=BEGIN:END ...] [--sets-file FILE]\n"
        "                     (--to-worksheet NAME | --to-workbook FILE --output-worksheet NAME |\n"
        "                      --to-text FILE [--format csv|crlf])\n"
        "                     [--yes] [--quiet]\n"
        "       ranvelo-batch --help | --version\n");
}

QString BatchHelp()
{
    return BatchUsage() + QStringLiteral(
        "\n"
        "Analyses one worksheet of a workbook (.xls, .xlsx, .ods) as the Ranvelo wizard\n"
        "does: for each criteria set, the consecutive data rows whose range-column value\n"
        "lies from BEGIN to END are reduced to one number by the test.\n"
        "\n"
        "  --workbook FILE          the workbook to analyse (.xls, .xlsx, .ods or .csv)\n"
        "  --worksheet NAME         the worksheet; required when the workbook has more\n"
        "                           than one\n"
        "  --first-data-row N       the first data row, 1 to 99; the row above it holds\n"
        "                           the field names\n"
        "  --range-column N         the column of the range values (1 is column A)\n"
        "  --value-column N         the column of the values\n"
        "  --test TEST              average (default), median, floor or ceiling\n"
        "  --set=BEGIN:END          a criteria set; repeat for more, kept in order; an\n"
        "                           empty bound has no value and counts as 0\n"
        "  --sets-file FILE         one set per line, \"Begin,End\"; blank lines and lines\n"
        "                           starting with # are skipped\n"
        "  --to-worksheet NAME      results to a new worksheet of the analysed workbook\n"
        "  --to-workbook FILE       results to a worksheet of another workbook (.xls,\n"
        "                           .xlsx or .ods, kept in its format), created\n"
        "  --output-worksheet NAME  when it does not exist (its worksheet's name)\n"
        "  --to-text FILE           results to a text file, no header line\n"
        "  --format csv|crlf        csv (default): Begin,End,Result per line; crlf: tab\n"
        "                           separated, an empty line after each record\n"
        "  --yes                    add to an existing workbook, replace an existing\n"
        "                           text file (once the new one is complete)\n"
        "  --quiet                  no progress on standard error\n"
        "\n"
        "On success the results go to standard output as a table (Begin, End, Result,\n"
        "tab separated) followed by the line naming where they were saved.\n"
        "Exit codes: 0 success; 1 the analysis failed (the last line of standard error\n"
        "is the error met); 2 a mistake in the command line, a set or a destination.\n");
}
