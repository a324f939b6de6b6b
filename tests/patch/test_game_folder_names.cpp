// The game folder's names as an install or a repair looks them up from one listing per folder: the
// same paths as a lookup of each name on disk, in a real folder with names in other case, and the
// torn copies beside a file.
#include "patch/game_folder_names.h"
#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz::patch;
using namespace ruz::test;

namespace {

class GameFolderNamesTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString game;

    void SetUp() override {
        game = root.filePath("game") + "/";
        writeBytes(game + "Map0.mul", "map");
        writeBytes(game + "ART.MUL", "art");
        writeBytes(game + "DATA/Sub/Hues.mul", "hues");
        writeBytes(game + "Data2/x.mul", "x");
        writeBytes(game + "data2/X.MUL", "x again");
        writeBytes(game + "Data3/x.mul", "x");
        writeBytes(game + "Data3/X.MUL", "x again");
        writeBytes(game + "Skills.mul.Ab12Cd", "ski");
        writeBytes(game + "Skills.mul.bak", "the player's own copy");
        writeBytes(game + "skills.mul.Zz99zz", "another name's");
    }
};

} // namespace

TEST_F(GameFolderNamesTest, PathsAreThoseOfALookupOnDisk) {
    const char* const names[] = {
        "Map0.mul",           "map0.MUL",         "art.mul",      "data\\sub\\hues.mul",
        "Data\\Sub\\new.mul", "data\\New\\a.mul", "data3\\x.mul", "Data3\\X.mul",
        "data2\\x.mul",       "DATA2\\X.mul",     "new.mul",      "Map0.mul\\inside.mul"};
    GameFolderNames folder(game);
    for (const char* written : names) {
        SCOPED_TRACE(written);
        const ruz::GameFileName name = ruz::GameFileName::parse(written);
        EXPECT_EQ(folder.pathOf(name), name.pathIn(game));
    }
}

TEST_F(GameFolderNamesTest, WhatTheMendPlacesOrRemovesIsFoundWithoutAnotherListing) {
    GameFolderNames folder(game);
    const ruz::GameFileName art = ruz::GameFileName::parse("art.mul");
    ASSERT_EQ(folder.pathOf(art), game + "ART.MUL");
    // A new file in a new folder, placed by the mend.
    const ruz::GameFileName newFile = ruz::GameFileName::parse("Sounds\\Waves\\a.mul");
    const QString placed = folder.pathOf(newFile);
    EXPECT_EQ(placed, game + "Sounds/Waves/a.mul");
    writeBytes(placed, "a");
    folder.placed(placed);
    EXPECT_EQ(folder.pathOf(ruz::GameFileName::parse("sounds\\waves\\A.MUL")), placed);
    // A file removed: another one of the same name in other case is found instead.
    const ruz::GameFileName x = ruz::GameFileName::parse("data3\\X.mul");
    ASSERT_EQ(folder.pathOf(x), game + "Data3/X.MUL");
    QFile::remove(game + "Data3/X.MUL");
    folder.removed(game + "Data3/X.MUL");
    EXPECT_EQ(folder.pathOf(x), game + "Data3/x.mul");
    EXPECT_EQ(folder.pathOf(x), x.pathIn(game));
}

TEST_F(GameFolderNamesTest, TornCopiesAreTheNamesWithADotAndSixCharacters) {
    GameFolderNames folder(game);
    EXPECT_EQ(folder.tornCopiesOf(game + "Skills.mul"), QStringList{"Skills.mul.Ab12Cd"});
    EXPECT_EQ(folder.tornCopiesOf(game + "Map0.mul"), QStringList{});
}
