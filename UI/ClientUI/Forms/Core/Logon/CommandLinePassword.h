#pragma once

// The "p=" item of the command line. The process's argument area is
// readable by every local user (/proc/<pid>/cmdline) for the whole life of
// the process, so main() hands the arguments over before anything else
// reads them: the password moves into secret memory and its characters in
// the argument area are overwritten with zero bytes. The item itself stays
// ("p=" with nothing after it), so the log-on still sees that the command
// line gave a password.
//
// Main thread, before the QApplication (which reads the same area).

#include "SecretText.h"

// Takes the value of the last "p=" item (name case-insensitive, as the log-on
// reads it) and overwrites the values of all of them; argv[0] is the program.
void TakeCommandLinePassword(int argc, char** argv);
// What TakeCommandLinePassword took; empty before.
const TSecretText& CommandLinePassword();
// Forgets it (finalisation, tests).
void ForgetCommandLinePassword();
