#pragma once

// Private: keeps this process's entry in the window directory
// (WindowDirectory.h) in step with its top-level windows, and starts the
// socket listener (WindowChannel.h) when the first one is published.
//
// Called with no lock held after every change of the set of top-level
// windows or of their captions (creation, destruction, SetWindowTextA, the
// end of a thread that owned windows). Cheap when nothing changed. The
// entry and the socket are removed at process exit; one left by a process
// that was killed is removed by the next reader.

namespace qvwindow
{

void publish_windows();

} // namespace qvwindow
