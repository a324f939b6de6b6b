// Run with QT_QPA_PLATFORM=offscreen (set here when missing).
#include "controls/fill_gradient.h"
#include "controls/float_format.h"
#include "controls/gradient_panel.h"
#include "controls/led_progress_bar.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace ruz;

namespace {

// Shared by the two LedProgressBar benchmarks so both time the same 603 by 11 horizontal bar, with
// its colours set before the value of 100.
void setUpAsProgressBar(LedProgressBar& bar) {
    bar.resize(603, 11);
    bar.setOrientation(Orientation::Horizontal);
    bar.setPanelLight(clSilver);
    bar.setPanelShadow(clGray);
    bar.setLedLight(0xFF8080);
    bar.setLedShadow(clRed);
    bar.setValue(100);
}

void FillGradientChoiceBar(benchmark::State& state) {
    QImage image(602, 94, QImage::Format_RGB32);
    QPainter canvas(&image);
    for (auto _ : state) {
        // DoNotOptimize on the pixel data keeps the painted image in use, so the fill cannot be
        // dropped as dead work.
        fillGradient(canvas, {0, 0, 602, 94}, clWhite, 0x5C5C5C, 1, 1);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(FillGradientChoiceBar);

void FillGradientVerticalColumns(benchmark::State& state) {
    QImage image(602, 94, QImage::Format_RGB32);
    QPainter canvas(&image);
    for (auto _ : state) {
        // Same 602 by 94 rectangle as the benchmark above; only the colours and the fifth argument
        // differ, so the two timings compare those choices.
        fillGradient(canvas, {0, 0, 602, 94}, clBlack, clWhite, 2, 1);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(FillGradientVerticalColumns);

// One value update as the download loop does it: drawn and shown before returning.
void BProgressValueUpdateOnScreen(benchmark::State& state) {
    LedProgressBar bar;
    setUpAsProgressBar(bar);
    bar.show();
    // When the window never shows, the benchmark is reported as skipped and the timed loop does
    // not run.
    if (!QTest::qWaitForWindowExposed(&bar))
        state.SkipWithError("window not exposed");
    int percent = 0;
    for (auto _ : state) {
        bar.setValue(percent);
        // Each value differs from the one before, cycling 0, 1, …, 100, then back to 0.
        percent = (percent + 1) % 101;
    }
}
BENCHMARK(BProgressValueUpdateOnScreen);

void BProgressFullPaint(benchmark::State& state) {
    LedProgressBar bar;
    setUpAsProgressBar(bar);
    // Unlike the on-screen benchmark, this bar is never shown; each turn sets the panel light to
    // the colour it already has.
    for (auto _ : state)
        bar.setPanelLight(clSilver);
}
BENCHMARK(BProgressFullPaint);

void BVerlaufPaint(benchmark::State& state) {
    GradientPanel panel;
    panel.resize(602, 94);
    panel.setFromColour(clWhite);
    panel.setToColour(0x5C5C5C);
    // The target is made once, outside the timed loop, and has the panel's size.
    QPixmap target(panel.size());
    for (auto _ : state)
        panel.render(&target);
}
BENCHMARK(BVerlaufPaint);

void FormatFloatGrouped(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(formatFloat(1234567.891L, "#,##0.00", u',', u'.'));
}
BENCHMARK(FormatFloatGrouped);

} // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen when QApplication is built, so this must come first; a value
    // already set is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // QApplication takes its own options out of argc and argv first, so the benchmark library
    // parses what remains.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
