#pragma once

// Every option of ranvelo-batch once: the parser, --help, the manifest reader,
// and through --list-options the manual page's and the completion's checks
// all read this table, so that none of them can name an option the others lack.

#include <QString>
#include <QStringList>
#include <span>

// What an option's value is. A name is a worksheet's, kept as given; a path is
// a file read, taken from the manifest's folder when relative; an output path
// is a file written, its name first made whole as the run would make it.
enum class TOptionKind { Flag, Text, Name, Number, Sets, Path, OutputPath };

// Where an option belongs: one job (and so a manifest key), how a run of many
// jobs is run, or the program itself.
enum class TOptionUse { Job, Run, Program };

struct TBatchOption {
    const char* Name;        // "--workbook"
    TOptionKind Kind;
    TOptionUse Use;
    const char* ManifestKey; // "workbook"; nullptr when a manifest line cannot give it
    const char* Argument;    // as --help shows the value: " FILE", "=BEGIN:END"; "" for a flag
    const char* Help;        // --help's lines for it, '\n' between; nullptr: not in --help
    // The values it takes, or for a file the extensions offered (".xls ...");
    // "" when free text or any file.
    const char* Words;
    bool Hidden = false; // neither in --help nor in the completion
};

std::span<const TBatchOption> BatchOptionTable();

// The table's entry for "--name"; nullptr when there is none.
const TBatchOption* FindBatchOption(const QString& name);

// The entry whose manifest key is `key`; nullptr when there is none.
const TBatchOption* FindManifestKey(const QString& key);

bool TakesValue(const TBatchOption& option);

// A file's or a worksheet's name, which must reach it unchanged.
bool NamesFileOrWorksheet(const TBatchOption& option);

QStringList OptionWords(const TBatchOption& option);

// --help's lines for the options of `use` (Program ones go with Job ones).
QString OptionHelpLines(TOptionUse use);

// The table as lines "name<TAB>manifest-key<TAB>kind<TAB>words" ("-": no key),
// for the options a user sees.
QString OptionTableListing();
