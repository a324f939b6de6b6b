// The first stage of the update chain (Timer1Timer): settle the game folder, fetch the shard's
// RUZivoduvServer.txt and compare its version with the game folder's RUZivoduvLokal.txt.
#pragma once

#include "core/stage_roles.h"

#include <QStringList>

#include <optional>

#include <functional>

namespace ruz::app {

// The version record of a server version file: the last record line counts.
struct ServerVersion {
    bool found = false;
    QString version, field2, field3;
};
ServerVersion readServerVersion(const QStringList& lines);

class VersionCheck {
public:
    // Shows the install path dialog modally and returns whether the player confirmed a path
    // (the dialog has then written state().UOPath).
    using AskInstallPath = std::function<bool()>;

    VersionCheck(StageHost& host, AskInstallPath askInstallPath);

    void Timer1Timer();

private:
    bool settleInstallPath();
    void fail(const QString& message, const QString& logLine);

    StageHost& host_;
    AskInstallPath askInstallPath_;
};

} // namespace ruz::app
