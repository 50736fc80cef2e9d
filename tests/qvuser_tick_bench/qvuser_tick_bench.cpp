// The main window's one-second tick while a call is in progress, on the
// user-interface thread:
// - the session frame's tick with the paint it causes, in a list of 2 and
//   of 20 rows of which one is a call in progress (its duration moves on)
//   and the others ring; against the paint a competent hand would ask for,
//   the one row whose duration changed. Goal: at most 1.5 times that row's
//   paint, whatever the list's length.
// - the tray icon's update when nothing changed, against one serialisation
//   of its picture (what comparing pictures by their bytes costs). Goal: at
//   most a tenth of it.
// Prints the medians and the ratios.

#include <benchmark/benchmark.h>

#include "QVUserColorScheme.h"
#include "QVUserGraphicRes.h"
#include "SessionAppearance.h"
#include "SessionListFrame.h"
#include "TabList.h"
#include "UserMainTrayIcon.h"
#include "testing/FakeTrayIconBackend.h"
#include "testing/FakeUserMainEnvironment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr double RowGoal = 1.5;
constexpr double TrayGoal = 0.1;
std::map<int, std::vector<double>> TickSeconds;
std::map<int, std::vector<double>> RowSeconds;
std::vector<double> TraySeconds;
std::vector<double> ImageSeconds;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A shown session frame of the user's with the rows, the first one a call
// in progress for 75 seconds.
struct TSessionRows
{
    explicit TSessionRows(int rows)
    {
        SetupListFonts();
        ApplyColorScheme(0);
        Frame.UpdateFont();
        Frame.SetAppearance(&Appearance);
        Frame.SetGroup(TGroupId());
        Frame.resize(240, rows * 3 * SessionRowUnit() + 40);
        Environment.Clock = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 16), QTime(12, 0)));
        for (int i = 0; i < rows; ++i)
        {
            TFakeMainSession* session = Calls.Sessions.Add(QStringLiteral("Caller %1").arg(i), 0);
            session->Start = Environment.Clock - 75.0 / 86400;
            session->Connected = i == 0;
            session->Active = i == 0;
            if (i != 0)
                session->State = QStringLiteral("Ringing");
            if (i == 0)
                Call = session;
        }
        Frame.show();
        Frame.Refresh();
        QCoreApplication::processEvents();
    }
    ~TSessionRows() { Frame.SetAppearance(nullptr); }

    TFakeMainCalls Calls;
    TFakeSessionAreaEnvironment Environment{Calls};
    TSessionsFrame Frame{Environment};
    TAllSessionsAppearance Appearance{Environment, Frame};
    TFakeMainSession* Call = nullptr;
};

void BM_SessionTick(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    TSessionRows setup(rows);
    for (auto _ : state)
    {
        setup.Environment.Clock += 1.0 / 86400;
        const double seconds = Seconds([&] {
            setup.Frame.Tick();
            QCoreApplication::processEvents();
        });
        state.SetIterationTime(seconds);
        TickSeconds[rows].push_back(seconds);
    }
}
BENCHMARK(BM_SessionTick)->Arg(2)->Arg(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CallRowPaint(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    TSessionRows setup(rows);
    for (auto _ : state)
    {
        setup.Environment.Clock += 1.0 / 86400;
        const double seconds = Seconds([&] {
            setup.Frame.SessionList()->viewport()->update(setup.Frame.RowRect(setup.Call));
            QCoreApplication::processEvents();
        });
        state.SetIterationTime(seconds);
        RowSeconds[rows].push_back(seconds);
    }
}
BENCHMARK(BM_CallRowPaint)->Arg(2)->Arg(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

struct TTray
{
    TTray()
    {
        InitQVUserGraphicRes();
        Icon = std::make_unique<TUserMainTrayIcon>(&Menu, std::make_unique<TFakeTrayIconBackend>(Record));
        State.Connected = true;
        State.LoginName = QStringLiteral("alice");
        State.PresenceDisplayText = QStringLiteral("Available");
    }
    ~TTray()
    {
        Icon.reset();
        FinalizeQVUserGraphicRes();
    }
    QMenu Menu;
    TFakeTrayIconBackend::TRecord Record;
    std::unique_ptr<TUserMainTrayIcon> Icon;
    TTrayIconState State;
};

void BM_TrayTick(benchmark::State& state)
{
    TTray tray;
    for (auto _ : state)
    {
        tray.State.Seconds = (tray.State.Seconds + 1) % 60;
        const double seconds = Seconds([&] { benchmark::DoNotOptimize(tray.Icon->UpdateTrayIcon(tray.State)); });
        state.SetIterationTime(seconds);
        TraySeconds.push_back(seconds);
    }
}
BENCHMARK(BM_TrayTick)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TrayPictureBytes(benchmark::State& state)
{
    TTray tray;
    QIcon icon;
    GetPresenceIcon(0, icon);
    for (auto _ : state)
    {
        const double seconds = Seconds([&] { benchmark::DoNotOptimize(TrayIconImageBytes(icon)); });
        state.SetIterationTime(seconds);
        ImageSeconds.push_back(seconds);
    }
}
BENCHMARK(BM_TrayPictureBytes)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [rows, ticks] : TickSeconds)
    {
        const auto row = RowSeconds.find(rows);
        if (row == RowSeconds.end() || ticks.empty() || row->second.empty())
            continue;
        const double tick = Median(ticks) * 1e6;
        const double paint = Median(row->second) * 1e6;
        std::printf("ratio session tick of %d rows / paint of the call's row: %.2f (goal %.1f); %.1f us against "
                    "%.1f us\n",
                    rows, tick / paint, RowGoal, tick, paint);
    }
    if (!TraySeconds.empty() && !ImageSeconds.empty())
    {
        const double tick = Median(TraySeconds) * 1e6;
        const double bytes = Median(ImageSeconds) * 1e6;
        std::printf("ratio tray icon update with nothing changed / serialising its picture: %.3f (goal %.1f); "
                    "%.2f us against %.2f us\n",
                    tick / bytes, TrayGoal, tick, bytes);
    }
    return 0;
}
