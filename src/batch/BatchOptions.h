#pragma once

// The command line of ranvelo-batch, read by hand so that --set and
// --sets-file keep the order in which they were given.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// One criteria set as typed; an absent bound is a null field.
struct TBatchSet {
    std::optional<int32_t> Begin;
    std::optional<int32_t> End;
    QString Origin; // where it was given, for messages: "--set=1:5", "sets.txt:3"
};

enum class TBatchDestination { None, Worksheet, Workbook, Text };

struct TBatchOptions {
    bool Help = false;
    bool Version = false;

    QString Workbook;
    QString Worksheet;
    bool WorksheetGiven = false;
    int FirstDataRow = 0; // 1 to 99, as given
    QString RangeColumn;
    QString ValueColumn;
    int TestType = 0;

    // --set texts and --sets-file names, in command-line order.
    struct TSetSource {
        bool IsFile = false;
        QString Text;
    };
    std::vector<TSetSource> SetSources;

    TBatchDestination Destination = TBatchDestination::None;
    QString OutputWorksheet;
    bool OutputWorksheetGiven = false;
    QString OutputFile;
    int Format = 0;
    bool FormatGiven = false;

    bool Yes = false;
    bool Quiet = false;

    // --jobs FILE ("-": standard input): the jobs of a manifest in place of
    // the one job the options above describe.
    QString JobsFile;
    bool JobsGiven = false;
    int Parallel = 0; // offices at once; 0: one per processor
    int ShardIndex = 1; // --shard K/N: jobs K, K+N, ... (1-based)
    int ShardCount = 1;
    // The hidden mode in which the program runs the jobs its parent sends it.
    bool JobsWorker = false;
    // The hidden option that prints the table of options, for the package's checks.
    bool ListOptions = false;
};

// A mistake in the command line; the message goes before the usage text.
struct TUsageError {
    QString Message;
};

// Throws TUsageError.
TBatchOptions ParseBatchOptions(const QStringList& arguments);

// The first argument whose bytes are not text in the system's encoding
// (UTF-8), as a message; "" when there is none. Qt would hand on another
// name in its place, and the office takes names as text only, so such a
// file or worksheet name is refused before anything starts.
QString UndecodableArgumentProblem(const std::vector<QByteArray>& arguments);

// A relative file name is taken from the current folder, whose name must be
// text as well: the refusal naming both when it is not; "" when the name is
// absolute, blank, or the folder's name is text.
QString RelativeNameProblem(const QString& name);

// The first such refusal among the files the options name; "" when none.
QString RelativeNamesProblem(const TBatchOptions& options);

// The sets of the sources, in order. Throws TUsageError for a malformed set
// or an unreadable sets file.
std::vector<TBatchSet> ReadBatchSets(const TBatchOptions& options);

// One "Begin:End" (or "Begin,End") text; empty fields give no value.
TBatchSet ParseBatchSet(const QString& text, QChar separator, const QString& origin);

QString BatchUsage();
QString BatchHelp();
