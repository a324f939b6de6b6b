// Where the shard's files lie when the command line names no other place.
#pragma once

#include <QString>

namespace ruz {

// The built-in download base URL: http://<build-time host>/downloads/dididorid_neu/
QString defaultDownloadBase();

// The download base URL from the command line's first argument: the built-in one when it is
// empty, and with the '/' that file names follow added when it lacks one.
QString downloadBaseFrom(const QString& argument);

// What is wrong with a download base URL that no file can be fetched from, in the player's words
// (German); empty when nothing is.
QString downloadBaseFault(const QString& base);

} // namespace ruz
