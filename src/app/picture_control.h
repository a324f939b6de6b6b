// A picture on the window that can be clicked: it draws its pixmap stretched over its whole
// area (transparent parts show the gradient behind it) and reports presses and releases of any
// mouse button, and clicks of the left one, only while enabled. Being disabled does not grey the
// picture out.
//
// A picture that acts as a control (the marks and the two buttons) is reached by Tab, worked by
// Space or Enter, framed while it has the keyboard's focus (only then: at rest it shows its
// picture alone), and tells a screen reader its name, its role and whether it is chosen.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace ruz::app {

class PictureControl : public QWidget {
    Q_OBJECT
public:
    explicit PictureControl(QWidget* parent = nullptr);

    void setPicture(const QPixmap& picture);
    void clearPicture();
    const QPixmap& picture() const { return picture_; }

    // What the picture is to a screen reader: nothing (a decoration), a choice among several, an
    // option, or a button. All but a decoration take the keyboard's focus by Tab.
    enum class Role { Decoration, Choice, Option, Button };
    void setControlRole(Role role, const QString& accessibleName);
    Role controlRole() const { return role_; }
    // Whether a choice or an option is on (its picture shows that; this tells a screen reader).
    void setChecked(bool checked);
    bool isChecked() const { return checked_; }

signals:
    void clicked();
    void pressed();
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QPixmap picture_;
    Qt::MouseButtons held_;
    Role role_ = Role::Decoration;
    bool checked_ = false;
    bool keyboardFocus_ = false; // focus came by the keyboard: the frame shows
    bool keyHeld_ = false;
};

// Gives screen readers the pictures' roles and states; installed once, by the first picture.
void installPictureAccessibility();

// A caption that stays clickable with the left mouse button whatever the state of the window (the
// server names).
class CaptionPanel : public QWidget {
    Q_OBJECT
public:
    CaptionPanel(const QString& caption, QWidget* parent = nullptr);
    QString caption() const { return caption_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString caption_;
};

// A vertical lowered separator line drawn at the control's left edge.
class Bevel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ruz::app
