/*
 * Reads Wine's text registry files (system.reg for LocalMachine, user.reg otherwise, under the
 * Wine prefix) instead of a real registry. RegistryKey::open scans the file for the one section
 * whose name matches the wanted path without regard to case or extra separators, turns each value
 * line into a RegistryValue according to its data prefix, and stores it under its case-folded
 * name. The read functions then look values up and check their type: the RegistryKey members throw
 * on a wrong type, the free functions return nothing.
 */
#include "platform/registry.h"

#include "platform/error.h"
#include "platform/wine.h"

#include <QFile>
#include <QStringList>

namespace ruz::platform {

namespace {

// -1 marks a non-hex character, which ends the \x loop in unescape.
int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Reads an escaped text of the .reg format from text[pos] up to the unescaped `end` character
// and leaves pos behind that character. Escapes: \\ \" \n \r \t \a \b \e \f \v, \xN... (up to four
// hex digits), \NNN (up to three octal digits); any other escaped character stands for itself.
// Returns nothing when the end character is missing.
std::optional<QString> unescape(const QString& text, qsizetype& pos, QChar end) {
    QString out;
    while (pos < text.size()) {
        const QChar c = text[pos++];
        if (c == end)
            return out;
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (pos >= text.size())
            break;
        const QChar e = text[pos++];
        switch (e.unicode()) {
        case 'n':
            out += u'\n';
            break;
        case 'r':
            out += u'\r';
            break;
        case 't':
            out += u'\t';
            break;
        case 'a':
            out += u'\a';
            break;
        case 'b':
            out += u'\b';
            break;
        case 'e':
            out += QChar(0x1b);
            break;
        case 'f':
            out += u'\f';
            break;
        case 'v':
            out += u'\v';
            break;
        case 'x': {
            char16_t value = 0;
            int digits = 0;
            while (digits < 4 && pos < text.size() && hexDigit(text[pos]) >= 0) {
                // Example: "\x1234" gives the character 0x1234; "\x12345" stops after four digits
                // and leaves '5' as plain text.
                value = static_cast<char16_t>(value * 16 + hexDigit(text[pos++]));
                ++digits;
            }
            // A "\x" followed by no hex digit yields a plain 'x'.
            out += digits ? QChar(value) : u'x';
            break;
        }
        default:
            if (e >= u'0' && e <= u'7') {
                char16_t value = static_cast<char16_t>(e.unicode() - u'0');
                // The first octal digit counts as one of the three, so "\101" gives 65; the
                // largest, "\777", is 511 and fits a char16_t.
                for (int digits = 1;
                     digits < 3 && pos < text.size() && text[pos] >= u'0' && text[pos] <= u'7';
                     ++digits)
                    value = static_cast<char16_t>(value * 8 + (text[pos++].unicode() - u'0'));
                out += QChar(value);
            } else {
                out += e;
            }
        }
    }
    // Reached when the text ends, including right after a lone backslash, before the end
    // character.
    return std::nullopt;
}

// "hex:01,02,..." data (continuation lines already joined).
QByteArray parseHex(QStringView data) {
    QByteArray bytes;
    for (QStringView part : data.split(u',')) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        bool ok = false;
        const uint b = part.toUInt(&ok, 16);
        // A part that is not hex or exceeds 0xff is skipped rather than failing the whole value.
        if (ok && b < 256)
            bytes.append(static_cast<char>(b));
    }
    return bytes;
}

QString utf16Text(const QByteArray& bytes) {
    QString text;
    // Bytes are taken as little-endian UTF-16 pairs; an odd last byte is ignored.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(static_cast<char16_t>(static_cast<uchar>(bytes[i]) |
                                            (static_cast<uchar>(bytes[i + 1]) << 8)));
    // Only trailing NULs are removed, so a MultiString keeps its inner NUL separators.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

std::optional<RegistryValue> parseData(const QString& data) {
    RegistryValue value;
    // The data shapes handled: "text", str(N):"text", dword:hex, hex:bytes and hex(N):bytes;
    // anything else gives nothing.
    if (data.startsWith(u'"')) {
        qsizetype pos = 1;
        const auto text = unescape(data, pos, u'"');
        if (!text)
            return std::nullopt;
        value.type = RegistryType::String;
        value.text = *text;
        return value;
    }
    if (data.startsWith(QLatin1String("str("))) {
        const qsizetype close = data.indexOf(QLatin1String("):\""));
        if (close < 0)
            return std::nullopt;
        bool ok = false;
        // The type number sits between "str(" and "):\"", e.g. str(2):"..." gives ExpandString.
        const uint type = data.mid(4, close - 4).toUInt(&ok, 16);
        qsizetype pos = close + 3;
        const auto text = unescape(data, pos, u'"');
        if (!ok || !text)
            return std::nullopt;
        value.type = type == 2   ? RegistryType::ExpandString
                     : type == 7 ? RegistryType::MultiString
                     : type == 1 ? RegistryType::String
                                 : RegistryType::Other;
        value.text = *text;
        // Other types also keep their text as UTF-8 bytes.
        if (value.type == RegistryType::Other)
            value.bytes = text->toUtf8();
        return value;
    }
    if (data.startsWith(QLatin1String("dword:"))) {
        bool ok = false;
        // Example: "dword:0000000a" gives 10; a value too large for 32 bits fails to parse and
        // drops the line.
        value.dword = data.mid(6).trimmed().toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        value.type = RegistryType::Dword;
        return value;
    }
    if (data.startsWith(QLatin1String("hex"))) {
        const qsizetype colon = data.indexOf(u':');
        if (colon < 0)
            return std::nullopt;
        uint type = 3; // plain "hex:" is REG_BINARY
        if (data[3] == u'(') {
            bool ok = false;
            // For "hex(7):" the colon is at 6, so mid(4, 1) takes "7"; for "hex(20000):" mid(4, 5)
            // takes "20000".
            type = data.mid(4, colon - 5).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
        }
        const QByteArray bytes = parseHex(QStringView(data).mid(colon + 1));
        switch (type) {
        case 1:
        case 2:
        case 7:
            value.type = type == 1   ? RegistryType::String
                         : type == 2 ? RegistryType::ExpandString
                                     : RegistryType::MultiString;
            value.text = utf16Text(bytes);
            break;
        case 4:
            // Type 4 needs exactly four bytes, read little-endian: "hex(4):0a,00,00,00" gives 10.
            if (bytes.size() != 4)
                return std::nullopt;
            value.type = RegistryType::Dword;
            value.dword = static_cast<quint32>(static_cast<uchar>(bytes[0])) |
                          static_cast<quint32>(static_cast<uchar>(bytes[1])) << 8 |
                          static_cast<quint32>(static_cast<uchar>(bytes[2])) << 16 |
                          static_cast<quint32>(static_cast<uchar>(bytes[3])) << 24;
            break;
        case 3:
            value.type = RegistryType::Binary;
            value.bytes = bytes;
            break;
        default:
            value.type = RegistryType::Other;
            value.bytes = bytes;
        }
        return value;
    }
    return std::nullopt;
}

// Empty parts are dropped and case is folded, so "\\Software\\X\\" and "software\\x" compare
// equal.
QString normalisedKey(const QString& path) {
    QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
    return parts.join(u'\\').toCaseFolded();
}

QString valueKey(const QString& name) {
    // "@" names the default value and is stored under the empty name, the same key an empty name
    // looks up.
    return name == QLatin1String("@") ? QString() : name.toCaseFolded();
}

} // namespace

std::optional<RegistryKey> RegistryKey::open(RegistryRoot root, const QString& path) {
    const QString file =
        winePrefix() + (root == RegistryRoot::LocalMachine ? QStringLiteral("system.reg")
                                                           : QStringLiteral("user.reg"));
    QFile reg(file);
    if (!reg.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString wanted = normalisedKey(path);
    // The whole file is read and split on '\n'; '\r' is stripped per line below.
    const QStringList lines = QString::fromUtf8(reg.readAll()).split(u'\n');
    // A file without the Wine version-2 header is treated like a missing key.
    if (lines.isEmpty() || !lines.first().startsWith(QLatin1String("WINE REGISTRY Version 2")))
        return std::nullopt;

    std::optional<RegistryKey> key;
    bool inKey = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(u'[')) {
            // Reading stops at the first section header after the matching one, so only one
            // matching section is used.
            if (key)
                break; // the key's section has ended
            qsizetype pos = 1;
            const auto name = unescape(line, pos, u']');
            // Anything after the closing ']' of a section name is ignored, as unescape stops
            // there.
            inKey = name && normalisedKey(*name) == wanted;
            if (inKey) {
                key.emplace();
                key->m_path = *name;
            }
            continue;
        }
        // Lines outside the key, and lines that are neither a quoted name nor '@', are skipped.
        if (!inKey || !(line.startsWith(u'"') || line.startsWith(u'@')))
            continue;
        // Long hex data goes on over lines ending with a backslash.
        while (line.endsWith(u'\\') && i + 1 < lines.size()) {
            line.chop(1);
            QString next = lines[++i];
            if (next.endsWith(u'\r'))
                next.chop(1);
            // Each continuation is trimmed so its indentation does not enter the data.
            line += next.trimmed();
        }
        QString name;
        qsizetype pos = 0;
        if (line.startsWith(u'@')) {
            pos = 1;
        } else {
            pos = 1;
            const auto unescaped = unescape(line, pos, u'"');
            if (!unescaped)
                continue;
            name = *unescaped;
        }
        // The '=' must follow the name directly; otherwise the line is skipped.
        if (pos >= line.size() || line[pos] != u'=')
            continue;
        // Data that fails to parse is dropped; a later line with the same name replaces an earlier
        // one.
        if (const auto value = parseData(line.mid(pos + 1)))
            key->m_values.insert(valueKey(name), *value);
    }
    // A key whose section exists but has no readable values is still returned, empty; nothing only
    // when no section matched.
    return key;
}

std::optional<RegistryValue> RegistryKey::value(const QString& name) const {
    // Case-insensitive, through the same folding used when storing.
    const auto it = m_values.constFind(valueKey(name));
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

QString RegistryKey::readString(const QString& name) const {
    const auto v = value(name);
    if (!v)
        return {};
    // A missing value gives empty text, but a present value of another type throws.
    if (v->type != RegistryType::String && v->type != RegistryType::ExpandString)
        throw Error(QStringLiteral("Ungültiger Datentyp für '%1'").arg(name));
    return v->text;
}

qint32 RegistryKey::readInteger(const QString& name) const {
    const auto v = value(name);
    // Unlike readString, a missing value throws as well.
    if (!v || v->type != RegistryType::Dword)
        throw Error(QStringLiteral("Ungültiger Datentyp für '%1'").arg(name));
    return static_cast<qint32>(v->dword);
}

std::optional<QString> readRegistryString(RegistryRoot root, const QString& key,
                                          const QString& value) {
    // Each call opens and scans the file again.
    const auto k = RegistryKey::open(root, key);
    if (!k)
        return std::nullopt;
    const auto v = k->value(value);
    if (!v || (v->type != RegistryType::String && v->type != RegistryType::ExpandString))
        return std::nullopt;
    return v->text;
}

std::optional<quint32> readRegistryDword(RegistryRoot root, const QString& key,
                                         const QString& value) {
    const auto k = RegistryKey::open(root, key);
    if (!k)
        return std::nullopt;
    const auto v = k->value(value);
    if (!v || v->type != RegistryType::Dword)
        return std::nullopt;
    return v->dword;
}

QString readInstallPathFromRegistry() {
    auto key =
        RegistryKey::open(RegistryRoot::LocalMachine,
                          QStringLiteral("SOFTWARE\\Origin Worlds Online\\Ultima Online\\1.0"));
    // Falls back to the Wow6432Node path only when the first key is absent, not when it lacks the
    // value.
    if (!key)
        key = RegistryKey::open(
            RegistryRoot::LocalMachine,
            QStringLiteral("SOFTWARE\\Wow6432Node\\Origin Worlds Online\\Ultima Online\\1.0"));
    if (!key)
        return {};
    const auto value = key->value(QStringLiteral("InstCDPath"));
    if (!value ||
        (value->type != RegistryType::String && value->type != RegistryType::ExpandString))
        return {};
    // The stored Windows-style path is converted by fromWindowsPath before it is returned.
    return fromWindowsPath(value->text);
}

} // namespace ruz::platform
