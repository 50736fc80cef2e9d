#pragma once

// A text that is a secret (a password): its characters live in secret
// memory (qvplatform/secret_memory.h), out of core dumps and overwritten
// when replaced or gone. Hand it on as View(): a QString over those
// characters that copies nothing as long as nobody changes it (a change,
// or asking for utf16(), copies into ordinary memory: wipe such copies).
//
// One thread at a time; a view must not outlive the text's next change.

#include <QString>
#include <QStringView>

#include <cstddef>

class TSecretText final
{
public:
    TSecretText() = default;
    explicit TSecretText(QStringView text) { Assign(text); }
    ~TSecretText() { Clear(); }
    TSecretText(const TSecretText&) = delete;
    TSecretText& operator=(const TSecretText&) = delete;

    // The text may be a view of this one.
    void Assign(QStringView text);
    void Clear();
    bool IsEmpty() const { return FLength == 0; }
    qsizetype Length() const { return FLength; }
    QString View() const;

private:
    char16_t* FChars = nullptr;
    qsizetype FLength = 0;
    size_t FBytes = 0; // of the block
};
