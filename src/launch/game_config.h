// The game's own configuration files in its folder, edited line by line: uo.cfg receives the
// account lines, login.cfg the chosen login server. Every line the launcher does not own stays.
// Each edit is a value with one pure apply over the file's lines; the write* functions load and
// save the file in the game folder, always in Windows-1252 as the game's programs read it, and
// throw ruz::Error when a file cannot be read or written.
#pragma once

#include <QString>
#include <QStringList>

namespace ruz::launch {

// The account lines of uo.cfg: "AcctID=<account>", "AcctPassword=<encoded password>" and
// "RememberAcctPW=on".
struct ClientAccountLines {
    QString account;
    QString encodedPassword; // in the client's form (encodePassword below)

    // The password in the form the game client reads from "AcctPassword=": one character per
    // character, by its Windows-1252 byte c: 0x01..0x71 become c + 13, 0x72..0x7C become c - 82,
    // all others stay. The client takes passwords of up to 65 characters; a longer one is encoded
    // whole and left to the client rather than cut here, so the launcher never writes a password
    // the player did not enter.
    static QString encodePassword(const QString& password);

    // Replaces the first line that contains "AcctID=", "AcctPassword=" or "RememberAcctPW=" (same
    // case, anywhere in the line) by the launcher's line for that key and deletes every later line
    // that contains it; a line is handled by the first of the three keys it contains. Keys that
    // no line contained are appended in that order.
    QStringList appliedTo(QStringList lines) const;
};

inline constexpr quint16 MainServerPort = 5005;  // "Hauptserver"
inline constexpr quint16 BuildServerPort = 5006; // "Bauserver"
inline constexpr quint16 TestServerPort = 5004;  // "Testserver"

// The servers the player chooses between in the ready state.
enum class Server { Main, Build, Test };

// The port of the chosen server.
quint16 serverPort(Server server);

// The login server of login.cfg, on top under the launcher's header line:
// ";Loginzeile generiert durch RU-Zivoduv" and "LoginServer=<host>,<port>".
struct LoginServerLine {
    static inline constexpr QLatin1String Header{";Loginzeile generiert durch RU-Zivoduv"};

    QString host;
    quint16 port = MainServerPort;

    // The shard's login server host, as built in.
    static QString shardHost();

    // Comments out every line that is not empty or a comment, drops the header and server line of
    // the previous launch, and puts the header and the server line at the top.
    QStringList appliedTo(QStringList lines) const;
};

// uo.cfg holds the password: it is written readable and writable by its owner only.
void writeClientAccount(const QString& gameFolder, const ClientAccountLines& account);
void writeLoginServer(const QString& gameFolder, const LoginServerLine& server);

} // namespace ruz::launch
