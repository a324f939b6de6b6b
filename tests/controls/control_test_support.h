// Helpers of the control tests. Pixels as the controls show them: what reached the window on the
// screen (Qt's offscreen platform keeps each window's pixels), without running another paint.
#pragma once

#include "support/test_support.h"

#include "controls/fill_gradient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

namespace ruz::test {

// Shows the widget as a window of its own and waits until it is on the screen.
inline bool showOnScreen(QWidget& widget) {
    widget.show();
    return QTest::qWaitForWindowExposed(&widget);
}

// What the widget's window shows now.
inline QImage screenImage(QWidget& widget) {
    QScreen* screen = widget.screen();
    return screen->grabWindow(widget.window()->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

inline RgbColour pixelAt(const QImage& image, int x, int y) {
    return fromQRgb(image.pixel(x, y));
}

// Colours as 0xBBGGRR text, so a failing comparison reads like the colour constants.
inline std::string hex(RgbColour c) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(c & 0xFFFFFF));
    return text;
}

inline std::string hexAt(const QImage& image, int x, int y) {
    return hex(pixelAt(image, x, y));
}

// Names a parameterised case after its `name` field.
struct CaseName {
    template <class ParamInfo> std::string operator()(const ParamInfo& param) const {
        return param.param.name;
    }
};

} // namespace ruz::test
