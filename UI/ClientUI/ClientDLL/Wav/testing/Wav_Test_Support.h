#pragma once

// Test helpers for WAVE data: the object manager for each test (exception
// texts are foundation strings) and a builder of WAVE bytes chunk by
// chunk, with any ids, sizes and format fields. Header only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ESL_Object_Manager.h"
#include "qvplatform/win_debug.h"

class Wav_Test : public ::testing::Test
{
protected:
    void SetUp() override { ESL_Object_Manager::start(); }
    void TearDown() override
    {
        QvSetDebugOutputSink([](const char*, void*) {}, nullptr, FALSE);
        ESL_Object_Manager::stop();
        QvSetDebugOutputSink(nullptr, nullptr, TRUE);
    }
};

class Wav_Bytes final
{
public:
    Wav_Bytes& u16(unsigned v) { return byte(v).byte(v >> 8); }
    Wav_Bytes& u32(unsigned v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Wav_Bytes& text(const std::string& s)
    {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    Wav_Bytes& byte(unsigned v)
    {
        bytes_.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    Wav_Bytes& fill(size_t n, unsigned char v = 0)
    {
        bytes_.insert(bytes_.end(), n, v);
        return *this;
    }
    Wav_Bytes& chunk(const std::string& id, unsigned size) { return text(id).u32(size); }
    // "RIFF" <size> "WAVE"
    Wav_Bytes& riff(unsigned size = 0) { return chunk("RIFF", size).text("WAVE"); }
    // A fmt chunk of the given size with a 16-byte body (the rest zeros).
    Wav_Bytes& fmt(unsigned tag, unsigned channels, unsigned rate, unsigned bits, unsigned size = 16)
    {
        chunk("fmt ", size).u16(tag).u16(channels).u32(rate).u32(channels * rate * bits / 8);
        u16(channels * bits / 8).u16(bits);
        return fill(size > 16 ? size - 16 : 0);
    }
    Wav_Bytes& mulaw_fmt() { return fmt(7, 1, 8000, 8); }
    Wav_Bytes& pcm_fmt() { return fmt(1, 1, 8000, 16); }

    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};
