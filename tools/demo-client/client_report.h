// What the demo game client found in its working folder: the lines that the launcher writes into
// uo.cfg and login.cfg before it starts the client.
#pragma once

#include <QString>
#include <QStringList>

namespace ruz::demo {

struct ClientReport {
    QString program;      // the name the client was started as
    QString folder;       // its working folder, ending with '/'
    QString account;      // the text after "AcctID=", or empty
    QString passwordLine; // the whole "AcctPassword=" line as written, or empty
    QString loginServer;  // the first active "LoginServer=" line of login.cfg, or empty
    QString problem;      // a file that could not be read, or empty
};

// Reads uo.cfg and login.cfg (Windows-1252, names found whatever their case) in folder.
ClientReport readClientReport(const QString& folder, const QString& program);

// "Spielordner: ...", "Programm: ...", "Account: ...", "Passwortzeile: ...", "Loginserver: ..."
// and, when a file was missing, "Problem: ...".
QStringList reportLines(const ClientReport& report);

} // namespace ruz::demo
