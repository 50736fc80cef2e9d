#include "Pbx_Update.h"

#include <chrono>

#include "Pbx_Connection.h"
#include "Peer_Journal.h"

namespace
{
// How often a stalled call looks whether its connection is being stopped.
const auto UPDATE_STALL_POLL = std::chrono::milliseconds(20);
} // namespace

Pbx_Update::Pbx_Update(const std::set<std::string>& accepted) : accepted_(accepted) {}

bool Pbx_Update::accepts(const std::string& version)
{
    std::lock_guard<std::mutex> guard(lock_);
    return accepted_.count(version) != 0;
}

void Pbx_Update::set_accepted(const std::set<std::string>& accepted)
{
    std::lock_guard<std::mutex> guard(lock_);
    accepted_ = accepted;
}

bool Pbx_Update::read_fails()
{
    std::lock_guard<std::mutex> guard(lock_);
    return read_fails_;
}

void Pbx_Update::set_read_fails(bool fails)
{
    std::lock_guard<std::mutex> guard(lock_);
    read_fails_ = fails;
}

void Pbx_Update::stall(const std::string& member)
{
    std::lock_guard<std::mutex> guard(stall_lock_);
    stalled_.insert(member);
}

void Pbx_Update::release()
{
    std::lock_guard<std::mutex> guard(stall_lock_);
    stalled_.clear();
    ++release_count_;
    released_.notify_all();
}

void Pbx_Update::stall_point(const std::string& member, Peer_Journal* journal)
{
    std::unique_lock<std::mutex> guard(stall_lock_);
    if (stalled_.count(member) == 0)
        return;
    journal->write("AT_FILE_MANAGER stall " + member);
    Pbx_Connection* connection = Pbx_Connection::current();
    const unsigned seen = release_count_;
    while (release_count_ == seen && !(connection && connection->is_stopping()))
        released_.wait_for(guard, UPDATE_STALL_POLL);
}
