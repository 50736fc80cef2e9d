// The directory view over a directory of 5,000 and of 50,000 users:
// RefreshData, a sort by the last-name column and one full paint of its
// grid (the cells read through the mediator under the address book's
// try-lock, users ranked before groups, presence columns drawn), against
// what one would write instead: a plain QTableView over a table model of
// the same texts (one QString per cell), read again from the book, sorted
// by the model with a collation key per row and painted in full. Goal: at most 2 times, at
// each size. Prints both medians and their ratio per size.

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QCollator>
#include <QHeaderView>
#include <QTableView>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <vector>

#include "AddressBook.h"
#include "AddressBookDirectoryMerge.h"
#include "AddressBookProperties.h"
#include "AppNotifications.h"
#include "KovrinGrid.h"
#include "QVDirectoryViewFrame.h"
#include "QVDirectoryViewMediator.h"
#include "RBCTButtonsBar.h"
#include "Singleton.h"
#include "UserRoleGroupList.h"

#include "IPC_UserData.h"

namespace
{
constexpr int Sizes[] = {5000, 50000};
constexpr double Goal = 2.0;
constexpr int LastNameTag = 4;
std::map<int, std::vector<double>> ViewSeconds;
std::map<int, std::vector<double>> PlainSeconds;

class TQuietOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t, WPARAM, LPARAM) override {}
};

// The directory grown to the given number of users; the smaller sizes are
// its first users.
void GrowDirectory(int users)
{
    static int built = 0;
    for (; built < users; ++built)
    {
        // Last names out of order, so that the sort has work to do.
        const int i = built;
        const QByteArray first = "First" + QByteArray::number(i);
        const QByteArray last = "Last" + QByteArray::number((i * 7919) % Sizes[1]);
        const QByteArray number = QByteArray::number(20000 + i);
        UserClientInfo info{};
        info.First_Name = const_cast<char*>(first.constData());
        info.Last_Name = const_cast<char*>(last.constData());
        info.SIPAddress = const_cast<char*>("");
        info.BusinessPhone = const_cast<char*>(number.constData());
        MergeDirectoryUser(ClientIdToEntity(IdOfDbId(DB_ID{1, 10000 + i})), info, false);
    }
}

using TPlainRow = std::array<QString, DirectoryColumnCount>;

// The same texts, in the directory book's order.
std::vector<TPlainRow> PlainRows()
{
    std::vector<TPlainRow> rows;
    const TGenericAddressBook* book = DirectoryBook();
    for (int i = 0; i < book->GetEntryCount(); ++i)
    {
        TPlainRow row;
        for (int tag = DirectoryFirstFieldColumn; tag < DirectoryColumnCount; ++tag)
            row[static_cast<size_t>(tag)] = book->GetEntry(i)->GetPropertyText(DirectoryColumnProperty(tag));
        rows.push_back(row);
    }
    return rows;
}

// The texts in a table model, sorted by itself with one collation key per
// row (the stable sort keeps the book's order among equal names).
class TPlainModel final : public QAbstractTableModel
{
public:
    explicit TPlainModel(std::vector<TPlainRow> rows) : FRows(std::move(rows)) {}
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(FRows.size());
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : DirectoryColumnCount - DirectoryFirstFieldColumn;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return FRows[static_cast<size_t>(index.row())][static_cast<size_t>(DirectoryFirstFieldColumn + index.column())];
    }
    void sort(int column, Qt::SortOrder order) override
    {
        emit layoutAboutToBeChanged();
        const size_t tag = static_cast<size_t>(DirectoryFirstFieldColumn + column);
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(FRows.size());
        for (const TPlainRow& row : FRows)
            keys.push_back(collator.sortKey(row[tag]));
        std::vector<size_t> sequence(FRows.size());
        std::iota(sequence.begin(), sequence.end(), size_t{0});
        std::stable_sort(sequence.begin(), sequence.end(), [&](size_t a, size_t b) {
            const int c = keys[a].compare(keys[b]);
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
        std::vector<TPlainRow> sorted;
        sorted.reserve(FRows.size());
        for (size_t i : sequence)
            sorted.push_back(std::move(FRows[i]));
        FRows.swap(sorted);
        emit layoutChanged();
    }
    void Reset(std::vector<TPlainRow> rows)
    {
        beginResetModel();
        FRows = std::move(rows);
        endResetModel();
    }

private:
    std::vector<TPlainRow> FRows;
};

double Measure(TKovrinGrid& grid, const std::function<void()>& refresh)
{
    grid.Columns().ClearSorting();
    grid.RefreshData(); // back to the book's order
    const auto start = std::chrono::steady_clock::now();
    grid.Columns().FindByTag(LastNameTag)->SetSortOrder(0);
    refresh();
    grid.Sort();
    grid.viewport()->repaint();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DirectoryView(benchmark::State& state)
{
    const int users = static_cast<int>(state.range(0));
    GrowDirectory(users);
    TQVDirectoryViewFrame frame(nullptr);
    frame.resize(1000, 700);
    frame.show();
    QApplication::processEvents();
    for (auto _ : state)
    {
        const double seconds = Measure(*frame.View(), [&frame] { frame.View()->RefreshData(); });
        state.SetIterationTime(seconds);
        ViewSeconds[users].push_back(seconds);
    }
}

void BM_PlainTableView(benchmark::State& state)
{
    const int users = static_cast<int>(state.range(0));
    GrowDirectory(users);
    TPlainModel model(PlainRows());
    QTableView view;
    view.resize(1000, 700);
    view.verticalHeader()->hide();
    view.setModel(&model);
    view.show();
    QApplication::processEvents();
    view.viewport()->repaint(); // the first paint's one-time set-up, as the view's frame had it
    const int lastName = LastNameTag - DirectoryFirstFieldColumn;
    for (auto _ : state)
    {
        // The refresh reads the texts from the book again, in its order.
        const auto start = std::chrono::steady_clock::now();
        model.Reset(PlainRows());
        model.sort(lastName, Qt::AscendingOrder);
        view.viewport()->repaint();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        PlainSeconds[users].push_back(seconds);
    }
}
// Size by size, the view before its baseline: the directory only grows.
// The large size runs a fixed few times, each run taking a good part of a
// second.
BENCHMARK(BM_DirectoryView)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(Sizes[0]);
BENCHMARK(BM_PlainTableView)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(Sizes[0]);
BENCHMARK(BM_DirectoryView)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(Sizes[1])->Iterations(5);
BENCHMARK(BM_PlainTableView)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(Sizes[1])->Iterations(5);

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
    TQuietOutput output;
    SetUINotificationOutput(&output);
    SingletonRegistryInitialize();
    InitPropertyClasses();
    InitAddressBookRoot();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreeAddressBookRoot();
    FreePropertyClasses();
    SingletonRegistryFinalize();
    SetUINotificationOutput(nullptr);
    for (const int users : Sizes)
    {
        if (ViewSeconds[users].empty() || PlainSeconds[users].empty())
        {
            std::printf("ratio directory view of %d users: not measured\n", users);
            continue;
        }
        const double view = Median(ViewSeconds[users]) * 1e3;
        const double plain = Median(PlainSeconds[users]) * 1e3;
        std::printf("ratio directory view RefreshData, sort by name and full paint of %d users / a plain QTableView "
                    "over a table model of the texts, sorted by the model and painted: %.2f (goal at most %.0f); "
                    "%.2f ms against %.2f ms\n",
                    users, view / plain, Goal, view, plain);
    }
    return 0;
}
