/*
 * Decides between a settings file beside the program and one in the user's configuration folder.
 * ProgramSettingsPlace gathers the facts about the running program and SettingsPlaceFor applies
 * the rule to them, without touching the file system.
 */
#include "toolkit/SettingsPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {

QString WithSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

bool InstalledProgramFolder(const QString& folder, bool userMayWrite)
{
    // The closing slash makes "/usr" itself match "/usr/" while "/usrdata" does not.
    const QString path = WithSlash(QDir::cleanPath(folder));
    // Looked at before the write permission, which root has in these folders too.
    for (const char* system : {"/usr/", "/bin/", "/sbin/", "/opt/"})
        if (path.startsWith(QLatin1String(system)))
            return true;
    return !userMayWrite;
}

SettingsPlace SettingsPlaceFor(const QString& programPath, bool userMayWrite, const QString& configHome, const QString& home)
{
    const qsizetype slash = programPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = programPath.left(slash + 1);
    if (InstalledProgramFolder(folder, userMayWrite))
        return {WithSlash(configHome) + QStringLiteral("ranvelo/ranvelo.INI"), WithSlash(home), true};
    const qsizetype dot = programPath.lastIndexOf(QLatin1Char('.'));
    // A dot counts only in the file name: "/home/me/app.v2/tool" has its last dot before the last
    // slash and keeps its whole path as stem.
    const QString stem = dot > slash ? programPath.left(dot) : programPath;
    return {stem + QStringLiteral(".INI"), folder, false};
}

SettingsPlace ProgramSettingsPlace()
{
    const QString program = QCoreApplication::applicationFilePath();
    const QString folder = QCoreApplication::applicationDirPath();
    const bool mayWrite = ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
    return SettingsPlaceFor(program, mayWrite, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                            QDir::homePath());
}
