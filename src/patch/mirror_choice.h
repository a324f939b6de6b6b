// Which mirrors an update uses. The download folder's list (RUZivoduvSpiegel.txt) is the shard's
// current word: when the folder holds one it is fetched and checked like every file of the folder
// (on a signed shard, against the release list), and used even when it names none. Else the list
// beside the launcher, else the built-in one (core/mirror_list.h).
//
// A shard without a list costs one request (the question whether the folder holds one), and
// nothing of it is shown or logged. Runs on the user-interface thread; throws only what the fetch
// throws.
#pragma once

#include "patch/stage_context.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace ruz::patch {

// `listOnServer` asks the download folder whether it holds a list (false also when the folder
// does not answer); the list itself is fetched through the context's fetch.
QStringList chooseMirrors(const StageContext& context, const QString& downloadBase,
                          const std::function<bool()>& listOnServer);

} // namespace ruz::patch
