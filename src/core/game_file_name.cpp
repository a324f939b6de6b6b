/*
 * Parses a written game file name into its checked form, refusing with a German message each way
 * it could leave the game folder or fail to be a file name, and resolves that form to a path whose
 * components match whatever their case.
 */
#include "core/game_file_name.h"

#include "core/file_names.h"
#include "platform/paths.h"

#include <QStringList>

namespace ruz {

namespace text {

QString refused(const QString& written, const QString& why) {
    return QStringLiteral("Der Dateiname \"%1\" %2").arg(written, why);
}

} // namespace text

GameFileName GameFileName::parse(const QString& written) {
    if (written.isEmpty())
        throw NameRefused(QStringLiteral("Der Dateiname ist leer"));
    if (written.front() == u'\\' || written.front() == u'/')
        throw NameRefused(text::refused(written, QStringLiteral("beginnt im Wurzelordner")));
    // Only the second character is looked at, so "C:x" is refused as well as "C:\x".
    if (written.size() >= 2 && written[1] == u':')
        throw NameRefused(text::refused(written, QStringLiteral("nennt ein Laufwerk")));
    QStringList parts;
    // After backslashes become slashes, "Data\\Sub.mul" splits into Data, an empty part that is
    // skipped, and Sub.mul, giving "Data/Sub.mul".
    for (const QString& part : QString(written).replace(u'\\', u'/').split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..")
            throw NameRefused(
                text::refused(written, QStringLiteral("führt aus dem Spielordner heraus")));
        if (!isPlainFileName(part))
            throw NameRefused(text::refused(
                written, QStringLiteral("enthält ein Zeichen, das kein Dateiname enthalten kann")));
        parts.append(part);
    }
    if (parts.isEmpty())
        throw NameRefused(text::refused(written, QStringLiteral("nennt keine Datei")));
    GameFileName name;
    name.written_ = written;
    name.relative_ = parts.join(u'/');
    // Case folding gives "data/sub.MUL" and "Data/Sub.mul" one key.
    name.key_ = name.relative_.toCaseFolded();
    return name;
}

QString GameFileName::pathIn(const QString& folder) const {
    return platform::resolveCase(platform::withTrailingSeparator(folder) + relative_);
}

} // namespace ruz
