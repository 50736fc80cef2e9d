#pragma once

// tftpd-hpa (in.tftpd) in the foreground for a test: it serves a folder on
// one loopback address and port, as the user running the test.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "UdpPeerProcess.h"

// A file to serve; tftpd-hpa serves only files everybody may read.
inline void WriteServedFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), 0644);
}

// Up() once it holds its port.
inline std::unique_ptr<UdpPeerProcess> StartTftpd(const std::string& dir, unsigned port,
                                                  const std::string& address = "127.0.0.1")
{
    const passwd* user = getpwuid(getuid());
    return std::make_unique<UdpPeerProcess>(
        std::vector<std::string>{"in.tftpd", "-L", "-a", address + ":" + std::to_string(port), "-s", "-u",
                                 user ? user->pw_name : "root", dir},
        port);
}
