#pragma once

// The texts a window sets once, as it is built, that must follow a change
// of language. Each is a setter that looks its texts up again whenever it
// runs: once when it is added, then on every Retranslate while the object
// it writes to exists.
// User-interface thread.

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class TLanguageTexts final
{
public:
    // Runs the setter now and keeps it for Retranslate.
    void Add(QObject* target, std::function<void()> setter);
    // Runs every setter whose object still exists.
    void Retranslate();

private:
    struct TEntry
    {
        QPointer<QObject> Target;
        std::function<void()> Setter;
    };
    std::vector<TEntry> FEntries;
};
