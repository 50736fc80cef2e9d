#pragma once

// Start-up and shut-down of the socket library, called once by the
// library's start function (which queues Winsock_Cleanup on the object
// manager's exit list when the start succeeded). Lines go to "wsock".

// Asks for version 2.0; true only when exactly 2.0 was granted.
bool Winsock_Startup();
void Winsock_Cleanup();
