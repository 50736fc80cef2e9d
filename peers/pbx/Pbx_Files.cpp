#include "Pbx_Files.h"

#include <chrono>

#include "Pbx_Connection.h"
#include "Peer_Journal.h"

namespace
{
// How often a stalled call looks whether its connection is being stopped.
const auto STALL_POLL = std::chrono::milliseconds(20);

bool known_type(t_io_type type)
{
    return type >= IO_VM && type <= IO_UI_ACROREAD;
}

// Whether inside is below (or at) folder, both canonical.
bool within(const std::filesystem::path& folder, const std::filesystem::path& inside)
{
    auto f = folder.begin();
    auto i = inside.begin();
    for (; f != folder.end(); ++f, ++i)
        if (i == inside.end() || *f != *i)
            return false;
    return true;
}
} // namespace

Pbx_Files::Pbx_Files(const std::string& root) : root_(root) {}

std::optional<std::filesystem::path> Pbx_Files::resolve(t_io_type type, const char* name) const
{
    if (root_.empty() || !known_type(type) || name == nullptr)
        return std::nullopt;
    const std::filesystem::path relative(name);
    if (relative.has_root_path())
        return std::nullopt;
    for (const auto& part : relative)
        if (part == "..")
            return std::nullopt;
    std::error_code error;
    const std::filesystem::path area =
        std::filesystem::weakly_canonical(root_ / __E2S_t_io_type(type), error);
    if (error)
        return std::nullopt;
    // Links are followed before the check, so none leads outside.
    const std::filesystem::path full = std::filesystem::weakly_canonical(area / relative, error);
    if (error || !within(area, full))
        return std::nullopt;
    return full;
}

ESL_INT32 Pbx_Files::next_handle()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (++last_handle_ <= 0)
        last_handle_ = 1;
    return last_handle_;
}

void Pbx_Files::set_block_size(size_t size)
{
    std::lock_guard<std::mutex> guard(lock_);
    block_size_ = size;
}

size_t Pbx_Files::block_size()
{
    std::lock_guard<std::mutex> guard(lock_);
    return block_size_;
}

void Pbx_Files::set_failing(const std::string& member)
{
    std::lock_guard<std::mutex> guard(lock_);
    failing_.insert(member);
}

void Pbx_Files::clear_failing()
{
    std::lock_guard<std::mutex> guard(lock_);
    failing_.clear();
}

bool Pbx_Files::failing(const std::string& member)
{
    std::lock_guard<std::mutex> guard(lock_);
    return failing_.count(member) != 0;
}

void Pbx_Files::set_empty_blocks(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    empty_blocks_ = on;
}

void Pbx_Files::set_announced_length(std::optional<ESL_INT32> length)
{
    std::lock_guard<std::mutex> guard(lock_);
    announced_ = length;
}

std::optional<ESL_INT32> Pbx_Files::announced_length()
{
    std::lock_guard<std::mutex> guard(lock_);
    return announced_;
}

bool Pbx_Files::empty_blocks()
{
    std::lock_guard<std::mutex> guard(lock_);
    return empty_blocks_;
}

void Pbx_Files::stall(const std::string& member)
{
    std::lock_guard<std::mutex> guard(stall_lock_);
    stalled_.insert(member);
}

void Pbx_Files::release()
{
    std::lock_guard<std::mutex> guard(stall_lock_);
    stalled_.clear();
    ++release_count_;
    released_.notify_all();
}

void Pbx_Files::stall_point(const std::string& app, const std::string& member, Peer_Journal* journal)
{
    std::unique_lock<std::mutex> guard(stall_lock_);
    if (stalled_.count(member) == 0)
        return;
    journal->write(app + " stall " + member);
    Pbx_Connection* connection = Pbx_Connection::current();
    const unsigned seen = release_count_;
    while (release_count_ == seen && !(connection && connection->is_stopping()))
        released_.wait_for(guard, STALL_POLL);
}

std::string Pbx_Path_Text(t_io_type type, const char* name)
{
    return std::string(__E2S_t_io_type(type)) + " \"" + Peer_Journal::printable(name) + "\"";
}
