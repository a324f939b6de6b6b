// The look at the game folder at every start where its version record says it is current: the
// size and modification time of each file the record of what was checked lists are compared
// with that record (checked_files.h), and no file's content is read while all agree. A file that
// is missing or whose size or time changed is checked by its CRC-32 against the version; one that
// still fits only renews its entry, a damaged or missing one is mended from the shard's file
// store as the repair does (its messages, log lines and progress). Where the store cannot mend
// them, the start goes on as before and one log-book line names the differing files.
//
// A file damaged without a change of size or time (a disk error, a change whose old time was put
// back) is not seen here: only the full check finds it.
//
// Runs on the user-interface thread inside the version check's step. Errors: a repair that fails
// is reported as every stage reports its failure; anything else is thrown.
#pragma once

#include "core/folders.h"
#include "patch/repair_stage.h"
#include "patch/stage_context.h"
#include "patch/version_check.h"

#include <functional>

namespace ruz::patch {

struct StartLookResult {
    enum class Kind {
        Intact,      // the game folder holds the version as recorded; the record is up to date
        NotRecorded, // no record for this version and game folder: verify the game folder in full
        Mended,      // the differing files came from the store; the game folder is whole again
        NotMended,   // differing files the store cannot mend, named in the log book
        Failed,      // the repair failed; reported
    };
    Kind kind = Kind::NotRecorded;
    StageFailure failure; // Failed
};

class StartLook {
public:
    // `beforeStore` runs once before the store is first asked (the mirrors of the files to
    // come are chosen there). The context must outlive the look.
    StartLook(const StageContext& context, GameFolder game, StoredSizeQuery storedSize,
              std::function<void()> beforeStore)
        : context_(context), game_(std::move(game)), storedSize_(std::move(storedSize)),
          beforeStore_(std::move(beforeStore)) {}

    // `server` is the version the record in the game folder names.
    StartLookResult run(const ServerVersion& server);

private:
    const StageContext& context_;
    GameFolder game_;
    StoredSizeQuery storedSize_;
    std::function<void()> beforeStore_;
};

} // namespace ruz::patch
