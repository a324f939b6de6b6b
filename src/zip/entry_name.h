// How a stored entry name becomes a place below the target folder. The name is taken byte for
// byte in the system's code page; the normalised form uses backslashes as folder separators (the
// archive's own convention). Normalising drops drive prefixes and "." and ".." components, so no
// name leads above the folder it is joined to.
#pragma once

#include <QByteArray>
#include <QString>

namespace ruz::zip {

QString normalisedEntryName(const QByteArray& storedName);

// Up to and including the last backslash or colon of the normalised name; empty when there is none.
QString EntryFolderPath(const QByteArray& storedName);
// The rest of the normalised name; empty for a name that ends with a folder separator.
QString EntryFileName(const QByteArray& storedName);

// A folder path or file name of the forms above as a relative path for this file system: the
// backslashes become '/', and leading separators are dropped so that the result stays relative.
QString toFileSystemPath(const QString& normalised);

} // namespace ruz::zip
