#pragma once

// The calls parked on the PBX, as it reports them while the client asks
// for them (the parked calls window asks from its opening to its closing):
// kept in ascending order of park id, each with the difference between the
// PBX's clock and the local one when it was reported, so its park duration
// can be shown without asking the PBX again. Also the popup after the
// user's own call was parked, and picking a parked call up through the
// current phone stub. Park ids are the decimal park positions 0 to 99,
// written with two digits ("05"). The calls service owns the one list.
// User-interface thread only; the lock serialises the list's changes.

#include "QVTypes.h"
#include "Tools.h"
#include "UserNotification.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TAbstractStorage;
class QTimer;
struct TCallParkResult;
struct TURM_UpdateParkList;
namespace IPC_Client2UI
{
struct CLNT_UI_Park_Notification;
}

// The text read as an integer (invalid text counts as -1): when 0..99 it is
// rewritten with two digits and the answer is true; otherwise it stays.
bool FormatParkId(QString& text);

class IParkedCall
{
public:
    virtual ~IParkedCall() = default;
    virtual uint16_t GetChannel() const = 0;
    virtual QString GetParkId() const = 0;
    virtual TGroupId GetOperatorId() const = 0;
    virtual QString GetCallerId() const = 0;
    virtual QString GetParkedBy() const = 0;
    // Seconds since 1970 by the PBX's clock.
    virtual int32_t GetStartTime() const = 0;
    // The PBX's time minus the local time, in days.
    virtual TDateTime GetServerTimeOffset() const = 0;
};

class TParkedCall final : public IParkedCall
{
public:
    TParkedCall(uint16_t channel, const TURM_UpdateParkList& update, TDateTime serverTimeOffset);
    void Update(const TURM_UpdateParkList& update, TDateTime serverTimeOffset);

    uint16_t GetChannel() const override { return FChannel; }
    QString GetParkId() const override { return FParkId; }
    TGroupId GetOperatorId() const override { return FOperatorId; }
    QString GetCallerId() const override { return FCallerId; }
    QString GetParkedBy() const override { return FParkedBy; }
    int32_t GetStartTime() const override { return FStartTime; }
    TDateTime GetServerTimeOffset() const override { return FServerTimeOffset; }

private:
    uint16_t FChannel;
    QString FParkId;
    TGroupId FOperatorId;
    QString FCallerId;
    QString FParkedBy;
    int32_t FStartTime = 0;
    TDateTime FServerTimeOffset = 0;
};

// What the list and the parked calls window reach around them: the PBX
// connection, the clocks, the binding and the current phone stub, the user
// mode, the popups and the user's storage. The program's answers over the
// client state and the calls service; tests install their own.
class IParkingEnvironment
{
public:
    virtual bool WantParkingListNotification(bool on) = 0;
    // The PBX's current time as a date-time value; 0 when it cannot be had.
    virtual TDateTime ServerTime() = 0;
    virtual TDateTime Now() = 0;
    virtual bool CanCallNow() = 0;
    virtual bool IsBoundDeviceActive() = 0;
    // The bound state's prompt with the command that starts binding.
    virtual void ShowBindPrompt(const QString& text) = 0;
    virtual bool CallServiceNumber(const QString& parkId, const TGroupId& groupId) = 0;
    virtual TGroupId ActiveGroupId() = 0;
    virtual bool OperatorOrAgentMode() = 0;
    // Empty for the null id and unknown services.
    virtual QString ServiceName(const TGroupId& groupId) = 0;
    // Sound as the popups' sound kinds, 7 seconds, the park-call picture.
    virtual void ShowPopup(const QString& key, const QString& text, int soundKind) = 0;
    // Starts the timer at the next whole second.
    virtual void StartAtWholeSecond(QTimer* timer) = 0;
    // Null while no user's settings are loaded.
    virtual TAbstractStorage* UserStorage() = 0;

protected:
    ~IParkingEnvironment() = default;
};

IParkingEnvironment& ParkingEnvironment();
// Null restores the program's; returns the previous one.
IParkingEnvironment* SetParkingEnvironment(IParkingEnvironment* environment);

class TParkingList final
{
public:
    TParkingList() = default;
    TParkingList(const TParkingList&) = delete;
    TParkingList& operator=(const TParkingList&) = delete;

    // Empties the list and asks the PBX for the notifications; the
    // request's result.
    bool Open();
    // Asks the PBX to stop them, empties the list and announces
    // KM_PARKING_LIST_CHANGED; the request's result.
    bool Close();
    // Applies the PBX's notice and announces KM_PARKING_LIST_CHANGED,
    // whether it changed the list or not.
    void OnParkNotify(const IPC_Client2UI::CLNT_UI_Park_Notification& notification);
    // The popup after the user's call was parked: named by its caller when
    // the list holds it, else by the party NoteParkedCall gave last.
    void OnParkResult(const TCallParkResult& result);
    // The user asked to park a call with this party; its park result,
    // which carries only the park id and the number to dial, names it.
    void NoteParkedCall(const QString& party) { FParkedParty = party; }

    int Count() const { return static_cast<int>(FCalls.size()); }
    const IParkedCall* GetCall(int index) const { return FCalls.at(static_cast<size_t>(index)).get(); }
    const IParkedCall* FindByChannel(uint16_t channel) const;
    // The text read as an integer, invalid text counting as 0.
    const IParkedCall* FindByParkId(const QString& parkId) const;
    bool Contains(const QString& parkId) const { return FindByParkId(parkId) != nullptr; }
    // Only when a call can be placed now through an active bound device,
    // for a listed call: the current phone stub's call of the park
    // server's service number for it.
    bool Pickup(const QString& parkId);

private:
    TParkedCall* FindChannel(uint16_t channel) const;
    void Insert(std::unique_ptr<TParkedCall> call);
    TDateTime ServerTimeOffset();

    std::vector<std::unique_ptr<TParkedCall>> FCalls;
    std::recursive_mutex FLock;
    // Window thread: the party of the park asked last, until its result.
    QString FParkedParty;
};

// The tool bar's park-call picture (index 7, enabled).
class TParkingListImageProvider final : public TQVORRefBitmapImageProvider
{
public:
    TParkingListImageProvider();
};
