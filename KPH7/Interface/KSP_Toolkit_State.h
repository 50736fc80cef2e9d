#pragma once

// Whether KSP_InitToolkit started the engine and KSP_CloseToolkit has not
// stopped it yet. Tests set it to reach the paths of a started engine
// without starting one.

bool IsToolkitStarted();
void SetToolkitStarted(bool started);
