// The directory view over a directory of 5,000 users: RefreshData, a sort
// by the last-name column and one full paint of its grid (the cells read
// through the mediator under the address book's try-lock, users ranked
// before groups, presence columns drawn), against the same grid with the
// same columns over a mediator on a plain vector of the same texts. Goal:
// at most 2 times. Prints both medians and their ratio.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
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
constexpr int Users = 5000;
constexpr double Goal = 2.0;
constexpr int LastNameTag = 4;
std::vector<double> ViewSeconds;
std::vector<double> PlainSeconds;

class TQuietOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t, WPARAM, LPARAM) override {}
};

void BuildDirectory()
{
    for (int i = 0; i < Users; ++i)
    {
        // Last names out of order, so that the sort has work to do.
        const QByteArray first = "First" + QByteArray::number(i);
        const QByteArray last = "Last" + QByteArray::number((i * 7919) % Users);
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

class TPlainMediator final : public TKovrinGridMediator
{
public:
    explicit TPlainMediator(std::vector<TPlainRow> rows) : Rows(std::move(rows)) {}
    int GetRowCount(TKovrinGrid*) override { return static_cast<int>(Rows.size()); }
    void* GetRow(TKovrinGrid*, int index) override { return &Rows[static_cast<size_t>(index)]; }
    void GetCellValue(TKovrinGrid*, int tag, void* row, TKovrinGridValuePurpose, QVariant& value) override
    {
        value = (*static_cast<const TPlainRow*>(row))[static_cast<size_t>(tag)];
    }
    std::vector<TPlainRow> Rows;
};

// The directory view's columns on another grid.
void CopyColumns(TKovrinGrid& from, TKovrinGrid& to, QObject* owner)
{
    to.SetHeaderRowCount(1);
    for (int i = 0; i < from.ColumnsCount(); ++i)
    {
        const TKovrinGridColumn* source = from.Columns().GetItem(i);
        auto* column = new TKovrinGridColumn(owner);
        column->SetGrid(&to);
        column->SetTag(source->Tag());
        column->SetSortable(true);
        column->SetWidth(source->GetWidth());
        column->SetHeaderCaption(source->HeaderCaption());
        column->DataAttributes().SetWordWrap(false);
        column->DataAttributes().SetDrawTextStyle(dtEndEllipsis);
    }
    to.SetOptions(from.Options());
    to.SetDefaultRowHeight(from.DefaultRowHeight());
    to.SetFixedCols(2);
}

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
    TQVDirectoryViewFrame frame(nullptr);
    frame.resize(1000, 700);
    frame.show();
    QApplication::processEvents();
    for (auto _ : state)
    {
        const double seconds = Measure(*frame.View(), [&frame] { frame.View()->RefreshData(); });
        state.SetIterationTime(seconds);
        ViewSeconds.push_back(seconds);
    }
}
BENCHMARK(BM_DirectoryView)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlainGrid(benchmark::State& state)
{
    TQVDirectoryViewFrame layout(nullptr); // for its columns
    QWidget form;
    form.resize(1000 - layout.ButtonsBar()->width(), 700);
    auto* grid = TCustomGrid_ModifiedByKovrin::Create<TKovrinGrid>(&form);
    grid->setGeometry(0, 0, form.width(), form.height());
    CopyColumns(*layout.View(), *grid, &form);
    TPlainMediator plain(PlainRows());
    grid->SetMediator(&plain);
    form.show();
    QApplication::processEvents();
    for (auto _ : state)
    {
        const double seconds = Measure(*grid, [grid] { grid->RefreshData(); });
        state.SetIterationTime(seconds);
        PlainSeconds.push_back(seconds);
    }
    delete grid;
}
BENCHMARK(BM_PlainGrid)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    BuildDirectory();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreeAddressBookRoot();
    FreePropertyClasses();
    SingletonRegistryFinalize();
    SetUINotificationOutput(nullptr);
    if (ViewSeconds.empty() || PlainSeconds.empty())
    {
        std::printf("ratio directory view: not measured\n");
        return 0;
    }
    const double view = Median(ViewSeconds) * 1e3;
    const double plain = Median(PlainSeconds) * 1e3;
    std::printf("ratio directory view RefreshData, sort by name and full paint of %d users / the same grid over a "
                "plain vector of the texts: %.2f (goal at most %.0f); %.2f ms against %.2f ms\n",
                Users, view / plain, Goal, view, plain);
    return 0;
}
