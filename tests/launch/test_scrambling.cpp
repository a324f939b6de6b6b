#include "launch/scrambling.h"
#include "launch/settings_file.h"
#include "platform/textfile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz::launch;
using ruz::platform::ansiByte;
using ruz::platform::ansiChar;

namespace {

QString fromBytes(const QByteArray& bytes) {
    return ruz::platform::fromAnsi(bytes);
}

} // namespace

TEST(Scrambling, EachByteIsXoredWithTheKeyByItself) {
    // 'A' 0x41 ^ 0x13 = 0x52 'R'; equal characters give equal bytes wherever they stand.
    EXPECT_EQ(scramblePassword("AAA"), "RRR");
    EXPECT_EQ(scramblePassword("geheim"), fromBytes("tv{vz~"));
    EXPECT_EQ(unscramblePassword(fromBytes("tv{vz~")), "geheim");
    // The euro sign is byte 0x80 in Windows-1252: 0x80 ^ 0x13 = 0x93, a left double quote.
    EXPECT_EQ(scramblePassword(QStringLiteral("€")), QString(QChar(0x201C)));
}

TEST(Scrambling, EmptyTextStaysEmpty) {
    EXPECT_TRUE(scramblePassword(QString()).isEmpty());
    EXPECT_TRUE(unscramblePassword(QString()).isEmpty());
}

TEST(Scrambling, BothDirectionsUndoEachOther) {
    const QString text = QStringLiteral("Päßwort mit Blanks & Zeichen {}~|€");
    EXPECT_EQ(unscramblePassword(scramblePassword(text)), text);
    EXPECT_EQ(scramblePassword(scramblePassword(text)), text);
    EXPECT_EQ(unscramblePassword(unscramblePassword(text)), text);
}

TEST(Scrambling, OnlyTheFirst255CharactersAreKept) {
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QChar(u'a' + i % 26);
    const QString scrambled = scramblePassword(text);
    ASSERT_EQ(scrambled.size(), 255);
    EXPECT_EQ(scrambled, scramblePassword(text.left(255)));
    EXPECT_EQ(unscramblePassword(scrambled), text.left(255));
    EXPECT_EQ(unscramblePassword(text).size(), 255);
    EXPECT_EQ(scramblePassword(text.left(255)).size(), 255);
}

// Every byte value a password can hold comes back from Optionen.dat as it was typed, the bytes
// that scramble to CR (0x1E) and LF (0x19) included. The password sits between two letters
// because the dialog trims blanks and control characters at its ends.
TEST(Scrambling, EveryByteValueRoundTripsThroughTheSettingsFile) {
    QTemporaryDir dir;
    const QString path = settingsFilePath(dir.path() + "/");
    for (int half = 0; half < 2; ++half) {
        QString password = "a";
        for (int b = half * 128; b < half * 128 + 128; ++b)
            password += ansiChar(static_cast<unsigned char>(b));
        password += "z";

        SettingsValues values;
        values.accountName = "spieler";
        values.password = password;
        values.proxyUser = "nach dem Passwort";
        settingsFile(values).write(path);

        const ruz::SettingsFile file = ruz::SettingsFile::read(path);
        ASSERT_EQ(file.lineCount, 8) << "half " << half;
        EXPECT_EQ(unscramblePassword(file.scrambledPassword), password) << "half " << half;
        EXPECT_EQ(file.proxyUser, "nach dem Passwort");
        const AccountSettings account = accountSettings(file);
        EXPECT_EQ(account.password, password);
        for (int i = 0; i < password.size(); ++i)
            EXPECT_EQ(ansiByte(account.password[i]), ansiByte(password[i]));
    }
}
