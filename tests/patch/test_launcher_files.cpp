// The launcher's own files, which no patch archive may write.
#include "patch/launcher_files.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace ruz;
using namespace ruz::patch;

// The test only checks that each name below appears in launcherOwnFiles(); further names and their
// order are not checked.
TEST(LauncherFiles, NamesTheSettingsPathLogBookAndLauncher) {
    const QStringList names = launcherOwnFiles();
    // QStringList::contains compares case-sensitively by default, so each name must appear exactly
    // as spelled here.
    for (const char* name :
         {"Optionen.dat", "UOPfad.dat", "Errorlog.dat", "RUZivoduv", "RUZivoduv.exe",
          "RUZivoduvSchluessel.pub", "RUZivoduvFreigabe.dat", "RUZivoduvCA.pem", "Patchausgabe.dat",
          "Patchlauf.dat", "Entpackt.dat", "Teildownloads"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
}
