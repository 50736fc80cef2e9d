#pragma once

// Checking and starting a downloaded installer. A file runs only when its
// detached OpenPGP signature verifies against the update keyring: the
// value "UpdateKeyring" (an absolute path) under
// "Software\Kovrin\QVOR\<version>" of the local-machine hive, by default
// "update-keyring.gpg" beside the executable. Only then does the file get
// its execute bit and start.
//
// Thread: the connecting thread (the update procedure).

#include <string>

#include "ESL_Config.h"
#include "Installer_Store.h"

namespace Installer_Start
{
// The keyring for this version; empty when the setting is not an absolute
// path or no keyring file is there.
std::string keyring_path(const char* version);

// Update result: 4 when the stored file does not exist ("File %s doesn't
// exist.\n" on the debugger output) or cannot take its name, 5 when the
// signature (bytes of the .sig, may be null when the PBX had none) does
// not verify or the program cannot be started ("CreateProcess error %d\n"),
// 6 when it was started. A refused file is deleted; an accepted one is
// renamed from its temporary name to its path first, then started there.
int verify_and_start(const Installer_Store::Stored& stored, const unsigned char* signature,
                     ESL_UINT32 signature_length, const char* version);
} // namespace Installer_Start
