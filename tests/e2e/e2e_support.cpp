/*
 * Helpers that the end-to-end tests share for running the project's programs, building a demo
 * shard, serving folders and driving the real launcher window. Child programs are started through
 * runProgram, and ruz-tool of this build writes and re-signs the demo shard in a temporary folder.
 * Nginx writes its own configuration into its temporary folder and starts nginx on a free loopback
 * port, retrying up to five times. LauncherWindow collects reported errors from construction until
 * after the launcher is destroyed. The remaining functions derive stored-file names from a CRC-32
 * and size, make repeatable test bytes and put files on the in-process HTTP test server.
 */
#include "e2e_support.h"

#include "core/download_folder.h"
#include "launch/settings_file.h"
#include "patch/update_engine.h"
#include "platform/error.h"
#include "platform/textfile.h"
#include "support/http_test_server.h"
#include "support/proxy_fixture.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <sys/prctl.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <stdexcept>

namespace ruz::test {

RunResult run(const QString& program, const QStringList& args, int timeoutMs) {
    const ProgramRun r = runProgram(program, args, timeoutMs);
    // A run that hit the timeout keeps its exit code, and "(did not end in time) " goes before its
    // stderr, so that failure messages show why it ended.
    return {r.exitCode, QString::fromUtf8(r.out),
            (r.timedOut ? QStringLiteral("(did not end in time) ") : QString()) +
                QString::fromUtf8(r.err)};
}

RunResult ruzTool(const QStringList& args) {
    return run(QStringLiteral(RUZ_TOOL_PATH), args);
}

// With no parent the folder goes below the system temp path; QTemporaryDir fills in XXXXXX so that
// each shard gets its own folder.
DemoShard::DemoShard(const QStringList& options, const QString& parent)
    : dir_((parent.isEmpty() ? QDir::tempPath() : parent) + QStringLiteral("/ruz-shard-XXXXXX")) {
    const RunResult r =
        ruzTool(QStringList{QStringLiteral("demo"), root() + QStringLiteral("shard"),
                            QStringLiteral("--tempo"), QStringLiteral("10")} +
                options);
    // A failed demo throws from the constructor, so a test never gets a half-written shard.
    if (r.exitCode != 0)
        throw std::runtime_error("ruz-tool demo failed: " + r.err.toStdString());
}

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(11);
    // Fills whole 32-bit words from a fixed seed, so every call with the same size gives the same
    // bytes.
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

void signAgain(const DemoShard& shard) {
    const QString key = shard.root() + "shard/signing.key";
    // A shard written without signing has no signing.key, so it is left unsigned rather than
    // failing.
    if (QFile::exists(key) && ruzTool({"sign", key, shard.download()}).exitCode != 0)
        throw std::runtime_error("cannot sign the shard again");
}

void growFirstArchive(const DemoShard& shard, qint64 bytes) {
    // An archive holds nothing but the patch tool and its .pat file, so the tool grows: bytes
    // after the end of the program change nothing of what it does.
    QTemporaryDir work(shard.root() + "archiv-XXXXXX");
    const QString archive = shard.download() + FirstArchive;
    if (!QFile::copy(archive, work.filePath("patch.zip")))
        throw std::runtime_error("cannot copy the patch archive");
    // The work folder and the byte count are passed as "$1" and "$2" rather than put into the
    // script, so paths with spaces need no quoting; "zip -0" stores the grown tool without
    // compression.
    const RunResult zip =
        run("sh", {"-c",
                   "cd \"$1\" && unzip -q patch.zip DIDidorid.exe && head -c \"$2\" /dev/urandom "
                   ">> DIDidorid.exe && zip -0 -q patch.zip DIDidorid.exe",
                   "sh", work.path(), QString::number(bytes)});
    if (zip.exitCode != 0)
        throw std::runtime_error("zip failed: " + zip.err.toStdString());
    // The old archive is removed first because QFile::copy does not overwrite an existing file.
    if (!QFile::remove(archive) || !QFile::copy(work.filePath("patch.zip"), archive))
        throw std::runtime_error("cannot put the patch archive back");
    signAgain(shard);
}

Nginx::Nginx(const QString& root, const QString& certificate, const QString& key)
    : Nginx(root, certificate, key, 0) {}

Nginx::Nginx(const QString& root, const QString& certificate, const QString& key, int rateKiB)
    : tls_(!certificate.isEmpty()) {
    const QString d = dir_.path() + u'/';
    const QString tls =
        tls_ ? QStringLiteral(" ssl;\n    ssl_certificate %1;\n    ssl_certificate_key %2")
                   .arg(certificate, key)
             : QString();
    const QString pace =
        rateKiB > 0 ? QStringLiteral("  limit_rate %1k;\n  sendfile_max_chunk 16k;\n").arg(rateKiB)
                    : QString();
    // freeLoopbackPort may hand out a port that another process takes before nginx binds it, so a
    // failed start is killed and retried on a new port, five times at most.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freeLoopbackPort();
        QFile conf(d + QStringLiteral("nginx.conf"));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("nginx fixture: cannot write the configuration");
        // As root, the workers would otherwise drop to a user who cannot read the test's folders.
        const QString user = geteuid() == 0 ? QStringLiteral("user root;\n") : QString();
        conf.write(QStringLiteral("%1worker_processes 1;\n"
                                  "pid %2nginx.pid;\n"
                                  "error_log %2error.log;\n"
                                  "events { worker_connections 64; }\n"
                                  "http {\n"
                                  "  access_log %2access.log;\n%6"
                                  "  client_body_temp_path %2body;\n"
                                  "  proxy_temp_path %2proxy;\n"
                                  "  fastcgi_temp_path %2fastcgi;\n"
                                  "  uwsgi_temp_path %2uwsgi;\n"
                                  "  scgi_temp_path %2scgi;\n"
                                  "  server {\n"
                                  "    listen 127.0.0.1:%3%5;\n"
                                  "    root %4;\n"
                                  "  }\n"
                                  "}\n")
                       .arg(user, d)
                       .arg(port_)
                       .arg(root, tls, pace)
                       .toUtf8());
        conf.close();
        process_.setProgram(QStringLiteral("nginx"));
        process_.setArguments({QStringLiteral("-p"), d, QStringLiteral("-c"),
                               d + QStringLiteral("nginx.conf"), QStringLiteral("-g"),
                               QStringLiteral("daemon off;")});
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        // nginx gets SIGTERM when the test process dies, so a crashed test leaves no server
        // behind.
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // nginx writes its pid file only once it holds its port: a port that another test's
        // server took in the meantime must not pass for ours.
        QFile::remove(d + QStringLiteral("nginx.pid"));
        process_.start();
        QDeadlineTimer deadline(10000);
        // Polls every 50 ms for up to 10 s. The pid file and an answer on the port must both be
        // seen; if nginx exits early, for example because the port was taken, the loop ends and
        // the next attempt begins.
        while (process_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            if (QFile::exists(d + QStringLiteral("nginx.pid")) && loopbackPortAnswers(port_))
                return;
            process_.waitForFinished(50);
        }
        process_.kill();
        process_.waitForFinished();
    }
    throw std::runtime_error("nginx fixture: nginx did not start");
}

Nginx::~Nginx() {
    // SIGTERM lets nginx shut down; a kill follows only if it has not ended within 5 s.
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

QString Nginx::accessLog() const {
    return logFile(QStringLiteral("access.log"));
}

QString Nginx::errorLog() const {
    return logFile(QStringLiteral("error.log"));
}

QString Nginx::logFile(const QString& name) const {
    QFile log(dir_.filePath(name));
    // A log that cannot be opened, for example one not written yet, reads as an empty string.
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

LauncherWindow::LauncherWindow(const QString& launcherFolder, const QString& url, Pace pace) {
    // The reporter is set before the launcher is built, so errors raised while the window is
    // constructed are also collected.
    platform::setErrorReporter([this](const QString& message) { errors.append(message); });
    launcher_ = std::make_unique<app::Launcher>(launcherFolder, QStringList{url});
    if (pace == Pace::Fast) {
        using std::chrono::milliseconds;
        // All three pauses of the engine are set to zero, so the update steps run without waiting.
        launcher_->window.engine().setPace({milliseconds(0), milliseconds(0), milliseconds(0)});
    }
    launcher_->window.show();
}

LauncherWindow::~LauncherWindow() {
    // The launcher is destroyed while the reporter still points at this object's list, and the
    // reporter is cleared only after that, so errors during teardown do not reach a destroyed
    // object.
    launcher_.reset();
    platform::setErrorReporter({});
}

QString LauncherWindow::status() const {
    return launcher_->window.statusArea->toPlainText();
}

bool LauncherWindow::waitUntil(const std::function<bool()>& condition, int ms) {
    return ruz::test::waitUntil(condition, ms);
}

bool LauncherWindow::waitForStatus(const QString& text, int ms) {
    // Capturing by reference is fine because waitUntil runs the event loop before it returns.
    return waitUntil([&] { return status() == text; }, ms);
}

bool updateEnded(app::MainWindow& window) {
    return window.engine().outcome().has_value();
}

void saveSettingsWithProxy(const QString& launcherFolder, const TinyProxy& proxy,
                           const QString& user, const QString& password) {
    launch::SettingsValues settings;
    settings.accountName = QStringLiteral("Avatar");
    settings.password = QStringLiteral("Britannia");
    settings.proxyEnabled = true;
    settings.proxyHost = proxy.host();
    // The port is written as decimal text, the form the settings file keeps.
    settings.proxyPort = QString::number(proxy.port());
    settings.proxyUser = user;
    settings.proxyPassword = password;
    launch::settingsFile(settings).write(launch::settingsFilePath(launcherFolder));
}

void click(QWidget* widget) {
    // The position is the widget's own centre, in the widget's coordinates.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

QStringList fileLines(const QString& path) {
    return platform::loadLines(path);
}

QString storedPathOf(const QByteArray& bytes) {
    // zlib's crc32 starts from 0; the CRC and the byte count together pick the stored file's name.
    const auto crc =
        quint32(crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
    return DownloadFolder::storedFilePath(
        DownloadFolder::storedFileName(crc, quint64(bytes.size())));
}

QByteArray noiseBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        // A linear congruential step that wraps modulo 2^32 through quint32 arithmetic; its top
        // byte is kept. For example, seed 0 becomes 1013904223 = 0x3C6EF35F, and 0x3C is the first
        // byte.
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

void serveFolder(HttpTestServer& server, const QString& download) {
    // snapshot's keys are paths relative to the folder; each is served under "/" plus that path,
    // matching the URL paths the launcher asks for.
    for (const auto& [name, bytes] : snapshot(download))
        server.setFile((u'/' + name).toStdString(), bytes);
}

void serveStoredFileHeld(HttpTestServer& server, const QString& download,
                         const QByteArray& gameFile, HeldAnswer& held) {
    const QString stored = storedPathOf(gameFile);
    // The body is read from the download folder's store, and held.file wraps it so that the server
    // holds back the answer until held lets go.
    server.setFile((u'/' + stored).toStdString(), held.file(readBytes(download + stored)));
}

} // namespace ruz::test
