#pragma once

// "dg": the console's command over the foundation library's debug groups
// (their switch, maximum level and print flags), the debug manager's
// output switch and time mode, and saving all of it as the manager's ini
// file beside the executable. A group is named in any case ("sip" is
// "SIP" where no group is called "sip").

#include "Shell_Cmnd_List.h"

class TTerminal;

// The table holding "dg".
const Shell_Cmnd* DgCommandTable();

void DgCommand(int argc, char** argv, Shell_Cmnd_Ctx* ctx);
// The usage text ("help dg").
void DgCommandUsage(TTerminal& terminal);
// Where "dg save" writes: the executable's path followed by ".ini" unless
// a file was set here (tests; null puts the default back).
void DgCommandSetSaveFile(const char* path);
