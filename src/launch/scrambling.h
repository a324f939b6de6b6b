// The scrambling of the account password in Optionen.dat: every byte of the text (its
// Windows-1252 byte) is exclusive-or'ed with the build setting PasswordScrambleKey. Both
// directions are the same operation; both handle at most 255 characters and drop the rest.
// Pure functions; they never fail.
#pragma once

#include <QString>

namespace ruz::launch {

inline constexpr qsizetype ScrambleMaxLength = 255;

QString scramblePassword(const QString& plain);
QString unscramblePassword(const QString& scrambled);

} // namespace ruz::launch
