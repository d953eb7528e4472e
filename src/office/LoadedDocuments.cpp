/*
 * Keeps the program-wide tallies of loaded files behind one mutex. The two multisets hold an entry
 * per load, so a file loaded twice stays listed until both loads have ended; the two maps just
 * count upwards. Loaded paths are kept as given, while the other three tallies go by file key.
 */
#include "office/LoadedDocuments.h"

#include <QFileInfo>

#include <map>
#include <mutex>

namespace office {

// Two links to one file give the same key. A missing file has no canonical path, so its absolute
// path stands in, and the key can change once the file exists.
QString FileKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

namespace LoadedDocuments {

namespace {

struct Registry {
    std::mutex mutex;
    std::multiset<QString> loaded;         // paths as given
    std::multiset<QString> writableLoads;  // file keys, once per load for writing
    std::map<QString, int> saveGenerations; // file keys
    std::map<QString, int> loadCounts;      // file keys
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

void MarkLoaded(const QString& path, bool loaded)
{
    if (path.isEmpty())
        return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (loaded) {
        r.loaded.insert(path);
    } else {
        // Erasing by iterator takes away one entry; erasing by value would drop the other loads of
        // the same path too.
        const auto it = r.loaded.find(path);
        if (it != r.loaded.end())
            r.loaded.erase(it);
    }
}

std::multiset<QString> Loaded()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The copy is made while the lock is still held, so the caller can walk it freely.
    return r.loaded;
}

void AddWritableLoad(const QString& key)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.writableLoads.insert(key);
}

void RemoveWritableLoad(const QString& key)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.writableLoads.find(key);
    if (it != r.writableLoads.end())
        r.writableLoads.erase(it);
}

bool HeldForWriting(const QString& key)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.writableLoads.count(key) > 0;
}

int SaveGeneration(const QString& key)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.saveGenerations.find(key);
    // Uses find, as [] would add an entry for a file merely asked about.
    return it == r.saveGenerations.end() ? 0 : it->second;
}

void CountSave(const QString& key)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.saveGenerations[key];
}

int LoadCount(const QString& key)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.loadCounts.find(key);
    return it == r.loadCounts.end() ? 0 : it->second;
}

void CountLoad(const QString& key)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.loadCounts[key];
}

} // namespace LoadedDocuments

} // namespace office
