#include "batch/JobManifest.h"

#include "batch/JobRunner.h"
#include "engine/unt_Checks.h"
#include "engine/unt_StrFuncs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <sys/stat.h>

namespace {

// A key and the option it stands for; `path` when a relative value is taken
// from the manifest's folder.
struct TKey {
    const char* name;
    const char* option;
    enum { Text, Number, Flag, Sets, Path, OutputPath } kind;
};

const TKey Keys[] = {
    {"workbook", "--workbook", TKey::Path},
    {"worksheet", "--worksheet", TKey::Text},
    {"first_data_row", "--first-data-row", TKey::Number},
    {"range_column", "--range-column", TKey::Number},
    {"value_column", "--value-column", TKey::Number},
    {"test", "--test", TKey::Text},
    {"sets", "--set", TKey::Sets},
    {"sets_file", "--sets-file", TKey::Path},
    {"to_worksheet", "--to-worksheet", TKey::Text},
    {"to_workbook", "--to-workbook", TKey::OutputPath},
    {"output_worksheet", "--output-worksheet", TKey::Text},
    {"to_text", "--to-text", TKey::OutputPath},
    {"format", "--format", TKey::Text},
    {"yes", "--yes", TKey::Flag},
};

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
    std::vector<const TKey*> longestFirst;
    for (const TKey& key : Keys)
        longestFirst.push_back(&key);
    std::sort(longestFirst.begin(), longestFirst.end(),
              [](const TKey* a, const TKey* b) { return std::strlen(a->option) > std::strlen(b->option); });
    for (const TKey* key : longestFirst)
        message.replace(QLatin1String(key->option), QLatin1String(key->name));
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

TManifestJob ReadJob(const QByteArray& text, const QString& folder)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        Fail(QStringLiteral("not JSON: %1 at character %2").arg(error.errorString()).arg(error.offset + 1));
    if (!document.isObject())
        Fail(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();

    QStringList arguments;
    std::vector<TBatchSet> sets;
    QString setsFile;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const TKey* key = nullptr;
        for (const TKey& k : Keys) {
            if (it.key() == QLatin1String(k.name))
                key = &k;
        }
        if (!key)
            Fail(QStringLiteral("unknown key \"%1\"").arg(it.key()));
        const QString option = QLatin1String(key->option);
        const QJsonValue value = it.value();
        switch (key->kind) {
        case TKey::Flag:
            if (!value.isBool())
                Fail(QStringLiteral("\"%1\" takes true or false").arg(it.key()));
            if (value.toBool())
                arguments << option;
            break;
        case TKey::Number:
            arguments << option << NumberText(value, it.key());
            break;
        case TKey::Sets: {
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
        case TKey::Text:
        case TKey::Path:
        case TKey::OutputPath: {
            if (!value.isString())
                Fail(QStringLiteral("\"%1\" takes a string").arg(it.key()));
            QString name = value.toString();
            if (key->kind == TKey::Path)
                name = FromFolder(folder, name);
            else if (key->kind == TKey::OutputPath)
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

std::vector<TManifestJob> ReadManifest(const QString& file)
{
    QFile input;
    QString folder = QDir::currentPath();
    QString name = file;
    if (file == QLatin1String("-")) {
        name = QStringLiteral("standard input");
        if (!input.open(stdin, QIODevice::ReadOnly))
            throw TManifestRefusal{{QStringLiteral("cannot read the manifest from standard input: %1").arg(input.errorString())}};
    } else {
        input.setFileName(file);
        folder = QFileInfo(file).absolutePath();
        if (!input.open(QIODevice::ReadOnly))
            throw TManifestRefusal{{QStringLiteral("cannot read the manifest %1: %2").arg(file, input.errorString())}};
    }
    // To its end as a stream: it may be a pipe.
    const QByteArray contents = input.readAll();
    if (input.error() != QFileDevice::NoError)
        throw TManifestRefusal{{QStringLiteral("cannot read the manifest %1: %2").arg(name, input.errorString())}};

    std::vector<TManifestJob> jobs;
    QStringList problems;
    int line = 0;
    for (QByteArray bytes : contents.split('\n')) {
        ++line;
        // A byte order mark some editors put first is no part of the JSON.
        if (line == 1 && bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        if (bytes.trimmed().isEmpty())
            continue;
        try {
            TManifestJob job = ReadJob(bytes, folder);
            job.Line = line;
            jobs.push_back(std::move(job));
        } catch (const TLineProblem& e) {
            problems << QStringLiteral("%1:%2: %3").arg(name).arg(line).arg(e.Message);
        } catch (const TUsageError& e) {
            problems << QStringLiteral("%1:%2: %3").arg(name).arg(line).arg(InKeys(e.Message));
        }
    }
    if (problems.isEmpty() && jobs.empty())
        problems << QStringLiteral("%1 holds no job").arg(name);
    if (!problems.isEmpty())
        throw TManifestRefusal{problems};
    return jobs;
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
