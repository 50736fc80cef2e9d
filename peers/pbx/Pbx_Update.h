#pragma once

// The update service's live settings, which the control channel changes:
// the client versions CheckVersion accepts (the fixture's at the start),
// whether ReadFile answers ok false for every name, and stalled members
// ("UI_Update.ReadFile", "UI_Update.CheckVersion"). Any thread may call;
// one lock around the settings, another around stalls.

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

class Peer_Journal;

class Pbx_Update final
{
public:
    explicit Pbx_Update(const std::set<std::string>& accepted);

    bool accepts(const std::string& version);
    void set_accepted(const std::set<std::string>& accepted);

    bool read_fails();
    void set_read_fails(bool fails);

    // A call of a stalled member gets no answer until release(), or until
    // its connection is stopped; the journal gets "AT_FILE_MANAGER stall
    // <member>".
    void stall(const std::string& member);
    void release();
    void stall_point(const std::string& member, Peer_Journal* journal);

private:
    std::mutex lock_;
    std::set<std::string> accepted_; // guarded by lock_
    bool read_fails_ = false;        // guarded by lock_

    std::mutex stall_lock_;
    std::condition_variable released_;
    std::set<std::string> stalled_; // guarded by stall_lock_
    unsigned release_count_ = 0;    // guarded by stall_lock_
};
