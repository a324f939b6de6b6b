// serve: hands over to ruz-serve, the download folder over HTTP on loopback (see its main.cpp).
//
//   ruz-tool serve FOLDER [--port N]
//
// The process becomes ruz-serve, so whoever started `ruz-tool serve` ends the server with it.
#include "commands.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace ruz::tool {

QString findProgram(const QString& given, const QStringList& candidates) {
    if (!given.isEmpty())
        return QFileInfo(given).isFile() ? QFileInfo(given).absoluteFilePath() : QString();
    const QString here = QCoreApplication::applicationDirPath() + u'/';
    for (const QString& candidate : candidates)
        if (QFileInfo(here + candidate).isFile())
            return QFileInfo(here + candidate).absoluteFilePath();
    return {};
}

int cmdServe(const QStringList& args) {
    const QString server = findProgram({}, {QStringLiteral("../ruz-serve/ruz-serve"),
                                            QStringLiteral("../lib/ruzivoduv/ruz-serve")});
    if (server.isEmpty()) {
        std::fprintf(stderr, "ruz-tool serve: ruz-serve was not found beside ruz-tool.\n");
        return 2;
    }
    std::vector<QByteArray> words{QFile::encodeName(server)};
    for (const QString& arg : args)
        words.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(argv[0], argv.data());
    std::fprintf(stderr, "ruz-tool serve: cannot start %s: %s\n", argv[0], std::strerror(errno));
    return 1;
}

} // namespace ruz::tool
