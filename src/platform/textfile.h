// Text-line files as the game and the launcher keep them: Windows-1252 on disk, lines ended by
// CR LF. Loading accepts CR LF, a lone CR or a lone LF and keeps empty lines; saving ends every
// line with CR LF and replaces the file atomically. Text that Windows-1252 cannot hold (a folder
// name in Cyrillic or Chinese) is saved as UTF-8 behind a byte-order mark, and read back as such.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ruz::platform {

// Windows-1252 <-> text. The mapping is total and round-trips all 256 byte values: the five bytes
// that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to U+0081 etc.
QString fromAnsi(QByteArrayView bytes);
// Characters that Windows-1252 cannot hold become '?'.
QByteArray toAnsi(QStringView text);
// The byte that a character stands for in Windows-1252 ('?' when it has none).
unsigned char ansiByte(QChar c);
QChar ansiChar(unsigned char byte);

QStringList splitLines(const QString& text);
QByteArray joinLinesAnsi(const QStringList& lines);

// How saved text is stored. Exact: Windows-1252 whenever it holds every character, the form
// in which the launcher's files are written and read everywhere; otherwise UTF-8 behind a
// byte-order mark, so that a path in any script comes back unchanged. Ansi: Windows-1252 only,
// a character it lacks becoming '?', for the files that the game's Windows programs read.
enum class TextForm { Exact, Ansi };

// The lines, each ended by CR LF, in the given form.
QByteArray encodeLines(const QStringList& lines, TextForm form = TextForm::Exact);
// A file's text: UTF-8 when its bytes begin with the UTF-8 byte-order mark, else Windows-1252.
QString decodeText(QByteArrayView bytes);

enum class FileAccess { Normal, OwnerOnly };

// The whole file's bytes; throws ruz::Error when it cannot be read. The name is matched without
// regard to case when no exact match exists. An OwnerOnly file that its group or others may use
// (a copy, or written by an older version) loses those rights first; when that fails (another
// user's file) it is read all the same.
QByteArray readFileBytes(const QString& path, FileAccess access = FileAccess::Normal);

// At most the last `limit` bytes of a plain file, beginning at a line when the file is longer
// and they hold a line break (the cut line is left out). Reads no link and no file with further
// names (a planted name for a file elsewhere): those throw ruz::Error, as does a file that cannot
// be read. The name is matched without regard to case when no exact match exists. `cut` tells
// whether the file was longer.
QByteArray readFileTail(const QString& path, qint64 limit, bool* cut = nullptr);

// Both throw ruz::Error when the file cannot be read or written. The path's last components are
// matched without regard to case when no exact match exists (see paths.h).
QStringList loadLines(const QString& path);
void saveLines(const QString& path, const QStringList& lines,
               FileAccess access = FileAccess::Normal, TextForm form = TextForm::Exact);

// Appends one line, ended by CR LF, to the file in its own form: UTF-8 when the file begins with
// the byte-order mark, else Windows-1252. A line that Windows-1252 cannot hold turns a
// Windows-1252 file into UTF-8 (copied through a small buffer). A last line without its break
// gets CR LF first (a lone CR its LF). Only the file's first and last bytes are read, so the
// memory used does not grow with the file. A link at the name, or a file with further names, is
// removed as a name and a new file started (Normal rights); what it pointed at is never written.
// Throws ruz::Error when the file cannot be written.
void appendLine(const QString& path, const QString& line);

// Writes beside the target, flushes to disk and renames over it, so that the old file survives
// any failure. OwnerOnly files get mode 0600; otherwise an existing file keeps its mode.
void writeFileAtomically(const QString& path, const QByteArray& bytes,
                         FileAccess access = FileAccess::Normal);

} // namespace ruz::platform
