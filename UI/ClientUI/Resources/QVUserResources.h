#pragma once

// The program's compiled-in pictures, icons, cursors and presence-set
// strings (generated at build time). They live in a static library, so the
// linker keeps them only when something calls InitQVUserResources: call it
// before the first look-up (ProgramResourceModule does). Any thread; the
// registration happens once.

#include <QString>

void InitQVUserResources();

// ":/qvuser": one sub-folder per resource type.
QString QVUserResourceRoot();
