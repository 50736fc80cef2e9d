#pragma once

// PagingGroupsEvent: the PBX's paging-group list was processed; for the
// user-interface manager, which releases it without a callback. Dumps in
// the base form, its type named "Unknown".

#include "KPEvent.h"

class PagingGroupsEvent final : public KPEvent
{
public:
    explicit PagingGroupsEvent(ESL_UINT8 value) : KPEvent(KP_PagingGroups_Event), value_(value) {}

    ESL_UINT8 GetValue() const { return value_; }

private:
    ESL_UINT8 value_;
};
