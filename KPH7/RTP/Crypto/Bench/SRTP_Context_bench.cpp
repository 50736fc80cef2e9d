// Protect plus unprotect of one 172-octet G.711 packet: our contexts (AES
// counter mode, TMMHv2) against libsrtp2's srtp_protect and srtp_unprotect
// with AES-CM and HMAC-SHA1 in the same run. Prints both and the ratio; the
// goal is at most 1.5.

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include <srtp2/srtp.h>

#include "AES_CM.h"
#include "ESL_Object_Manager.h"
#include "KP_Paired_Ratio.h"
#include "SRTP_Context.h"

namespace
{

const unsigned char kKey[16] = {0xE1, 0xF9, 0x7A, 0x0D, 0x3E, 0x01, 0x8B, 0xE0,
                                0xD6, 0x4F, 0xA3, 0x2C, 0x06, 0xDE, 0x41, 0x39};
const unsigned char kSalt[14] = {0x0E, 0xC6, 0x75, 0xAD, 0x49, 0x8A, 0xFE, 0xEB, 0xB6, 0x96, 0x0B, 0x3A, 0xAB, 0xE6};

void packet(unsigned char* p, uint16_t seq)
{
    const unsigned char header[12] = {0x80, 0x00, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x11, 0x22, 0x33, 0x44};
    memcpy(p, header, 12);
    p[2] = static_cast<unsigned char>(seq >> 8);
    p[3] = static_cast<unsigned char>(seq);
    for (int i = 0; i < 160; ++i)
        p[12 + i] = static_cast<unsigned char>(0xFF - i % 23);
}

void BM_Ours_ProtectUnprotect(benchmark::State& state)
{
    KP::SRTP_Encryptor enc(kKey, kSalt, 3);
    KP::SRTP_Decryptor dec(kKey, kSalt, 3);
    unsigned char p[172];
    uint16_t seq = 1;
    for (auto _ : state)
    {
        packet(p, seq++);
        const unsigned char* wire = nullptr;
        size_t n = 0;
        enc.protect(p, sizeof p, wire, n);
        const unsigned char* plain = nullptr;
        size_t m = 0;
        if (dec.unprotect(wire, n, plain, m) != 0)
            state.SkipWithError("unprotect failed");
        benchmark::DoNotOptimize(plain);
    }
}

void BM_Libsrtp_ProtectUnprotect(benchmark::State& state)
{
    KP::srtp_library_init();
    unsigned char master[30];
    memcpy(master, kKey, 16);
    memcpy(master + 16, kSalt, 14);
    srtp_policy_t out_policy, in_policy;
    memset(&out_policy, 0, sizeof out_policy);
    srtp_crypto_policy_set_rtp_default(&out_policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&out_policy.rtcp);
    out_policy.key = master;
    out_policy.window_size = 128;
    in_policy = out_policy;
    out_policy.ssrc.type = ssrc_any_outbound;
    in_policy.ssrc.type = ssrc_any_inbound;
    srtp_t sender = nullptr, receiver = nullptr;
    srtp_create(&sender, &out_policy);
    srtp_create(&receiver, &in_policy);
    unsigned char p[172 + SRTP_MAX_TRAILER_LEN];
    uint16_t seq = 1;
    for (auto _ : state)
    {
        packet(p, seq++);
        int n = 172;
        srtp_protect(sender, p, &n);
        if (srtp_unprotect(receiver, p, &n) != srtp_err_status_ok)
            state.SkipWithError("srtp_unprotect failed");
        benchmark::DoNotOptimize(p);
    }
    srtp_dealloc(sender);
    srtp_dealloc(receiver);
}

BENCHMARK(BM_Ours_ProtectUnprotect);
BENCHMARK(BM_Libsrtp_ProtectUnprotect);
} // namespace

int main(int argc, char** argv)
{
    ESL_Object_Manager::start();
    const KP_Paired_Times t = KP_Run_Paired(argc, argv, "BM_Ours_ProtectUnprotect", "BM_Libsrtp_ProtectUnprotect");
    if (t.both())
        printf("ratio SRTP 172-octet protect + unprotect: ours/libsrtp2 %.2f (goal 1.5); ours %.0f ns, "
               "libsrtp2 (AES-CM, HMAC-SHA1) %.0f ns\n",
               t.ratio(), t.ours, t.reference);
    ESL_Object_Manager::stop();
    return 0;
}
