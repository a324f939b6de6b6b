// A real authenticating HTTP proxy for tests: a tinyproxy child process with a generated
// configuration (basic authentication, listening on a free port of 127.0.0.1, allowed to reach
// servers on 127.0.0.1), started by the constructor and stopped by the destructor.
#pragma once

#include "support/loopback.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ruz::test {

class TinyProxy {
public:
    TinyProxy(const QString& user, const QString& password);
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return port_; }
    // What the proxy logged so far (requests and refused authentications).
    QString log() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

} // namespace ruz::test
