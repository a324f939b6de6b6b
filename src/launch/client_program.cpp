#include "launch/client_program.h"

#include "core/file_names.h"
#include "platform/paths.h"

#include <QFileInfo>

namespace ruz::launch {

std::optional<QString> clientProgramInGameFolder(const QString& uoPath, const QString& name) {
    if (!isPlainFileName(name))
        return std::nullopt;
    const QString found = platform::resolveCase(uoPath + name);
    if (!platform::fileExists(found))
        return std::nullopt;
    return QFileInfo(found).fileName();
}

} // namespace ruz::launch
