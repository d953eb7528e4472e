#include "batch/JobManifest.h"

#include "batch/JobRunner.h"
#include "batch/OptionTable.h"
#include "engine/unt_Checks.h"
#include "engine/unt_StrFuncs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <sys/stat.h>

namespace {

struct TLineProblem {
    QString Message;
};

[[noreturn]] void Fail(const QString& message)
{
    throw TLineProblem{message};
}

// The options' messages in the manifest's words: first_data_row for --first-data-row.
QString InKeys(QString message)
{
    std::vector<const TBatchOption*> longestFirst;
    for (const TBatchOption& option : BatchOptionTable())
        if (option.ManifestKey)
            longestFirst.push_back(&option);
    std::sort(longestFirst.begin(), longestFirst.end(), [](const TBatchOption* a, const TBatchOption* b) {
        return std::strlen(a->Name) > std::strlen(b->Name);
    });
    for (const TBatchOption* option : longestFirst)
        message.replace(QLatin1String(option->Name), QLatin1String(option->ManifestKey));
    return message;
}

// A JSON number or text as the option's text; whole numbers without a fraction.
QString NumberText(const QJsonValue& value, const QString& key)
{
    if (value.isString())
        return value.toString();
    if (!value.isDouble())
        Fail(QStringLiteral("\"%1\" takes a number").arg(key));
    const double number = value.toDouble();
    if (std::floor(number) == number && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    return QString::number(number, 'g', 17);
}

// A job's "id" as its result line will echo it.
QJsonValue JobId(const QJsonValue& value)
{
    if (value.isString()) {
        if (value.toString().size() > MaxJobIdLength)
            Fail(QStringLiteral("\"id\" takes at most %1 characters").arg(MaxJobIdLength));
        return value;
    }
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        Fail(QStringLiteral("\"id\" takes a string or a number"));
    return value;
}

QString Bound(const QJsonValue& value)
{
    return value.isNull() ? QString() : NumberText(value, QStringLiteral("sets"));
}

// A relative name from the manifest's folder; a blank one stays as it is, for
// the options' own message.
QString FromFolder(const QString& folder, const QString& name)
{
    if (IsBlank(name) || QDir::isAbsolutePath(name))
        return name;
    if (const QString problem = RelativeNameProblem(name); !problem.isEmpty() && folder == QDir::currentPath())
        Fail(problem);
    return QDir(folder).filePath(name);
}

// A small walk over a document the parser has taken already, for what the
// parser does not tell: which keys an object gives twice (it keeps the last).
qsizetype SkipBlanks(const QByteArray& text, qsizetype i)
{
    while (i < text.size() && (text.at(i) == ' ' || text.at(i) == '\t' || text.at(i) == '\r' || text.at(i) == '\n'))
        ++i;
    return i;
}

// Past the string whose opening quote is at i.
qsizetype SkipString(const QByteArray& text, qsizetype i)
{
    for (++i; i < text.size() && text.at(i) != '"'; ++i) {
        if (text.at(i) == '\\')
            ++i;
    }
    return i + 1;
}

// Past the value that starts at i, nested ones and all.
qsizetype SkipValue(const QByteArray& text, qsizetype i)
{
    int depth = 0;
    do {
        i = SkipBlanks(text, i);
        if (i >= text.size())
            break;
        const char c = text.at(i);
        if (c == '"') {
            i = SkipString(text, i);
        } else if (c == '{' || c == '[') {
            ++depth;
            ++i;
        } else if (c == '}' || c == ']') {
            --depth;
            ++i;
        } else if (c == ',' || c == ':') {
            ++i;
        } else {
            while (i < text.size() && !std::strchr(",:]} \t\r\n", text.at(i)))
                ++i;
        }
    } while (depth > 0);
    return i;
}

// The first key the line's object gives twice, escapes decoded
// ("to\u005ftext" is to_text); "" when none is.
QString RepeatedKey(const QByteArray& text)
{
    QStringList seen;
    qsizetype i = SkipBlanks(text, 0) + 1; // past the object's brace
    for (;;) {
        i = SkipBlanks(text, i);
        if (i >= text.size() || text.at(i) != '"')
            break;
        const qsizetype end = SkipString(text, i);
        const QString key = QJsonDocument::fromJson("[" + text.mid(i, end - i) + "]").array().at(0).toString();
        if (seen.contains(key))
            return key;
        seen << key;
        i = SkipBlanks(text, SkipValue(text, SkipBlanks(text, end) + 1));
        if (i >= text.size() || text.at(i) != ',')
            break;
        ++i;
    }
    return QString();
}

// Without `check`, only the files the job names: its sets are neither read nor
// checked, for the chains that decide the shards before the full check.
TManifestJob ReadJob(const QByteArray& text, const QString& folder, bool check = true)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        Fail(QStringLiteral("not JSON: %1 at character %2").arg(error.errorString()).arg(error.offset + 1));
    if (!document.isObject())
        Fail(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    const QString repeated = RepeatedKey(text);
    if (!repeated.isEmpty())
        Fail(QStringLiteral("the key \"%1\" is given twice; a line gives each key once").arg(repeated));

    QStringList arguments;
    std::vector<TBatchSet> sets;
    QString setsFile;
    QJsonValue id;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("id")) {
            id = JobId(it.value());
            continue;
        }
        const TBatchOption* key = FindManifestKey(it.key());
        if (!key)
            Fail(QStringLiteral("unknown key \"%1\"").arg(it.key()));
        const QString option = QLatin1String(key->Name);
        const QJsonValue value = it.value();
        switch (key->Kind) {
        case TOptionKind::Flag:
            if (!value.isBool())
                Fail(QStringLiteral("\"%1\" takes true or false").arg(it.key()));
            if (value.toBool())
                arguments << option;
            break;
        case TOptionKind::Number:
            arguments << option << NumberText(value, it.key());
            break;
        case TOptionKind::Sets: {
            if (!check)
                break;
            if (!value.isArray())
                Fail(QStringLiteral("\"sets\" takes a list of [begin, end] pairs"));
            const QJsonArray pairs = value.toArray();
            for (qsizetype i = 0; i < pairs.size(); ++i) {
                const QJsonArray pair = pairs.at(i).toArray();
                if (!pairs.at(i).isArray() || pair.size() != 2)
                    Fail(QStringLiteral("\"sets\" takes a list of [begin, end] pairs; set %1 is not one").arg(i + 1));
                sets.push_back(ParseBatchSet(Bound(pair.at(0)) + QLatin1Char(':') + Bound(pair.at(1)), QLatin1Char(':'),
                                             QStringLiteral("set %1").arg(i + 1)));
            }
            break;
        }
        case TOptionKind::Text:
        case TOptionKind::Name:
        case TOptionKind::Path:
        case TOptionKind::OutputPath: {
            if (!value.isString())
                Fail(QStringLiteral("\"%1\" takes a string").arg(it.key()));
            QString name = value.toString();
            if (key->Kind == TOptionKind::Path)
                name = FromFolder(folder, name);
            else if (key->Kind == TOptionKind::OutputPath)
                name = IsBlank(name) ? name : FromFolder(folder, OutputFileName(name));
            if (option == QLatin1String("--sets-file"))
                setsFile = name;
            else
                arguments << option << name;
            break;
        }
        }
    }

    TManifestJob job;
    job.Options = ParseBatchOptions(arguments);
    job.Id = id;
    if (!check)
        return job;
    if (!setsFile.isNull()) {
        TBatchOptions fromFile;
        fromFile.SetSources.push_back({true, setsFile});
        for (TBatchSet& set : ReadBatchSets(fromFile))
            sets.push_back(std::move(set));
    }
    if (const auto refused = CheckJobBeforeOffice(job.Options, sets))
        Fail(QString(refused->Message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    for (const TBatchSet& set : sets) {
        const QString text = (set.Begin ? QString::number(*set.Begin) : QString()) + QLatin1Char(':')
            + (set.End ? QString::number(*set.End) : QString());
        arguments << QStringLiteral("--set=") + text;
        job.Options.SetSources.push_back({false, text});
    }
    job.Arguments = arguments;
    return job;
}

// The same file under any name: its device and inode once it exists, else
// its path with every link on the way resolved (a link may name a file an
// earlier job makes).
QString FileKey(const QString& path, int links = 0)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return QStringLiteral("#%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
    const QFileInfo file(path);
    if (file.isSymLink() && links < 40)
        return FileKey(file.symLinkTarget(), links + 1);
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? file.absolutePath() : folder) + QLatin1Char('/') + file.fileName();
}

} // namespace

namespace {

struct TManifestText {
    QString Name; // as messages name it
    QString Folder; // relative names are taken from here
    QByteArray Contents; // the lines before any past the bound
    int LongLine = 0;    // the first line past the bound, where reading stopped
};

TManifestText ReadManifestText(const QString& file)
{
    QFile input;
    TManifestText text{file, QDir::currentPath(), {}};
    if (file == QLatin1String("-")) {
        text.Name = QStringLiteral("standard input");
        if (!input.open(stdin, QIODevice::ReadOnly))
            throw TManifestRefusal{{QStringLiteral("cannot read the manifest from standard input: %1").arg(input.errorString())}};
    } else {
        input.setFileName(file);
        text.Folder = QFileInfo(file).absolutePath();
        if (!input.open(QIODevice::ReadOnly))
            throw TManifestRefusal{{QStringLiteral("cannot read the manifest %1: %2").arg(file, input.errorString())}};
    }
    // Line by line, as a stream (it may be a pipe), and never more than the
    // bound at once: a manifest without an end (/dev/zero) is refused at its
    // first line past it, not read until memory runs out.
    for (int line = 1;; ++line) {
        const QByteArray bytes = input.readLine(ManifestLineBound + 2);
        if (bytes.isEmpty())
            break;
        if (bytes.size() - (bytes.endsWith('\n') ? 1 : 0) > ManifestLineBound) {
            text.LongLine = line;
            break;
        }
        text.Contents += bytes;
    }
    if (input.error() != QFileDevice::NoError)
        throw TManifestRefusal{{QStringLiteral("cannot read the manifest %1: %2").arg(text.Name, input.errorString())}};
    return text;
}

// Calls `each(line, bytes)` for every line that is not blank.
template <typename Each>
void ForEachLine(const QByteArray& contents, Each each)
{
    int line = 0;
    // A line at a time: a copy of the whole manifest cut into lines would double it.
    for (qsizetype start = 0; start < contents.size();) {
        qsizetype end = contents.indexOf('\n', start);
        if (end < 0)
            end = contents.size();
        QByteArray bytes = contents.mid(start, end - start);
        start = end + 1;
        ++line;
        // A byte order mark some editors put first is no part of the JSON.
        if (line == 1 && bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        if (!bytes.trimmed().isEmpty())
            each(line, bytes);
    }
}

} // namespace

std::vector<TManifestJob> ReadManifest(const QString& file)
{
    return ReadManifestShard(file, 1, 1);
}

std::vector<TManifestJob> ReadManifestShard(const QString& file, int index, int count)
{
    const TManifestText text = ReadManifestText(file);

    // The shards come from the files alone, so that every line's sets need
    // not be held at once; a line that fails here is refused below.
    std::vector<int> shardOf;
    if (count > 1) {
        std::vector<TManifestJob> named;
        ForEachLine(text.Contents, [&](int, const QByteArray& bytes) {
            try {
                named.push_back(ReadJob(bytes, text.Folder, false));
            } catch (...) {
                named.emplace_back();
            }
        });
        shardOf = JobShards(JobChains(named), count);
    }

    std::vector<TManifestJob> jobs;
    QStringList problems;
    size_t number = 0;
    ForEachLine(text.Contents, [&](int line, const QByteArray& bytes) {
        const bool kept = shardOf.empty() || shardOf[number] == index;
        ++number;
        try {
            TManifestJob job = ReadJob(bytes, text.Folder);
            job.Line = line;
            if (kept)
                jobs.push_back(std::move(job));
        } catch (const TLineProblem& e) {
            problems << QStringLiteral("%1:%2: %3").arg(text.Name).arg(line).arg(e.Message);
        } catch (const TUsageError& e) {
            problems << QStringLiteral("%1:%2: %3").arg(text.Name).arg(line).arg(InKeys(e.Message));
        }
    });
    if (text.LongLine)
        problems << QStringLiteral("%1:%2: the line is longer than %3 bytes (1 MiB), the most a manifest line holds; "
                                   "the manifest was read no further")
                        .arg(text.Name)
                        .arg(text.LongLine)
                        .arg(QLocale(QLocale::English).toString(ManifestLineBound));
    else if (problems.isEmpty() && number == 0)
        problems << QStringLiteral("%1 holds no job").arg(text.Name);
    if (!problems.isEmpty())
        throw TManifestRefusal{problems};
    return jobs;
}

std::vector<int> JobShards(const std::vector<size_t>& chains, int count)
{
    std::vector<size_t> chainSize(chains.size());
    for (size_t chain : chains)
        ++chainSize[chain];
    std::vector<size_t> shardSize(size_t(std::max(count, 1)));
    std::vector<int> shards(chains.size());
    for (size_t i = 0; i < chains.size(); ++i) {
        if (chains[i] != i) {
            shards[i] = shards[chains[i]];
            continue;
        }
        const auto smallest = std::min_element(shardSize.begin(), shardSize.end());
        *smallest += chainSize[i];
        shards[i] = int(smallest - shardSize.begin()) + 1;
    }
    return shards;
}

std::vector<size_t> JobChains(const std::vector<TManifestJob>& jobs)
{
    std::vector<size_t> parent(jobs.size());
    std::iota(parent.begin(), parent.end(), size_t(0));
    auto root = [&parent](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    // Every file a job touches, and whether any job writes it.
    std::map<QString, std::pair<std::vector<size_t>, bool>> files;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const QString writes = FileKey(JobWrites(jobs[i].Options));
        const QString reads = FileKey(JobReads(jobs[i].Options));
        files[writes].first.push_back(i);
        files[writes].second = true;
        if (reads != writes)
            files[reads].first.push_back(i);
    }
    for (const auto& [key, touched] : files) {
        if (!touched.second)
            continue;
        for (size_t j : touched.first) {
            const size_t a = root(touched.first.front()), b = root(j);
            // The chain is known by its first job.
            if (a != b)
                parent[std::max(a, b)] = std::min(a, b);
        }
    }
    std::vector<size_t> chains(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i)
        chains[i] = root(i);
    return chains;
}
