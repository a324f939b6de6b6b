/*
 * Reads uo.cfg and login.cfg from a folder and picks out the account, the password line and the
 * login server into a ClientReport. readClientReport turns a file that cannot be loaded into text
 * in problem instead of an exception, so a report is always returned. reportLines turns the report
 * into labelled lines.
 */
#include "client_report.h"

#include "platform/paths.h"
#include "platform/textfile.h"

#include <exception>

namespace ruz::demo {

namespace {

// Catches what loadLines throws and appends its message, joined by "; " when there are several.
// The empty list it returns leaves that file's fields empty.
QStringList loadOrNote(const QString& path, QString& problem) {
    try {
        return platform::loadLines(path);
    } catch (const std::exception& e) {
        if (!problem.isEmpty())
            problem += QStringLiteral("; ");
        problem += QString::fromUtf8(e.what());
        return {};
    }
}

} // namespace

ClientReport readClientReport(const QString& folder, const QString& program) {
    ClientReport report;
    report.program = program;
    // The trailing separator lets the file names be appended directly.
    report.folder = platform::withTrailingSeparator(folder);
    const QStringList uoCfg = loadOrNote(report.folder + QStringLiteral("uo.cfg"), report.problem);
    for (const QString& line : uoCfg) {
        // The first match wins for each key. mid(7) skips "AcctID=", so "AcctID=bob" gives "bob".
        // The password line, by contrast, is kept whole.
        if (report.account.isEmpty() && line.startsWith(u"AcctID="))
            report.account = line.mid(7);
        if (report.passwordLine.isEmpty() && line.startsWith(u"AcctPassword="))
            report.passwordLine = line;
    }
    const QStringList loginCfg =
        loadOrNote(report.folder + QStringLiteral("login.cfg"), report.problem);
    for (const QString& line : loginCfg) {
        if (line.startsWith(u"LoginServer=")) {
            report.loginServer = line;
            break;
        }
    }
    return report;
}

QStringList reportLines(const ClientReport& report) {
    QStringList lines{QStringLiteral("Programm: ") + report.program,
                      QStringLiteral("Spielordner: ") + report.folder,
                      QStringLiteral("Account: ") + report.account,
                      QStringLiteral("Passwortzeile: ") + report.passwordLine,
                      QStringLiteral("Loginserver: ") + report.loginServer};
    // The Problem line is added only when a file failed to load.
    if (!report.problem.isEmpty())
        lines.append(QStringLiteral("Problem: ") + report.problem);
    return lines;
}

} // namespace ruz::demo
