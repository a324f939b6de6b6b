/*
 * Starts tinyproxy as a child process with a configuration written into a private temporary
 * folder, and returns from the constructor only once the proxy's port accepts connections. The
 * port comes from freeLoopbackPort and is free only for a moment. A start that never listens is
 * therefore killed and retried on a new port, up to five times. The destructor asks the proxy to
 * end and kills it if it lingers, and log reads the log file that the configuration names.
 */
#include "support/proxy_fixture.h"

#include <QFile>
#include <QThread>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace ruz::test {

TinyProxy::TinyProxy(const QString& user, const QString& password) {
    if (!dir_.isValid())
        throw std::runtime_error("proxy fixture: no temporary folder");
    // Each attempt picks a new port and rewrites the configuration from scratch (Truncate), so a
    // proxy that lost its port to another process is retried elsewhere.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freeLoopbackPort();
        const QString config = dir_.filePath(QStringLiteral("tinyproxy.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("proxy fixture: cannot write the configuration");
        // No Allow, ConnectPort or Filter lines: every client of 127.0.0.1 and every upstream
        // port (our test servers on 127.0.0.1) are allowed.
        file.write(QStringLiteral("Port %1\n"
                                  "Listen 127.0.0.1\n"
                                  "Timeout 30\n"
                                  "MaxClients 20\n"
                                  "LogFile \"%2\"\n"
                                  "LogLevel Info\n"
                                  "DisableViaHeader Yes\n"
                                  "BasicAuth %3 %4\n")
                       .arg(port_)
                       .arg(dir_.filePath(QStringLiteral("tinyproxy.log")), user, password)
                       .toUtf8());
        file.close();
        process_.setProgram(QStringLiteral("tinyproxy"));
        process_.setArguments({QStringLiteral("-d"), QStringLiteral("-c"), config});
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        // the proxy ends with the test program, even when that crashes
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start();
        if (!process_.waitForStarted(5000))
            throw std::runtime_error("proxy fixture: tinyproxy does not start");
        // Polls every 10 ms for up to about 5 s, and stops early once the process is no longer
        // running.
        for (int i = 0; i < 500 && process_.state() == QProcess::Running; ++i) {
            if (loopbackPortAnswers(port_))
                return;
            QThread::msleep(10);
        }
        process_.kill();
        process_.waitForFinished(2000);
    }
    throw std::runtime_error("proxy fixture: tinyproxy does not listen");
}

TinyProxy::~TinyProxy() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        // SIGTERM comes first; kill follows only if the proxy has not ended within 5 s.
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
}

QString TinyProxy::log() const {
    QFile file(dir_.filePath(QStringLiteral("tinyproxy.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace ruz::test
