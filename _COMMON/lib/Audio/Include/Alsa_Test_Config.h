#pragma once

// Tests of the ALSA backend on a machine without a sound card: an ALSA
// configuration of the test's own, in a fresh folder, installed through
// ALSA_CONFIG_PATH before ALSA is first used in the process. Its devices,
// all over the null device:
//   "default"        playback into playback_out (capture: silence)
//   "test_capture"   capture from capture_in (a known pattern)
//   "test_playback"  playback into playback_out
// Header only; test code.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

struct Alsa_Test_Config
{
    std::string folder;
    std::string capture_in;
    std::string playback_out;

    static std::vector<unsigned char> pattern(size_t n)
    {
        std::vector<unsigned char> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + 3);
        return bytes;
    }

    // Once per process; the capture file holds bytes of pattern().
    static const Alsa_Test_Config& install(size_t capture_bytes = 256000)
    {
        static const Alsa_Test_Config config = [capture_bytes] {
            Alsa_Test_Config c;
            const char* base = std::getenv("QV_TEST_TMP");
            std::string templ = std::string(base ? base : "/tmp") + "/alsa.XXXXXX";
            std::vector<char> name(templ.begin(), templ.end());
            name.push_back('\0');
            c.folder = mkdtemp(name.data());
            c.capture_in = c.folder + "/capture.raw";
            c.playback_out = c.folder + "/playback.raw";
            const std::vector<unsigned char> in = pattern(capture_bytes);
            std::ofstream(c.capture_in, std::ios::binary)
                .write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
            const std::string conf = c.folder + "/asound.conf";
            std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\n"
                                << "pcm.!default { type file slave.pcm \"null\" file \"" << c.playback_out
                                << "\" format \"raw\" }\n"
                                << "pcm.test_capture { type file slave.pcm \"null\" file \"/dev/null\" infile \""
                                << c.capture_in << "\" format \"raw\" }\n"
                                << "pcm.test_playback { type file slave.pcm \"null\" file \"" << c.playback_out
                                << "\" format \"raw\" }\n";
            setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
            return c;
        }();
        return config;
    }
};
