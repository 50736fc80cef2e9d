#pragma once

// The file areas that the stand-in's file manager and streamer serve: one
// folder named by the fixture, with one sub-folder per t_io_type named
// after the type ("IO_VM", "IO_UI_HELP" ...). Names from the client are
// paths inside an area and never leave it: absolute names, ".." parts and
// links that point outside are refused (the member answers ok false).
//
// It also holds what the control channel sets for the file interfaces: the
// read block size, members that answer ok false, empty read blocks, and
// stalled members. Any thread may call; one lock around the settings,
// another around stalls.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "ESL_Config.h"
#include "IPC_FileTypes.h"

class Peer_Journal;

class Pbx_Files final
{
public:
    static constexpr size_t default_block_size = 4096;
    static constexpr size_t max_block_size = 1 << 20;

    // root: the folder; empty serves nothing (every name is refused).
    explicit Pbx_Files(const std::string& root);

    // Where a name of an area lies; nullopt for a name that would leave
    // the area, an unknown type or no root. An empty name is the area.
    std::optional<std::filesystem::path> resolve(t_io_type type, const char* name) const;

    // Handles for opened files, unique across connections; never 0.
    ESL_INT32 next_handle();

    // Settings of the control channel. Members are named
    // "<Interface>.<member>" ("File_Transfer_io.read", "File_io.member_5").
    void set_block_size(size_t size); // 1..max_block_size
    size_t block_size();
    void set_failing(const std::string& member); // answers ok false from now on
    void clear_failing();
    bool failing(const std::string& member);
    void set_empty_blocks(bool on); // reads answer ok with no bytes
    bool empty_blocks();
    // The length member answers this instead of the file's size (a PBX
    // that announces less than it sends); nullopt answers the size.
    void set_announced_length(std::optional<ESL_INT32> length);
    std::optional<ESL_INT32> announced_length();

    // A call of a stalled member gets no answer until release(), or until
    // its connection is stopped; the journal gets "<app> stall <member>".
    void stall(const std::string& member);
    void release();
    void stall_point(const std::string& app, const std::string& member, Peer_Journal* journal);

private:
    const std::filesystem::path root_;

    std::mutex lock_;
    ESL_INT32 last_handle_ = 0;              // guarded by lock_
    size_t block_size_ = default_block_size; // guarded by lock_
    std::set<std::string> failing_;          // guarded by lock_
    bool empty_blocks_ = false;              // guarded by lock_
    std::optional<ESL_INT32> announced_;     // guarded by lock_

    std::mutex stall_lock_;
    std::condition_variable released_;
    std::set<std::string> stalled_; // guarded by stall_lock_
    unsigned release_count_ = 0;    // guarded by stall_lock_
};

// "<type name> "<name>"" for the journal.
std::string Pbx_Path_Text(t_io_type type, const char* name);
