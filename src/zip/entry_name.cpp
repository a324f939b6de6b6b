/*
 * Turns a stored entry name into its normalised backslash form, splits that form into a folder
 * part and a file part, and converts either part into a relative path for this file system.
 */
#include "zip/entry_name.h"

#include "platform/textfile.h"

#include <QStringList>

namespace ruz::zip {

namespace {

qsizetype splitPoint(const QString& normalised) {
    const qsizetype slash = normalised.lastIndexOf(u'\\');
    const qsizetype colon = normalised.lastIndexOf(u':');
    // Without a separator both searches give -1, so the split is at 0 and the whole name is the
    // file part. For "a\b:c" the colon at 3 wins and the split falls at 4.
    return std::max(slash, colon) + 1;
}

} // namespace

QString normalisedEntryName(const QByteArray& storedName) {
    QString name = platform::fromAnsi(storedName);
    // "//" is replaced first, so that it becomes one separator rather than two.
    name.replace(QStringLiteral("//"), QStringLiteral("\\"));
    name.replace(u'/', u'\\');
    const qsizetype drive = name.indexOf(QStringLiteral(":\\"));
    if (drive >= 0)
        name.remove(0, drive + 2);

    // Drop every "." and ".." component with the separator behind it.
    QStringList parts = name.split(u'\\');
    QString result;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // A trailing separator survives as an empty last part: "a\b\" gives "a\b\", so
        // EntryFileName is empty.
        const bool last = i + 1 == parts.size();
        if (parts[i] == u"." || parts[i] == u"..")
            continue;
        result += parts[i];
        if (!last)
            result += u'\\';
    }
    return result;
}

QString EntryFolderPath(const QByteArray& storedName) {
    const QString n = normalisedEntryName(storedName);
    return n.left(splitPoint(n));
}

QString EntryFileName(const QByteArray& storedName) {
    const QString n = normalisedEntryName(storedName);
    return n.mid(splitPoint(n));
}

QString toFileSystemPath(const QString& normalised) {
    QString path = normalised;
    path.replace(u'\\', u'/');
    qsizetype lead = 0;
    // Leading slashes are dropped so the result stays relative, as in "//x" giving "x".
    while (lead < path.size() && path[lead] == u'/')
        ++lead;
    return path.mid(lead);
}

} // namespace ruz::zip
