#pragma once

// One message decoded into a fresh call object, as the toolkit decodes a
// datagram, for tests: a request lands in the call's server transaction, a
// response in its client transaction. From a peer's address when one is
// given (answers go there); the event context and the address live as long
// as this object, the call too unless Release hands it over.

#include "sdf/sdf_toolkit.h"

#include <gtest/gtest.h>

#include <string>

struct DecodedMessage
{
    explicit DecodedMessage(const std::string& text, const std::string& from_ip = "",
                            Sdf_ty_u16bit from_port = 0)
    {
        EXPECT_TRUE(sdf_ivk_uaInitCall(&call, nullptr));
        EXPECT_TRUE(sdf_ivk_uaInitEventContext(&context, nullptr));
        if (!from_ip.empty())
        {
            from_ip.copy(from.dIpv4, sizeof from.dIpv4 - 1);
            from.dPort = from_port;
            context->pTransportAddr = &from;
        }
        result = sdf_ivk_uaDecodeMessage(call, text.data(), SDF_OPT_NOTIMERHANDLING,
                                         static_cast<Sdf_ty_u32bit>(text.size()), nullptr, context, &err);
    }
    ~DecodedMessage()
    {
        sdf_ivk_uaFreeEventContext(context);
        sdf_ivk_uaFreeCallObject(&call);
    }
    DecodedMessage(const DecodedMessage&) = delete;
    DecodedMessage& operator=(const DecodedMessage&) = delete;

    // The call, now the caller's to free.
    Sdf_st_callObject* Release()
    {
        Sdf_st_callObject* released = call;
        call = nullptr;
        return released;
    }

    Sdf_st_callObject* call = nullptr;
    Sdf_st_eventContext* context = nullptr;
    Sdf_st_transportAddr from{};
    Sdf_st_error err{};
    Sdf_ty_messageValidity result = Sdf_en_fail;
};
