// The shell's services: starting a program as a double click would, deleting files by pattern,
// and the Windows rules by which a command line falls into its items.
//
// Errors: these functions report failure by their result and do not throw.
#pragma once

#include <QString>
#include <QStringList>

namespace ruz::platform {

// Splits a command line into its items by the Windows rules: items are separated by blanks and
// tabs; double quotes group blanks into an item and are removed; 2n backslashes before a quote
// give n backslashes and the quote groups, 2n+1 give n backslashes and a literal quote; "" inside
// a quoted item is a literal quote; other backslashes are kept as they stand.
// One deliberate departure: a quoted item whose closing quote follows an odd number of
// backslashes and stands at the end of the line or before a blank ends there and keeps all its
// backslashes. The launcher quotes folders that end with a backslash ("C:\UO\"), and the Windows
// tools it starts read that item as the folder, backslash included; no Windows path holds a quote.
QStringList splitWindowsCommandLine(const QString& commandLine);

// Starts a program detached from the launcher (it outlives it, in a session of its own), in the
// working folder `folder` (the current folder when empty), with `params` split by the Windows
// rules. A relative file name is looked up in the working folder (names found whatever their
// case), a bare name then on the PATH. A Windows program (PE file) runs through Wine, a script
// through its #! interpreter, a native program directly. `showCmd` (a Windows show-window value)
// is accepted for the callers; programs here always open in a normal window.
// Returns true when the program was started (its exec succeeded), false otherwise.
bool startDetachedProgram(const QString& file, const QString& params, const QString& folder,
                          int showCmd);

// Removes for good, without a question, every file (never a folder) in the pattern's folder whose
// name matches the pattern's last component: '*' any run of characters, '?' one character,
// compared without regard to case as on Windows. A pattern without wildcards names one file,
// found whatever its case. Shows the hourglass while it works; the event loop does not run. Returns
// true when no matching file is left (a pattern that matches nothing included), false when a file
// could not be removed. The names in `spared` (compared without regard to case) are left alone.
bool deleteMatchingFiles(const QString& pattern, const QStringList& spared = {});

// Whether a file name matches a Windows wildcard pattern ('*', '?'; case-insensitive).
bool matchesWildcard(const QString& name, const QString& pattern);

} // namespace ruz::platform
