#pragma once

// KPbaseSession: the base of the call session of one line. It holds what
// every session starts with (line, state, activity, media flags, time
// stamps, parties), names the session states, maps keypad buttons to dial
// characters and gives every virtual operation its default; KPSession is
// the one class derived from it.
//
// Threads: every operation that changes the call runs on the SIP dispatch
// thread under the activity lock; the session lock (the KP::Monitor base)
// guards the party records and the time stamps, which the engine interface
// reads from the client program's thread.
//
// The virtual operations are kept in this order; derived sessions override
// them in place.

#include "ESL_Config.h"
#include "ESL_String.h"
#include "KPPartyAddress.h"
#include "KP_Log.h"
#include "KP_Monitor.h"
#include "KP_Utils.h"
#include "TelephonyEvent.h"

class ButtonEvent;
class HookEvent;
class KPEvent;

namespace KP
{
class UIManager;
}

class KPbaseSession : public KP::Monitor, public KP::KLog, public KPLineSession
{
public:
    enum State
    {
        S_State_Uninitialized = 0,
        S_State_Idle = 1,
        S_State_Idle_Reserved = 2,
        S_State_Error = 3,
        S_State_Dialing = 4,
        S_State_Trying = 5,
        S_State_Ringing = 6,
        S_State_In_Call = 7,
        S_State_Call_End = 8,
        S_State_On_Hold = 9,
        S_State_Trans_To_On_Hold = 10,
        S_State_Trans_To_Off_Hold = 11,
        S_State_Far_End_Hold = 12,
        S_State_Conference_Hold = 13,
        S_State_Encrypt_Trans = 14
    };

    // Media flags.
    static constexpr ESL_UINT8 MF_Muted = 0x01;
    static constexpr ESL_UINT8 MF_Sending = 0x02;
    static constexpr ESL_UINT8 MF_Receiving = 0x04;
    static constexpr ESL_UINT8 MF_SendRequested = 0x08;
    static constexpr ESL_UINT8 MF_RecvRequested = 0x10;
    static constexpr ESL_UINT8 MF_Tone = 0x20;

    // kind: 0 for the line sessions (IsDefaultSession).
    KPbaseSession(ESL_UINT8 line, ESL_INT32 kind);

    // 1.
    ~KPbaseSession() override;
    // 2.
    virtual bool IsDefaultSession();
    // 3. to 8.
    virtual int GetLine();
    virtual int GetState();
    virtual bool IsActive();
    virtual bool IsIdle();
    // S_State_Idle becomes S_State_Idle_Reserved; any other state stays.
    virtual void Reserve();
    virtual void Reset();
    // 9. to 11.: copies under the session lock.
    virtual KPPartyAddress GetRemoteParty();
    virtual void SetRemoteParty(const KPPartyAddress& party);
    virtual KPPartyAddress GetLocalParty();
    // 12. to 15.: copies under the session lock.
    virtual KP::TimeValue GetOfferTime();
    virtual KP::TimeValue GetConnectTime();
    virtual KP::TimeValue GetHoldTime();
    virtual KP::TimeValue GetEncryptRequestTime();
    // 16., 17.: milliseconds.
    virtual ESL_INT64 GetCallDuration();
    virtual ESL_INT64 GetConnectedDuration();
    // 18., 19.
    virtual int GetLineState();
    virtual int GetFailCode();
    // 20. to 23.
    virtual void Dump(bool to_terminal);
    virtual const char* GetStateName();
    virtual void SetActive(int value);
    virtual void ToggleMute();
    // 24., 25.
    virtual void ProcessHook(HookEvent* event);
    virtual void ProcessButton(ButtonEvent* event);
    // 26. to 30.
    virtual bool IsMuted();
    virtual bool IsEncrypted();
    virtual bool IsPaging();
    virtual bool IsTransferredLine();
    virtual bool IsTransferConsultLine();
    // 31. to 35.
    virtual void SetConferenceHold();
    virtual void NotifyRetrieved();
    virtual void SwapMixerVsAnalog();
    virtual void PlaySecondCallRing();
    virtual void StopTone();
    // 36. to 39.: test-mode sending and receiving.
    virtual void SetSendingTest(bool flag);
    virtual void ResetSendingTest();
    virtual void SetRecvingTest(bool flag);
    virtual void ResetRecvingTest();
    // 40., 41.
    virtual void SetState(int state);
    virtual void RestoreState();
    // 42. to 49.
    virtual void ResetMedia();
    virtual void ApplyMute();
    virtual void ResetSending(int mode);
    virtual void SetSending(int mode);
    virtual void ResetRecving(int mode);
    virtual void SetRecving(int mode);
    virtual void StopTransmission();
    virtual void StartMedia();
    // 50. to 55.
    virtual void ClearSendRequest();
    virtual void SetSendRequest();
    virtual void ClearRecvRequest();
    virtual void SetRecvRequest();
    virtual void ClearMediaRequests();
    virtual void SetMediaRequests();
    // 56., 57.
    virtual void StartTone(int tone);
    virtual void SendDtmf(char digit, int unused);
    // 58., 59.
    virtual void MarkCallStart();
    virtual void MarkCallEnd();

    // "S_State_Uninitialized" .. "S_State_Encrypt_Trans", else "Unknown".
    static const char* GetStateName(int state);
    // The keypad's dial character of a button; 0 for any other button.
    static char KeyButtonToDialChar(int button);

    // KPLineSession: what the events read.
    int GetLineNumber() const override { return m_line; }
    ESL_UINT8 GetMediaFlags() const { return m_mediaFlags; }

protected:
    // Hands the event to the user-interface manager; keeps no reference.
    void PostUIEvent(KPEvent* event);
    void PostTelephonyEvent(int type, int failure_code = 0);

    ESL_UINT8 m_line;
    ESL_INT32 m_state;
    ESL_INT32 m_prevState;
    ESL_INT32 m_active;
    ESL_UINT8 m_mediaFlags;
    KP::TimeValue m_offerTime;
    KP::TimeValue m_connectTime;
    KP::TimeValue m_holdTime;
    KP::TimeValue m_encryptRequestTime;
    ESL_UINT32 m_callStart;
    ESL_UINT32 m_callEnd;
    ESL_String m_destination;
    KP::UIManager* m_uiManager;
    KP::Monitor m_activeLock;
    KPPartyAddress m_remoteParty;
    KPPartyAddress m_localParty;
    ESL_INT32 m_kind;
};
