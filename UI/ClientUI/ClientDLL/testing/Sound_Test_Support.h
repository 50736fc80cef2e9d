#pragma once

// Test helpers of the sound exports: the library running with the fake
// audio backend installed, a Sound_Stream over memory and a WAVE builder
// for PCM sources. Header only.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ClientDLL_Test_Support.h"
#include "Fake_Audio_Backend.h"
#include "QVUILibU.h"
#include "Sound_Backend.h"

namespace sound_test
{

// The library running, the fake installed; capture and playback finished
// at the end.
class Fake_Sound : public clientdll_test::Running_Library
{
protected:
    void SetUp() override
    {
        Running_Library::SetUp();
        Sound_Set_Backend(&backend);
    }
    void TearDown() override
    {
        SND_FiniCaptureSound();
        SND_StopPlaying();
        SND_FiniPlaybackSound();
        Sound_Set_Backend(nullptr);
        Running_Library::TearDown();
    }

    std::string file(const std::string& name) const
    {
        const char* base = std::getenv("QV_TEST_TMP");
        return std::string(base ? base : "/tmp") + "/" + name;
    }

    Fake_Audio_Backend backend;
};

class Memory_Sound_Stream final : public Sound_Stream
{
public:
    explicit Memory_Sound_Stream(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    int64_t read(void* buffer, int64_t n) override
    {
        const int64_t count = std::min<int64_t>(n, static_cast<int64_t>(bytes_.size()) - position_);
        if (count <= 0)
            return 0;
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(count));
        position_ += count;
        return count;
    }
    bool seek(int64_t position) override
    {
        if (position < 0 || position > static_cast<int64_t>(bytes_.size()))
            return false;
        position_ = position;
        return true;
    }
    int64_t position() override { return position_; }
    int64_t size() override { return static_cast<int64_t>(bytes_.size()); }

private:
    std::vector<unsigned char> bytes_;
    int64_t position_ = 0;
};

// A mono PCM WAVE image with the given data.
inline std::vector<unsigned char> wave_image(unsigned rate, unsigned bits, const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> out;
    auto u16 = [&out](unsigned v) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    auto text = [&out](const char* s) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(s[i]));
    };
    text("RIFF");
    u32(static_cast<unsigned>(36 + data.size()));
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * bits / 8);
    u16(bits / 8);
    u16(bits);
    text("data");
    u32(static_cast<unsigned>(data.size()));
    for (unsigned char byte : data)
        out.push_back(byte);
    return out;
}

inline void write_file(const std::string& name, const std::vector<unsigned char>& bytes)
{
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<unsigned char> read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What Python's wave module reads from a file: "<channels> <rate> <width>
// <frames>", or its error.
inline std::string python_wave(const std::string& name)
{
    const std::string command = "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                                "print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())\" '" +
                                name + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof line, pipe))
            out += line;
        pclose(pipe);
    }
    return out;
}

inline std::vector<unsigned char> ramp(size_t n)
{
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i * 13 + i / 251);
    return bytes;
}

inline WAVEFORMATEX pcm_format(DWORD rate, WORD channels, WORD bits)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

} // namespace sound_test
