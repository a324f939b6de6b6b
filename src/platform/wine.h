// Windows programs on this system: the patch tool and the game client are Windows programs and
// run through Wine; the Wine prefix stands in for the Windows registry and the drive letters.
#pragma once

#include <QString>
#include <QStringList>

namespace ruz::platform {

// True when the file is a Windows program: it starts with the "MZ" header of a PE file.
bool isWindowsProgram(const QString& path);

// The Wine program: the one the environment variable RUZ_WINE names, else "wine" from the PATH;
// an absolute path when it was found, else the name as given (starting it then fails).
QString wineCommand();

// The Wine prefix folder: $WINEPREFIX, else ~/.wine; ends with the separator.
QString winePrefix();

// A local path in the form a Windows program reads it: an absolute path becomes Z: (Wine's drive
// for the root folder) plus the path with backslashes, a trailing separator kept
// ("/home/p/UO/" -> "Z:\home\p\UO\"). Anything else is returned unchanged.
QString toWindowsPath(const QString& localPath);

// A Windows path read from the registry ("C:\Games\UO") as a local path, through the prefix's
// drive mapping: dosdevices/<letter>: of the prefix, else drive_c for C:. Backslashes become '/',
// the ending is kept as it stands. Text that is no drive path, or a drive without a mapping, is
// returned unchanged.
QString fromWindowsPath(const QString& windowsPath);

// How a program file is started here. A Windows program: the Wine program with the file and the
// arguments, absolute local paths among them turned into Windows form (toWindowsPath). Anything
// else (a native program, a script with #!): the file itself with the arguments unchanged.
struct ProgramInvocation {
    QString executable;    // the file handed to execve
    QStringList arguments; // argv[1...]
};
ProgramInvocation programInvocation(const QString& programPath, const QStringList& arguments);

} // namespace ruz::platform
