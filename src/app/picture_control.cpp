#include "app/picture_control.h"

#include <QMouseEvent>
#include <QPainter>

namespace ruz::app {

PictureControl::PictureControl(QWidget* parent) : QWidget(parent) {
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

void PictureControl::paintEvent(QPaintEvent*) {
    if (picture_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(rect(), picture_);
}

// Every mouse button presses the picture; only the left one clicks it.
void PictureControl::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled())
        return;
    held_.setFlag(event->button());
    emit pressed();
    event->accept();
}

void PictureControl::mouseReleaseEvent(QMouseEvent* event) {
    if (!isEnabled() || !held_.testFlag(event->button()))
        return;
    held_.setFlag(event->button(), false);
    emit released();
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
    p.drawText(rect().adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption_);
}

void CaptionPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void Bevel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QColor(128, 128, 128));
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(Qt::white);
    p.drawLine(1, 0, 1, height() - 1);
}

} // namespace ruz::app
