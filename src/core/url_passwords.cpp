#include "core/url_passwords.h"

#include <QUrl>

namespace ruz {

namespace {

bool endsAuthority(QChar c) {
    return c == u'/' || c == u'?' || c == u'#' || c.isSpace();
}

} // namespace

QString shownUrl(const QString& url) {
    // A URL that Qt cannot read is shown as it was written, its password taken out all the same.
    return withoutUrlPasswords(QUrl(url).toDisplayString(QUrl::RemovePassword));
}

QString withoutUrlPasswords(const QString& text) {
    const QString marker = QStringLiteral("://");
    qsizetype from = text.indexOf(marker);
    if (from < 0)
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    while (from >= 0) {
        const qsizetype start = from + marker.size();
        qsizetype end = start;
        while (end < text.size() && !endsAuthority(text[end]))
            ++end;
        const QStringView authority = QStringView(text).sliced(start, end - start);
        const qsizetype at = authority.lastIndexOf(u'@');
        const qsizetype colon = at < 0 ? -1 : authority.left(at).indexOf(u':');
        if (colon >= 0) {
            result += QStringView(text).sliced(copied, start + colon - copied);
            copied = start + at;
        }
        from = text.indexOf(marker, end);
    }
    result += QStringView(text).sliced(copied);
    return result;
}

} // namespace ruz
