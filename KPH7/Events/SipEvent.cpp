#include "SipEvent.h"

SipEvent::SipEvent(int kind, Sdf_st_callObject* call)
    : KPEvent(KP_Sip_Event), kind_(kind), call_(call), media_(nullptr), failure_code_(0)
{
}

SipEvent::SipEvent(int kind, Sdf_st_callObject* call, KPMediaInfo* media)
    : KPEvent(KP_Sip_Event), kind_(kind), call_(call), media_(media), failure_code_(0)
{
}

SipEvent::SipEvent(int kind, Sdf_st_callObject* call, int failure_code)
    : KPEvent(KP_Sip_Event), kind_(kind), call_(call), media_(nullptr), failure_code_(failure_code)
{
}

SipEvent::SipEvent(const SipEvent& other)
    : KPEvent(KP_Sip_Event), kind_(other.kind_), call_(other.call_),
      media_(other.media_ ? new KPMediaInfo(*other.media_) : nullptr), failure_code_(other.failure_code_)
{
}

SipEvent::~SipEvent()
{
    delete media_;
}

ESL_String SipEvent::Dump() const
{
    ESL_String text = GetTypeName();
    text += "(";
    text += KPSipEventKindName(kind_);
    text += ")";
    return text;
}
