// A small ZIP writer for the archives that `ruz-tool demo` puts on the download server and for
// the support bundle: every
// entry deflated (or stored when that is not smaller), marked as made on Unix with its permission
// bits, so that the launcher unpacks the patch tool as an executable.
// Errors: throws ruz::Error when the archive cannot be written.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace ruz::zip {

struct ZipInput {
    QString name; // stored as given (forward slashes between folders)
    QByteArray bytes;
    quint32 mode = 0644;
};

void writeZip(const QString& path, const QList<ZipInput>& entries);

} // namespace ruz::zip
