#include "TAudioM.h"

#include <string.h>

#include <chrono>

#include "G711.h"
#include "KPConfigAccessors.h"
#include "KPCountryTable.h"
#include "KP_Debug_Groups.h"
#include "qvplatform/win_kernel.h"

namespace
{

constexpr ESL_INT32 kPagingHold = 3600000;   // ms: paging holds the device an hour at most

} // namespace

TAudioM::TAudioM(TToneBank& tones, TMixer& mixer, TAudioMLinks& links)
    : KP::Thread("TAudioM"), KP::KLog(KP::GetDebugGroup(KP::DG_am)), tones_(tones), mixer_(mixer), links_(links)
{
    build_ports();
    aec_flags_ = 0x03;   // speaker and headset on, handset off
    if (!thread_started_)
    {
        thread_started_ = true;
        start();
    }
}

TAudioM::~TAudioM()
{
    if (configuration_)
        configuration_->SetAudio(nullptr);
    Stop();
}

void TAudioM::Stop()
{
    if (thread_started_)
    {
        stop_and_wait();
        thread_started_ = false;
    }
}

void TAudioM::AttachConfiguration(KP::KPConfigManager& configuration)
{
    configuration_ = &configuration;
    configuration.SetAudio(this);
    {
        KP::audio_infoReadAccessor audio(configuration);
        SetRingType(1, audio->ext_ring_tone);
        SetRingType(0, audio->int_ring_tone);
        SetSecondCallTone(audio->ring_tone2);
        SetClick(audio->key_click);
    }
    KP::general_infoReadAccessor general(configuration);
    const int plan = general->countries ? general->countries->Find(general->country.c_str()) : -1;
    if (plan >= 0)
        SetTonePlan(plan);
}

void TAudioM::build_ports()
{
    for (int n = 0; n < kAudioPortCount; ++n)
    {
        TAudioPort& p = ports_[n];
        p.number = n;
        memset(p.frame, kUlawSilence, kAudioFrame);
        if (n == 0)
        {
            p.kind = kPortCodec;
            p.read = &TAudioM::codec_read;
            p.write = &TAudioM::codec_write;
        }
        else if (n == 1)
        {
            p.kind = kPortFXO;
            p.read = &TAudioM::fxo_read;
            p.write = &TAudioM::fxo_write;
        }
        else if (n < 8)
        {
            p.kind = kPortMixer;
            p.read = &TAudioM::mixer_read;
            p.write = &TAudioM::mixer_write;
        }
        else
        {
            p.kind = kPortRTP;
            p.read = &TAudioM::rtp_read;
            p.write = &TAudioM::rtp_write;
        }
        p.id = n - p.kind;
    }
}

const char* TAudioM::ToneName(int tone)
{
    static const char* const names[] = {"RingInt", "RingExt",        "DialTone", "RingBackTone", "Silence", "BusyTone",
                                        "FastBusyTone", "SecondCallTone", "Click", "Unknown", "HoldTone"};
    return tone >= 0 && tone < 11 ? names[tone] : "Unknown";
}

ESL_String TAudioM::Name(int kind, int id)
{
    ESL_String name;
    switch (kind)
    {
    case kPortCodec:
        name = "Codec";
        break;
    case kPortFXO:
        name = "FXO";
        break;
    case kPortMixer:
        name.format("%s:%d", "Mixer", id);
        break;
    case kPortRTP:
        name.format("%s:%d", "RTP", id);
        break;
    case kPortTone:
        name = ToneName(id);
        break;
    case kPortDTMF:
        name.format("%s:%c", "DTMF", static_cast<char>(id));
        break;
    case kPortNone:
        name = "NILL";
        break;
    case kPortIdle:
        name = "IDLE";
        break;
    default:
        name = "Unknown";
        break;
    }
    return name;
}

ESL_String TAudioM::source_name(const TAudioSource& source) const
{
    if (source.number >= 0 && source.number < kAudioPortCount)
        return Name(ports_[source.number].kind, ports_[source.number].id);
    return Name(source.number, source.id);
}

bool TAudioM::valid_destination(int kind, int id)
{
    switch (kind)
    {
    case kPortCodec:
    case kPortFXO:
        return id == 0;
    case kPortMixer:
        return id >= 0 && id < TMixer::kChannels;
    case kPortRTP:
        return id >= 0 && id <= 4;
    default:
        return false;
    }
}

bool TAudioM::valid_source(int kind, int id)
{
    return kind >= kPortTone ? kind <= kPortIdle : valid_destination(kind, id);
}

void TAudioM::set_permanent(TAudioPort& port, int number, int id)
{
    port.current = TAudioSource{number, id, 0};
    port.saved = TAudioSource{};
    port.time = 0;
    port.callback = nullptr;
}

void TAudioM::set_temporary(TAudioPort& port, int number, int id, int duration, TAudioEndCallback callback)
{
    if (duration == 0 && number != kPagingPort)
    {
        set_permanent(port, number, id);
        return;
    }
    if (port.time == 0)
        port.saved = port.current;
    port.current = TAudioSource{number, id, 0};
    port.time = number == kPagingPort ? kPagingHold : duration;
    port.callback = std::move(callback);
}

void TAudioM::Connect(int s, int i, int d, int j)
{
    Guard guard(*this);
    info("TAudioM::Connect Src:<%s> Dst <%s>\n", Name(s, i).c_str(), Name(d, j).c_str());
    if (!valid_destination(d, j) || !valid_source(s, i))
    {
        warning("TAudioM::Connect Wrong port. Src=%d; Id=%d; Dst=%d; Id=%d\n", s, i, d, j);
        return;
    }
    const int D = number_of(d, j);
    const int S = number_of(s, i);
    if (paging() && D == 0)
    {
        ports_[0].saved = TAudioSource{S, i, 0};
        return;
    }
    if (s < kPortTone)
        DiscSrc(s, i);
    set_permanent(ports_[D], S, i);
    if (D == 0)
        links_.AudioConnect(true, s != kPortTone);
    else if (S == 0)
        links_.AudioConnect(true, d != kPortTone);
}

bool TAudioM::IsConnected(int kind, int id)
{
    Guard guard(*this);
    if (!valid_destination(kind, id))
        return false;
    return ports_[number_of(kind, id)].current.number != kPortNone;
}

void TAudioM::DiscDst(int d, int j)
{
    Guard guard(*this);
    if (!valid_destination(d, j))
    {
        warning("TAudioM::DiscDst Wrong port. Dst=%d; Id=%d\n", d, j);
        return;
    }
    const int D = number_of(d, j);
    TAudioPort& port = ports_[D];
    info("TAudioM::DiscDst <%s> from <%s>\n", Name(d, j).c_str(), source_name(port.current).c_str());
    const int old = port.current.number;
    if (D == 0 && paging())
    {
        port.saved = TAudioSource{};
        port.time = 0;
    }
    else
    {
        port.current = TAudioSource{};
        port.saved = TAudioSource{};
        port.time = 0;
    }
    // Paging goes on playing: the device stays on.
    if (D == 0 && old != 6 && !paging())
        links_.AudioConnect(false, false);
}

void TAudioM::DiscSrc(int s, int i)
{
    Guard guard(*this);
    if (s >= kPortTone)
    {
        warning("TAudioM::DiscSrc Can not disc Src Port <%s>\n", Name(s, i).c_str());
        return;
    }
    if (!valid_source(s, i))
    {
        warning("TAudioM::DiscSrc Wrong port. Src=%d; Id=%d\n", s, i);
        return;
    }
    const int S = number_of(s, i);
    bool restored = false;   // paging ended and gave back the saved source
    int P = 0;
    while (P < kAudioPortCount && ports_[P].current.number != S && ports_[P].saved.number != S)
        ++P;
    if (P == kAudioPortCount)
        return;
    TAudioPort& port = ports_[P];
    info("TAudioM::DiscSrc <%s> from <%s>\n", Name(s, i).c_str(), Name(port.kind, port.id).c_str());
    if (S == kPagingPort)
    {
        if (port.current.number == kPagingPort)
            port.current = TAudioSource{};
        if (port.saved.number == kPagingPort)
            port.saved = TAudioSource{};
        if (port.saved.number != kPortNone)
        {
            port.current = port.saved;
            restored = true;
        }
    }
    else if (paging() && P == 0)
    {
        port.saved = TAudioSource{};
        port.time = 0;
    }
    else
    {
        port.current = TAudioSource{};
        port.saved = TAudioSource{};
        port.time = 0;
    }
    // The device stays on while the Codec port still plays: the page goes
    // on, or the source it gave back plays now.
    if ((S == 0 || P == 0) && S != 6 && P != 6 && !paging() && !(restored && P == 0))
        links_.AudioConnect(false, false);
}

void TAudioM::ReplaceSrc(int s, int i, int s2, int i2, int t)
{
    Guard guard(*this);
    if (s >= kPortTone)
    {
        warning("TAudioM::ReplaceSrc Can not replace Src Port. Src=%d; Id=%d\n", s, i);
        return;
    }
    if (paging() && t != 0)
    {
        warning("Ignore ReplaceSrc command: paging is active.\n");
        return;
    }
    if (!valid_source(s, i) || !valid_source(s2, i2))
    {
        warning("TAudioM::ReplaceSrc Wrong port. Src=%d; Id=%d; New=%d; Id=%d\n", s, i, s2, i2);
        return;
    }
    if (s2 < kPortTone)
        DiscSrc(s2, i2);
    const int S = number_of(s, i);
    const int N = number_of(s2, i2);
    for (TAudioPort& port : ports_)
    {
        if (port.current.number != S)
            continue;
        info("TAudioM::ReplaceSrc <%s> to <%s> for dst <%s>\n", Name(s, i).c_str(), Name(s2, i2).c_str(),
             Name(port.kind, port.id).c_str());
        if (paging() && port.number == 0)
            port.saved = TAudioSource{N, i2, 0};
        else
            set_temporary(port, N, i2, t, nullptr);
        return;
    }
    warning("TAudioM::ReplaceSrc : OldSrcNot Found <%s> \n", Name(s, i).c_str());
}

void TAudioM::ReplaceSrcByDst(int d, int j, int s2, int i2, int t)
{
    Guard guard(*this);
    if (valid_destination(d, j))
        info("TAudioM::ReplaceSrcByDst <%s>,  <%s> to <%s>\n", Name(d, j).c_str(),
             source_name(ports_[number_of(d, j)].current).c_str(), Name(s2, i2).c_str());
    if (paging() && t != 0)
    {
        warning("Ignore ReplaceSrcByDst command: paging is active.\n");
        return;
    }
    if (!valid_destination(d, j) || !valid_source(s2, i2))
    {
        warning("TAudioM::ReplaceSrcByDst Wrong port. Dst=%d; Id=%d; New=%d; Id=%d\n", d, j, s2, i2);
        return;
    }
    if (s2 < kPortTone)
        DiscSrc(s2, i2);
    const int D = number_of(d, j);
    const int N = number_of(s2, i2);
    if (paging() && D == 0)
        ports_[0].saved = TAudioSource{N, i2, 0};
    else
        set_temporary(ports_[D], N, i2, t, nullptr);
}

void TAudioM::PlayOnce(int d, int j, int tone, TAudioEndCallback callback)
{
    Guard guard(*this);
    if (paging())
    {
        warning("Ignore PlayToneOnce command: paging is active.\n");
        return;
    }
    if (!valid_destination(d, j))
    {
        warning("TAudioM::PlayOnce Wrong port. Dst=%d; Id=%d\n", d, j);
        return;
    }
    const ESL_INT32 play_time = tones_.GetPlayTime(tone);
    if (play_time == 0)
    {
        info("TAudioM::PlayOnce for NULL file!:<%s>,  <%s> \n", Name(d, j).c_str(), ToneName(tone));
        return;
    }
    info("TAudioM::PlayOnce Dst:<%s>,  <%s> \n", Name(d, j).c_str(), ToneName(tone));
    set_temporary(ports_[number_of(d, j)], kPortTone, tone, play_time, std::move(callback));
}

bool TAudioM::IsPagingActive()
{
    Guard guard(*this);
    return paging();
}

bool TAudioM::IsIdle()
{
    Guard guard(*this);
    for (const TAudioPort& port : ports_)
        if (port.current.number != kPortNone)
            return false;
    return true;
}

void TAudioM::RequestIdleCheck()
{
    {
        Guard guard(*this);
        idle_check_ = true;
    }
    idle_check_requested_.set();
}

bool TAudioM::IsAECEnabled()
{
    Guard guard(*this);
    switch (links_.GetAudioPath())
    {
    case 0:
        return (aec_flags_ & 0x04) != 0;
    case 1:
        return (aec_flags_ & 0x02) != 0;
    case 2:
        return (aec_flags_ & 0x01) != 0;
    default:
        return false;
    }
}

void TAudioM::SetSpeakerAEC(bool on)
{
    Guard guard(*this);
    aec_flags_ = static_cast<unsigned char>(on ? aec_flags_ | 0x01 : aec_flags_ & ~0x01);
    info("AEC for Speaker is %s\n", on ? "On" : "Off");
}

void TAudioM::SetHeadsetAEC(bool on)
{
    Guard guard(*this);
    aec_flags_ = static_cast<unsigned char>(on ? aec_flags_ | 0x02 : aec_flags_ & ~0x02);
    info("AEC for Headset is %s\n", on ? "On" : "Off");
}

ESL_String TAudioM::DumpConnections()
{
    Guard guard(*this);
    ESL_String text;
    for (const TAudioPort& port : ports_)
    {
        if (port.current.number == kPortNone)
            continue;
        ESL_String line;
        line.format("<%s> <- <%s>\n", Name(port.kind, port.id).c_str(), source_name(port.current).c_str());
        text += line;
    }
    if (text.length() == 0)
        text = "No connections found\n";
    return text;
}

TAudioPort TAudioM::Port(int number)
{
    Guard guard(*this);
    return ports_[number];
}

// Frames ---------------------------------------------------------------------

void TAudioM::read_port(int number)
{
    TAudioPort& port = ports_[number];
    if (!port.read)
    {
        error("Unitialized Read call Port %d Id %d \n", port.number, port.id);
        return;
    }
    if (!(this->*port.read)(port.id, port.frame))
        memset(port.frame, kUlawSilence, kAudioFrame);
}

void TAudioM::source_step(TAudioPort& port)
{
    ++port.current.counter;
    if (port.time == 0)
        return;
    port.time -= 20;
    if (port.time > 0)
        return;
    // A copy: the callback may change this port's routes (the monitor is
    // re-entrant).
    const TAudioEndCallback callback = std::move(port.callback);
    port.callback = nullptr;
    if (callback)
        callback(port.kind, port.id);
    port.time = 0;
    port.current = port.saved;
    port.saved = TAudioSource{};
}

void TAudioM::write_port(int number)
{
    TAudioPort& port = ports_[number];
    const TAudioSource source = port.current;
    const unsigned char* frame = nullptr;
    if (source.number >= 0 && source.number < kAudioPortCount)
        frame = ports_[source.number].frame;
    else if (source.number == kPortTone)
    {
        tones_.GetToneFrame(source.id, source.counter, tone_frame_);
        frame = tone_frame_;
    }
    else if (source.number == kPortDTMF)
    {
        if (tones_.GetDtmfFrame(static_cast<char>(source.id), source.counter, tone_frame_))
            frame = tone_frame_;
    }
    if (source.number != kPortNone)
        source_step(port);
    if (!frame)
        return;
    if (number == 0 && source.number == kPortTone)
    {
        memcpy(boosted_, frame, kAudioFrame);
        speaker_boost(boosted_);
        frame = boosted_;
    }
    debug("AM:Write Port %d from %d %d\n", port.number, source.number, source.id);
    if (!port.write)
    {
        error("Unitialized Write call Port %d Id %d\n", port.number, port.id);
        return;
    }
    (this->*port.write)(port.id, frame);
}

void TAudioM::speaker_boost(unsigned char* frame)
{
    if (links_.GetAudioPath() != 2)
        return;
    const int volume = links_.GetCodecVol();
    if (volume >= 15)
        G711::ApplyGain(G711::kUlaw, frame, kAudioFrame, volume - 14);
}

void TAudioM::Process()
{
    links_.RtpReceive();
    Guard guard(*this);
    mixer_.ClearInputs();
    read_port(0);
    read_port(1);
    for (int n = 8; n <= 12; ++n)
        read_port(n);
    for (int n = 2; n <= 5; ++n)
        write_port(n);
    write_port(7);
    read_port(6);
    const int codec_source = ports_[0].current.number;
    if (codec_source >= 0 && codec_source < kAudioPortCount && IsAECEnabled())
    {
        unsigned char* far_end = ports_[codec_source].frame;
        speaker_boost(far_end);
        links_.AecProcess(ports_[0].frame, far_end);
    }
    write_port(0);
    write_port(1);
    write_port(6);
    for (int n = 2; n <= 5; ++n)
        read_port(n);
    for (int n = 8; n <= 11; ++n)
        write_port(n);
    guard.notifyAll();
}

bool TAudioM::codec_read(int, unsigned char* frame) { return links_.CodecRead(frame); }
bool TAudioM::codec_write(int, const unsigned char* frame) { return links_.CodecWrite(frame); }
bool TAudioM::fxo_read(int, unsigned char*) { return false; }
bool TAudioM::fxo_write(int, const unsigned char*) { return true; }
bool TAudioM::mixer_read(int id, unsigned char* frame)
{
    mixer_.Read(id, frame);
    return true;
}
bool TAudioM::mixer_write(int id, const unsigned char* frame)
{
    mixer_.Write(id, frame);
    return true;
}
bool TAudioM::rtp_read(int id, unsigned char* frame) { return links_.RtpRead(id, frame); }
bool TAudioM::rtp_write(int id, const unsigned char* frame) { return links_.RtpWrite(id, frame); }

// The "TAudioM" thread: notices when the manager has become idle.
void TAudioM::execute()
{
    using Clock = std::chrono::steady_clock;
    constexpr Clock::duration kSettle = std::chrono::milliseconds(60);
    bool noted = false;
    Clock::time_point since;
    HANDLE events[2] = {stop_event().handle(), idle_check_requested_.handle()};
    while (!is_stopping())
    {
        {
            Guard guard(*this);
            if (idle_check_ && IsIdle())
            {
                since = Clock::now();
                noted = true;
                idle_check_ = false;
            }
        }
        // Asleep until a check is asked for, or the noted idle state has
        // settled: nothing to do in between.
        DWORD timeout = INFINITE;
        if (noted)
        {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(since + kSettle - Clock::now());
            timeout = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
        }
        if (WaitForMultipleObjects(2, events, FALSE, timeout) == WAIT_OBJECT_0)
            break;
        if (noted && Clock::now() - since >= kSettle)
        {
            UpdateState();
            noted = false;
        }
    }
}
