/*
 * Tests the install path dialog on its own: the captions and geometry it lays out, how confirm
 * turns the typed text into a path ending in one separator, how a blank field or cancel leaves the
 * earlier path in place, the folder browser filling the field, and where the dialog opens. Each
 * test runs against an empty Wine prefix and a stubbed folder browser, and prefill() is called
 * before every showing, as the window does, to reset the answer.
 */
#include "app/install_path_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ruz;
using app::InstallPathDialog;

namespace {

struct DialogTest : ::testing::Test {
    QTemporaryDir prefix; // an empty Wine prefix: no registry entry
    InstallPathDialog dialog;
    QString browserAnswer;

    void SetUp() override {
        // The final 1 overwrites any WINEPREFIX already set, so prefill() never reads the registry
        // of the machine running the tests.
        setenv("WINEPREFIX", prefix.path().toLocal8Bit().constData(), 1);
        // The stub returns whatever browserAnswer holds; an empty string stands for a browser the
        // player cancelled.
        app::setFolderBrowserForTests([this](const QString&) { return browserAnswer; });
        dialog.prefill();
    }
    void TearDown() override {
        // The stub captures this, so it is cleared here; otherwise a later test would call into a
        // destroyed fixture.
        app::setFolderBrowserForTests({});
        unsetenv("WINEPREFIX");
    }
};

} // namespace

TEST_F(DialogTest, LaysOutItsControls) {
    EXPECT_EQ(dialog.windowTitle(), "Ultima Online Installationspfad");
    EXPECT_EQ(dialog.size(), QSize(433, 189));
    EXPECT_EQ(dialog.pathField->geometry(), QRect(15, 121, 331, 21));
    EXPECT_EQ(dialog.browseButton->text(), "Auswahl");
    EXPECT_EQ(dialog.confirmButton->toolTip(), "Eingabe bestätigen");
    EXPECT_EQ(dialog.cancelButton->toolTip(), "Abbruch");
    EXPECT_FALSE(dialog.confirmButton->icon().isNull());
}

TEST_F(DialogTest, ConfirmAddsOneSeparatorAndKeepsTheTextAsTyped) {
    struct Case {
        QString typed;
        QString uoPath;
    } cases[] = {
        {"/spiele/uo", "/spiele/uo/"},
        {"/spiele/uo/", "/spiele/uo/"},
        {"/spiele/uo ", "/spiele/uo /"},
    };
    for (const Case& c : cases) {
        dialog.prefill();
        dialog.pathField->setText(c.typed);
        dialog.confirm();
        EXPECT_EQ(dialog.chosenPath(), c.uoPath);
        EXPECT_TRUE(dialog.answer().has_value());
    }
}

TEST_F(DialogTest, BlankFieldOrCancelLeavesThePathAlone) {
    dialog.pathField->setText("/vorher");
    dialog.confirm();
    // chosenPath() keeps this value across the next prefill(); only answer() is reset.
    ASSERT_EQ(dialog.chosenPath(), "/vorher/");
    dialog.prefill();
    dialog.pathField->setText("  \t ");
    dialog.confirm();
    EXPECT_EQ(dialog.answer(), std::nullopt);
    dialog.pathField->setText("/neu");
    dialog.cancel();
    EXPECT_EQ(dialog.answer(), std::nullopt);
    // Neither the blank confirm nor the cancel touched chosenPath(), even though the field held
    // "/neu".
    EXPECT_EQ(dialog.chosenPath(), "/vorher/");
}

TEST_F(DialogTest, FolderBrowserFillsTheFieldAndACancelledOneKeepsIt) {
    browserAnswer = "/home/spieler/UO";
    dialog.browse();
    EXPECT_EQ(dialog.pathField->text(), "/home/spieler/UO/");
    browserAnswer = "/";
    dialog.browse();
    EXPECT_EQ(dialog.pathField->text(), "/"); // a root keeps exactly one separator
    dialog.pathField->setText("/getippt/");
    browserAnswer.clear();
    dialog.browse();
    EXPECT_EQ(dialog.pathField->text(), "/getippt/");
}

TEST_F(DialogTest, EachShowingStartsAfreshFromTheRegistry) {
    dialog.pathField->setText("/getippt");
    dialog.confirm();
    dialog.prefill();
    EXPECT_EQ(dialog.answer(), std::nullopt);
    // An empty field, not the earlier "/getippt", shows that prefill() reads the registry afresh
    // instead of keeping what was typed.
    EXPECT_EQ(dialog.pathField->text(), ""); // no registry entry in this prefix
}

TEST_F(DialogTest, EnterAndEscapeInTheFieldNeitherBrowseNorClose) {
    int browsed = 0;
    app::setFolderBrowserForTests([&](const QString&) {
        ++browsed;
        return QString("/gewaehlt");
    });
    dialog.show();
    dialog.pathField->setFocus();
    dialog.pathField->setText("/getippt/");
    // Return and Enter are both sent because they are different keys, from the main keyboard and
    // from the keypad.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(dialog.pathField, key);
    EXPECT_EQ(browsed, 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.answer(), std::nullopt);
    EXPECT_EQ(dialog.pathField->text(), "/getippt/");
    // The buttons still do their work.
    QTest::mouseClick(dialog.browseButton, Qt::LeftButton);
    EXPECT_EQ(browsed, 1);
    EXPECT_EQ(dialog.pathField->text(), "/gewaehlt/");
    dialog.close();
}

TEST_F(DialogTest, OpensCentredOnTheScreenNotOverItsOwner) {
    QWidget owner;
    owner.setGeometry(0, 0, 300, 200);
    owner.show();
    InstallPathDialog owned(&owner);
    // Two showings, with a move in between, check that the dialog is centred again each time it is
    // shown, not only the first time.
    for (int showing = 0; showing < 2; ++showing) {
        owned.show();
        EXPECT_EQ(owned.geometry().center(), owned.screen()->availableGeometry().center());
        owned.move(5, 5); // a player who moved it finds it centred again at the next showing
        owned.hide();
    }
}
