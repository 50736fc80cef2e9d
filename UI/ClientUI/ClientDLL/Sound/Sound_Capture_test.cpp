// The capture exports on the fake backend: buffer sizes, ready units with
// the wrap, peaks, the recording file, devices and failures.

#include "Sound_Recorder.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/Sound_Test_Support.h"
#include "Wav_Writer.h"
#include "qvplatform/win_kernel.h"

using sound_test::Fake_Sound;

namespace
{

class SoundCapture : public Fake_Sound
{
protected:
    // The default device, 8000 Hz mono 16-bit, recording into name.
    void start(const std::string& name, const WAVEFORMATEX& format = sound_test::pcm_format(8000, 1, 16))
    {
        ASSERT_EQ(S_OK, SND_InitCaptureSound(nullptr));
        WAVEFORMATEX copy = format;
        SND_SetCaptureFormat(&copy);
        ASSERT_EQ(S_OK, SND_StartRecord(file(name).c_str()));
    }

    std::vector<unsigned char> recorded(const std::string& name)
    {
        const std::vector<unsigned char> bytes = sound_test::read_file(file(name));
        if (bytes.size() < Wav_Writer::header_size)
            return {};
        return std::vector<unsigned char>(bytes.begin() + Wav_Writer::header_size, bytes.end());
    }
};

struct Buffer_Case
{
    DWORD rate;
    WORD channels;
    WORD bits;
    DWORD unit;
};

} // namespace

TEST_F(SoundCapture, BufferIsSixteenUnitsWithANotificationAtTheEndOfEach)
{
    const Buffer_Case cases[] = {
        {8000, 1, 16, 2000},   // an eighth of a second
        {8000, 1, 8, 1024},    // the least unit
        {44100, 2, 16, 22048}, // 22050 rounded down to whole frames
    };
    for (const Buffer_Case& c : cases)
    {
        SCOPED_TRACE(c.rate * c.channels * c.bits);
        start("sizes.wav", sound_test::pcm_format(c.rate, c.channels, c.bits));
        const Sound_Recorder& recorder = Sound_Recorder::instance();
        EXPECT_EQ(c.unit, recorder.unit());
        EXPECT_EQ(16 * c.unit, recorder.buffer_size());
        const Audio_Stream_Params params = backend.last_params(Audio_Direction::capture);
        EXPECT_EQ(16 * c.unit, params.buffer_bytes);
        ASSERT_EQ(16u, params.notifications.size());
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ(c.unit * i + c.unit - 1, recorder.notification_offset(i));
            EXPECT_EQ(recorder.notification_offset(i), params.notifications[i].offset);
            EXPECT_EQ(SND_GetCaptureNotificationEvent(), params.notifications[i].event);
        }
        EXPECT_EQ(S_OK, SND_StopRecord());
        EXPECT_EQ(S_OK, SND_FiniCaptureSound());
    }
}

TEST_F(SoundCapture, NotificationEventFiresAsEachUnitFills)
{
    start("event.wav");
    const HANDLE event = SND_GetCaptureNotificationEvent();
    backend.advance(1999);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    backend.advance(1);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
}

TEST_F(SoundCapture, ReadyDataIsTakenInWholeUnitsAcrossTheWrap)
{
    const std::vector<unsigned char> source = sound_test::ramp(40000);
    backend.set_capture_source(source);
    start("wrap.wav");
    backend.advance(30500); // 15 units and a quarter
    EXPECT_EQ(S_OK, SND_RecordCapturedData());
    EXPECT_EQ(30000u, Sound_Recorder::instance().next_offset());
    EXPECT_EQ(S_FALSE, SND_RecordCapturedData()); // less than a unit left

    backend.advance(5500); // the read position wraps to 4000, behind the offset
    std::vector<unsigned char> copy(8000, 0xEE);
    EXPECT_EQ(6000u, SND_GetCapturedData(copy.data(), 5999)); // too small: nothing copied
    EXPECT_EQ(0xEE, copy[0]);
    EXPECT_EQ(6000u, SND_GetCapturedData(copy.data(), 8000));
    EXPECT_EQ(std::vector<unsigned char>(source.begin() + 30000, source.begin() + 36000),
              std::vector<unsigned char>(copy.begin(), copy.begin() + 6000));
    EXPECT_EQ(30000u, Sound_Recorder::instance().next_offset()); // not consumed

    EXPECT_EQ(S_OK, SND_RecordCapturedData()); // two parts: 2000 to the end, 4000 from the start
    EXPECT_EQ(4000u, Sound_Recorder::instance().next_offset());
    EXPECT_EQ(S_OK, SND_StopRecord());
    EXPECT_EQ(std::vector<unsigned char>(source.begin(), source.begin() + 36000), recorded("wrap.wav"));
}

TEST_F(SoundCapture, PeakIsTheLoudestMagnitudeOfTheReadyUnits)
{
    struct Case
    {
        std::vector<int16_t> samples;
        LONG peak;
    };
    const Case cases[] = {
        {{100, -300, 200}, 300},
        {{-32768, 5}, 32767},
        {{32767}, 32767},
        {{-1, -2}, 2},
        {{}, 0}, // silence
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> unit(2000, 0);
        if (!c.samples.empty())
            std::memcpy(unit.data(), c.samples.data(), c.samples.size() * 2);
        backend.set_capture_source(unit);
        start("peak.wav");
        EXPECT_EQ(0, SND_GetCapturedDataPeak()); // nothing ready yet
        backend.advance(1999);
        EXPECT_EQ(0, SND_GetCapturedDataPeak()); // not a whole unit
        backend.advance(1);
        EXPECT_EQ(c.peak, SND_GetCapturedDataPeak());
        EXPECT_EQ(c.peak, SND_GetCapturedDataPeak()); // nothing consumed
        EXPECT_EQ(S_OK, SND_StopRecord());
    }
}

TEST_F(SoundCapture, StopRightAfterStartLeavesAValidEmptyWaveFile)
{
    start("empty.wav");
    EXPECT_TRUE(Sound_Recorder::instance().recording());
    EXPECT_EQ(S_OK, SND_StopRecord());
    EXPECT_FALSE(Sound_Recorder::instance().recording());
    EXPECT_EQ("1 8000 2 0\n", sound_test::python_wave(file("empty.wav")));
    EXPECT_EQ(S_OK, SND_StopRecord()); // not recording: nothing to do
}

TEST_F(SoundCapture, RecordingHoldsTheCapturedSamplesInWholeUnits)
{
    const std::vector<unsigned char> source = sound_test::ramp(20000);
    backend.set_capture_source(source);
    start("take.wav");
    for (int i = 0; i < 5; ++i)
    {
        backend.advance(2000);
        EXPECT_EQ(S_OK, SND_RecordCapturedData());
    }
    backend.advance(3500); // one more unit, and half of one
    EXPECT_EQ(S_OK, SND_StopRecord());
    EXPECT_EQ(std::vector<unsigned char>(source.begin(), source.begin() + 12000), recorded("take.wav"));
    EXPECT_EQ("1 8000 2 6000\n", sound_test::python_wave(file("take.wav")));
    EXPECT_EQ(S_OK, SND_FiniCaptureSound());
    EXPECT_EQ(0, backend.open_streams());
}

TEST_F(SoundCapture, FileThatCannotBeCreatedFailsAndClearsRecording)
{
    clientdll_test::Output_Recorder output;
    ASSERT_EQ(S_OK, SND_InitCaptureSound(nullptr));
    WAVEFORMATEX format = sound_test::pcm_format(8000, 1, 16);
    SND_SetCaptureFormat(&format);
    EXPECT_EQ(E_FAIL, SND_StartRecord(file("no-such-folder/x.wav").c_str()));
    EXPECT_FALSE(Sound_Recorder::instance().recording());
    EXPECT_GE(output.find("can not open file"), 0);
    EXPECT_EQ(S_FALSE, SND_RecordCapturedData()); // no writer
    EXPECT_EQ(S_OK, SND_StopRecord());
    EXPECT_EQ(S_OK, SND_FiniCaptureSound());
}

TEST_F(SoundCapture, DevicesAreListedDefaultFirstAndOpenedById)
{
    backend.set_capture_devices({{"hw:CARD=USB,DEV=0", "USB Headset"}, {"pulse", "PulseAudio Sound Server"}});
    struct Listed
    {
        bool has_id;
        GUID id;
        std::string description;
        std::string module;
    };
    std::vector<Listed> listed;
    const auto callback = [](LPGUID guid, LPCSTR description, LPCSTR module, LPVOID context) -> BOOL {
        static_cast<std::vector<Listed>*>(context)->push_back(
            Listed{guid != nullptr, guid ? *guid : GUID{}, description, module});
        return TRUE;
    };
    EXPECT_EQ(S_OK, SND_EnumerateCaptureDevices(callback, &listed));
    ASSERT_EQ(3u, listed.size());
    EXPECT_FALSE(listed[0].has_id);
    EXPECT_EQ("Primary Sound Capture Driver", listed[0].description);
    EXPECT_EQ("USB Headset", listed[1].description);
    EXPECT_EQ("hw:CARD=USB,DEV=0", listed[1].module);
    EXPECT_EQ("pulse", listed[2].module);
    const GUID again = Sound_Device_Guid("pulse");
    EXPECT_EQ(0, std::memcmp(&again, &listed[2].id, sizeof again));

    // The callback's FALSE ends the list.
    int calls = 0;
    const auto first_only = [](LPGUID, LPCSTR, LPCSTR, LPVOID context) -> BOOL {
        ++*static_cast<int*>(context);
        return FALSE;
    };
    EXPECT_EQ(S_OK, SND_EnumerateCaptureDevices(first_only, &calls));
    EXPECT_EQ(1, calls);

    ASSERT_EQ(S_OK, SND_InitCaptureSound(&listed[2].id));
    WAVEFORMATEX format = sound_test::pcm_format(8000, 1, 16);
    SND_SetCaptureFormat(&format);
    ASSERT_EQ(S_OK, SND_StartRecord(file("device.wav").c_str()));
    EXPECT_EQ("pulse", backend.last_params(Audio_Direction::capture).device);

    GUID unknown = Sound_Device_Guid("gone");
    EXPECT_EQ(DSERR_NODRIVER, SND_InitCaptureSound(&unknown));
}

TEST_F(SoundCapture, FormatTestOpensTheDevice)
{
    WAVEFORMATEX format = sound_test::pcm_format(8000, 1, 16);
    EXPECT_EQ(S_OK, SND_IsFormatSupported(nullptr, &format));
    EXPECT_EQ(16000u, backend.last_params(Audio_Direction::capture).buffer_bytes);
    EXPECT_EQ(0, backend.open_streams());

    backend.refuse_open(-ENOENT); // the device cannot be opened
    EXPECT_EQ(DSERR_NODRIVER, SND_IsFormatSupported(nullptr, &format));
    backend.refuse_open(-EBUSY);
    EXPECT_EQ(DSERR_ALLOCATED, SND_IsFormatSupported(nullptr, &format));
    backend.refuse_open(0);

    WAVEFORMATEX no_channels = sound_test::pcm_format(8000, 0, 16);
    EXPECT_EQ(DSERR_BADFORMAT, SND_IsFormatSupported(nullptr, &no_channels));
    GUID unknown = Sound_Device_Guid("gone");
    EXPECT_EQ(DSERR_NODRIVER, SND_IsFormatSupported(&unknown, &format));
}

TEST_F(SoundCapture, WithoutBufferNothingIsReady)
{
    EXPECT_EQ(0, SND_GetCapturedDataPeak());
    EXPECT_EQ(S_FALSE, SND_RecordCapturedData());
    unsigned char buffer[16];
    EXPECT_EQ(0u, SND_GetCapturedData(buffer, sizeof buffer));
    EXPECT_EQ(S_OK, SND_StopRecord());
    // Start without a device: no capture object.
    EXPECT_EQ(S_OK, SND_FiniCaptureSound());
    EXPECT_EQ(E_FAIL, SND_StartRecord(file("never.wav").c_str()));
}
