// The release list's text: what the signing tool writes reads back the same, and anything that
// strays from the format reads as no list at all.
#include "core/release_list.h"

#include <gtest/gtest.h>

using namespace ruz;

namespace {

const QByteArray HashA = QByteArray(64, 'a');
const QByteArray HashB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// One list covering a non-zero and a zero size, plus a name with a space and a non-ASCII letter,
// so the round trip shows that sizes and names are written exactly as they are.
ReleaseList sample() {
    ReleaseList list;
    list.sequence = 12;
    list.expires = QDateTime(QDate(2027, 1, 15), QTime(18, 0), Qt::UTC);
    list.files.insert(QStringLiteral("CRC32liste.txt"), {1187, HashA});
    list.files.insert(QStringLiteral("patch 3 ä.zip"), {0, HashB});
    return list;
}

TEST(ReleaseList, WritesCrLfLinesThatReadBackTheSame) {
    const QByteArray text = formatReleaseList(sample());
    // The head comes first, with the expiry in UTC and a trailing Z, then one Datei line per file:
    // size, hash, one space, then the name to the line end. The 'ä' is written as the single byte
    // 0xE4, not as two UTF-8 bytes.
    EXPECT_EQ(text, "RUZivoduv-Freigabeliste 1\r\n"
                    "Folge 12\r\n"
                    "Ablauf 2027-01-15T18:00:00Z\r\n"
                    "Datei 1187 " +
                        HashA +
                        " CRC32liste.txt\r\n"
                        "Datei 0 " +
                        HashB + " patch 3 \xe4.zip\r\n");
    EXPECT_EQ(parseReleaseList(text), sample());

    // With no files, the three head lines alone must still form a list that reads back equal.
    ReleaseList empty = sample();
    empty.files.clear();
    EXPECT_EQ(parseReleaseList(formatReleaseList(empty)), empty);
}

// Each case breaks exactly one rule of the format, and parseReleaseList must then give an empty
// result rather than a partial list.
TEST(ReleaseList, ReadsNothingFromTextThatStraysFromTheFormat) {
    const QByteArray good = formatReleaseList(sample());
    const QByteArray head =
        "RUZivoduv-Freigabeliste 1\r\nFolge 12\r\nAblauf 2027-01-15T18:00:00Z\r\n";
    // Each case starts from the good text or the good head, so its name states the only
    // difference.
    struct Case {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"no last line end", good.chopped(2)},
        {"LF only", QByteArray(good).replace("\r\n", "\n")},
        {"other header", QByteArray(good).replace("Freigabeliste 1", "Freigabeliste 2")},
        {"no sequence", "RUZivoduv-Freigabeliste 1\r\nAblauf 2027-01-15T18:00:00Z\r\n"},
        {"negative sequence", QByteArray(good).replace("Folge 12", "Folge -1")},
        {"sequence with sign", QByteArray(good).replace("Folge 12", "Folge +12")},
        {"sequence too long", QByteArray(good).replace("Folge 12", "Folge 1234567890123456789")},
        {"expiry without zone", QByteArray(good).replace("18:00:00Z", "18:00:00")},
        {"expiry not a date", QByteArray(good).replace("2027-01-15", "2027-13-45")},
        {"unknown line", head + "Kommentar\r\n"},
        {"blank line", head + "\r\n"},
        {"size not a number", head + "Datei 1x " + HashA + " a.zip\r\n"},
        {"hash upper case", head + "Datei 1 " + HashA.toUpper() + " a.zip\r\n"},
        {"hash short", head + "Datei 1 " + HashA.left(63) + " a.zip\r\n"},
        {"no name", head + "Datei 1 " + HashA + " \r\n"},
        {"no space before name", head + "Datei 1 " + HashA + "a.zip\r\n"},
        {"name twice", head + "Datei 1 " + HashA + " a.zip\r\nDatei 2 " + HashB + " a.zip\r\n"},
    };
    // The 'name twice' case shows that a repeated file name rejects the whole list, rather than
    // keeping either entry.
    for (const Case& c : cases)
        EXPECT_FALSE(parseReleaseList(c.text)) << c.name;
}

} // namespace
