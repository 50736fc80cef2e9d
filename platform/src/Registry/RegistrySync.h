#pragma once

// Private: when the registry's writes reach the disk.
//
// Every write is visible to other processes as soon as it returns (the
// temporary file is renamed into place), and a killed process leaves each
// key file old or new. Surviving a power loss also needs fsync of the
// renamed file and of the folders whose entries changed; that is what this
// batch does, once per file and once per folder for everything written since
// the last batch: on flush (RegFlushKey), when the process exits, and after
// a second in which nothing was written. So a burst of writes costs a few
// fsync calls instead of two or three per value.
//
// Any thread may call. A child made with fork() starts with nothing pending
// and syncs only what it writes itself.

#include <chrono>
#include <cstddef>
#include <string>

#include "qvplatform/export.h"

namespace qvregistry
{

// A file renamed into place, and the folder that holds its entry.
void note_written(const std::string& file, const std::string& folder);
// A folder whose entries changed (a key made, renamed away or removed).
void note_folder_changed(const std::string& folder);

// Syncs everything noted before the call; returns when it is on disk.
QVPLATFORM_API void flush_pending();

// For tests: the files and folders noted and not yet synced, and the quiet
// time after which they are synced without a flush (one second unless set).
QVPLATFORM_API std::size_t pending_count();
QVPLATFORM_API void set_quiet_time(std::chrono::milliseconds quiet);
// For tests: called with each file and folder path as it is synced (null
// for none).
QVPLATFORM_API void set_sync_observer(void (*seen)(const std::string& path));

} // namespace qvregistry
