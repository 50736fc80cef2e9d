#pragma once

// TAudioM: the engine's audio router. Thirteen ports (the local sound
// device "Codec", an FXO line, six mixer channels, five RTP sessions) each
// take at most one source: another port, a tone, a DTMF key, or none. Once
// per captured 20 ms frame the audio thread runs Process, which reads a
// frame from every producing port and hands each port its source's frame.
//
// Port kinds (and source kinds): 0 Codec, 1 FXO, 2 Mixer (ids 0-5), 8 RTP
// (ids 0-4; RTP:4 is the paging port), 13 tone (id: tone number), 14 DTMF
// (id: key character), 15 none, 16 idle. A port's number is kind + id;
// virtual kinds are numbered by their kind.
//
// Threads: sessions, the pager, the hook controller, the API and the
// console change routes; the audio thread runs Process. Every routing
// operation holds the manager's monitor (recursive) for its whole run, so
// a change lands between two frames. Lock order: this monitor, then a tone
// entry's lock, then the audio thread's and the hardware's locks. Process
// has the RTP sessions receive before it takes the monitor: what they tell
// their listeners (a page starts or ends) changes routes as any other
// thread's change does, between two frames.
// Wrong arguments are logged and change nothing.

#include <functional>

#include "ESL_String.h"
#include "KPAudioTones.h"
#include "KPConfigManager.h"
#include "KP_Log.h"
#include "KP_Monitor.h"
#include "KP_Thread.h"
#include "TMixer.h"
#include "TToneBank.h"

enum TAudioPortKind
{
    kPortCodec = 0,
    kPortFXO = 1,
    kPortMixer = 2,
    kPortRTP = 8,
    kPortTone = 13,
    kPortDTMF = 14,
    kPortNone = 15,
    kPortIdle = 16
};

constexpr int kAudioPortCount = 13;
constexpr int kPagingPort = 12;   // RTP:4

// What the manager reaches outside itself: the sound device through the
// audio thread and the hardware layer, the RTP sessions, the echo
// canceller. TAudioMSystemLinks (TAudioM.cpp) is the engine's; tests fake it.
class TAudioMLinks
{
public:
    virtual ~TAudioMLinks() = default;
    // The captured frame; false when none is ready.
    virtual bool CodecRead(unsigned char frame[kAudioFrame]) = 0;
    virtual bool CodecWrite(const unsigned char frame[kAudioFrame]) = 0;
    virtual bool RtpRead(int id, unsigned char frame[kAudioFrame]) = 0;
    virtual bool RtpWrite(int id, const unsigned char frame[kAudioFrame]) = 0;
    // Before a cycle's reads: the RTP sessions take the datagrams that have
    // come (and may tell their listeners, who may change routes).
    virtual void RtpReceive() = 0;
    // The cycles have stopped (the device is off): the sessions receive on
    // their own again.
    virtual void RtpReceiveEnded() = 0;
    // The local device takes part in a connection (on) or no longer.
    virtual void AudioConnect(bool on, bool rate_adaptation) = 0;
    // The hardware's current device (0 handset, 1 headset, 2 speaker) and
    // its volume (0-20).
    virtual int GetAudioPath() = 0;
    virtual int GetCodecVol() = 0;
    // Cleans the microphone frame of the echo of far_end, in place.
    virtual void AecProcess(unsigned char microphone[kAudioFrame], unsigned char far_end[kAudioFrame]) = 0;
};

// Called with the port's kind and id when a temporary source runs out.
typedef std::function<void(int kind, int id)> TAudioEndCallback;

struct TAudioSource
{
    ESL_INT32 number = kPortNone;   // a port 0-12, or 13, 14, 15
    ESL_INT32 id = 0;
    ESL_INT32 counter = 0;          // frames handed over since it was set
};

class TAudioM;

struct TAudioPort
{
    typedef bool (TAudioM::*ReadFn)(int id, unsigned char* frame);
    typedef bool (TAudioM::*WriteFn)(int id, const unsigned char* frame);

    ESL_INT32 kind = 0;
    ESL_INT32 number = 0;
    ESL_INT32 id = 0;
    ReadFn read = nullptr;
    WriteFn write = nullptr;
    unsigned char frame[kAudioFrame];
    TAudioSource current;
    TAudioSource saved;
    ESL_INT32 time = 0;   // ms left of a temporary source; 0: permanent
    TAudioEndCallback callback;
};

class TAudioM final : public KP::Monitor, public KP::Thread, public KP::KLog, public KP::KPAudioTones
{
public:
    // The engine's: the process-wide tone bank and mixer, the sound device
    // and RTP manager; the configuration's tone settings come here.
    TAudioM();
    // Not owned; each must outlive the manager.
    TAudioM(TToneBank& tones, TMixer& mixer, TAudioMLinks& links);
    ~TAudioM() override;

    void Connect(int source_kind, int source_id, int destination_kind, int destination_id);
    bool IsConnected(int kind, int id);
    void DiscDst(int destination_kind, int destination_id);
    void DiscSrc(int source_kind, int source_id);
    void ReplaceSrc(int old_kind, int old_id, int new_kind, int new_id, int duration);
    void ReplaceSrcByDst(int destination_kind, int destination_id, int new_kind, int new_id, int duration);
    void PlayOnce(int destination_kind, int destination_id, int tone, TAudioEndCallback callback);
    void ConnectRtp(int id) { Connect(kPortRTP, id, kPortCodec, 0); }
    void ConnectCodecToRtp(int id) { Connect(kPortCodec, 0, kPortRTP, id); }
    void DiscRtpDst(int id) { DiscDst(kPortRTP, id); }
    void DiscRtpSrc(int id) { DiscSrc(kPortRTP, id); }
    bool IsPagingActive();
    bool IsPaging() { return IsPagingActive(); }
    bool IsIdle();
    void RequestIdleCheck();
    void UpdateState() {}

    bool IsAECEnabled();
    void SetSpeakerAEC(bool on);
    void SetHeadsetAEC(bool on);

    // The tone bank's setters (TToneBank.h); without data a custom type
    // brings back the last custom sound.
    void SetTonePlan(int plan) override { tones_.SetTonePlan(plan); }
    bool SetRingType(int tone, int type) override { return tones_.SetRingType(tone, type, nullptr, 0); }
    bool SetRingType(int tone, int type, const void* data, ESL_INT32 size)
    {
        return tones_.SetRingType(tone, type, data, size);
    }
    bool SetSecondCallTone(int type) override { return tones_.SetSecondCallTone(type, nullptr, 0); }
    bool SetSecondCallTone(int type, const void* data, ESL_INT32 size)
    {
        return tones_.SetSecondCallTone(type, data, size);
    }
    bool SetClick(int type) override { return tones_.SetClick(type); }

    ESL_String DumpConnections();
    // One routing cycle; the audio thread's.
    void Process();
    // The audio thread runs no more cycles for now.
    void CyclesEnded() { links_.RtpReceiveEnded(); }

    // Stops the "TAudioM" thread and waits for it.
    void Stop();

    // Takes the configuration's tone settings from now on and applies the
    // ones it holds already (ring types, second-call tone, key click, the
    // country's tone plan); the destructor lets go of it. The engine's
    // manager does this with the engine's configuration.
    void AttachConfiguration(KP::KPConfigManager& configuration);

    // The log name of a port or source by kind and id ("Codec", "RTP:0",
    // "RingBackTone", "DTMF:5" ...).
    static ESL_String Name(int kind, int id);
    static const char* ToneName(int tone);

    // For tests: a copy of a port's record.
    TAudioPort Port(int number);

protected:
    void execute() override;

private:
    void build_ports();
    static bool valid_destination(int kind, int id);
    static bool valid_source(int kind, int id);
    static int number_of(int kind, int id) { return kind < kPortTone ? kind + id : kind; }
    ESL_String source_name(const TAudioSource& source) const;
    bool paging() const { return ports_[0].current.number == kPagingPort; }
    void set_permanent(TAudioPort& port, int number, int id);
    void set_temporary(TAudioPort& port, int number, int id, int duration, TAudioEndCallback callback);
    void read_port(int number);
    void write_port(int number);
    void source_step(TAudioPort& port);
    void speaker_boost(unsigned char* frame);

    bool codec_read(int id, unsigned char* frame);
    bool codec_write(int id, const unsigned char* frame);
    bool fxo_read(int id, unsigned char* frame);
    bool fxo_write(int id, const unsigned char* frame);
    bool mixer_read(int id, unsigned char* frame);
    bool mixer_write(int id, const unsigned char* frame);
    bool rtp_read(int id, unsigned char* frame);
    bool rtp_write(int id, const unsigned char* frame);

    TToneBank& tones_;
    TMixer& mixer_;
    TAudioMLinks& links_;
    TAudioPort ports_[kAudioPortCount];
    unsigned char aec_flags_ = 0;   // bit 0 speaker, bit 1 headset, bit 2 handset
    bool idle_check_ = false;
    ESL_Event idle_check_requested_{false}; // wakes the thread for the check
    bool thread_started_ = false;
    KP::KPConfigManager* configuration_ = nullptr;
    unsigned char boosted_[kAudioFrame];
    unsigned char tone_frame_[kAudioFrame];
};
