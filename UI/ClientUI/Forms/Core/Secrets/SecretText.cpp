#include "SecretText.h"

#include "qvplatform/secret_memory.h"

#include <cstring>
#include <new>

void TSecretText::Assign(QStringView text)
{
    char16_t* chars = nullptr;
    size_t bytes = 0;
    if (!text.isEmpty())
    {
        // One spare character keeps the text zero-terminated.
        bytes = (static_cast<size_t>(text.size()) + 1) * sizeof(char16_t);
        chars = static_cast<char16_t*>(QvSecretAlloc(bytes));
        if (chars == nullptr)
            throw std::bad_alloc();
        std::memcpy(chars, text.utf16(), static_cast<size_t>(text.size()) * sizeof(char16_t));
    }
    // Copied before the old block goes: the text may have been a view of it.
    Clear();
    FChars = chars;
    FBytes = bytes;
    FLength = text.size();
}

void TSecretText::Clear()
{
    QvSecretFree(FChars, FBytes);
    FChars = nullptr;
    FBytes = 0;
    FLength = 0;
}

QString TSecretText::View() const
{
    if (FLength == 0)
        return QString();
    return QString::fromRawData(reinterpret_cast<const QChar*>(FChars), FLength);
}
