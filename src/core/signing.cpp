#include "core/signing.h"

#include "platform/error.h"
#include "platform/paths.h"

#include <QFile>

namespace ruz {

FileDigest digestFile(const QString& path) {
    QFile file(platform::resolveCase(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2")
                        .arg(path, file.errorString()));
    Sha256 hash;
    FileDigest digest;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            throw Error(QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2")
                            .arg(path, file.errorString()));
        if (n == 0)
            break;
        hash.update(buffer.constData(), n);
        digest.size += n;
    }
    digest.sha256 = hash.hexDigest();
    return digest;
}

QString encodeLine(const QByteArray& raw) {
    return QString::fromLatin1(raw.toBase64());
}

std::optional<QByteArray> decodeLine(QByteArrayView text, int size) {
    const auto result = QByteArray::fromBase64Encoding(text.trimmed().toByteArray(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != size)
        return std::nullopt;
    return result.decoded;
}

} // namespace ruz
