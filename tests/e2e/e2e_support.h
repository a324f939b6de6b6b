// The pieces of the end-to-end tests: the demo shard written by ruz-tool, an nginx that serves its
// download folder on 127.0.0.1, the real main window on the shard's launcher folder, and child
// processes of the project's programs.
#pragma once

#include "app/launcher.h"
#include "app/main_window.h"
#include "app/picture_control.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace ruz::test {

class HeldAnswer;
class HttpTestServer;

struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end (at most timeoutMs) and collects its output.
RunResult run(const QString& program, const QStringList& args, int timeoutMs = 60000);
// ruz-tool of this build.
RunResult ruzTool(const QStringList& args);

// A shard written by `ruz-tool demo` into a temporary folder (below `parent` when given); the
// patch tool pauses 10 ms per line.
class DemoShard {
public:
    explicit DemoShard(const QStringList& options = {}, const QString& parent = {});
    QString root() const { return dir_.path() + u'/'; }
    QString download() const { return root() + QStringLiteral("shard/download/"); }
    QString game() const { return root() + QStringLiteral("shard/game/"); }
    QString launcher() const { return root() + QStringLiteral("shard/launcher/"); }
    // The k-th copy of the download folder (--mirrors N), from 1.
    QString mirror(int k) const { return root() + QStringLiteral("shard/mirror%1/").arg(k); }

private:
    QTemporaryDir dir_;
};

// The demo shard's first patch archive.
inline const QString FirstArchive = QStringLiteral("patch-2.3");
// Random bytes, the same for a size each time; they do not compress.
QByteArray randomBytes(qsizetype size);
// Signs the shard's download folder again after a change (a shard written --unsigned stays so).
void signAgain(const DemoShard& shard);
// Makes the shard's first patch archive `bytes` larger: a data folder in it with that many random
// bytes, stored as they are (they would not compress). The update unpacks the folder and removes
// it with the archive. A signed shard is signed again.
void growFirstArchive(const DemoShard& shard, qint64 bytes);

// nginx serving a folder on a free port of 127.0.0.1, as a child process with its own
// configuration, ended by the destructor.
// With a certificate and its key (PEM files) it serves https instead.
class Nginx {
public:
    explicit Nginx(const QString& root, const QString& certificate = {}, const QString& key = {});
    // At a pace of rateKiB KiB/s per connection, sent in small chunks, as a slow line would.
    static Nginx throttled(const QString& root, int rateKiB) {
        return Nginx(root, {}, {}, rateKiB);
    }
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;
    QString url() const {
        return (tls_ ? QStringLiteral("https://127.0.0.1:%1/")
                     : QStringLiteral("http://127.0.0.1:%1/"))
            .arg(port_);
    }
    QString accessLog() const;
    QString errorLog() const;

private:
    Nginx(const QString& root, const QString& certificate, const QString& key, int rateKiB);
    QString logFile(const QString& name) const;

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    bool tls_ = false;
};

// The launcher's main window with its two dialogs, as the program's entry makes them, on the
// shard's launcher folder. Errors that would reach the top-level error box are collected.
class LauncherWindow {
public:
    // Fast: the update's steps follow one another at once and a fatal error of the patch tool
    // is not followed by a pause. Real: the window's own pace.
    enum class Pace { Fast, Real };
    LauncherWindow(const QString& launcherFolder, const QString& url, Pace pace = Pace::Fast);
    ~LauncherWindow();
    app::MainWindow& operator*() { return launcher_->window; }
    app::MainWindow* operator->() { return &launcher_->window; }

    QString status() const;
    // Runs the event loop until the condition holds; false when the time ran out.
    static bool waitUntil(const std::function<bool()>& condition, int ms = 60000);
    bool waitForStatus(const QString& text, int ms = 60000);
    QStringList errors;

private:
    std::unique_ptr<app::Launcher> launcher_;
};

// The window's update has ended, with an outcome (the patch tool may still be ending).
bool updateEnded(app::MainWindow& window);

class TinyProxy;
// Writes the launcher folder's Optionen.dat for the demo account ("Avatar", "Britannia") with the
// proxy turned on: its address and the user and password it asks for.
void saveSettingsWithProxy(const QString& launcherFolder, const TinyProxy& proxy,
                           const QString& user, const QString& password);

// A left-button click in the middle of a widget, as the player makes it.
void click(QWidget* widget);

// The store's name of a file with these bytes: "RUZivoduvSpeicher/<crc>-<size>.gz".
QString storedPathOf(const QByteArray& bytes);
// Bytes that do not compress, the same for the same seed.
QByteArray noiseBytes(qsizetype size, quint32 seed);

// Serves every file of a download folder as it stands now.
void serveFolder(HttpTestServer& server, const QString& download);
// Serves the stored file of a game file with these bytes, its answer held by `held` until it
// lets go.
void serveStoredFileHeld(HttpTestServer& server, const QString& download,
                         const QByteArray& gameFile, HeldAnswer& held);

// The lines of a Windows-1252 text file.
QStringList fileLines(const QString& path);

inline const QString ReadyText = QStringLiteral("Deine installierte Version ist spielbereit.");

} // namespace ruz::test
