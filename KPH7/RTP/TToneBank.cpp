#include "TToneBank.h"

#include <string.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "ESL_Exception.h"
#include "G711.h"
#include "KP_Debug_Groups.h"
#include "TSound_Resources.h"
#include "TWaveReader.h"

namespace
{

constexpr int kRate = 8000;
constexpr ESL_INT32 kToneLevel = -3;

struct Sine
{
    ESL_INT16 values[kRate];
    Sine()
    {
        for (int k = 0; k < kRate; ++k)
            values[k] = static_cast<ESL_INT16>(
                std::lround(16383.0 * std::sin(2.0 * std::numbers::pi * k / kRate)));
    }
};

const Sine& sine()
{
    static const Sine s;
    return s;
}

const TSoundRecord kRingTypes[4] = {{"US_digital_ring_no_silence", 4000},
                                    {"UK_digital_ring_no_silence", 1000},
                                    {"US_bell_ring", 2000},
                                    {"UK_bell_ring", 0}};
const TSoundRecord kSecondCallTypes[4] = {
    {"bleep", 4000}, {"chime2", 4000}, {"short_beep", 4000}, {"chime1", 4000}};
const TSoundRecord kClickTypes[4] = {{"", 0}, {"click", 0}, {"short_beep", 0}, {"bleep", 0}};

// The DTMF table by event number: 0-9, '*', '#', 'A'-'D'.
const ESL_INT32 kDtmfPairs[16][2] = {{941, 1336}, {697, 1209}, {697, 1336}, {697, 1477},
                                     {770, 1209}, {770, 1336}, {770, 1477}, {852, 1209},
                                     {852, 1336}, {852, 1477}, {941, 1209}, {941, 1477},
                                     {697, 1633}, {770, 1633}, {852, 1633}, {941, 1633}};

int dtmf_event(char key)
{
    if (key >= '0' && key <= '9')
        return key - '0';
    switch (key)
    {
    case '*':
        return 10;
    case '#':
        return 11;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
        return 12 + (key - 'A');
    default:
        return -1;
    }
}

} // namespace

ESL_INT16 ToneSine(int k)
{
    return sine().values[((k % kRate) + kRate) % kRate];
}

void GenerateDualTone(int law, ESL_INT32 f1, ESL_INT32 f2, unsigned char* out, int count,
                      ESL_INT32 db, int phase)
{
    const ESL_INT16* s = sine().values;
    ESL_INT32 i1 = static_cast<ESL_INT32>((static_cast<long long>(phase) * f1) % kRate);
    ESL_INT32 i2 = static_cast<ESL_INT32>((static_cast<long long>(phase) * f2) % kRate);
    for (int k = 0; k < count; ++k)
    {
        const int sample = (s[i1] + s[i2]) / 2;
        out[k] = G711::Encode(law, sample);
        i1 = (i1 + f1) % kRate;
        i2 = (i2 + f2) % kRate;
    }
    if (db != 0)
        G711::ApplyGain(law, out, count, db);
}

// The log of the tone walk, which runs on the audio thread for every frame
// of every source: its lines are debug and info, off by default.
KP::KLog& ToneWalkLog()
{
    static KP::KLog log(KP::GetDebugGroup(KP::DG_ttone));
    return log;
}

const unsigned char* GetTone(const TTone& tone, ESL_INT32 n)
{
    KP::KLog& log = ToneWalkLog();
    if (log.group() && log.group()->accepts(4))
    {
        ESL_UINT32 first = 0;
        if (tone.data && tone.data_length >= 4)
            memcpy(&first, tone.data, sizeof first);
        log.debug("GetTone %x %x \n", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(tone.data)),
                  static_cast<unsigned>(first));
    }
    if (!tone.data || tone.data_length <= 0)
        return nullptr;
    ESL_INT32 t = n * 20;
    bool on = true;
    if (tone.cycle != 0)
    {
        t %= tone.cycle;
        if (t < tone.play_time)
            on = true;
        else if (t >= tone.second_start && t < tone.second_end)
        {
            on = true;
            t -= tone.second_start;
        }
        else
            on = false;
    }
    log.info("Index = %d bOn = %s\n", static_cast<int>(n), on ? "true" : "false");
    if (!on)
        return nullptr;
    return tone.data + (static_cast<long long>(t) * 8) % tone.data_length;
}

TTone::TTone() : KP::KLog(KP::GetDebugGroup(KP::DG_ttone)) {}

TTone::~TTone()
{
    Clear();
}

unsigned char* TTone::own(ESL_INT32 length)
{
    Clear();
    unsigned char* bytes = new unsigned char[static_cast<size_t>(length > 0 ? length : 1)]();
    data = bytes;
    owns_data = true;
    data_length = length;
    return bytes;
}

void TTone::Clear()
{
    if (owns_data)
        delete[] data;
    data = nullptr;
    owns_data = false;
    data_length = 0;
    play_time = 0;
    second_start = 0;
    second_end = 0;
    cycle = 0;
}

void TTone::CopyFrom(const TTone& other)
{
    if (&other == this)
        return;
    Clear();
    if (other.data && other.data_length > 0)
    {
        unsigned char* bytes = own(other.data_length);
        memcpy(bytes, other.data, static_cast<size_t>(other.data_length));
    }
    play_time = other.play_time;
    second_start = other.second_start;
    second_end = other.second_end;
    cycle = other.cycle;
    frequency1 = other.frequency1;
    frequency2 = other.frequency2;
}

void TTone::Generate(ESL_INT32 f1, ESL_INT32 f2, ESL_INT32 on1, ESL_INT32 off1, ESL_INT32 on2,
                     ESL_INT32 off2, ESL_INT32 level)
{
    unsigned char* bytes;
    if (owns_data && data_length == kRate)
        bytes = const_cast<unsigned char*>(data);
    else
        bytes = own(kRate);
    GenerateDualTone(G711::kUlaw, f1, f2, bytes, kRate, level);
    frequency1 = f1;
    frequency2 = f2;
    if (on1 != 0)
    {
        play_time = on1;
        second_start = on1 + off1;
        second_end = second_start + on2;
        cycle = second_end + off2;
    }
    else
    {
        cycle = play_time = 1000;
        second_start = second_end = 0;
    }
}

void TTone::SetRaw(const unsigned char* bytes, ESL_INT32 length, ESL_INT32 silence)
{
    unsigned char* copy = own(length);
    if (length > 0)
        memcpy(copy, bytes, static_cast<size_t>(length));
    play_time = length / 8;
    cycle = play_time + silence;
    second_start = second_end = 0;
}

bool TTone::load_wave(const void* image, ESL_INT32 size, ESL_INT32 limit, const char* what,
                      bool from_memory)
{
    TWaveReader reader(image, size);
    ESL_INT32 length = reader.DataSize();
    if (limit >= 0 && limit < length)
        length = limit;
    length -= length % kAudioFrame;
    unsigned char* bytes = own(length);
    const ESL_INT32 got = reader.Read(bytes, length);
    // Only what was read plays.
    data_length = got - got % kAudioFrame;
    if (reader.FormatTag() == TWaveReader::kAlaw)
    {
        if (from_memory)
            info("Memory file: converting to u-Law\n");
        else
            info("File %s: converting to u-Law\n", what);
        G711::AlawToUlaw(bytes, data_length);
    }
    play_time = data_length / 8;
    return true;
}

bool TTone::LoadResource(const TSoundRecord& record)
{
    if (!record.name || !record.name[0])
    {
        Clear();
        info("NULL disk file set\n");
        return true;
    }
    try
    {
        const TSoundResource* resource = FindSoundResource(record.name);
        if (!resource)
            throw ESL_Exception("WAVE Resource %s not found", record.name);
        if (!resource->data || resource->size <= 0)
            throw ESL_Exception("Error loading WAVE Resource %s", record.name);
        load_wave(resource->data, resource->size, -1, record.name, false);
        cycle = play_time + record.silence;
        second_start = second_end = 0;
        info("File %s loaded, PlayTime = %d\n", record.name, play_time);
        return true;
    }
    catch (const ESL_Exception& e)
    {
        error("Load Error: %s\n", e.what());
        return false;
    }
}

bool TTone::LoadMemory(const void* image, ESL_INT32 size)
{
    if (!image)
    {
        Clear();
        info("NULL mem file set\n");
        return true;
    }
    try
    {
        load_wave(image, size, size, nullptr, true);
        cycle = second_start = second_end = 0;
        info("Memory file loaded, PlayTime = %d\n", play_time);
        return true;
    }
    catch (const ESL_Exception& e)
    {
        error("Load Error: %s\n", e.what());
        return false;
    }
}

TToneBank::TToneBank(int plan) : KP::KLog(KP::GetDebugGroup(KP::DG_ttone))
{
    tones_[kToneRingInt].LoadResource(kRingTypes[0]);
    tones_[kToneRingExt].LoadResource(kRingTypes[0]);
    tones_[kToneSecondCall].LoadResource(kSecondCallTypes[0]);
    SetTonePlan(plan);
    unsigned char silence[kAudioFrame];
    memset(silence, kUlawSilence, sizeof silence);
    tones_[kToneSilence].SetRaw(silence, kAudioFrame, 0);
    for (int e = 0; e < 16; ++e)
        dtmf_[e].Generate(kDtmfPairs[e][0], kDtmfPairs[e][1], 0, 0, 0, 0, kToneLevel);
}

TToneBank::~TToneBank() = default;

void TToneBank::GetToneFrame(int tone, ESL_INT32 n, unsigned char out[kAudioFrame])
{
    TTone& silence = tones_[kToneSilence];
    if (tone >= 0 && tone < kToneCount && tone != kToneSilence)
    {
        TTone& entry = tones_[tone];
        ESL_Read_Hold hold(entry.lock);
        if (entry.data)
        {
            const unsigned char* frame = GetTone(entry, n);
            if (frame)
            {
                memcpy(out, frame, kAudioFrame);
                return;
            }
            n = 0;
        }
    }
    ESL_Read_Hold hold(silence.lock);
    const unsigned char* frame = GetTone(silence, n);
    if (frame)
        memcpy(out, frame, kAudioFrame);
    else
        memset(out, kUlawSilence, kAudioFrame);
}

bool TToneBank::GetDtmfFrame(char key, ESL_INT32 n, unsigned char out[kAudioFrame])
{
    const int event = dtmf_event(key);
    if (event < 0)
        return false;
    const unsigned char* frame = GetTone(dtmf_[event], n);
    if (!frame)
        return false;
    memcpy(out, frame, kAudioFrame);
    return true;
}

ESL_INT32 TToneBank::GetPlayTime(int tone)
{
    if (tone < 0 || tone >= kToneCount)
        return 0;
    TTone& entry = tones_[tone];
    ESL_Read_Hold hold(entry.lock);
    return entry.data ? entry.play_time : 0;
}

void TToneBank::SetTonePlan(int plan)
{
    struct Cadence
    {
        ESL_INT32 f1, f2, on1, off1, on2, off2;
    };
    struct Plan
    {
        Cadence dial, ringback, busy, fast_busy;
    };
    // A single frequency is f1 with f2 0.
    static const Plan k0 = {{400, 450, 0, 0, 0, 0},
                            {417, 383, 400, 200, 400, 2000},
                            {400, 0, 380, 360, 0, 0},
                            {400, 0, 380, 360, 0, 0}};
    static const Plan k2 = {{350, 440, 0, 0, 0, 0},
                            {440, 0, 1500, 3500, 0, 0},
                            {440, 0, 500, 500, 0, 0},
                            {480, 620, 260, 240, 0, 0}};
    static const Plan k3 = {{425, 0, 0, 0, 0, 0},
                            {425, 425, 1260, 4000, 1000, 4000},
                            {425, 425, 480, 480, 0, 0},
                            {425, 425, 240, 240, 0, 0}};
    static const Plan k4 = {{350, 440, 0, 0, 0, 0},
                            {400, 450, 400, 200, 400, 2000},
                            {400, 0, 380, 380, 0, 0},
                            {400, 0, 400, 360, 220, 520}};
    static const Plan k5 = {{400, 0, 0, 0, 0, 0},
                            {440, 0, 1000, 3000, 0, 0},
                            {400, 0, 500, 500, 0, 0},
                            {480, 620, 260, 240, 0, 0}};
    static const Plan k6 = {{425, 0, 600, 1000, 200, 200},
                            {425, 0, 1000, 4000, 0, 0},
                            {425, 0, 200, 200, 0, 0},
                            {480, 620, 260, 240, 0, 0}};
    static const Plan k7 = {{400, 0, 0, 0, 0, 0},
                            {384, 416, 1000, 2000, 0, 0},
                            {400, 0, 500, 500, 0, 0},
                            {400, 0, 500, 500, 0, 0}};
    static const Plan k8 = {{350, 440, 0, 0, 0, 0},
                            {440, 480, 1000, 2000, 0, 0},
                            {480, 620, 500, 500, 0, 0},
                            {480, 620, 300, 200, 0, 0}};
    static const Plan k1 = {{350, 440, 0, 0, 0, 0},
                            {440, 480, 2000, 4000, 0, 0},
                            {480, 620, 500, 500, 0, 0},
                            {480, 620, 260, 240, 0, 0}};
    const Plan* p;
    switch (plan)
    {
    case 0:
    case 9:
        p = &k0;
        break;
    case 2:
        p = &k2;
        break;
    case 3:
        p = &k3;
        break;
    case 4:
    case 10:
        p = &k4;
        break;
    case 5:
        p = &k5;
        break;
    case 6:
        p = &k6;
        break;
    case 7:
        p = &k7;
        break;
    case 8:
        p = &k8;
        break;
    default:
        p = &k1;
        break;
    }
    const std::pair<int, const Cadence*> tones[] = {{kToneDial, &p->dial},
                                                    {kToneRingBack, &p->ringback},
                                                    {kToneBusy, &p->busy},
                                                    {kToneFastBusy, &p->fast_busy}};
    for (const auto& [number, c] : tones)
    {
        TTone& entry = tones_[number];
        ESL_Write_Hold hold(entry.lock);
        entry.Generate(c->f1, c->f2, c->on1, c->off1, c->on2, c->off2, kToneLevel);
    }
}

bool TToneBank::load_custom(int tone, const void* data, ESL_INT32 size)
{
    TTone& entry = tones_[tone];
    entry.Clear();
    if (!data)
    {
        entry.CopyFrom(backup_[tone]);
        return true;
    }
    backup_[tone].Clear();
    backup_[tone].LoadMemory(data, size);
    return entry.LoadMemory(data, size);
}

bool TToneBank::SetRingType(int tone, int type, const void* data, ESL_INT32 size)
{
    if (tone != 0 && tone != 1)
    {
        warning("SetRingType Failed, Wrong tone %d \n", tone);
        return false;
    }
    if (type < 0 || type > 4)
    {
        warning("SetRingType Failed, Wrong type %d \n", type);
        return false;
    }
    TTone& entry = tones_[tone];
    ESL_Write_Hold hold(entry.lock);
    if (type == 4)
        return load_custom(tone, data, size);
    entry.Clear();
    return entry.LoadResource(kRingTypes[type]);
}

bool TToneBank::SetSecondCallTone(int type, const void* data, ESL_INT32 size)
{
    if (type < 0 || type > 5)
    {
        warning("SetSecondCallTone Failed, Wrong type %d \n", type);
        return false;
    }
    TTone& entry = tones_[kToneSecondCall];
    ESL_Write_Hold hold(entry.lock);
    if (type == 5)
        return entry.LoadMemory(nullptr, 0);
    if (type == 4)
        return load_custom(kToneSecondCall, data, size);
    entry.Clear();
    return entry.LoadResource(kSecondCallTypes[type]);
}

bool TToneBank::SetClick(int type)
{
    if (type < 0 || type > 3)
    {
        warning("SetClick Failed, Wrong type %d \n", type);
        return false;
    }
    TTone& entry = tones_[kToneClick];
    ESL_Write_Hold hold(entry.lock);
    return entry.LoadResource(kClickTypes[type]);
}
