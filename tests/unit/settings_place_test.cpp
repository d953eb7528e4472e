// Where the wizard keeps its settings and where its workbook dialog first opens.

#include "toolkit/SettingsPlace.h"

#include <gtest/gtest.h>

namespace {

// Each row gives SettingsPlaceFor a program path and a flag for write access, and holds the
// settings file and start folder expected back. The home and configuration folders are the same
// for all rows, and access is passed in as a flag, so no real program or folder has to exist.
struct PlaceCase {
    const char* what;
    const char* program;
    bool userMayWrite;
    const char* file;
    const char* folder;
};

TEST(SettingsPlace, InstalledProgramsKeepOneFileAUserAndStartAtHome)
{
    // Write access alone does not decide: /usr, /opt and /bin go to the user's folder even for
    // root. Whole folder names count from the root, so /usrlocal and /home/u/usr are ordinary. The
    // extension is replaced in the file name only: ranvelo.bin gives ranvelo.INI, while the dot in
    // v1.2 stays.
    const PlaceCase cases[] = {
        {"the package's program, root", "/usr/bin/ranvelo", true, "/home/u/.config/ranvelo/ranvelo.INI", "/home/u/"},
        {"the package's program, a user", "/usr/bin/ranvelo", false, "/home/u/.config/ranvelo/ranvelo.INI", "/home/u/"},
        {"installed by hand, root", "/usr/local/bin/ranvelo", true, "/home/u/.config/ranvelo/ranvelo.INI", "/home/u/"},
        {"under /opt", "/opt/ranvelo/bin/ranvelo", true, "/home/u/.config/ranvelo/ranvelo.INI", "/home/u/"},
        {"/bin", "/bin/ranvelo", true, "/home/u/.config/ranvelo/ranvelo.INI", "/home/u/"},
        {"a folder the user cannot write", "/srv/tools/ranvelo", false, "/home/u/.config/ranvelo/ranvelo.INI", "/home/u/"},
        {"a build tree", "/home/u/src/ranvelo/build/src/ranvelo", true, "/home/u/src/ranvelo/build/src/ranvelo.INI",
         "/home/u/src/ranvelo/build/src/"},
        {"a copy in a home folder", "/home/u/bin/ranvelo.bin", true, "/home/u/bin/ranvelo.INI", "/home/u/bin/"},
        {"a folder named like a system one", "/home/u/usr/bin/ranvelo", true, "/home/u/usr/bin/ranvelo.INI",
         "/home/u/usr/bin/"},
        {"a dot in the folder, none in the name", "/home/u/v1.2/ranvelo", true, "/home/u/v1.2/ranvelo.INI", "/home/u/v1.2/"},
        {"/usr spelt with a dot", "/usr/./bin/ranvelo", true, "/home/u/.config/ranvelo/ranvelo.INI", "/home/u/"},
        {"a name that only starts like /usr", "/usrlocal/ranvelo", true, "/usrlocal/ranvelo.INI", "/usrlocal/"},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SettingsPlace place =
            SettingsPlaceFor(QString::fromUtf8(c.program), c.userMayWrite, QStringLiteral("/home/u/.config"), QStringLiteral("/home/u"));
        EXPECT_EQ(place.File.toStdString(), c.file);
        EXPECT_EQ(place.Folder.toStdString(), c.folder);
        // The flag follows from the expected file, so rows need no field for it. /home/u/bin lies
        // in the home folder but outside .config and is not per user.
        EXPECT_EQ(place.PerUser, QString::fromUtf8(c.file).startsWith(QStringLiteral("/home/u/.config/")));
    }
}

} // namespace
