#include "platform/error.h"
#include "platform/registry.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz::platform;
using ruz::test::dataPath;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

// A Wine prefix in a temporary folder, made the current one for the test.
class WinePrefixTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QByteArray savedPrefix;
    bool hadPrefix = false;

    void SetUp() override {
        hadPrefix = qEnvironmentVariableIsSet("WINEPREFIX");
        savedPrefix = qgetenv("WINEPREFIX");
        qputenv("WINEPREFIX", QFile::encodeName(prefix()));
    }
    void TearDown() override {
        if (hadPrefix)
            qputenv("WINEPREFIX", savedPrefix);
        else
            qunsetenv("WINEPREFIX");
    }
    QString prefix() const { return dir.path() + "/prefix/"; }
    void useFixtures() {
        writeBytes(prefix() + "system.reg", readBytes(dataPath("platform/system.reg")));
        writeBytes(prefix() + "user.reg", readBytes(dataPath("platform/user.reg")));
    }
    void writeSystemReg(const QByteArray& sections) {
        writeBytes(prefix() + "system.reg",
                   "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n" + sections);
    }
    // dosdevices/c: -> ../drive_c, as Wine sets up a prefix
    void mapDriveC() {
        QDir().mkpath(prefix() + "drive_c");
        QDir().mkpath(prefix() + "dosdevices");
        QFile::link("../drive_c", prefix() + "dosdevices/c:");
    }
};

const QString escapesKey = "Software\\RUZ\\Escapes";

TEST_F(WinePrefixTest, ReadsStringsWithEscapes) {
    useFixtures();
    struct Case {
        const char* name;
        QString text;
    } cases[] = {
        {"Quote", "sag \"hallo\""},
        {"Backslash", "C:\\UO\\"},
        {"Umlaut", u"Prüfung"_qs},
        {"Short", u"Grüß"_qs},
        {"Raw", u"Größe"_qs},
        {"Newline", "a\nb\tc"},
        {"Expand", "%USERPROFILE%\\UO"}, // an expandable string reads as it stands
        {"HexString", "UO"},
        {"Quote\"In\"Name", "ja"},
        {"Bracket", u"[nicht] ein Schlüssel"_qs},
        {"@", "Standard"},
        {"", "Standard"},
        {"QUOTE", "sag \"hallo\""}, // value names whatever their case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, escapesKey, c.name), c.text);
    }
}

TEST_F(WinePrefixTest, ValueTypesAndMissingThings) {
    useFixtures();
    const auto key = RegistryKey::open(RegistryRoot::CurrentUser, "SOFTWARE\\ruz\\ESCAPES");
    ASSERT_TRUE(key.has_value()); // key names whatever their case

    const auto multi = key->value("Multi");
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->type, RegistryType::MultiString);
    EXPECT_EQ(multi->text, QString("eins") + QChar(0) + "zwei" + QChar(0));
    const auto bin = key->value("Bin");
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->type, RegistryType::Binary);
    EXPECT_EQ(bin->bytes, QByteArray("\xde\xad\xbe\xef"));
    EXPECT_EQ(key->readInteger("HexDword"), 42);
    EXPECT_EQ(key->readInteger("Big"), -1); // a DWORD read as a signed 32-bit number
    EXPECT_EQ(readRegistryDword(RegistryRoot::CurrentUser, escapesKey, "Big"), 0xffffffffu);

    // the three kinds of absence stay apart
    EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\RUZ\\Fehlt"));
    EXPECT_FALSE(key->hasValue("Fehlt"));
    EXPECT_EQ(key->readString("Fehlt"), "");          // a missing string reads empty
    EXPECT_THROW(key->readString("Big"), ruz::Error); // another type is an error
    EXPECT_THROW(key->readString("Multi"), ruz::Error);
    EXPECT_THROW(key->readInteger("Fehlt"), ruz::Error);
    EXPECT_THROW(key->readInteger("Quote"), ruz::Error);
    EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, escapesKey, "Big"), std::nullopt);
    EXPECT_EQ(readRegistryDword(RegistryRoot::CurrentUser, escapesKey, "Quote"), std::nullopt);
    EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, "Software\\RUZ\\Fehlt", "Quote"),
              std::nullopt);

    // a subkey's values are its own; the roots are the two files
    EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, escapesKey + "\\Sub", "Quote"),
              "unterschluessel");
    EXPECT_EQ(readRegistryString(RegistryRoot::LocalMachine, escapesKey, "Quote"), std::nullopt);
    EXPECT_EQ(readRegistryString(RegistryRoot::LocalMachine, "Software\\Classes\\.txt", ""),
              "txtfile");
}

TEST_F(WinePrefixTest, NoPrefixOrNoRegistryFile) {
    EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, escapesKey));
    EXPECT_EQ(readInstallPathFromRegistry(), "");
    writeBytes(prefix() + "user.reg",
               "kein Registry-Text\n[Software\\\\RUZ\\\\Escapes]\n\"a\"=\"b\"\n");
    EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, escapesKey));
}

TEST_F(WinePrefixTest, InstallPathThroughTheDriveMapping) {
    useFixtures();
    mapDriveC();
    const QString driveC = QDir(prefix() + "drive_c").canonicalPath();
    EXPECT_EQ(readInstallPathFromRegistry(),
              driveC + "/Program Files/Ultima Online"); // ending as stored
}

TEST_F(WinePrefixTest, InstallPathTable) {
    struct Case {
        const char* sections;
        bool dosdevices;
        QString expected; // "<C>" stands for the local C: drive
    } cases[] = {
        {"[Software\\\\Origin Worlds Online\\\\Ultima Online\\\\1.0]\n"
         "\"InstCDPath\"=\"C:\\\\UO\\\\\"\n",
         true, "<C>/UO/"},
        // only the 32-bit view
        {"[Software\\\\Wow6432Node\\\\Origin Worlds Online\\\\Ultima Online\\\\1.0]\n"
         "\"InstCDPath\"=\"c:\\\\Games\\\\UO 32\"\n",
         true, "<C>/Games/UO 32"},
        // no dosdevices link: drive_c serves for C:
        {"[Software\\\\Origin Worlds Online\\\\Ultima Online\\\\1.0]\n"
         "\"InstCDPath\"=\"C:\\\\UO\"\n",
         false, "<C>/UO"},
        // the first key exists without the value: empty, the second key is not asked
        {"[Software\\\\Origin Worlds Online\\\\Ultima Online\\\\1.0]\n\"Other\"=\"x\"\n\n"
         "[Software\\\\Wow6432Node\\\\Origin Worlds Online\\\\Ultima Online\\\\1.0]\n"
         "\"InstCDPath\"=\"C:\\\\UO\"\n",
         true, ""},
        {"[Software\\\\Origin Worlds Online\\\\Ultima Online\\\\1.0]\n"
         "\"InstCDPath\"=dword:00000001\n",
         true, ""},
        {"[Software\\\\Origin Worlds Online\\\\Ultima Online]\n\"InstCDPath\"=\"C:\\\\UO\"\n", true,
         ""},
        {"", true, ""},
        // a drive without a mapping stays as stored
        {"[Software\\\\Origin Worlds Online\\\\Ultima Online\\\\1.0]\n"
         "\"InstCDPath\"=\"Q:\\\\UO\\\\\"\n",
         true, "Q:\\UO\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sections);
        QDir(prefix()).removeRecursively();
        writeSystemReg(c.sections);
        if (c.dosdevices)
            mapDriveC();
        else
            QDir().mkpath(prefix() + "drive_c");
        QString expected = c.expected;
        expected.replace("<C>", QDir(prefix() + "drive_c").canonicalPath());
        if (!c.dosdevices)
            expected = c.expected.isEmpty() ? "" : prefix() + "drive_c" + c.expected.mid(3);
        EXPECT_EQ(readInstallPathFromRegistry(), expected);
    }
}

TEST_F(WinePrefixTest, OtherDrivesThroughDosdevices) {
    writeSystemReg("[Software\\\\Origin Worlds Online\\\\Ultima Online\\\\1.0]\n"
                   "\"InstCDPath\"=\"D:\\\\Spiele\\\\Ultima Online\\\\\"\n");
    const QString spiele = dir.path() + "/laufwerk-d";
    QDir().mkpath(spiele);
    QDir().mkpath(prefix() + "dosdevices");
    QFile::link(spiele, prefix() + "dosdevices/d:");
    EXPECT_EQ(readInstallPathFromRegistry(),
              QDir(spiele).canonicalPath() + "/Spiele/Ultima Online/");
}

} // namespace
