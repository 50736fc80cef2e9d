#pragma once

// TelephonyEvent: an outcome for the client program (line activated,
// ringing, connected, held ...), posted by the sessions and the session
// controller to the user-interface manager. ParkEvent: the outcome of a
// park, always KP_Tel_Park_Ev_Type.

#include "KPEvent.h"
#include "KP_Event_Names.h"

// What events read of a line's call session: its line number. The session
// classes implement it; events never own a session.
class KPLineSession
{
public:
    virtual int GetLineNumber() const = 0;

protected:
    ~KPLineSession() = default;
};

class TelephonyEvent : public KPEvent
{
public:
    static constexpr int kNoLineState = -1;

    // session: may be null. line_state: the session's line state when the
    // event was raised, for the events whose meaning depends on it; the
    // session may have moved on by the time the event is handled.
    TelephonyEvent(int telephony_type, KPLineSession* session, int failure_code,
                   int line_state = kNoLineState)
        : KPEvent(KP_Telephony_Event), telephony_type_(telephony_type), session_(session),
          failure_code_(failure_code), line_state_(line_state)
    {
    }

    // "TelephonyEvent: type=<name>, line=<line or -1>, failure code=<code>"
    ESL_String Dump() const override;

    int GetTelephonyType() const { return telephony_type_; }
    KPLineSession* GetSession() const { return session_; }
    int GetFailureCode() const { return failure_code_; }
    // -1 without a session.
    int GetLineNumber() const { return session_ ? session_->GetLineNumber() : -1; }
    // kNoLineState where the sender did not note it.
    int GetLineState() const { return line_state_; }

private:
    int telephony_type_;
    KPLineSession* session_;
    int failure_code_;
    int line_state_;
};

class ParkEvent final : public TelephonyEvent
{
public:
    ParkEvent(KPLineSession* session, const char* park_id, bool conference, int failure_code)
        : TelephonyEvent(KP_Tel_Park_Ev_Type, session, failure_code), park_id_(park_id),
          conference_(conference ? 1 : 0)
    {
    }

    // "ParkEvent: id=<park id>, conf=Y" or "N"
    ESL_String Dump() const override;

    const ESL_String& GetParkId() const { return park_id_; }
    bool IsConference() const { return conference_ != 0; }

private:
    ESL_String park_id_;
    ESL_UINT8 conference_;
};
