/*
 * Checks the launcher's error box: its title, critical icon, text and single Ok button. It also
 * checks that installTopLevelErrorBox sends an exception thrown inside platform::guarded to that
 * box.
 */
#include "app/error_box.h"
#include "platform/error.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ruz;

TEST(ErrorBox, TitleIconMessageAndOneOkButton) {
    std::unique_ptr<QMessageBox> box(app::makeErrorBox("Datei \"x\" kann nicht gelesen werden"));
    // The unique_ptr owns the box, so Qt must not delete it when it closes.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(box->windowTitle(), "RU-Zivoduv 2.5");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(), "Datei \"x\" kann nicht gelesen werden");
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().first()), QMessageBox::Ok);
}

TEST(ErrorBox, AFailingHandlerEndsThereAndShowsTheBox) {
    app::installTopLevelErrorBox();
    QString shown;
    // Runs once the modal box's own event loop is spinning; it reads the text and clicks Ok so
    // that guarded can return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    bool after = false;
    platform::guarded([&] {
        throw Error("Der Server antwortet nicht");
        after = true;
    });
    EXPECT_FALSE(after);
    EXPECT_EQ(shown, "Der Server antwortet nicht");
    // Removes the reporter so that later tests in this process show no boxes.
    platform::setErrorReporter({});
}
