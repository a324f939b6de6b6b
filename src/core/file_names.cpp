/*
 * Checks single name components and turns a relative name from a list into a path below a folder,
 * with pathBelow applying isPlainFileName to each component it keeps.
 */
#include "core/file_names.h"

#include "platform/paths.h"

#include <QStringList>

namespace ruz {

namespace {

// Code points below 0x20 are the control characters; 0x7F is DEL.
bool isUnusableInFileName(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'<' || c == u'>' || c == u':' ||
           c == u'"' || c == u'/' || c == u'\\' || c == u'|' || c == u'?' || c == u'*';
}

} // namespace

bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name)
        if (isUnusableInFileName(c))
            return false;
    return true;
}

QString pathBelow(const QString& folder, const QString& name) {
    if (name.isEmpty() || name.front() == u'\\' || name.front() == u'/')
        return QString();
    QStringList parts;
    QString part;
    // The added slash flushes the last component: "Data\.\Sub.mul" yields Data and Sub.mul, while
    // ".." reaches isPlainFileName and empties the result.
    for (const QChar c : name + u'/') {
        if (c != u'\\' && c != u'/') {
            part += c;
            continue;
        }
        if (!part.isEmpty() && part != u".") {
            if (!isPlainFileName(part))
                return QString();
            parts.append(part);
        }
        part.clear();
    }
    if (parts.isEmpty())
        return QString();
    return platform::resolveCase(platform::withTrailingSeparator(folder) +
                                 parts.join(platform::DirSeparator));
}

} // namespace ruz
