#include "launch/client_program.h"

#include "platform/paths.h"

#include <QFileInfo>

namespace ruz::launch {

bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

std::optional<QString> clientProgramInGameFolder(const QString& uoPath, const QString& name) {
    if (!isPlainFileName(name))
        return std::nullopt;
    const QString found = platform::resolveCase(uoPath + name);
    if (!platform::fileExists(found))
        return std::nullopt;
    return QFileInfo(found).fileName();
}

} // namespace ruz::launch
