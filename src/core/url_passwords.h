// The password of a URL (http://user:password@host/) never leaves the launcher: every line that
// may name a server (the log book, the engine's log events, the shard report, the support bundle)
// passes through here before it is written or shown.
#pragma once

#include <QString>

namespace ruz {

// The URL as the log book shows it: decoded for reading, without its password ("user@host").
QString shownUrl(const QString& url);

// The text with the password of every URL in it removed ("http://user:pw@host/" becomes
// "http://user@host/"); everything else byte for byte as it was. A URL's authority ends at the
// first '/', '?', '#' or white space; the password is what stands between the first ':' of the
// authority and its last '@'.
QString withoutUrlPasswords(const QString& text);

} // namespace ruz
