// One rotation tick of a 96 by 96 bkElliptic dk3D button of depth 3: the
// turn by RotatedAngle rebuilds the ten regions and recomposes the picture.
// Against the default RotatedTime of 40 ms the goal is one eighth at most,
// so a turning button leaves the user-interface thread idle most of the
// time. Prints the median and its share of the interval.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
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
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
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
