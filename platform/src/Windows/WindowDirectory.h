#pragma once

// Private: the per-user folder through which processes see each other's
// top-level windows. Every process that has such windows keeps one small
// file there listing them, and a UNIX socket beside it through which others
// reach them (WindowChannel.h).
//
// Folder: $QV_WINDOW_REGISTRY when set (tests), else
// $XDG_RUNTIME_DIR/qvplatform-windows, else /tmp/qvplatform-windows-<uid>.
// It is made with mode 0700 and used only when it is a real folder (not a
// link) owned by the effective user; otherwise nothing is published and
// only the process's own windows are seen.
//
// Names: "<pid>-<start>.windows" (the list), "<pid>-<start>.sock" (the
// socket) and "<pid>-<start>.tmp" (a list being written), where start is
// the process's start time (ProcessIdentity.h), so that a reused pid never
// takes over a dead process's entries.
//
// List format, text, one record a line ending in "\n"; texts are bytes
// prefixed with "=", with every byte below 0x21, 0x7F and "%" written as
// "%XX" (two upper-case hex digits):
//   qvplatform-windows 1
//   process <pid> <start>
//   exe =<executable path>
//   window <handle, 8 hex digits> <thread id, decimal> <instance, 16 hex digits> =<class> =<caption>
// One "window" line per published window, in creation order. A list is
// replaced atomically (written to the .tmp name, then renamed) and removed
// when the process has no published window or exits.
//
// Thread rules: a WindowDirectory holds no state besides its folder name;
// any thread may use it.

#include "qvplatform/export.h"
#include "qvplatform/win_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvwindow
{

struct PublishedWindow
{
    uint32_t handle = 0; // in the owning process
    DWORD thread_id = 0;
    uint64_t instance = 0;
    std::string class_name;
    std::string caption;
};

struct ProcessWindows
{
    int32_t pid = 0;
    uint64_t start_time = 0;
    std::string executable;
    std::vector<PublishedWindow> windows;
};

// Exported for the library's own tests only.
class QVPLATFORM_API WindowDirectory final
{
public:
    // folder must already have passed prepare().
    explicit WindowDirectory(std::string folder) : folder_(std::move(folder)) {}

    // The process's folder, resolved and prepared on first use; null when
    // there is no usable folder.
    static const WindowDirectory* process();

    // Makes the folder (and missing parents) with mode 0700 and checks it
    // as described above. False when it must not be used.
    static bool prepare(const std::string& folder);

    const std::string& folder() const { return folder_; }
    std::string list_path(int32_t pid, uint64_t start_time) const;
    std::string socket_path(int32_t pid, uint64_t start_time) const;

    // Replaces the process's list; an empty window list removes it.
    bool write(const ProcessWindows& process) const;
    void remove(int32_t pid, uint64_t start_time) const;

    // The lists of every living process except the caller, ordered by pid.
    // Entries of processes that have ended are removed on the way.
    std::vector<ProcessWindows> read_others() const;
    // One process's list; empty when it has none or has ended.
    std::optional<ProcessWindows> read(int32_t pid, uint64_t start_time) const;

    static std::string format(const ProcessWindows& process);
    static std::optional<ProcessWindows> parse(const std::string& text);

private:
    std::string folder_;
};

} // namespace qvwindow
