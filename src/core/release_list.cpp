#include "core/release_list.h"

#include "platform/textfile.h"

namespace ruz {

namespace {

const QByteArray Header = QByteArrayLiteral("RUZivoduv-Freigabeliste 1");
const QByteArray SequenceKey = QByteArrayLiteral("Folge ");
const QByteArray ExpiresKey = QByteArrayLiteral("Ablauf ");
const QByteArray FileKey = QByteArrayLiteral("Datei ");

bool isDigits(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isLowerHex(QByteArrayView text, int length) {
    if (text.size() != length)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

QDateTime parseExpiry(const QByteArray& text) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    if (!t.isValid() || !text.endsWith('Z'))
        return {};
    return t.toUTC();
}

} // namespace

QByteArray formatReleaseList(const ReleaseList& list) {
    QByteArray out = Header + "\r\n";
    out += SequenceKey + QByteArray::number(list.sequence) + "\r\n";
    out += ExpiresKey + list.expires.toUTC().toString(Qt::ISODate).toLatin1() + "\r\n";
    for (auto it = list.files.cbegin(); it != list.files.cend(); ++it)
        out += FileKey + QByteArray::number(it.value().size) + ' ' + it.value().sha256 + ' ' +
               platform::toAnsi(it.key()) + "\r\n";
    return out;
}

std::optional<ReleaseList> parseReleaseList(const QByteArray& bytes) {
    if (!bytes.endsWith("\r\n"))
        return std::nullopt;
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // empty: the text ends with a line end
    for (QByteArray& line : lines) {
        if (!line.endsWith('\r'))
            return std::nullopt;
        line.chop(1);
    }
    if (lines.size() < 3 || lines[0] != Header)
        return std::nullopt;

    ReleaseList list;
    if (!lines[1].startsWith(SequenceKey) || !isDigits(lines[1].mid(SequenceKey.size())))
        return std::nullopt;
    list.sequence = lines[1].mid(SequenceKey.size()).toULongLong();
    if (!lines[2].startsWith(ExpiresKey))
        return std::nullopt;
    list.expires = parseExpiry(lines[2].mid(ExpiresKey.size()));
    if (!list.expires.isValid())
        return std::nullopt;

    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (!line.startsWith(FileKey))
            return std::nullopt;
        const QByteArray rest = line.mid(FileKey.size());
        const qsizetype sizeEnd = rest.indexOf(' ');
        if (sizeEnd < 0 || !isDigits(rest.left(sizeEnd)))
            return std::nullopt;
        const QByteArray hash = rest.mid(sizeEnd + 1, 64);
        if (!isLowerHex(hash, 64) || rest.size() < sizeEnd + 67 || rest[sizeEnd + 65] != ' ')
            return std::nullopt;
        const QString name = platform::fromAnsi(rest.mid(sizeEnd + 66));
        if (name.isEmpty() || list.files.contains(name))
            return std::nullopt;
        list.files.insert(name, {rest.left(sizeEnd).toLongLong(), hash});
    }
    return list;
}

} // namespace ruz
