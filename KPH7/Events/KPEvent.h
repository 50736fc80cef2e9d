#pragma once

// KPEvent: base of everything that travels between the engine's threads.
// A producer makes an event on the heap and posts it to a queue; the
// consumer handles it and calls Release once. Holders besides the consumer
// (the user-interface manager's queue) raise the count with AddRef while
// they keep the event and lower it with Unref; Release deletes the event
// only when no such holder is left. The count is atomic; everything else of
// an event belongs to whoever holds it.

#include <atomic>

#include "ESL_Config.h"
#include "ESL_String.h"
#include "KP_Object.h"

// Event types.
enum KPEventType : ESL_UINT8
{
    KP_Telephony_Event = 0,
    KP_Button_Event = 1,
    KP_Hook_Event = 2,
    KP_UI_Event = 3,
    KP_Network_Event = 4,
    KP_Sip_Event = 5,
    KP_Session_Event = 6,
    KP_System_Event = 7,
    KP_UsrAcdLogin_Event = 8,
    KP_PagingGroups_Event = 9,   // named "Unknown"
    KP_IMsg_Event = 10           // named "Unknown"
};

class KPEvent : public KP::Object
{
public:
    explicit KPEvent(ESL_UINT8 type) : type_(type) {}
    ~KPEvent() override = default;

    KPEvent(const KPEvent&) = delete;
    KPEvent& operator=(const KPEvent&) = delete;

    // Deletes the event unless a holder keeps it (count above zero).
    virtual void Release();
    // The printable text of log lines; the base form is the class name,
    // " : " and the type name ("NetworkEvent : KP_Network_Event").
    virtual ESL_String Dump() const;

    ESL_String GetTypeName() const;
    static const char* TypeName(int type);

    void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
    // Never deletes.
    void Unref() { count_.fetch_sub(1, std::memory_order_acq_rel); }

    ESL_UINT8 GetType() const { return type_; }
    ESL_INT32 GetCount() const { return count_.load(std::memory_order_acquire); }

protected:
    ESL_String BaseDump() const;

private:
    ESL_UINT8 type_;
    std::atomic<ESL_INT32> count_{0};
};
