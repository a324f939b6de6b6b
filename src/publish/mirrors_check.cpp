/*
 * Checks a mirror against the local download folder. downloadFolderFiles hashes each file at the
 * folder's top level and in its store folder. checkMirror asks the mirror for each file by HEAD,
 * fetches the ones of matching size whole into a HashingSink, and counts missing and stale files.
 * It then asks a one-byte range of the largest file that matched. A socket error ends the check
 * and marks the mirror unreachable. mirrorReportLines turns the report into one summary line
 * followed by the findings.
 */
#include "publish/mirrors_check.h"

#include "core/download_folder.h"
#include "platform/error.h"
#include "platform/http_client.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

namespace ruz::publish {

namespace {

// Takes a body and keeps only its length and SHA-256.
class HashingSink : public QIODevice {
public:
    // The device is opened in the constructor so it accepts writes at once. Reads return -1
    // because the sink only takes bodies.
    HashingSink() { open(QIODevice::WriteOnly); }
    QByteArray sha256() const { return hash_.result(); }
    qint64 length() const { return length_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Only the running hash and the byte count are kept, so a large body is never held in memory.
    qint64 writeData(const char* data, qint64 length) override {
        hash_.addData(QByteArrayView(data, length));
        length_ += length;
        return length;
    }

private:
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    qint64 length_ = 0;
};

// Only the one folder level is read, not its subfolders. Links are skipped, and a file that cannot
// be opened or read throws. `prefix` puts the store files under the store folder's name, as the
// mirror serves them.
void addFiles(QList<LocalFile>& files, const QString& folder, const QString& prefix) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        QFile file(entry.absoluteFilePath());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            throw Error(QStringLiteral("Cannot read %1.").arg(entry.absoluteFilePath()));
        files.append({prefix + entry.fileName(), entry.size(), hash.result()});
    }
}

// The file a range is asked of: the largest one that the mirror holds as here, so that a whole
// answer shows and no other fault is reported twice.
const LocalFile* rangeProbe(const QList<const LocalFile*>& held) {
    // The range "1-1" asks for the second byte, so a file needs at least 2 bytes. When sizes tie,
    // the first held file stays the probe.
    const LocalFile* probe = nullptr;
    for (const LocalFile* file : held)
        if (file->size >= 2 && (!probe || file->size > probe->size))
            probe = file;
    return probe;
}

} // namespace

QList<LocalFile> downloadFolderFiles(const QString& downloadFolder) {
    const QString folder =
        platform::withTrailingSeparator(QFileInfo(downloadFolder).absoluteFilePath());
    QList<LocalFile> files;
    addFiles(files, folder, {});
    const QFileInfo store(folder + DownloadFolder::StoreFolder);
    // The store folder is entered only when it is a real folder, not a link.
    if (store.isDir() && !store.isSymLink())
        addFiles(files, folder + DownloadFolder::StoreFolder + u'/',
                 DownloadFolder::StoreFolder + u'/');
    return files;
}

MirrorReport checkMirror(const QString& base, const QList<LocalFile>& files) {
    platform::HttpClient http;
    platform::HttpLimits limits;
    // 15 s to connect, 30 s without data, and 2 h for a whole request, which leaves room to fetch
    // large files whole.
    limits.connect = std::chrono::seconds(15);
    limits.stall = std::chrono::seconds(30);
    limits.deadline = std::chrono::hours(2);
    http.setLimits(limits);

    MirrorReport report;
    report.base = base;
    report.files = int(files.size());
    QList<const LocalFile*> held;
    for (const LocalFile& file : files) {
        const QString url = base + file.name;
        try {
            QElapsedTimer clock;
            clock.start();
            const platform::HttpResponse head = http.head(url);
            // Only the first mirror answer sets this, timed from the start of its HEAD.
            if (report.firstAnswerMs < 0)
                report.firstAnswerMs = clock.elapsed();
            // A HEAD without a length (negative) falls through to the full fetch. With 1000 bytes
            // here and 990 on the mirror, the file counts stale without a download.
            if (head.contentLength >= 0 && head.contentLength != file.size) {
                ++report.stale;
                report.findings.append(
                    QStringLiteral("  stale    %1 (%2 bytes here, %3 on the mirror)")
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
            // Only GET time is summed, so the KiB/s in the report measures downloads, not HEADs.
            report.fetchMs += clock.elapsed();
            report.fetchedBytes += sink.length();
            // The length is tested first, so a size difference is reported by sizes; the SHA-256
            // message appears only when the sizes agree.
            if (sink.length() != file.size || sink.sha256() != file.sha256) {
                ++report.stale;
                report.findings.append(
                    sink.length() != file.size
                        ? QStringLiteral("  stale    %1 (%2 bytes here, %3 sent)")
                              .arg(file.name)
                              .arg(file.size)
                              .arg(sink.length())
                        : QStringLiteral("  stale    %1 (SHA-256 differs)").arg(file.name));
            } else {
                // Only exact matches can be range probes. The pointers stay valid because `files`
                // is const and unchanged here.
                held.append(&file);
            }
        } catch (const platform::HttpStatusError& e) {
            // A status error still shows the mirror answers. If nothing has answered yet, 0 ms is
            // recorded because no time was taken here.
            if (report.firstAnswerMs < 0)
                report.firstAnswerMs = 0;
            // 404 and 410 count as missing; any other status counts as stale with the word
            // "refused".
            if (e.status() == 404 || e.status() == 410) {
                ++report.missing;
                report.findings.append(QStringLiteral("  missing  %1").arg(file.name));
            } else {
                ++report.stale;
                report.findings.append(
                    QStringLiteral("  refused  %1 (HTTP %2)").arg(file.name).arg(e.status()));
            }
        } catch (const platform::HttpSocketError& e) {
            // A socket error stops the whole check and skips the remaining files and the range
            // probe; the findings so far are kept.
            report.unreachable = e.message();
            return report;
        } catch (const platform::HttpError& e) {
            // Any other client error on this file counts as stale, and the check goes on with the
            // next file.
            ++report.stale;
            report.findings.append(
                QStringLiteral("  stale    %1 (%2)").arg(file.name, e.message()));
        }
    }

    // The launcher fetches large files in pieces, each a range: a whole answer drops the mirror.
    if (const LocalFile* probe = rangeProbe(held)) {
        try {
            HashingSink sink;
            platform::HttpRequestOptions request;
            request.range = QStringLiteral("1-1");
            request.bodyLimit = probe->size;
            const platform::HttpResponse answer = http.get(base + probe->name, sink, request);
            // Only a 206 answer carrying exactly one byte passes; a 200 with the whole body does
            // not.
            if (answer.status != 206 || sink.length() != 1) {
                report.rangesIgnored = true;
                report.findings.append(
                    QStringLiteral("  ranges   %1: asked for 1 byte, answered HTTP %2 with %3 "
                                   "bytes; launchers drop a mirror that ignores ranges")
                        .arg(probe->name)
                        .arg(answer.status)
                        .arg(sink.length()));
            }
        } catch (const platform::HttpSocketError& e) {
            // The report is still returned below and keeps its findings, but its printed line says
            // the mirror does not answer.
            report.unreachable = e.message();
        } catch (const platform::HttpStatusError&) {
            // The file answered whole a moment ago; an error now is the mirror's, not the range's.
        } catch (const platform::HttpError& e) {
            // The client refuses a whole file for a range that does not start at 0.
            report.rangesIgnored = true;
            report.findings.append(QStringLiteral("  ranges   %1: asked for 1 byte: %2; launchers "
                                                  "drop a mirror that ignores ranges")
                                       .arg(probe->name, e.message()));
        }
    }
    return report;
}

// The first line is the mirror's verdict with timing, followed by its findings.
QStringList mirrorReportLines(const MirrorReport& r) {
    QStringList lines;
    // For an unreachable mirror there is no timing, only the reason and whatever findings came
    // before the socket error.
    if (!r.unreachable.isEmpty()) {
        lines.append(
            QStringLiteral("%1: NOT FINE: does not answer (%2)").arg(r.base, r.unreachable));
        return lines + r.findings;
    }
    QString timing = QStringLiteral("first answer after %1 ms").arg(r.firstAnswerMs);
    // KiB/s is fetchedBytes / 1024 divided by fetchMs in seconds, with at least 1 ms to avoid
    // dividing by zero: 2,048,000 bytes in 1000 ms gives 2000 KiB/s.
    if (r.fetchedBytes > 0)
        timing += QStringLiteral(", %1 KiB/s")
                      .arg(double(r.fetchedBytes) / 1024.0 /
                               (double(qMax<qint64>(r.fetchMs, 1)) / 1000.0),
                           0, 'f', 0);
    // Unreachable mirrors returned above, so a mirror that is not fine with no missing and no
    // stale files can only be ignoring ranges.
    if (r.fine())
        lines.append(
            QStringLiteral("%1: fine (%2 files), %3").arg(r.base).arg(r.files).arg(timing));
    else if (r.missing == 0 && r.stale == 0)
        lines.append(QStringLiteral("%1: NOT FINE: ignores ranges; %2").arg(r.base, timing));
    else
        lines.append(QStringLiteral("%1: NOT FINE: %2 missing, %3 stale of %4 files; %5")
                         .arg(r.base)
                         .arg(r.missing)
                         .arg(r.stale)
                         .arg(r.files)
                         .arg(timing));
    return lines + r.findings;
}

} // namespace ruz::publish
