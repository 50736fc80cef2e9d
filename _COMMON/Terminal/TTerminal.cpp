#include "TTerminal.h"

#include <poll.h>
#include <stdarg.h>

#include "ESL_Assert.h"
#include "ESL_Guard.h"
#include "ESL_Vformatter.h"
#include "Shell.h"
#include "qvplatform/console_keys.h"
#include "qvplatform/win_kernel.h"

std::atomic<TTerminal*> TTerminal::active_term_{nullptr};

TTerminal::TTerminal(FILE* input, FILE* output) : input_(input), output_(output)
{
    if (input_)
        keys_ = QvOpenConsoleKeys(fileno(input_));
    SetActive(this);
    // Last: the shell thread may use the terminal at once.
    shell_ = new Shell(*this);
    if (keys_)
        shell_->start();
}

TTerminal::~TTerminal()
{
    delete shell_;
    shell_ = nullptr;
    {
        ESL_Guard<ESL_Thread_Mutex> guard(input_lock_);
        QvCloseConsoleKeys(keys_);
        keys_ = nullptr;
    }
    TTerminal* self = this;
    active_term_.compare_exchange_strong(self, nullptr);
}

TTerminal* TTerminal::GetActive()
{
    ESL_ASSERT(active_term_);
    return active_term_.load();
}

void TTerminal::SetActive(TTerminal* term)
{
    ESL_ASSERT(term);
    if (term)
        active_term_.store(term);
}

TTerminal* TTerminal::FindActive()
{
    return active_term_.load();
}

void TTerminal::Printf(const char* format, ...)
{
    ESL_Guard<ESL_Thread_Mutex> guard(output_lock_);
    va_list args;
    va_start(args, format);
    ESL_vfprintf(output_, format, args);
    va_end(args);
    fflush(output_);
}

void TTerminal::PutChar(int c)
{
    ESL_Guard<ESL_Thread_Mutex> guard(output_lock_);
    fputc(c, output_);
    fflush(output_);
}

void TTerminal::PutString(const char* text)
{
    ESL_Guard<ESL_Thread_Mutex> guard(output_lock_);
    fputs(text ? text : "", output_);
    fflush(output_);
}

int TTerminal::GetChar()
{
    ESL_Guard<ESL_Thread_Mutex> guard(input_lock_);
    if (input_failed_)
        return -1;
    if (!keys_ || !QvConsoleKeyWaiting(keys_))
        return 0;
    const int key = QvReadConsoleKey(keys_);
    return key == 0 ? 0xE0 : key;
}

bool TTerminal::WaitForKey(HANDLE stop)
{
    ESL_Guard<ESL_Thread_Mutex> guard(input_lock_);
    if (!keys_)
        return WaitForSingleObject(stop, INFINITE) != WAIT_OBJECT_0;
    // Keys already taken from the descriptor (the rest of an escape
    // sequence, a second line) wait inside keys_: looked at before each
    // sleep on the descriptor.
    while (!QvConsoleKeyWaiting(keys_))
    {
        const DWORD woke = QvWaitForFdOrObjects(fileno(input_), POLLIN, 1, &stop, INFINITE);
        if (woke == WAIT_OBJECT_0)
            return false;
        if (woke == WAIT_FAILED)
        {
            input_failed_ = true; // the next read says so
            return true;
        }
    }
    return true;
}

int TTerminal::GetRawChar()
{
    ESL_Guard<ESL_Thread_Mutex> guard(input_lock_);
    return keys_ ? QvReadConsoleKey(keys_) : -1;
}
