// The first stage of the update chain (Timer1Timer): settle the game folder, fetch the shard's
// RUZivoduvServer.txt and compare its version with the game folder's RUZivoduvLokal.txt.
#pragma once

#include "core/release_guard.h"
#include "core/shared_state.h"
#include "core/stage_roles.h"

#include <QStringList>

#include <functional>

namespace ruz {

// The version record of a server version file: the last record line counts.
struct ServerVersion {
    bool found = false;
    QString version, field2, field3;
    // A record that names a version and the client program to start; anything less (an HTML
    // page in the file's place, a line of empty fields) must never be recorded as installed.
    bool usable() const { return found && !version.isEmpty() && !field2.isEmpty(); }
};
ServerVersion readServerVersion(const QStringList& lines);

class VersionCheck {
public:
    // Asks for the game folder where UOPfad.dat names none that holds Skills.mul, and returns
    // whether a folder was given (written to state.UOPath). The window shows the install path
    // dialog modally; `ruz-tool update` answers no.
    using AskInstallPath = std::function<bool()>;

    // All of them must outlive the check; without a guard no file is checked against a release
    // list.
    VersionCheck(SharedState& state, StatusLog& status, Downloads& downloads, Chain& chain,
                 ReadyChoice& choice, AskInstallPath askInstallPath,
                 ReleaseGuard* release = nullptr);

    void Timer1Timer();

private:
    bool settleInstallPath();
    void fail(const QString& message, const QString& logLine);

    SharedState& state_;
    StatusLog& status_;
    Downloads& downloads_;
    Chain& chain_;
    ReadyChoice& choice_;
    AskInstallPath askInstallPath_;
    ReleaseGuard* release_;
};

} // namespace ruz
