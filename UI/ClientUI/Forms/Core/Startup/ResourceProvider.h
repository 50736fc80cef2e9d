#pragma once

// The texts and the two dialogs the client library's update procedure asks
// the program for. Handed to the library at start-up (UDLL_SetInterfaceStub)
// and taken back at shut-down; exactly one exists meanwhile.
//
// Any thread may call it. The dialogs run on the user-interface thread:
// another thread's request waits under the provider's lock until the
// user-interface thread has shown the dialog, so at most one such dialog is
// pending at a time. The user-interface thread must not be waiting for the
// calling thread meanwhile.

#include "UILib_To_UI.h"

#include <QString>

#include <cstdint>
#include <mutex>

class TResourceProvider final : public UILib_To_UI
{
public:
    TResourceProvider() = default;

    // The text of the update procedure with that number (1 to 10, through
    // the translations), else empty.
    static QString UpdateText(uint32_t number);

    // A copy of the text in library memory (UDLL_XRPC_MemAlloc, length plus
    // one byte, zero-terminated); null when the memory cannot be had.
    char* GetText(uint32_t number);
    // Confirmation with Yes and No: 6 or 7.
    int Ask(const QString& text);
    // Error with OK: 1.
    int ShowError(const QString& text);

    // The library's slots.
    void on_release() override {}
    void text(char** text, ESL_UINT32 kind) override;
    ESL_INT32 question(const char* text) override;
    ESL_INT32 error_message(const char* text) override;

private:
    enum class TRequestKind
    {
        Question,
        Error
    };
    int Synchronize(TRequestKind kind, const QString& text);

    std::mutex FLock; // the critical section: one request at a time
};
