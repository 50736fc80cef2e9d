#pragma once

// The receive statistics of one RTP stream: sequence tracking after
// RFC 1889 A.1 (MAX_DROPOUT 3000, MAX_MISORDER 100) and the interarrival
// jitter of RFC 3550 A.8, measured against the session's 20 ms arrival
// clock. Used under the RTP manager's lock.

#include "ESL_Config.h"
#include "KP_Log.h"

class RTP_SeqTracker
{
public:
    RTP_SeqTracker();

    // One accepted packet: its sequence number, its RTP timestamp and the
    // arrival clock (20 ms ticks).
    void OnPacket(ESL_UINT16 seq, ESL_UINT32 timestamp, ESL_UINT32 arrival_ticks);

    void init_seq(ESL_UINT16 seq);
    // 1 when the packet counted as received, 0 otherwise.
    int update_seq(ESL_UINT16 seq);

    ESL_UINT32 received() const { return received_; }
    ESL_UINT32 cycles() const { return cycles_; }
    ESL_UINT32 max_seq() const { return max_seq_; }
    ESL_UINT32 base_seq() const { return base_seq_; }
    ESL_UINT32 extended_max() const { return cycles_ + max_seq_; }
    // RFC 1889 form: extended max_seq - base_seq.
    ESL_UINT32 expected() const { return extended_max() - base_seq_; }
    ESL_UINT16 last_seq() const { return last_seq_; }
    double jitter() const { return jitter_; }
    double jitter_max() const { return jitter_max_; }
    bool first() const { return first_; }

private:
    KP::KLog log_;
    bool first_ = true;
    ESL_UINT32 received_ = 0;
    ESL_UINT32 cycles_ = 0;
    ESL_UINT32 max_seq_ = 0;
    ESL_UINT32 base_seq_ = 0;
    ESL_UINT32 bad_seq_ = 0;
    ESL_UINT32 probation_ = 1;
    ESL_UINT16 last_seq_ = 0;
    ESL_INT64 transit_ = 0;
    double jitter_ = 0;
    double jitter_max_ = 0;
};
