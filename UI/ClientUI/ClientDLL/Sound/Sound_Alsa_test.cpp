// The sound exports on the real ALSA backend without a sound card: the
// test's own ALSA configuration (Alsa_Test_Config.h) captures from a file
// and plays into one over the null device. Capture and playback run as the
// client program runs them: the window thread starts, a worker waits on
// the notification event and a stop event of its own, and the worker
// stops. These tests are the ones to run under a thread-sanitizer build.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Alsa_Test_Config.h"
#include "Sound_Recorder.h"
#include "testing/Sound_Test_Support.h"
#include "Wav_Writer.h"
#include "qvplatform/win_kernel.h"

namespace
{

class SoundAlsa : public clientdll_test::Running_Library
{
protected:
    void SetUp() override
    {
        config_ = &Alsa_Test_Config::install();
        Running_Library::SetUp();
    }
    void TearDown() override
    {
        SND_FiniCaptureSound();
        SND_StopPlaying();
        SND_FiniPlaybackSound();
        Running_Library::TearDown();
    }
    std::string file(const std::string& name) const { return config_->folder + "/" + name; }

    const Alsa_Test_Config* config_ = nullptr;
};

// The id under which enumeration lists a device.
bool listed_id(const std::string& module, GUID& id)
{
    struct Search
    {
        std::string module;
        GUID id{};
        bool found = false;
    } search{module};
    SND_EnumerateCaptureDevices(
        [](LPGUID guid, LPCSTR, LPCSTR name, LPVOID context) -> BOOL {
            Search* s = static_cast<Search*>(context);
            if (guid && s->module == name)
            {
                s->id = *guid;
                s->found = true;
                return FALSE;
            }
            return TRUE;
        },
        &search);
    id = search.id;
    return search.found;
}

} // namespace

TEST_F(SoundAlsa, RecordsFromTheDeviceIntoAWaveFileOfWholeUnits)
{
    GUID device;
    ASSERT_TRUE(listed_id("test_capture", device));
    ASSERT_EQ(S_OK, SND_InitCaptureSound(&device));
    WAVEFORMATEX format = sound_test::pcm_format(8000, 1, 16);
    ASSERT_EQ(S_OK, SND_IsFormatSupported(&device, &format));
    SND_SetCaptureFormat(&format);
    const HANDLE notification = SND_GetCaptureNotificationEvent();
    const HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE enough = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const std::string name = file("recording.wav");
    ASSERT_EQ(S_OK, SND_StartRecord(name.c_str()));

    LONG loudest = 0;
    HRESULT stopped = E_FAIL;
    std::thread worker([&] {
        const HANDLE events[2] = {stop, notification};
        int units = 0;
        for (;;)
        {
            const DWORD woke = WaitForMultipleObjects(2, events, FALSE, 30000);
            if (woke != WAIT_OBJECT_0 + 1)
                break;
            loudest = std::max(loudest, SND_GetCapturedDataPeak());
            if (SND_RecordCapturedData() == S_OK && ++units == 3)
                SetEvent(enough);
        }
        stopped = SND_StopRecord();
    });
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(enough, 30000));
    SetEvent(stop);
    worker.join();
    EXPECT_EQ(S_OK, stopped);
    EXPECT_GT(loudest, 0);
    EXPECT_EQ(S_OK, SND_FiniCaptureSound());
    CloseHandle(stop);
    CloseHandle(enough);

    const std::vector<unsigned char> bytes = sound_test::read_file(name);
    ASSERT_GE(bytes.size(), Wav_Writer::header_size + 6000);
    const size_t data = bytes.size() - Wav_Writer::header_size;
    EXPECT_EQ(0u, data % 2000) << data;
    EXPECT_EQ("1 8000 2 " + std::to_string(data / 2) + "\n", sound_test::python_wave(name));
    const std::vector<unsigned char> expected = Alsa_Test_Config::pattern(data);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + Wav_Writer::header_size));
}

TEST_F(SoundAlsa, PlaysAWaveFileIntoTheDeviceToItsEnd)
{
    const std::vector<unsigned char> data = sound_test::ramp(7000);
    const std::string name = file("message.wav");
    sound_test::write_file(name, sound_test::wave_image(8000, 16, data));
    ASSERT_EQ(S_OK, SND_InitPlaybackSound(nullptr, 2, 1, 8000, 16));
    const HANDLE notification = SND_GetPlaybackNotificationEvent();
    ASSERT_EQ(S_OK, SND_OpenWaveFile(name.c_str()));
    ASSERT_EQ(S_OK, SND_StartPlaying(0));

    bool done = false;
    std::thread worker([&] {
        for (int i = 0; i < 1000 && !done; ++i)
        {
            if (WaitForSingleObject(notification, 30000) != WAIT_OBJECT_0)
                break;
            if (FAILED(SND_HandlePlaybackNotification(0)))
                break;
            done = SND_IsDone() != FALSE;
        }
        SND_StopPlaying();
    });
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(S_OK, SND_FiniPlaybackSound());

    const std::vector<unsigned char> out = sound_test::read_file(config_->playback_out);
    ASSERT_GE(out.size(), data.size());
    EXPECT_EQ(data, std::vector<unsigned char>(out.begin(), out.begin() + static_cast<long>(data.size())));
}

TEST_F(SoundAlsa, UnknownDeviceAndRefusedFormatFailWithAlsasText)
{
    clientdll_test::Output_Recorder output;
    WAVEFORMATEX format = sound_test::pcm_format(8000, 1, 16);
    GUID unknown = Sound_Device_Guid("no_such_device");
    EXPECT_EQ(DSERR_NODRIVER, SND_IsFormatSupported(&unknown, &format));
    EXPECT_EQ(DSERR_NODRIVER, SND_InitCaptureSound(&unknown));

    // A format the device refuses: ALSA says why.
    WAVEFORMATEX fast = sound_test::pcm_format(4000000000u, 1, 16);
    GUID device;
    ASSERT_TRUE(listed_id("test_capture", device));
    EXPECT_NE(S_OK, SND_IsFormatSupported(&device, &fast));
    EXPECT_GE(output.find("ALSA"), 0);
}
