/*
 * Writes and reads the release list text. formatReleaseList emits the header, the sequence, the
 * expiry and one line per file, each ended by CR LF. parseReleaseList checks the same layout line
 * by line, stops at the first fault and reports it through the optional fault text. The helpers
 * check digit runs, lower-case hex and a UTC expiry.
 */
#include "core/release_list.h"

#include "platform/textfile.h"

namespace ruz {

namespace {

// Compared byte for byte with line one once its CR is removed; the keys include their trailing
// space, so "Folge12" is refused.
const QByteArray Header = QByteArrayLiteral("RUZivoduv-Freigabeliste 1");
const QByteArray SequenceKey = QByteArrayLiteral("Folge ");
const QByteArray ExpiresKey = QByteArrayLiteral("Ablauf ");
const QByteArray FileKey = QByteArrayLiteral("Datei ");

// At most 18 digits, so every accepted number fits both the quint64 sequence and the qint64 size
// without overflow; empty text and text with a sign are refused.
bool isDigits(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Upper-case hex is refused, so a stored digest can be compared byte for byte with a lower-case
// one.
bool isLowerHex(QByteArrayView text, int length) {
    if (text.size() != length)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Qt's ISO parse also takes offsets such as +01:00; the trailing 'Z' check lets only UTC through,
// and the result is converted to UTC for later comparison.
QDateTime parseExpiry(const QByteArray& text) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    if (!t.isValid() || !text.endsWith('Z'))
        return {};
    return t.toUTC();
}

} // namespace

// Files come out in the QMap's key order, that is sorted by name, and the UTC expiry ends in 'Z'
// as the parser demands.
QByteArray formatReleaseList(const ReleaseList& list) {
    QByteArray out = Header + "\r\n";
    out += SequenceKey + QByteArray::number(list.sequence) + "\r\n";
    out += ExpiresKey + list.expires.toUTC().toString(Qt::ISODate).toLatin1() + "\r\n";
    for (auto it = list.files.cbegin(); it != list.files.cend(); ++it)
        out += FileKey + QByteArray::number(it.value().size) + ' ' + it.value().sha256 + ' ' +
               platform::toAnsi(it.key()) + "\r\n";
    return out;
}

std::optional<ReleaseList> parseReleaseList(const QByteArray& bytes, QString* fault) {
    const auto bad = [fault](const QString& what) -> std::optional<ReleaseList> {
        if (fault)
            *fault = what;
        return std::nullopt;
    };
    const auto shown = [](const QByteArray& line) {
        return QStringLiteral("\"%1\"").arg(platform::fromAnsi(line.left(80)));
    };
    // Empty input is refused here as well.
    if (!bytes.endsWith("\r\n"))
        return bad(QStringLiteral("die letzte Zeile endet nicht mit CR LF"));
    // A lone LF inside a line splits it, and the piece before it then fails the CR check below; a
    // lone CR within a line stays part of that line.
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // empty: the text ends with a line end
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].endsWith('\r'))
            return bad(QStringLiteral("Zeile %1 endet nicht mit CR LF").arg(i + 1));
        lines[i].chop(1);
    }
    if (lines.isEmpty() || lines[0] != Header)
        return bad(QStringLiteral("unbekanntes Format %1 (erwartet \"%2\")")
                       .arg(shown(lines.value(0)), QString::fromLatin1(Header)));
    // A header alone, or a header with only the Folge line, ends here.
    if (lines.size() < 3)
        return bad(QStringLiteral("Folge oder Ablauf fehlt"));

    ReleaseList list;
    if (!lines[1].startsWith(SequenceKey) || !isDigits(lines[1].mid(SequenceKey.size())))
        return bad(QStringLiteral("Zeile 2 %1 ist keine Folgenummer").arg(shown(lines[1])));
    list.sequence = lines[1].mid(SequenceKey.size()).toULongLong();
    if (!lines[2].startsWith(ExpiresKey))
        return bad(QStringLiteral("Zeile 3 %1 ist kein Ablauf").arg(shown(lines[2])));
    list.expires = parseExpiry(lines[2].mid(ExpiresKey.size()));
    if (!list.expires.isValid())
        return bad(QStringLiteral("Ablauf %1 ist kein Zeitpunkt in UTC (etwa "
                                  "2027-01-15T18:00:00Z)")
                       .arg(shown(lines[2].mid(ExpiresKey.size()))));

    // Every line after the third must be a file line; a second Folge or Ablauf line is refused
    // here as a bad file line.
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const auto badLine = [&] {
            return bad(
                QStringLiteral("Zeile %1 %2 ist keine Dateizeile").arg(i + 1).arg(shown(line)));
        };
        if (!line.startsWith(FileKey))
            return badLine();
        const QByteArray rest = line.mid(FileKey.size());
        const qsizetype sizeEnd = rest.indexOf(' ');
        if (sizeEnd < 0 || !isDigits(rest.left(sizeEnd)))
            return badLine();
        // Example: rest "1187 <64 hex> patch3.zip" has sizeEnd 4, the hash at 5 to 68, the
        // separating space at 69 (sizeEnd + 65) and the name from 70; the minimum of sizeEnd + 67
        // bytes asks for at least one name byte.
        const QByteArray hash = rest.mid(sizeEnd + 1, 64);
        if (!isLowerHex(hash, 64) || rest.size() < sizeEnd + 67 || rest[sizeEnd + 65] != ' ')
            return badLine();
        // The name is the rest of the line, spaces included, decoded from Windows-1252.
        const QString name = platform::fromAnsi(rest.mid(sizeEnd + 66));
        if (name.isEmpty())
            return badLine();
        // Names are compared after decoding, exactly as written; one repeated name refuses the
        // whole list.
        if (list.files.contains(name))
            return bad(QStringLiteral("die Datei %1 steht zweimal darin").arg(name));
        list.files.insert(name, {rest.left(sizeEnd).toLongLong(), hash});
    }
    return list;
}

} // namespace ruz
