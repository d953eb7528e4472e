/*
 * Keeps one process-wide map of class entries. Registering, removing and looking up fold the name
 * the same way, so "TEdit" and "tedit" reach one entry.
 */
#include "toolkit/ClassRegistry.h"

#include <map>

namespace {

// Keyed by the case-folded name; map nodes keep FindClass results stable.
std::map<QString, ClassEntry>& Registry()
{
    // Built on the first call, so static initialisers in other units can already register entries.
    static std::map<QString, ClassEntry> registry;
    return registry;
}

} // namespace

void RegisterClasses(std::initializer_list<ClassEntry> entries)
{
    auto& registry = Registry();
    for (const ClassEntry& entry : entries)
        registry[entry.name.toCaseFolded()] = entry;
}

void UnRegisterClasses(std::initializer_list<QString> names)
{
    auto& registry = Registry();
    for (const QString& name : names)
        registry.erase(name.toCaseFolded());
}

const ClassEntry* FindClass(const QString& name)
{
    const auto& registry = Registry();
    const auto it = registry.find(name.toCaseFolded());
    return it == registry.end() ? nullptr : &it->second;
}
