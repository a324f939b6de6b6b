/*
 * A picture widget that draws its pixmap stretched over its whole area and turns mouse buttons,
 * and Space or Enter, into pressed, released and clicked signals. It remembers whether the focus
 * came by the keyboard and draws a dotted frame only in that case. The first picture constructed
 * installs an accessibility factory once. That factory gives each picture an interface whose role,
 * checked state and single action it reads from controlRole() on every query. The same file holds
 * CaptionPanel, a text caption that clicks on a left release, and Bevel, a two-line vertical
 * separator.
 */
#include "app/picture_control.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ruz::app {

PictureControl::PictureControl(QWidget* parent) : QWidget(parent) {
    // Before the first event about this picture can ask for its accessible interface.
    installPictureAccessibility();
    // The widget paints no background of its own, so the pixmap's transparent parts show the
    // parent behind it.
    setAttribute(Qt::WA_TranslucentBackground);
}

void PictureControl::setPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
}

void PictureControl::clearPicture() {
    picture_ = QPixmap();
    update();
}

void PictureControl::setControlRole(Role role, const QString& accessibleName) {
    role_ = role;
    setAccessibleName(accessibleName);
    // A decoration never takes the focus; every other role is reached by Tab, which matches
    // keyPressEvent ignoring decorations.
    setFocusPolicy(role == Role::Decoration ? Qt::NoFocus : Qt::TabFocus);
}

void PictureControl::setChecked(bool checked) {
    // An unchanged state sends no accessibility event, so calling setChecked(true) twice notifies
    // only once.
    if (checked_ == checked)
        return;
    checked_ = checked;
    QAccessible::State changed;
    // Only the checked flag is marked as changed; the screen reader then asks state() for the new
    // value.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void PictureControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!picture_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Drawn into rect(), so the pixmap is scaled to the widget's size whatever its own aspect.
        p.drawPixmap(rect(), picture_);
    }
    // The frame is inset by one pixel on the right and bottom so the one-pixel pen stays inside
    // the widget.
    if (keyboardFocus_ && hasFocus()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// Space and Enter work the control as a click of the left button would, pressed while held.
void PictureControl::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (role_ == Role::Decoration || !isEnabled() ||
        (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Auto-repeats and a second key pressed while one is held are accepted but emit nothing.
    // Holding Space therefore gives one pressed, and Space then Enter gives one pressed and one
    // click.
    if (event->isAutoRepeat() || keyHeld_)
        return;
    keyHeld_ = true;
    emit pressed();
}

void PictureControl::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    // Only a release whose press was taken here counts; any other release goes to QWidget.
    if (!keyHeld_ || event->isAutoRepeat() ||
        (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter)) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    keyHeld_ = false;
    emit released();
    // released always balances the earlier pressed; clicked follows only when the widget is still
    // enabled at the release.
    if (isEnabled())
        emit clicked();
}

void PictureControl::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // A focus gained by the mouse or any other reason leaves the frame hidden.
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                     reason == Qt::ShortcutFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void PictureControl::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    // Losing the focus while a key is held ends the press with released but no clicked.
    if (keyHeld_) {
        keyHeld_ = false;
        emit released();
    }
    update();
    QWidget::focusOutEvent(event);
}

// Every mouse button presses the picture; only the left one clicks it.
void PictureControl::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled())
        return;
    // The mouse is in use again: the keyboard's frame goes.
    if (keyboardFocus_) {
        keyboardFocus_ = false;
        update();
    }
    // Each button is recorded separately, so a release whose press was not seen here (for example
    // while disabled) emits nothing.
    held_.setFlag(event->button());
    emit pressed();
    event->accept();
}

void PictureControl::mouseReleaseEvent(QMouseEvent* event) {
    if (!isEnabled() || !held_.testFlag(event->button()))
        return;
    held_.setFlag(event->button(), false);
    emit released();
    // Releasing outside the widget after dragging off gives released without clicked.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

CaptionPanel::CaptionPanel(const QString& caption, QWidget* parent)
    : QWidget(parent), caption_(caption) {
    setCursor(Qt::PointingHandCursor);
}

void CaptionPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(Qt::black);
    // The text starts two pixels in from the left edge and is centred vertically.
    p.drawText(rect().adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption_);
}

void CaptionPanel::mouseReleaseEvent(QMouseEvent* event) {
    // Neither isEnabled nor a tracked press is checked: any left release inside the caption clicks
    // it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

namespace {

class PictureAccessibility : public QAccessibleWidget {
public:
    explicit PictureAccessibility(PictureControl* picture) : QAccessibleWidget(picture) {}

    // Asked each time: the interface may be made before the window gives the picture its role.
    QAccessible::Role role() const override {
        // The cast holds because the factory creates this interface only for PictureControl
        // objects.
        return roleOf(static_cast<const PictureControl*>(widget())->controlRole());
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* picture = static_cast<const PictureControl*>(widget());
        // Only choices and options are checkable; buttons and decorations report the base widget's
        // state.
        if (picture->controlRole() == PictureControl::Role::Choice ||
            picture->controlRole() == PictureControl::Role::Option) {
            s.checkable = true;
            s.checked = picture->isChecked();
        }
        return s;
    }

    QStringList actionNames() const override {
        const auto* picture = static_cast<const PictureControl*>(widget());
        if (picture->controlRole() == PictureControl::Role::Decoration)
            return {};
        // A button offers the press action, and a choice or option offers the toggle action.
        return {picture->controlRole() == PictureControl::Role::Button ? pressAction()
                                                                       : toggleAction()};
    }

    void doAction(const QString& name) override {
        auto* picture = static_cast<PictureControl*>(widget());
        // Either action name emits clicked while the picture is enabled, without pressed or
        // released.
        if (picture->isEnabled() && (name == pressAction() || name == toggleAction()))
            emit picture->clicked();
    }

private:
    static QAccessible::Role roleOf(PictureControl::Role role) {
        switch (role) {
        case PictureControl::Role::Choice:
            return QAccessible::RadioButton;
        case PictureControl::Role::Option:
            return QAccessible::CheckBox;
        case PictureControl::Role::Button:
            return QAccessible::Button;
        case PictureControl::Role::Decoration:
            break;
        }
        // A decoration is reported as a plain graphic.
        return QAccessible::Graphic;
    }
};

QAccessibleInterface* pictureAccessibility(const QString& className, QObject* object) {
    // Any other object gets nullptr, which leaves it to other factories or Qt's default interface.
    if (className == QLatin1String("ruz::app::PictureControl") && object && object->isWidgetType())
        return new PictureAccessibility(static_cast<PictureControl*>(object));
    return nullptr;
}

} // namespace

void installPictureAccessibility() {
    // The function-local static runs its initializer once, so the factory is installed once
    // however many pictures are built.
    static const bool installed = [] {
        QAccessible::installFactory(&pictureAccessibility);
        return true;
    }();
    Q_UNUSED(installed);
}

void Bevel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A grey line at x 0 and a white line at x 1, over the full height, give the lowered look.
    p.setPen(QColor(128, 128, 128));
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(Qt::white);
    p.drawLine(1, 0, 1, height() - 1);
}

} // namespace ruz::app
