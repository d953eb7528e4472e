#pragma once

#include "toolkit/Persistent.h"

#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>

// A class known by name, with the means to create an instance of it.
struct ClassEntry {
    QString name;
    std::function<std::unique_ptr<TPersistent>()> factory;
};

// Registering a name that is already known replaces its entry.
void RegisterClasses(std::initializer_list<ClassEntry> entries);
// Names that are not registered are ignored.
void UnRegisterClasses(std::initializer_list<QString> names);
// Names compare without regard to letter case; nullptr when unknown.
// The entry stays valid until its name is unregistered.
const ClassEntry* FindClass(const QString& name);
