/*
 * Converts between a DemoPatch and its record lines. patchLines writes one line per step after the
 * title, Patch and Tempo lines. parsePatch reads lines back into steps in file order and throws
 * Error naming the file line for any malformed record or unknown key. gameFilePath separately
 * keeps a step's name inside the game folder.
 */
#include "demo_patch.h"

#include "core/records.h"
#include "platform/error.h"

namespace ruz::demo {

namespace {

QString field(const QString& line, int n) {
    return recordField(line, n);
}

// Every field, the last included, is followed by '|'. For example, {"Patch","1","2"} gives
// "Patch|1|2|".
QString record(const QStringList& fields) {
    QString line;
    for (const QString& f : fields)
        line += f + u'|';
    return line;
}

} // namespace

QStringList patchLines(const DemoPatch& patch) {
    QStringList lines{QStringLiteral("# DIDidorid-Patch ") + patch.from + QStringLiteral(" -> ") +
                          patch.to,
                      record({QStringLiteral("Patch"), patch.from, patch.to}),
                      record({QStringLiteral("Tempo"), QString::number(patch.tempoMs)})};
    for (const PatchStep& step : patch.steps) {
        switch (step.kind) {
        case PatchStep::Kind::Check:
            lines.append(record({QStringLiteral("Pruefe"), step.name, QString::number(step.crc),
                                 QString::number(step.size)}));
            break;
        case PatchStep::Kind::Write:
            // The content is stored as Base64 so any bytes fit in a text field. parsePatch decodes
            // it again.
            lines.append(record({QStringLiteral("Datei"), step.name,
                                 QString::fromLatin1(step.content.toBase64())}));
            break;
        case PatchStep::Kind::Remove:
            lines.append(record({QStringLiteral("Loesche"), step.name}));
            break;
        case PatchStep::Kind::Fail:
            lines.append(record({QStringLiteral("Fehler"), step.message}));
            break;
        }
    }
    return lines;
}

DemoPatch parsePatch(const QStringList& lines) {
    DemoPatch patch;
    // number counts every line, skipped ones included, so an error gives the 1-based line in the
    // file.
    int number = 0;
    for (const QString& line : lines) {
        ++number;
        if (!isRecordLine(line))
            continue;
        const QString key = field(line, 1);
        auto bad = [&](const char* what) {
            return Error(QStringLiteral("Zeile %1 der Patchdatei: %2")
                             .arg(number)
                             .arg(QString::fromUtf8(what)));
        };
        bool ok = true;
        // A repeated Patch or Tempo line overwrites the earlier values.
        if (key == u"Patch") {
            patch.from = field(line, 2);
            patch.to = field(line, 3);
        } else if (key == u"Tempo") {
            patch.tempoMs = field(line, 2).toInt(&ok);
            // "abc" fails toInt and "20000" fails the range check. Both throw.
            if (!ok || patch.tempoMs < 0 || patch.tempoMs > 10000)
                throw bad("Tempo ist keine Zahl von 0 bis 10000");
        } else if (key == u"Pruefe") {
            // The braces fill kind, name, content, crc, size and message in that order.
            PatchStep step{PatchStep::Kind::Check, field(line, 2), {}, 0, 0, {}};
            bool sizeOk = false;
            // The CRC is parsed as an unsigned decimal and the size as a 64-bit integer. Both must
            // parse and the name must not be empty.
            step.crc = field(line, 3).toUInt(&ok);
            step.size = field(line, 4).toLongLong(&sizeOk);
            if (!ok || !sizeOk || step.name.isEmpty())
                throw bad("Pruefe braucht Name, CRC und Größe");
            patch.steps.append(step);
        } else if (key == u"Datei") {
            // With AbortOnBase64DecodingErrors, invalid Base64 yields a result that tests false,
            // and the step is rejected.
            const auto decoded = QByteArray::fromBase64Encoding(
                field(line, 3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || field(line, 2).isEmpty())
                throw bad("Datei braucht Name und Base64-Inhalt");
            patch.steps.append({PatchStep::Kind::Write, field(line, 2), *decoded, 0, 0, {}});
        } else if (key == u"Loesche") {
            if (field(line, 2).isEmpty())
                throw bad("Loesche braucht einen Namen");
            patch.steps.append({PatchStep::Kind::Remove, field(line, 2), {}, 0, 0, {}});
        } else if (key == u"Fehler") {
            // Fehler takes whatever text field 2 holds, even empty.
            patch.steps.append({PatchStep::Kind::Fail, {}, {}, 0, 0, field(line, 2)});
        } else {
            throw bad("unbekannter Eintrag");
        }
    }
    return patch;
}

QString gameFilePath(const QString& gameFolder, const QString& name) {
    // Backslashes become slashes before splitting. "maps\deep\x.pat" becomes maps, deep, x.pat. A
    // leading, trailing or doubled separator leaves an empty part, which is rejected. So is ':',
    // which covers drive letters.
    const QStringList parts = QString(name).replace(u'\\', u'/').split(u'/');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"." || part == u".." || part.contains(u':'))
            return {};
        for (QChar c : part)
            if (c.unicode() < 0x20)
                return {};
    }
    // The parts are appended straight to gameFolder, so it must already end with '/'.
    return gameFolder + parts.join(u'/');
}

} // namespace ruz::demo
