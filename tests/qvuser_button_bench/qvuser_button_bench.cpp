// One rotation tick of a 96 by 96 bkElliptic dk3D button of depth 3: the
// turn by RotatedAngle rebuilds the ten regions and recomposes the picture.
// Against the default RotatedTime of 40 ms the goal is one eighth at most,
// so a turning button leaves the user-interface thread idle most of the
// time. Prints the median and its share of the interval.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "DiveDavoda.h"

namespace
{
constexpr double IntervalMs = 40.0;
constexpr double Goal = 1.0 / 8;
std::vector<double> TickSeconds;

void BM_RotationTick(benchmark::State& state)
{
    QWidget parent;
    parent.resize(200, 200);
    auto* button = new TDAzuzeButton(&parent);
    button->setGeometry(50, 50, 96, 96);
    button->SetButtonKind(bkElliptic);
    button->SetButton3DKind(dk3D);
    button->SetButtonDepth(3);
    button->SetRotationCenterFixed(true);
    button->setText(QStringLiteral("Turn"));
    button->Loaded();
    parent.show();
    QCoreApplication::processEvents();
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        QEvent tick(static_cast<QEvent::Type>(CM_ROTATETICK));
        QCoreApplication::sendEvent(button, &tick);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        TickSeconds.push_back(seconds);
        benchmark::DoNotOptimize(button->Picture());
    }
}
BENCHMARK(BM_RotationTick)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Composing the picture of a 96 by 96 elliptic 3D button turned 300 with a
// linear gradient face and an alpha glyph, against the same outline filled
// by QPainter with a QLinearGradient plus one drawImage of the glyph: the
// goal is at most three times the plain fill.
std::vector<double> ComposeSeconds;
std::vector<double> ReferenceSeconds;

QImage AlphaGlyph()
{
    QImage glyph(32, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            glyph.setPixel(x, y, qRgba(255, 8 * x, 8 * y, 4 * (x + y)));
    return glyph;
}

struct TComposedButton
{
    TComposedButton()
    {
        parent.resize(200, 200);
        button = new TDAzuzeButton(&parent);
        button->setGeometry(50, 50, 96, 96);
        button->SetButtonKind(bkElliptic);
        button->SetButton3DKind(dk3D);
        button->SetButtonDepth(3);
        button->SetButtonColor(QColor(70, 110, 200));
        button->SetButtonColor1(QColor(230, 120, 40));
        button->SetGradientKind(gkLinear);
        button->SetTransparent(bttAlpha);
        button->SetMainBitmap(AlphaGlyph());
        button->SetBitmapHAlign(haCenter);
        button->SetBitmapVAlign(vaCenter);
        button->SetRotationCenterFixed(true);
        button->setText(QStringLiteral("Turn"));
        button->Loaded();
        button->SetButtonAngle(300);
        parent.show();
        QCoreApplication::processEvents();
    }
    QWidget parent;
    TDAzuzeButton* button = nullptr;
};

void BM_ComposePicture(benchmark::State& state)
{
    TComposedButton setup;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        setup.button->UpdateButton();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        ComposeSeconds.push_back(seconds);
        benchmark::DoNotOptimize(setup.button->Picture());
    }
}
BENCHMARK(BM_ComposePicture)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_QPainterGradientFill(benchmark::State& state)
{
    TComposedButton setup;
    QPainterPath outline;
    outline.addRegion(setup.button->WindowRegion());
    const QSize size = setup.button->size();
    const QImage glyph = AlphaGlyph().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        QImage picture(size, QImage::Format_RGB32);
        {
            QPainter painter(&picture);
            QLinearGradient gradient(0, 0, size.width(), size.height());
            gradient.setColorAt(0, QColor(70, 110, 200));
            gradient.setColorAt(1, QColor(230, 120, 40));
            painter.fillPath(outline, gradient);
            painter.drawImage((size.width() - 32) / 2, (size.height() - 32) / 2, glyph);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        ReferenceSeconds.push_back(seconds);
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_QPainterGradientFill)->UseManualTime()->Unit(benchmark::kMicrosecond);

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!ComposeSeconds.empty() && !ReferenceSeconds.empty())
    {
        const double compose = Median(ComposeSeconds) * 1e3;
        const double reference = Median(ReferenceSeconds) * 1e3;
        std::printf(
            "ratio composed picture of a turned 96x96 gradient button / QPainter gradient fill "
            "and drawImage: %.2f (goal 3); %.3f ms against %.3f ms\n",
            compose / reference, compose, reference);
    }
    if (TickSeconds.empty())
    {
        std::printf("ratio rotation tick / RotatedTime: not measured\n");
        return 0;
    }
    std::sort(TickSeconds.begin(), TickSeconds.end());
    const double median = TickSeconds[TickSeconds.size() / 2] * 1e3;
    std::printf("ratio rotation tick of a 96x96 elliptic button / RotatedTime %.0f ms: %.4f (goal "
                "%.3f); %.3f ms\n",
                IntervalMs, median / IntervalMs, Goal, median);
    return 0;
}
