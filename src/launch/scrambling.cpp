/*
 * Scrambling and unscrambling share scramble. It exclusive-ors each Windows-1252 byte with the
 * build's key, so applying it twice gives back the text.
 */
#include "launch/scrambling.h"

#include "build_settings.h"
#include "platform/textfile.h"

namespace ruz::launch {

namespace {

QString scramble(const QString& text) {
    // Characters beyond ScrambleMaxLength are dropped, so the output never exceeds that length.
    const qsizetype n = qMin(text.size(), ScrambleMaxLength);
    QString result(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = platform::ansiByte(text[i]);
        result[i] =
            platform::ansiChar(static_cast<unsigned char>(b ^ settings::PasswordScrambleKey));
    }
    return result;
}

} // namespace

QString scramblePassword(const QString& plain) {
    return scramble(plain);
}

QString unscramblePassword(const QString& scrambled) {
    return scramble(scrambled);
}

} // namespace ruz::launch
