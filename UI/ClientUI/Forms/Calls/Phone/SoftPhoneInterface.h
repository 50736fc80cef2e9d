#pragma once

// The softphone engine library, which the program never links: it is found
// and loaded by file name when the user binds to the internal softphone,
// and unloaded when that binding ends. Three exports are resolved by name,
// all three or none; everything else goes through the engine's interface
// object.
//
// The library is found as the dynamic loader would find it for the
// program: beside the program first, then in the program's run path, the
// folders of LD_LIBRARY_PATH and the system's library folders; never in
// the current folder. The file found is the one loaded.
//
// Window thread, but for CloneSoftPhoneParams and FreeSoftPhoneParams,
// which the engine's callback calls on engine threads: the entries do not
// change while the engine runs, since the engine is closed before the
// library is unloaded.

#include "UI_To_SoftPhone.h"

#include <QString>

// "libKPH7.so".
extern const char* const SoftPhoneLibraryName;

// The library's full path where the search finds it; empty when it is
// nowhere. Nothing is loaded.
QString SoftPhoneLibraryPath();
bool FindSoftPhoneLibrary();
// Loads the library and resolves its three entries; true only when it
// loaded and all three are there. A library that lacks one is unloaded
// again. Loaded already: true.
bool LoadSoftPhoneLibrary();
// Frees the library and clears the entries; nothing when not loaded.
void UnloadSoftPhoneLibrary();
bool IsSoftPhoneLibraryLoaded();

// The accessors need the library loaded (assertion failure otherwise).
// The interface object belongs to the library: never freed, never used
// after UnloadSoftPhoneLibrary.
IPC_SoftPhone_UI::UI_To_SoftPhone* GetSoftPhoneInterface();
// The engine's copy of a callback record, which the caller owns until it
// hands it to FreeSoftPhoneParams; null when the engine has no memory.
Ksp_cbParams* CloneSoftPhoneParams(Ksp_cbParams* params);
void FreeSoftPhoneParams(Ksp_cbParams* params);

// Tests: the folders searched instead, separated by ":"; empty restores
// the loader's order.
void SetSoftPhoneLibrarySearchPath(const QString& folders);
