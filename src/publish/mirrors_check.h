// The mirrors check: each mirror against the download folder as it is here, before players are
// sent there. For every file of the folder and of its file store each mirror is asked the size
// (HEAD); a file of the same size is fetched whole and its SHA-256 compared. Each mirror is also
// asked for a range of one file, as the launcher's pieces ask: a mirror that answers with the
// whole file is dropped by every launcher.
//
// Errors: a mirror that fails is a finding of its report; throws ruz::Error only when a local
// file cannot be read.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace ruz::publish {

struct LocalFile {
    QString name; // relative to the download folder: "v2.5.crc", "RUZivoduvSpeicher/1-2.gz"
    qint64 size = 0;
    QByteArray sha256;
};

// Every regular file of the download folder and of its file store, hashed; links are not read.
QList<LocalFile> downloadFolderFiles(const QString& downloadFolder);

struct MirrorReport {
    QString base;
    QString unreachable; // why the mirror does not answer at all; empty when it does
    int missing = 0;
    int stale = 0;
    bool rangesIgnored = false; // answered a range request with the whole file
    QStringList findings;       // one line per file ("  missing  v2.5.crc") and for the ranges
    qint64 firstAnswerMs = -1;
    qint64 fetchedBytes = 0;
    qint64 fetchMs = 0;
    int files = 0;
    bool fine() const {
        return unreachable.isEmpty() && missing == 0 && stale == 0 && !rangesIgnored;
    }
};

MirrorReport checkMirror(const QString& base, const QList<LocalFile>& files);

// The report as ruz-tool prints it: the mirror's line, then its findings.
QStringList mirrorReportLines(const MirrorReport& report);

} // namespace ruz::publish
