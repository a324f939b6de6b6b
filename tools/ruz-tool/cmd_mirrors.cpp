// mirrors: checks each mirror against the download folder as it is here, before players are sent
// there.
//
//   ruz-tool mirrors DOWNLOADFOLDER [URL...]
//
// The mirrors are the URLs given, else those of the folder's RUZivoduvSpiegel.txt (whose bad lines
// are named as "RUZivoduvSpiegel.txt:LINE: what is wrong"). For every file of the folder each
// mirror is asked its size (HEAD); a file of the same size is fetched whole and its SHA-256
// compared. Per mirror one line says whether it is fine, how long its first answer took and how
// fast it sent; then one line per file that is missing or stale (size or SHA-256 differ).
// Exit status 0: every mirror holds every file as here; 1: any mirror is not fine (or the list
// has a bad line); 2: wrong arguments or no mirrors to check.
#include "commands.h"

#include "core/mirror_list.h"
#include "platform/error.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <cstdio>

namespace ruz::tool {

namespace {

// Takes a body and keeps only its length and SHA-256.
class HashingSink : public QIODevice {
public:
    HashingSink() { open(QIODevice::WriteOnly); }
    QByteArray sha256() const { return hash_.result(); }
    qint64 length() const { return length_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        hash_.addData(QByteArrayView(data, length));
        length_ += length;
        return length;
    }

private:
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    qint64 length_ = 0;
};

struct LocalFile {
    QString name;
    qint64 size = 0;
    QByteArray sha256;
};

QList<LocalFile> localFiles(const QString& folder) {
    QList<LocalFile> files;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        QFile file(entry.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Cannot read %1.").arg(entry.absoluteFilePath()));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file))
            throw Error(QStringLiteral("Cannot read %1.").arg(entry.absoluteFilePath()));
        files.append({entry.fileName(), entry.size(), hash.result()});
    }
    return files;
}

QByteArray local8(const QString& text) {
    return text.toLocal8Bit();
}

// Checks one mirror and prints its lines; true when it is fine.
bool checkMirror(const QString& base, const QList<LocalFile>& files) {
    platform::HttpClient http;
    platform::HttpLimits limits;
    limits.connect = std::chrono::seconds(15);
    limits.stall = std::chrono::seconds(30);
    limits.deadline = std::chrono::hours(2);
    http.setLimits(limits);

    QStringList findings;
    int missing = 0, stale = 0;
    qint64 firstAnswerMs = -1;
    qint64 fetchedBytes = 0, fetchMs = 0;
    QString broken;
    for (const LocalFile& file : files) {
        const QString url = base + file.name;
        try {
            QElapsedTimer clock;
            clock.start();
            const platform::HttpResponse head = http.head(url);
            if (firstAnswerMs < 0)
                firstAnswerMs = clock.elapsed();
            if (head.contentLength >= 0 && head.contentLength != file.size) {
                ++stale;
                findings.append(QStringLiteral("  stale    %1 (%2 bytes here, %3 on the mirror)")
                                    .arg(file.name)
                                    .arg(file.size)
                                    .arg(head.contentLength));
                continue;
            }
            HashingSink sink;
            platform::HttpRequestOptions request;
            request.bodyLimit = file.size;
            clock.restart();
            http.get(url, sink, request);
            fetchMs += clock.elapsed();
            fetchedBytes += sink.length();
            if (sink.length() != file.size || sink.sha256() != file.sha256) {
                ++stale;
                findings.append(
                    sink.length() != file.size
                        ? QStringLiteral("  stale    %1 (%2 bytes here, %3 sent)")
                              .arg(file.name)
                              .arg(file.size)
                              .arg(sink.length())
                        : QStringLiteral("  stale    %1 (SHA-256 differs)").arg(file.name));
            }
        } catch (const platform::HttpStatusError& e) {
            if (firstAnswerMs < 0)
                firstAnswerMs = 0;
            if (e.status() == 404 || e.status() == 410) {
                ++missing;
                findings.append(QStringLiteral("  missing  %1").arg(file.name));
            } else {
                ++stale;
                findings.append(
                    QStringLiteral("  refused  %1 (HTTP %2)").arg(file.name).arg(e.status()));
            }
        } catch (const platform::HttpSocketError& e) {
            broken = e.message();
            break;
        } catch (const platform::HttpError& e) {
            ++stale;
            findings.append(QStringLiteral("  stale    %1 (%2)").arg(file.name, e.message()));
        }
    }

    if (!broken.isEmpty()) {
        std::printf("%s: NOT FINE: does not answer (%s)\n", local8(base).constData(),
                    local8(broken).constData());
        for (const QString& line : findings)
            std::printf("%s\n", local8(line).constData());
        return false;
    }
    QString timing = QStringLiteral("first answer after %1 ms").arg(firstAnswerMs);
    if (fetchedBytes > 0)
        timing +=
            QStringLiteral(", %1 KiB/s")
                .arg(double(fetchedBytes) / 1024.0 / (double(qMax<qint64>(fetchMs, 1)) / 1000.0), 0,
                     'f', 0);
    const bool fine = missing == 0 && stale == 0;
    if (fine)
        std::printf("%s: fine (%lld files), %s\n", local8(base).constData(),
                    static_cast<long long>(files.size()), local8(timing).constData());
    else
        std::printf("%s: NOT FINE: %d missing, %d stale of %lld files; %s\n",
                    local8(base).constData(), missing, stale, static_cast<long long>(files.size()),
                    local8(timing).constData());
    for (const QString& line : findings)
        std::printf("%s\n", local8(line).constData());
    return fine;
}

} // namespace

int cmdMirrors(const QStringList& args) {
    if (args.isEmpty() || args[0].startsWith(u'-') || !QFileInfo(args[0]).isDir()) {
        std::fprintf(stderr, "usage: ruz-tool mirrors DOWNLOADFOLDER [URL...]\n");
        return 2;
    }
    const QString folder = platform::withTrailingSeparator(QFileInfo(args[0]).absoluteFilePath());
    bool listFine = true;
    QStringList mirrors;
    try {
        if (args.size() > 1) {
            for (qsizetype i = 1; i < args.size(); ++i) {
                const QString problem = mirrorUrlProblem(args[i]);
                if (!problem.isEmpty()) {
                    std::fprintf(stderr, "ruz-tool mirrors: %s %s\n", local8(args[i]).constData(),
                                 local8(problem).constData());
                    return 2;
                }
                if (!mirrors.contains(args[i]))
                    mirrors.append(args[i]);
            }
        } else {
            if (!QFileInfo(folder + MirrorListFile).isFile()) {
                std::fprintf(stderr, "ruz-tool mirrors: %s holds no %s; name the mirrors' URLs.\n",
                             local8(folder).constData(), local8(MirrorListFile).constData());
                return 2;
            }
            const MirrorList list = readMirrorList(platform::loadLines(folder + MirrorListFile));
            for (const MirrorLineProblem& p : list.problems)
                std::printf("%s:%d: %s\n", local8(MirrorListFile).constData(), p.line,
                            local8(p.problem).constData());
            listFine = list.problems.isEmpty();
            mirrors = list.mirrors;
        }
        if (mirrors.isEmpty()) {
            std::fprintf(stderr, "ruz-tool mirrors: no mirrors to check.\n");
            return 2;
        }
        const QList<LocalFile> files = localFiles(folder);
        bool allFine = listFine;
        for (const QString& mirror : mirrors) {
            allFine = checkMirror(mirror, files) && allFine;
            std::fflush(stdout);
        }
        return allFine ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ruz-tool mirrors: %s\n", e.what());
        return 1;
    }
}

} // namespace ruz::tool
