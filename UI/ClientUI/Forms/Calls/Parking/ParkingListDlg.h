#pragma once

// "Parking": the parked calls window. Every user can type a park id (0 to
// 99) and pick that call up through the bound phone; operators and agents
// also see the list of parked calls with caller, parker, service and how
// long each has waited, the calls parked for the service they work in
// shown in bold. The window asks the PBX for the parking list from its
// opening to its closing. One window at a time, owned by the application,
// freed when it closes; its placements are kept under "ParkingListForm",
// one for agents and operators ("AgentPlacement") and one for other users
// ("UserPlacement"), the column widths under "ColumnWidth".
// User-interface thread only.

#include "DrawTools.h"
#include "GenericClientWindowBehaviour.h"
#include "ParkingList.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QFrame;
class QHeaderView;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TTabListBox;
class TUpDown;
struct TDrawItemStruct;

class TParkingListDlg final : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* FormName = "ParkingListDlg";

    TParkingListDlg(TParkingList& parking, QWidget* owner = nullptr);
    ~TParkingListDlg() override;

    bool AgentMode() const { return FAgentMode; }
    int RowCount() const { return static_cast<int>(FSnapshot.size()); }
    const TParkedCall& Row(int index) const { return FSnapshot.at(static_cast<size_t>(index)); }
    // The park ids of the selected rows, in row order.
    QStringList SelectedParkIds() const;
    const QString& PopupKey() const { return FPopupKey; }

    // ---- what the controls, the timer and the messages do ----
    void UpdateControls();
    void Refresh();
    void ApplyAppearance();
    // The edit's text in two-digit form when it is a park id.
    void FormatEdit();
    // Pickup of the edit's park id (the button, a double click) or of every
    // selected call (Enter in the list).
    void PickupEdited();
    void PickupSelected();
    void OneSecondTimerTimer();
    LRESULT WindowProcedure(TMessage& message);
    // The park duration of a row as shown.
    QString DurationText(const IParkedCall& call) const;

    QFrame* TopPanel = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* eParkID = nullptr;
    TUpDown* udParkID = nullptr;
    QPushButton* bPickup = nullptr;
    QFrame* ViewPanel = nullptr;
    QHeaderView* ParkHeader = nullptr;
    TTabListBox* List = nullptr;
    QTimer* OneSecondTimer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Pickup(const QStringList& parkIds);
    void LayoutMode();
    void LoadPlacement();
    void StorePlacement();
    void ListPaintList(QPainter& painter);
    void ListPaintItem(const TDrawItemStruct& drawStruct);
    void DrawRow(QPainter& painter, const QRect& rect, int index, bool selected) const;
    void OnNotify(uint32_t id, intptr_t param, void* data);
    void CopyCurrentParkId();

    TParkingList& FParking;
    IParkingEnvironment& FEnvironment;
    TGenericClientWindowBehaviour FBehaviour;
    TBufferedPaintState FListPaint;
    std::vector<TParkedCall> FSnapshot;
    bool FAgentMode = false;
    bool FMouseDown = false;
    bool FRefreshing = false;
    QString FPopupKey;
    QFont FNormalFont;
    QFont FBoldFont;
    int FRowHeight = 0;
};

// Shows and activates the one window over the list, making it when there
// is none; null when it cannot be made.
TParkingListDlg* ShowParkingList(TParkingList& parking);
