// The first stage of an update: settle the game folder, fetch the shard's version file and
// compare its version with the version record in the game folder.
#pragma once

#include "core/folders.h"
#include "patch/stage_context.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ruz::patch {

// The version record of a server version file: the last record line counts.
struct ServerVersion {
    bool found = false;
    QString version;
    QString clientProgram;     // field 2
    QString client1024Program; // field 3
    // A record that names a version and the client program to start; anything less (an HTML
    // page in the file's place, a line of empty fields) must never be recorded as installed.
    bool usable() const { return found && !version.isEmpty() && !clientProgram.isEmpty(); }
};
ServerVersion readServerVersion(const QStringList& lines);

// What the version check found.
struct VersionCheckResult {
    enum class Kind {
        Current,       // the game folder holds the shard's version
        Outdated,      // it holds another one (or has no version record): patch it
        Failed,        // reported; the update ends
        NoInstallPath, // the player gave no game folder; reported, the update ends
    };
    Kind kind = Kind::Failed;
    GameFolder game;      // settled (all but NoInstallPath)
    ServerVersion server; // Current, Outdated
    // Outdated: the game folder is empty, missing or partly installed, and the current version is
    // to be installed into it from the shard's file store (install_stage.h).
    bool install = false;
    StageFailure failure; // Failed, NoInstallPath: as reported
};

class VersionCheck {
public:
    // Asks the player for the game folder when UOPfad.dat names none that holds Skills.mul: the
    // folder given (with its separator), or nothing when the player gives none. `whyAgain` is
    // empty the first time and, when the player's last answer was refused, says why (German, for
    // the player). The window shows the install path dialog modally; without a question nobody is
    // asked.
    using AskInstallPath = std::function<std::optional<QString>(const QString& whyAgain)>;

    // Whether the game is installed into a folder that is empty, missing, or where an earlier
    // install is under way: Install when the store can and the player agrees (the install is then
    // recorded as under way); NotOffered when the store cannot, or the player declines; TooLittle
    // when the disk lacks the space, with the player's message.
    struct InstallAnswer {
        enum class Kind { Install, NotOffered, TooLittleSpace };
        Kind kind = Kind::NotOffered;
        StageFailure failure; // TooLittleSpace
    };
    using OfferInstall = std::function<InstallAnswer(const GameFolder& game)>;

    // `downloadBase` is checked before any request. Without `offerInstall` nothing is installed.
    VersionCheck(const StageContext& context, QString downloadBase, AskInstallPath askInstallPath,
                 OfferInstall offerInstall = {})
        : context_(context), downloadBase_(std::move(downloadBase)),
          askInstallPath_(std::move(askInstallPath)), offerInstall_(std::move(offerInstall)) {}

    VersionCheckResult run();

private:
    std::optional<GameFolder> settleInstallPath();

    const StageContext& context_;
    QString downloadBase_;
    AskInstallPath askInstallPath_;
    OfferInstall offerInstall_;
    bool install_ = false;
    // An install that the disk has no room for, where nobody can be asked for another folder.
    std::optional<StageFailure> installFailure_;
};

} // namespace ruz::patch
