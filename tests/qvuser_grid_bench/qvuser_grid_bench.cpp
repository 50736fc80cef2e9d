// The grid's RefreshData plus Sort of 5,000 and 50,000 rows by one text
// column, the comparison being the mediator's default CompareCells (the
// texts compared for the user's locale), against std::sort of the same
// texts with one QCollator. Goal: at most 3 times at each size. Prints both
// medians and their ratio per size.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCollator>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "KovrinGrid.h"

namespace
{
constexpr int RowCounts[] = {5000, 50000};
constexpr double Goal = 3.0;
std::map<int, std::vector<double>> GridSeconds;
std::map<int, std::vector<double>> CollatorSeconds;

// Names like a directory's: mixed case, shared prefixes, some repeated.
std::vector<QString> Texts(int rowCount)
{
    static const char* const first[] = {"Anna", "bernd", "Carla", "dieter", "Eva", "frank", "Gül", "hans", "Ingrid"};
    static const char* const last[] = {"Müller", "schmidt", "Schneider", "fischer", "Weber", "meyer", "Wagner"};
    std::vector<QString> texts;
    texts.reserve(static_cast<size_t>(rowCount));
    for (int i = 0; i < rowCount; ++i)
        texts.push_back(QString::fromUtf8(last[(i * 31) % 7]) + QStringLiteral(", ") +
                        QString::fromUtf8(first[(i * 17) % 9]) + QLatin1Char(' ') + QString::number((i * 7919) % 1009));
    return texts;
}

class BenchTable final : public TKovrinGridMediator
{
public:
    explicit BenchTable(std::vector<QString> texts) : Texts(std::move(texts)) {}
    int GetRowCount(TKovrinGrid*) override { return static_cast<int>(Texts.size()); }
    void* GetRow(TKovrinGrid*, int index) override { return &Texts[static_cast<size_t>(index)]; }
    void GetCellValue(TKovrinGrid*, int, void* row, TKovrinGridValuePurpose, QVariant& value) override
    {
        value = *static_cast<const QString*>(row);
    }
    std::vector<QString> Texts;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_GridRefreshAndSort(benchmark::State& state)
{
    QWidget form;
    auto* grid = TCustomGrid_ModifiedByKovrin::Create<TKovrinGrid>(&form);
    auto* column = new TKovrinGridColumn(&form);
    column->SetGrid(grid);
    column->SetSortable(true);
    const int rowCount = static_cast<int>(state.range(0));
    BenchTable table(Texts(rowCount));
    grid->SetMediator(&table);
    for (auto _ : state)
    {
        grid->Columns().ClearSorting();
        grid->RefreshData(); // the mediator's order again
        const auto start = std::chrono::steady_clock::now();
        column->SetSortOrder(0);
        grid->RefreshData();
        grid->Sort();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        GridSeconds[rowCount].push_back(seconds);
        benchmark::DoNotOptimize(grid->GetRowObject(0));
    }
    grid->SetMediator(nullptr);
}
BENCHMARK(BM_GridRefreshAndSort)->Arg(RowCounts[0])->Arg(RowCounts[1])->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CollatorSort(benchmark::State& state)
{
    const int rowCount = static_cast<int>(state.range(0));
    const std::vector<QString> texts = Texts(rowCount);
    for (auto _ : state)
    {
        std::vector<QString> copy = texts;
        const auto start = std::chrono::steady_clock::now();
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::sort(copy.begin(), copy.end(), [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        CollatorSeconds[rowCount].push_back(seconds);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CollatorSort)->Arg(RowCounts[0])->Arg(RowCounts[1])->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const int rowCount : RowCounts)
    {
        if (GridSeconds[rowCount].empty() || CollatorSeconds[rowCount].empty())
        {
            std::printf("ratio grid refresh and sort of %d rows / collator sort: not measured\n", rowCount);
            continue;
        }
        const double grid = Median(GridSeconds[rowCount]) * 1e3;
        const double collator = Median(CollatorSeconds[rowCount]) * 1e3;
        std::printf("ratio grid RefreshData and Sort of %d rows / std::sort with one QCollator: %.2f (goal at most "
                    "%.0f); %.2f ms against %.2f ms\n",
                    rowCount, grid / collator, Goal, grid, collator);
    }
    return 0;
}
