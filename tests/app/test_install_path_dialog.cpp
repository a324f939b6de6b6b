#include "app/install_path_dialog.h"
#include "core/shared_state.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ruz;
using app::TUOPfadangabe;

namespace {

struct DialogTest : ::testing::Test {
    QTemporaryDir prefix; // an empty Wine prefix: no registry entry
    SharedState state;
    TUOPfadangabe dialog{state};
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
        EXPECT_EQ(state.UOPath, c.uoPath);
        EXPECT_EQ(dialog.PathAccepted(), 1);
    }
}

TEST_F(DialogTest, BlankFieldOrCancelLeavesThePathAlone) {
    state.UOPath = "/vorher/";
    dialog.Edit1->setText("  \t ");
    dialog.ToolButton1Click();
    EXPECT_EQ(dialog.PathAccepted(), 0);
    dialog.Edit1->setText("/neu");
    dialog.ToolButton2Click();
    EXPECT_EQ(dialog.PathAccepted(), 0);
    EXPECT_EQ(state.UOPath, "/vorher/");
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
