// Small helpers shared by the tests: files in temporary folders, byte-exact reads.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace ruz::test {

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);
// Path of a fixture below tests/data.
QString dataPath(const QString& relative);
// Runs the event loop until the condition holds (true) or the time is up (false).
bool waitUntil(const std::function<bool()>& condition, int ms = 20000);

} // namespace ruz::test
