#pragma once

// The internal softphone as the bound state sees it. The engine is not
// part of the program yet: it is never available, so binding to it is
// never offered, and a start fails with "engine not available".

#include "Singleton.h"

#include <QString>

class TSoftPhone final : public TThreadSafeSingleton
{
    friend class TSingleton;

public:
    static TSoftPhone& Instance() { return Create<TSoftPhone>(); }

    // The engine library can be loaded.
    bool IsEngineAvailable() const { return false; }
    bool IsStarted() const { return false; }
    // Called with the singleton locked; true when the engine runs.
    bool Start() { return false; }
    void Stop() {}
    QString StartErrorText() const;
    // The engine's contact string (its own device at the PBX), trimmed.
    QString Contact() const { return QString(); }
    // The softphone's lines.
    static constexpr int MaxLines() { return 4; }

private:
    TSoftPhone() = default;
};
