#pragma once

// "Devices": the devices of the user's devices model as a two-level
// owner-drawn list: one row per device the user has a relation with (those
// assigned to the user first, each group by name), and under an expanded
// device one row per other user assigned to it, bound to it, logged into it
// or logged into it as an ACD agent. Rows are built with the list-box
// appearance framework; the view rebuilds on KM_DEIVCES_CHANGED, keeping
// which devices are expanded and where the selection stands. One window at
// a time, owned by the application, freed when it closes; its placement is
// kept under "DevicesView". User-interface thread only.

#include "DrawTools.h"
#include "GenericClientWindowBehaviour.h"
#include "ListBoxAppearance.h"
#include "QVEntity.h"
#include "UserDevices.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class TTabListBox;
class TDevicesViewForm;
struct TDrawItemStruct;

// Row kinds.
enum TDeviceRowKind : int
{
    drkDevice = 0,
    drkAssigned = 1,
    drkBound = 2,
    drkLoggedIn = 3,
    drkACDLoggedIn = 4
};

class TDeviceUserAppearance final : public TListBoxItemAppearance
{
public:
    // A device row: copies of the device's relation lists, each by name.
    TDeviceUserAppearance(const TDevice& device, int unit, bool expanded);
    // A user row of the device row's list of that kind.
    TDeviceUserAppearance(const TDeviceUserAppearance& deviceRow, int kind, int index, int unit);

    int Kind() const { return FKind; }
    const TDeviceId& DeviceId() const { return FDeviceId; }
    const QString& DeviceName() const { return FDeviceName; }
    bool DeviceAssigned() const { return FAssigned; }
    uint8_t DeviceState() const { return FState; }
    bool Bound() const { return FBound; }
    bool LoggedIn() const { return FLoggedIn; }
    bool ACDLoggedIn() const { return FACDLoggedIn; }
    const TDeviceUserList& Users(int kind) const { return FLists[kind - 1]; }
    int UserCount() const { return FUserCount; }
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool expanded) { FExpanded = expanded; }
    const TQVEntity& User() const { return FUser; }
    bool FirstChild() const { return FKind != drkDevice && FIndex == 0; }
    bool LastChild() const { return FKind != drkDevice && FIndex == FListCount - 1; }
    bool LastRow() const { return FLastRow; }
    void SetLastRow(bool last) { FLastRow = last; }

    QRect AdjustRect(const QRect& rect) const override;
    int GetHeight(QPainter* dc) const override;
    void DrawItems(QPainter* dc, const QFont* font, const TGenericListBoxAppearanceItem* hotItem) override;

private:
    void AddItems();

    int FKind = drkDevice;
    TDeviceId FDeviceId;
    QString FDeviceName;
    bool FAssigned = false;
    uint8_t FState = TDevice::StateUnknown;
    bool FBound = false;
    bool FLoggedIn = false;
    bool FACDLoggedIn = false;
    TDeviceUserList FLists[4];
    int FUserCount = 0;
    bool FExpanded = false;
    TQVEntity FUser;
    int FIndex = 0;
    int FListCount = 0;
    bool FLastRow = false;
};

// The parts of the rows. Activities carry a number the view acts on
// (0: toggle the device row).
class TGenericDeviceUserItem : public TGenericListBoxAppearanceItem
{
public:
    explicit TGenericDeviceUserItem(const TDeviceUserAppearance& row) : FRow(row) {}
    const TDeviceUserAppearance& Row() const { return FRow; }

private:
    const TDeviceUserAppearance& FRow;
};

class TGenericDeviceUserActivity : public TGenericDeviceUserItem
{
public:
    TGenericDeviceUserActivity(const TDeviceUserAppearance& row, int activity)
        : TGenericDeviceUserItem(row), FActivity(activity)
    {
    }
    int Activity() const { return FActivity; }

private:
    int FActivity;
};

// A text part laid out as the name: the drawing rectangle less u at both ends.
class TDeviceTextItem : public TGenericDeviceUserItem
{
public:
    using TGenericDeviceUserItem::TGenericDeviceUserItem;
    virtual QString Text() const = 0;
    void Layout(const QRect& rowRect, int unit) override;
    void Draw(QPainter* dc, const QPoint& rowOrigin, bool hot) override;
};

class TDeviceNameItem final : public TDeviceTextItem
{
public:
    using TDeviceTextItem::TDeviceTextItem;
    QString Text() const override;
};

class TOwnerNameItem final : public TDeviceTextItem
{
public:
    using TDeviceTextItem::TDeviceTextItem;
    QString Text() const override;
};

class TBoundUserNameItem final : public TDeviceTextItem
{
public:
    using TDeviceTextItem::TDeviceTextItem;
    QString Text() const override;
};

class TLoggedIntoUserNameItem final : public TDeviceTextItem
{
public:
    using TDeviceTextItem::TDeviceTextItem;
    QString Text() const override;
};

class TLoggedACDUserNameItem final : public TDeviceTextItem
{
public:
    using TDeviceTextItem::TDeviceTextItem;
    QString Text() const override;
};

class TExpandRowItem final : public TGenericDeviceUserActivity
{
public:
    explicit TExpandRowItem(const TDeviceUserAppearance& row) : TGenericDeviceUserActivity(row, 0) {}
    void Layout(const QRect& rowRect, int unit) override;
    void Draw(QPainter* dc, const QPoint& rowOrigin, bool hot) override;
};

// The state picture at the right end: shown for devices in its state.
class TDeviceStateItem : public TGenericDeviceUserItem
{
public:
    TDeviceStateItem(const TDeviceUserAppearance& row, uint8_t state) : TGenericDeviceUserItem(row), FState(state) {}
    void Layout(const QRect& rowRect, int unit) override;

private:
    uint8_t FState;
};

class TDeviceActiveItem final : public TDeviceStateItem
{
public:
    explicit TDeviceActiveItem(const TDeviceUserAppearance& row) : TDeviceStateItem(row, TDevice::StateActive) {}
    const QImage* GetImage(bool hot) const override;
    QString GetHint() const override;
};

class TDeviceInactiveItem final : public TDeviceStateItem
{
public:
    explicit TDeviceInactiveItem(const TDeviceUserAppearance& row) : TDeviceStateItem(row, TDevice::StateInactive) {}
    const QImage* GetImage(bool hot) const override;
    QString GetHint() const override;
};

class TDeviceUserListAppearance final : public TListBoxAppearance
{
public:
    TDeviceUserListAppearance(TTabListBox& list, TUserDevices& devices);

    void Invalidate() override;
    void Rebuild(QPainter* dc) override;

    TDeviceUserAppearance* Row(int index) const { return static_cast<TDeviceUserAppearance*>(GetRow(index)); }
    int DeviceCount() const { return FDeviceCount; }
    // The unit height u of the list's font.
    int Unit() const;

private:
    TTabListBox& FList;
    TUserDevices& FDevices;
    int FDeviceCount = 0;
};

class TDevicesViewForm final : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* FormName = "DevicesViewForm";

    TDevicesViewForm(TUserDevices& devices, QWidget* owner = nullptr);
    ~TDevicesViewForm() override;

    TDeviceUserListAppearance& Appearance() const { return *FAppearance; }
    // The rows again from the model, the selection kept.
    void Refresh();
    // Expands every device when some are collapsed, else collapses all.
    void ToggleAll();
    void ToggleRow(int index);
    void ApplyAppearance();
    LRESULT WindowProcedure(TMessage& message);

    QLabel* TopPanel = nullptr;
    TTabListBox* DeviceList = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Rebuild();
    void SetAllExpanded(bool expanded);
    bool ListKey(int key, Qt::KeyboardModifiers modifiers);
    void ListMouse(QEvent* event);
    void ListPaintList(QPainter& painter);
    void ListPaintItem(const TDrawItemStruct& drawStruct);
    void DrawRow(QPainter& painter, int index, bool selected);
    void OnNotify(uint32_t id, intptr_t param, void* data);

    TUserDevices& FDevices;
    TGenericClientWindowBehaviour FBehaviour;
    TBufferedPaintState FListPaint;
    std::unique_ptr<TDeviceUserListAppearance> FAppearance;
    QFont FNormalFont;
    QFont FBoldFont;
};

// Shows and activates the one window over the model, making it when there
// is none; null when it cannot be made.
TDevicesViewForm* ShowDevicesView(TUserDevices& devices);
