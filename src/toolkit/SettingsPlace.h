#pragma once

// Where the wizard keeps its settings file and where its workbook dialog first
// opens. A program run from a folder of the user's own (a build tree, a copy
// in a home folder) keeps "<program>.INI" beside itself and starts in its own
// folder. An installed one (under /usr, /bin, /sbin or /opt, or in any folder
// the user cannot write) keeps one file a user, $XDG_CONFIG_HOME/ranvelo/
// ranvelo.INI, and starts in the user's home: it never writes where it is
// installed, root included, and one user's folders never reach another.

#include <QString>

struct SettingsPlace {
    QString File;   // the settings file
    QString Folder; // the first folder of the workbook dialog, ending in "/"
    bool PerUser = false;
};

// Whether a program in this folder counts as installed, judged from the
// folder's path and whether the user may write to it.
bool InstalledProgramFolder(const QString& folder, bool userMayWrite);

// The rule on its inputs: the program's full path, whether the user may
// write to its folder, the user's configuration folder and home.
SettingsPlace SettingsPlaceFor(const QString& programPath, bool userMayWrite, const QString& configHome, const QString& home);

// The place for the running program.
SettingsPlace ProgramSettingsPlace();
