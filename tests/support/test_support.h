// Small helpers shared by the tests: files in temporary folders, byte-exact reads.
#pragma once

#include <QByteArray>
#include <QString>

namespace ruz::test {

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);
// Path of a fixture below tests/data.
QString dataPath(const QString& relative);

} // namespace ruz::test
