#pragma once

// The tone bank: every sound the engine plays by itself (rings, dial,
// ringback and busy tones, the second-call indication, click, hold tone,
// silence and the sixteen DTMF key tones), handed out one 20 ms mu-law
// frame at a time for a frame count since the tone started; the tone's
// cadence decides whether that frame is sound or silence.
//
// Threads: the audio manager fetches frames inside its cycle; setters come
// from the configuration. Each entry has a readers-writer lock, always
// taken after the audio manager's monitor. The DTMF table is built once
// and read without a lock.

#include "ESL_Config.h"
#include "ESL_RW_Lock.h"
#include "KP_Log.h"

constexpr int kAudioFrame = 160;     // bytes of one 20 ms mu-law frame
constexpr unsigned char kUlawSilence = 0xFF;

enum TToneNumber
{
    kToneRingInt = 0,
    kToneRingExt = 1,
    kToneDial = 2,
    kToneRingBack = 3,
    kToneSilence = 4,
    kToneBusy = 5,
    kToneFastBusy = 6,
    kToneSecondCall = 7,
    kToneClick = 8,
    kToneHold = 10,
    kToneCount = 11
};

// A built-in sound by name, with the silence played after it (ms).
struct TSoundRecord
{
    const char* name;   // "" or null: no sound
    ESL_INT32 silence;
};

// One tone: mu-law data walked with a cadence of up to two sound periods
// per cycle. A cycle of 0 makes every frame sound.
class TTone final : public KP::KLog
{
public:
    TTone();
    ~TTone() override;

    // One second of the dual tone f1 + f2 at level dB; on1 of 0 is steady.
    void Generate(ESL_INT32 f1, ESL_INT32 f2, ESL_INT32 on1, ESL_INT32 off1, ESL_INT32 on2, ESL_INT32 off2,
                  ESL_INT32 level);
    // A built-in sound; false (logged) when it cannot be loaded.
    bool LoadResource(const TSoundRecord& record);
    // A WAVE image from memory; null data empties the entry. It loops with
    // no pause.
    bool LoadMemory(const void* data, ESL_INT32 size);
    void SetRaw(const unsigned char* bytes, ESL_INT32 length, ESL_INT32 silence);
    // No data and no cadence.
    void Clear();
    void CopyFrom(const TTone& other);

    const unsigned char* data = nullptr;
    ESL_INT32 play_time = 0;
    ESL_INT32 second_start = 0;
    ESL_INT32 second_end = 0;
    bool owns_data = false;
    ESL_INT32 data_length = 0;
    ESL_INT32 cycle = 0;
    ESL_INT32 frequency1 = 0;
    ESL_INT32 frequency2 = 0;
    ESL_RW_Lock lock;

    TTone(const TTone&) = delete;
    TTone& operator=(const TTone&) = delete;

private:
    unsigned char* own(ESL_INT32 length);
    // Loads the reader's data; "what" names the source in the log.
    bool load_wave(const void* image, ESL_INT32 size, ESL_INT32 limit, const char* what, bool from_memory);
};

// The frame of the tone at frame count n, or null in a silent part or
// without data. A pointer into the tone's data.
const unsigned char* GetTone(const TTone& tone, ESL_INT32 n);

// sine[k] = round(16383 sin(2 pi k / 8000)).
ESL_INT16 ToneSine(int k);
// N samples of (sine f1 + sine f2) / 2 from phase p, encoded in the law,
// then through the gain table when db is not 0.
void GenerateDualTone(int law, ESL_INT32 f1, ESL_INT32 f2, unsigned char* out, int count, ESL_INT32 db, int phase = 0);

class TToneBank final : public KP::KLog
{
public:
    // The default sounds and the tone plan (State and lifecycle of the
    // bank): ring type 0, second-call type 0, silence, the DTMF table.
    explicit TToneBank(int plan = 11);
    ~TToneBank() override;

    // Copies the frame of tone (0-10; others: silence) at count n into out;
    // a tone always yields a frame, its silent parts play 0xFF. Copied under
    // the entry's read lock, so a setter never frees data being played.
    void GetToneFrame(int tone, ESL_INT32 n, unsigned char out[kAudioFrame]);
    // False for a character outside 0-9, '*', '#', 'A'-'D'.
    bool GetDtmfFrame(char key, ESL_INT32 n, unsigned char out[kAudioFrame]);
    // The tone's play time in ms (0 when empty or not 0-10).
    ESL_INT32 GetPlayTime(int tone);

    void SetTonePlan(int plan);
    bool SetRingType(int tone, int type, const void* data, ESL_INT32 size);
    bool SetSecondCallTone(int type, const void* data, ESL_INT32 size);
    bool SetClick(int type);

    // For tests: the entry itself (hold its lock to read it).
    TTone& Entry(int tone) { return tones_[tone]; }

    TToneBank(const TToneBank&) = delete;
    TToneBank& operator=(const TToneBank&) = delete;

private:
    // Type 4: a custom sound kept in the backup entry.
    bool load_custom(int tone, const void* data, ESL_INT32 size);

    TTone tones_[kToneCount];
    TTone backup_[kToneCount];
    TTone dtmf_[16];
};
