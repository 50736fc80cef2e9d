/*
 * Keeps the receive counters and the jitter estimate of one stream, packet by packet. OnPacket
 * feeds each sequence number to init_seq or update_seq, then folds the change in transit time into
 * the jitter. The first packet leaves the stream on probation until a successor in order arrives,
 * and counting starts over from that successor.
 */
#include "RTP_SeqTracker.h"

#include <stdlib.h>

#include "KP_Debug_Groups.h"

namespace
{
constexpr ESL_UINT32 kMaxDropout = 3000;
constexpr ESL_UINT32 kMaxMisorder = 100;
constexpr ESL_UINT32 kSeqMod = 65536;
constexpr ESL_UINT32 kSamplesPerTick = 160;
} // namespace

RTP_SeqTracker::RTP_SeqTracker() : log_(KP::GetDebugGroup(KP::DG_rtp_seq)) {}

void RTP_SeqTracker::OnPacket(ESL_UINT16 seq, ESL_UINT32 timestamp, ESL_UINT32 arrival_ticks)
{
    if (first_)
        init_seq(seq);
    else
        update_seq(seq);
    last_seq_ = seq;

    ESL_INT64 transit = static_cast<ESL_INT32>(timestamp - arrival_ticks * kSamplesPerTick);
    ESL_INT64 d = llabs(transit - transit_);
    transit_ = transit;
    if (!first_)
        jitter_ += (static_cast<double>(d) - jitter_) / 16.0;
    if (jitter_ > jitter_max_)
        jitter_max_ = jitter_;
    first_ = false;
}

void RTP_SeqTracker::init_seq(ESL_UINT16 seq)
{
    // One below the first number, so that expected() counts that packet too: 5 - 4 is 1. For seq 0
    // the unsigned wrap still gives 1.
    base_seq_ = static_cast<ESL_UINT32>(seq) - 1;
    max_seq_ = seq;
    // Above any 16-bit number, so no packet matches until a jump sets it.
    bad_seq_ = kSeqMod + 1;
    cycles_ = 0;
    received_ = 0;
}

int RTP_SeqTracker::update_seq(ESL_UINT16 seq)
{
    ESL_UINT32 udelta = (seq - max_seq_) & 0xFFFF;
    log_.debug("seq=%u delta=%u probation=%u base_seq=%u\n", seq, udelta, probation_, base_seq_);
    if (probation_)
    {
        if (seq == max_seq_ + 1)
        {
            probation_--;
            max_seq_ = seq;
            if (probation_ == 0)
            {
                init_seq(seq);
                received_++;
                return 1;
            }
        }
        else
        {
            probation_ = 1;
            max_seq_ = seq;
        }
        return 0;
    }
    if (udelta < kMaxDropout)
    {
        log_.debug("update_seq: in order, with permissible gap\n");
        // Past the wrap: max 65535 and seq 2 give delta 3, so a cycle is added.
        if (seq < max_seq_)
            cycles_ += kSeqMod;
        max_seq_ = seq;
    }
    else if (udelta > kSeqMod - kMaxMisorder)
    {
        log_.debug("duplicate or reordered packet\n");
    }
    else
    {
        log_.debug("the sequence number made a very large jump\n");
        if (seq == bad_seq_)
        {
            init_seq(seq);
        }
        else
        {
            bad_seq_ = (static_cast<ESL_UINT32>(seq) + 1) & (kSeqMod - 1);
            return 0;
        }
    }
    received_++;
    log_.debug("update_seq: m_received=%lu\n", static_cast<unsigned long>(received_));
    return 1;
}
