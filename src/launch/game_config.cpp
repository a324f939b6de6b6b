/*
 * Edits uo.cfg and login.cfg as lists of lines. Each edit value's appliedTo rewrites the loaded
 * lines without touching the disk, and writeClientAccount and writeLoginServer wrap that call
 * between platform::loadLines and platform::saveLines. serverPort turns the player's server choice
 * into the port of the login line.
 */
#include "launch/game_config.h"

#include "build_settings.h"
#include "core/folders.h"
#include "platform/textfile.h"

#include <array>

namespace ruz::launch {

QString ClientAccountLines::encodePassword(const QString& password) {
    QString encoded(password.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < password.size(); ++i) {
        unsigned char c = platform::ansiByte(password[i]);
        // For example 'A' (0x41) becomes 'N' (0x4E), and 'r' (0x72) becomes 0x72 - 82 = 0x20, a
        // space. The result always has as many characters as the input.
        if (c >= 0x01 && c <= 0x71)
            c = static_cast<unsigned char>(c + 13);
        else if (c >= 0x72 && c <= 0x7C)
            c = static_cast<unsigned char>(c - 82);
        encoded[i] = platform::ansiChar(c);
    }
    return encoded;
}

QStringList ClientAccountLines::appliedTo(QStringList lines) const {
    const std::array<QString, 3> keys = {QStringLiteral("AcctID="), QStringLiteral("AcctPassword="),
                                         QStringLiteral("RememberAcctPW=")};
    const std::array<QString, 3> owned = {keys[0] + account, keys[1] + encodedPassword,
                                          keys[2] + QStringLiteral("on")};
    std::array<bool, 3> placed = {false, false, false};

    qsizetype i = 0;
    // With the lines "AcctID=a", "x=1", "AcctID=b", the first becomes "AcctID=<account>". The
    // third is removed because placed[0] is already set. The password and remember lines are then
    // appended, giving four lines.
    while (i < lines.size()) {
        bool deleted = false;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (!lines[i].contains(keys[k], Qt::CaseSensitive))
                continue;
            if (placed[k]) {
                lines.removeAt(i);
                deleted = true;
            } else {
                lines[i] = owned[k];
                placed[k] = true;
            }
            // Only the first matching key counts for a line, so one line never yields two launcher
            // lines.
            break;
        }
        // After a deletion the next line has moved into place i.
        if (!deleted)
            ++i;
    }
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (!placed[k])
            lines.append(owned[k]);
    return lines;
}

quint16 serverPort(Server server) {
    switch (server) {
    case Server::Build:
        return BuildServerPort;
    case Server::Test:
        return TestServerPort;
    case Server::Main:
        break;
    }
    // Main ends here, and so does any value outside the three cases.
    return MainServerPort;
}

QString LoginServerLine::shardHost() {
    return QString::fromUtf8(settings::LoginServerHost);
}

QStringList LoginServerLine::appliedTo(QStringList lines) const {
    // Header starts with ';', so this loop leaves it unchanged and the equality check below still
    // finds it.
    for (QString& line : lines)
        if (!line.isEmpty() && !line.startsWith(u';'))
            line.prepend(u';');
    // The previous launch's header and its server line, which the loop above just commented out.
    if (!lines.isEmpty() && lines.first() == Header)
        lines.remove(0, qMin<qsizetype>(2, lines.size()));
    lines.insert(0, QString(Header));
    lines.insert(1, QStringLiteral("LoginServer=%1,%2").arg(host).arg(port));
    return lines;
}

void writeClientAccount(const QString& gameFolder, const ClientAccountLines& account) {
    const QString path = GameFolder(gameFolder).clientConfig();
    platform::saveLines(path, account.appliedTo(platform::loadLines(path)),
                        platform::FileAccess::OwnerOnly, platform::TextForm::Ansi);
}

void writeLoginServer(const QString& gameFolder, const LoginServerLine& server) {
    const QString path = GameFolder(gameFolder).loginConfig();
    platform::saveLines(path, server.appliedTo(platform::loadLines(path)),
                        platform::FileAccess::Normal, platform::TextForm::Ansi);
}

} // namespace ruz::launch
