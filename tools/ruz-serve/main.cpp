// ruz-serve: a download folder over HTTP on the loopback address, for the demo and for shard staff
// who want to try a folder with the launcher before they upload it.
//
//   ruz-serve FOLDER [--port N]        (also run as `ruz-tool serve FOLDER [--port N]`)
//
// Serves the folder's files below "/" (HEAD, GET, byte ranges) on 127.0.0.1 only; port 0 or no
// port picks a free one. A link is served only when its target lies inside the folder. Prints the
// base URL to give the launcher ("http://127.0.0.1:N/") on its first line, then one line per
// request on the standard error, and runs until it is ended.
//
// A program of its own, so that the HTTP server library (and the TLS set-up it does when it is
// loaded) stays out of ruz-tool's other commands.
#include <QCoreApplication>
#include <QFileInfo>

#include <httplib.h>

#include <cstdio>

int main(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QString folder;
    int port = 0;
    bool ok = true;
    for (qsizetype i = 0; i < args.size() && ok; ++i) {
        if (args[i] == u"--port" && i + 1 < args.size())
            port = args[++i].toInt(&ok);
        else if (folder.isEmpty() && !args[i].startsWith(u'-'))
            folder = args[i];
        else
            ok = false;
    }
    if (!ok || folder.isEmpty() || port < 0 || port > 65535) {
        std::fprintf(stderr, "usage: ruz-serve FOLDER [--port N]\n");
        return 2;
    }
    const QFileInfo info(folder);
    if (!info.isDir()) {
        std::fprintf(stderr, "ruz-serve: \"%s\" is no folder.\n", folder.toLocal8Bit().constData());
        return 2;
    }

    httplib::Server server;
    if (!server.set_mount_point("/", info.absoluteFilePath().toLocal8Bit().toStdString())) {
        std::fprintf(stderr, "ruz-serve: cannot serve \"%s\".\n", folder.toLocal8Bit().constData());
        return 2;
    }
    // Nothing is served through a link that leads out of the folder: the path's target, links
    // resolved, must lie inside it.
    const QString root = info.canonicalFilePath() + u'/';
    server.set_pre_routing_handler(
        [root](const httplib::Request& request, httplib::Response& response) {
            const QString path = root + QString::fromStdString(request.path);
            const QString target = QFileInfo(path).canonicalFilePath();
            if (target.isEmpty() || target + u'/' == root || target.startsWith(root))
                return httplib::Server::HandlerResponse::Unhandled;
            response.status = 404;
            return httplib::Server::HandlerResponse::Handled;
        });
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::fprintf(stderr, "%s %s %d\n", request.method.c_str(), request.path.c_str(),
                     response.status);
    });
    const char* host = "127.0.0.1";
    if (port == 0)
        port = server.bind_to_any_port(host);
    else if (!server.bind_to_port(host, port))
        port = -1;
    if (port <= 0) {
        std::fprintf(stderr, "ruz-serve: cannot listen on %s.\n", host);
        return 1;
    }
    std::printf("http://%s:%d/\n", host, port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
