#include "LanguageTexts.h"

void TLanguageTexts::Add(QObject* target, std::function<void()> setter)
{
    setter();
    FEntries.push_back({QPointer<QObject>(target), std::move(setter)});
}

void TLanguageTexts::Retranslate()
{
    for (const TEntry& entry : FEntries)
        if (entry.Target)
            entry.Setter();
}
