// The lines of the shard's '|'-terminated record files: which are records, and the trimming of a
// field. The records themselves, with their fields by name, are in core/shard_records.h.
#pragma once

#include <QString>

namespace ruz {

// Trims leading and trailing blanks and control characters (everything up to and including U+0020).
inline QString trimBlanks(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}

// Field n (from 1) of a record: the text before the n-th '|', trimmed; empty when the record has
// fewer than n '|'. For the demo patch tool's own lines; every reader of the shard's files takes
// its fields by name from core/shard_records.h.
inline QString recordField(const QString& record, int n) {
    qsizetype start = 0;
    for (int i = 1; i < n; ++i) {
        const qsizetype bar = record.indexOf(u'|', start);
        if (bar >= 0)
            start = bar + 1;
        else
            start = record.size();
    }
    const qsizetype end = record.indexOf(u'|', start);
    if (end < 0)
        return QString();
    return trimBlanks(record.mid(start, end - start));
}

// A line holding '#' anywhere is a comment; a line that is empty once trimmed is blank. Every other
// line of a version file or the CRC list is a record.
inline bool isCommentLine(const QString& line) {
    return line.contains(u'#');
}
inline bool isBlankLine(const QString& line) {
    return trimBlanks(line).isEmpty();
}
inline bool isRecordLine(const QString& line) {
    return !isCommentLine(line) && !isBlankLine(line);
}

} // namespace ruz
