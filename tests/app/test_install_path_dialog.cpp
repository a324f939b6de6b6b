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
using app::TUOPfadangabe;

namespace {

struct DialogTest : ::testing::Test {
    QTemporaryDir prefix; // an empty Wine prefix: no registry entry
    TUOPfadangabe dialog;
    QString browserAnswer;

    void SetUp() override {
        setenv("WINEPREFIX", prefix.path().toLocal8Bit().constData(), 1);
        app::setFolderBrowserForTests([this](const QString&) { return browserAnswer; });
        dialog.FormShow();
    }
    void TearDown() override {
        app::setFolderBrowserForTests({});
        unsetenv("WINEPREFIX");
    }
};

} // namespace

TEST_F(DialogTest, LaysOutItsControls) {
    EXPECT_EQ(dialog.windowTitle(), "Ultima Online Installationspfad");
    EXPECT_EQ(dialog.size(), QSize(433, 189));
    EXPECT_EQ(dialog.Edit1->geometry(), QRect(15, 121, 331, 21));
    EXPECT_EQ(dialog.Button1->text(), "Auswahl");
    EXPECT_EQ(dialog.ToolButton1->toolTip(), "Eingabe bestätigen");
    EXPECT_EQ(dialog.ToolButton2->toolTip(), "Abbruch");
    EXPECT_FALSE(dialog.ToolButton1->icon().isNull());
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
        dialog.FormShow();
        dialog.Edit1->setText(c.typed);
        dialog.ToolButton1Click();
        EXPECT_EQ(dialog.chosenPath(), c.uoPath);
        EXPECT_EQ(dialog.PathAccepted(), 1);
    }
}

TEST_F(DialogTest, BlankFieldOrCancelLeavesThePathAlone) {
    dialog.Edit1->setText("/vorher");
    dialog.ToolButton1Click();
    ASSERT_EQ(dialog.chosenPath(), "/vorher/");
    dialog.FormShow();
    dialog.Edit1->setText("  \t ");
    dialog.ToolButton1Click();
    EXPECT_EQ(dialog.PathAccepted(), 0);
    dialog.Edit1->setText("/neu");
    dialog.ToolButton2Click();
    EXPECT_EQ(dialog.PathAccepted(), 0);
    EXPECT_EQ(dialog.chosenPath(), "/vorher/");
}

TEST_F(DialogTest, FolderBrowserFillsTheFieldAndACancelledOneKeepsIt) {
    browserAnswer = "/home/spieler/UO";
    dialog.Button1Click();
    EXPECT_EQ(dialog.Edit1->text(), "/home/spieler/UO/");
    browserAnswer = "/";
    dialog.Button1Click();
    EXPECT_EQ(dialog.Edit1->text(), "/"); // a root keeps exactly one separator
    dialog.Edit1->setText("/getippt/");
    browserAnswer.clear();
    dialog.Button1Click();
    EXPECT_EQ(dialog.Edit1->text(), "/getippt/");
}

TEST_F(DialogTest, EachShowingStartsAfreshFromTheRegistry) {
    dialog.Edit1->setText("/getippt");
    dialog.ToolButton1Click();
    dialog.FormShow();
    EXPECT_EQ(dialog.PathAccepted(), 0);
    EXPECT_EQ(dialog.Edit1->text(), ""); // no registry entry in this prefix
}

TEST_F(DialogTest, EnterAndEscapeInTheFieldNeitherBrowseNorClose) {
    int browsed = 0;
    app::setFolderBrowserForTests([&](const QString&) {
        ++browsed;
        return QString("/gewaehlt");
    });
    dialog.show();
    dialog.Edit1->setFocus();
    dialog.Edit1->setText("/getippt/");
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(dialog.Edit1, key);
    EXPECT_EQ(browsed, 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.PathAccepted(), 0);
    EXPECT_EQ(dialog.Edit1->text(), "/getippt/");
    // The buttons still do their work.
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_EQ(browsed, 1);
    EXPECT_EQ(dialog.Edit1->text(), "/gewaehlt/");
    dialog.close();
}

TEST_F(DialogTest, OpensCentredOnTheScreenNotOverItsOwner) {
    QWidget owner;
    owner.setGeometry(0, 0, 300, 200);
    owner.show();
    TUOPfadangabe owned(&owner);
    for (int showing = 0; showing < 2; ++showing) {
        owned.show();
        EXPECT_EQ(owned.geometry().center(), owned.screen()->availableGeometry().center());
        owned.move(5, 5); // a player who moved it finds it centred again at the next showing
        owned.hide();
    }
}
