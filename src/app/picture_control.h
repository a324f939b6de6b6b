// A picture on the window that can be clicked: it draws its pixmap stretched over its whole
// area (transparent parts show the gradient behind it) and reports presses and releases of any
// mouse button, and clicks of the left one, only while enabled. Being disabled does not grey the
// picture out.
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

signals:
    void clicked();
    void pressed();
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap picture_;
    Qt::MouseButtons held_;
};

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
