#pragma once

// The one registry of the documents this program run has loaded, shared by
// every connection: the files loaded right now (an emergency stop takes their
// lock files away once the office is gone), the workbooks loaded for writing
// (the lock file their loads share is the office's until the last one is
// closed), and how often each file was saved here (a copy loaded before
// another save never overwrites that save without a word).
//
// Thread rule: any function, from any thread (the emergency stop runs on the
// thread that got the signal). Each holds the registry's one mutex for its
// own work only and calls nothing else meanwhile, never the office.

#include <QString>
#include <set>

namespace office {

// A file's key in the registry: its canonical path where it exists.
QString FileKey(const QString& path);

namespace LoadedDocuments {

// The file at `path` (as given; "" is ignored) is loaded, or no longer is,
// once for each call.
void MarkLoaded(const QString& path, bool loaded);
// The files loaded right now, each as often as it is loaded.
std::multiset<QString> Loaded();

// A load for writing of the workbook of that key begins, or ends.
void AddWritableLoad(const QString& key);
void RemoveWritableLoad(const QString& key);
bool HeldForWriting(const QString& key);

// How often the file of that key was saved by this program.
int SaveGeneration(const QString& key);
void CountSave(const QString& key);

// How often the file of that key was loaded by this program.
int LoadCount(const QString& key);
void CountLoad(const QString& key);

} // namespace LoadedDocuments

} // namespace office
