#include "qvplatform/console_keys.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <set>

struct QvConsoleKeys
{
    int fd = -1;
    bool terminal = false;
    termios saved{};
    unsigned char erase = 0x7F;   // the terminal's Backspace byte
    bool ended = false;           // end of input or a failed read
    bool after_cr = false;        // line mode: a CR ended the last line
    std::deque<unsigned char> raw;
    std::deque<int> keys;
};

namespace
{

// Terminals in raw mode, restored at exit should their owner not close.
std::mutex console_keys_lock;
std::set<QvConsoleKeys*>* console_keys_open = nullptr;

void restore_consoles_at_exit()
{
    std::lock_guard<std::mutex> guard(console_keys_lock);
    if (!console_keys_open)
        return;
    for (QvConsoleKeys* keys : *console_keys_open)
        tcsetattr(keys->fd, TCSANOW, &keys->saved);
}

void remember_raw_console(QvConsoleKeys* keys)
{
    std::lock_guard<std::mutex> guard(console_keys_lock);
    if (!console_keys_open)
    {
        console_keys_open = new std::set<QvConsoleKeys*>;
        atexit(restore_consoles_at_exit);
    }
    console_keys_open->insert(keys);
}

void forget_raw_console(QvConsoleKeys* keys)
{
    std::lock_guard<std::mutex> guard(console_keys_lock);
    if (console_keys_open)
        console_keys_open->erase(keys);
}

// Reads what is there within the milliseconds (-1: waits). False when
// nothing came.
bool console_fill(QvConsoleKeys* keys, int milliseconds)
{
    if (keys->ended)
        return false;
    pollfd p{keys->fd, POLLIN, 0};
    int ready;
    do
        ready = poll(&p, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
    {
        keys->ended = true;
        return false;
    }
    if (ready == 0)
        return false;
    unsigned char buffer[256];
    ssize_t got;
    do
        got = read(keys->fd, buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
    {
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        keys->ended = true;
        return false;
    }
    keys->raw.insert(keys->raw.end(), buffer, buffer + got);
    return true;
}

// The next byte of an escape sequence, allowing the terminal a moment to
// send it; -1 when none came.
int console_sequence_byte(QvConsoleKeys* keys)
{
    if (keys->raw.empty() && !console_fill(keys, 30))
        return -1;
    const int byte = keys->raw.front();
    keys->raw.pop_front();
    return byte;
}

void console_push_scan(QvConsoleKeys* keys, int scan)
{
    keys->keys.push_back(0xE0);
    keys->keys.push_back(scan);
}

// "ESC [ <number> ~" keys.
int console_tilde_scan(int number)
{
    switch (number)
    {
    case 1: case 7: return 0x47;   // Home
    case 2: return 0x52;           // Insert
    case 3: return 0x53;           // Delete
    case 4: case 8: return 0x4F;   // End
    case 5: return 0x49;           // Page Up
    case 6: return 0x51;           // Page Down
    case 11: return 0x3B;
    case 12: return 0x3C;
    case 13: return 0x3D;
    case 14: return 0x3E;
    case 15: return 0x3F;
    case 17: return 0x40;
    case 18: return 0x41;
    case 19: return 0x42;
    case 20: return 0x43;
    case 21: return 0x44;
    case 23: return 0x85;
    case 24: return 0x86;
    default: return 0;
    }
}

// Final letters of "ESC [ x" and "ESC O x".
int console_letter_scan(int letter)
{
    switch (letter)
    {
    case 'A': return 0x48;
    case 'B': return 0x50;
    case 'C': return 0x4D;
    case 'D': return 0x4B;
    case 'H': return 0x47;
    case 'F': return 0x4F;
    case 'P': return 0x3B;
    case 'Q': return 0x3C;
    case 'R': return 0x3D;
    case 'S': return 0x3E;
    default: return 0;
    }
}

// An escape key or a sequence after the ESC taken.
void console_escape(QvConsoleKeys* keys)
{
    const int kind = console_sequence_byte(keys);
    if (kind != '[' && kind != 'O')
    {
        keys->keys.push_back(0x1B);
        if (kind >= 0)
            keys->raw.push_front(static_cast<unsigned char>(kind));
        return;
    }
    int number = 0;
    int byte = console_sequence_byte(keys);
    if (kind == '[')
        while (byte >= 0 && ((byte >= '0' && byte <= '9') || byte == ';'))
        {
            // Modifiers after ";" are dropped: Shift+Up is Up.
            if (byte == ';')
                number += 1000;
            else if (number < 1000)
                number = number * 10 + (byte - '0');
            byte = console_sequence_byte(keys);
        }
    if (byte < 0)
        return; // cut short: nothing to give
    const int scan = byte == '~' ? console_tilde_scan(number % 1000) : console_letter_scan(byte);
    if (scan)
        console_push_scan(keys, scan);
    // Sequences of no known key are dropped.
}

// Turns the raw bytes taken so far into keys.
void console_translate(QvConsoleKeys* keys)
{
    while (!keys->raw.empty())
    {
        const unsigned char byte = keys->raw.front();
        keys->raw.pop_front();
        if (!keys->terminal)
        {
            if (byte == '\n' && keys->after_cr)
            {
                keys->after_cr = false;
                continue;
            }
            keys->after_cr = byte == '\r';
            keys->keys.push_back(byte == '\n' ? '\r' : byte);
        }
        else if (byte == 0x1B)
            console_escape(keys);
        else if (byte == keys->erase)
            keys->keys.push_back(0x08);
        else
            keys->keys.push_back(byte);
    }
}

} // namespace

QvConsoleKeys* QvOpenConsoleKeys(int fd)
{
    if (fd < 0 || fcntl(fd, F_GETFD) < 0)
        return nullptr;
    auto* keys = new QvConsoleKeys;
    keys->fd = fd;
    if (isatty(fd) && tcgetattr(fd, &keys->saved) == 0)
    {
        termios raw = keys->saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (keys->saved.c_cc[VERASE] != _POSIX_VDISABLE)
            keys->erase = keys->saved.c_cc[VERASE];
        if (tcsetattr(fd, TCSANOW, &raw) == 0)
        {
            keys->terminal = true;
            remember_raw_console(keys);
        }
    }
    return keys;
}

int QvConsoleKeysIsTerminal(const QvConsoleKeys* keys)
{
    return keys && keys->terminal ? 1 : 0;
}

int QvConsoleKeyWaiting(QvConsoleKeys* keys)
{
    if (!keys)
        return 0;
    if (keys->keys.empty() && keys->raw.empty())
        console_fill(keys, 0);
    console_translate(keys);
    return !keys->keys.empty() || keys->ended ? 1 : 0;
}

int QvReadConsoleKey(QvConsoleKeys* keys)
{
    if (!keys)
        return -1;
    while (keys->keys.empty() && !keys->ended)
    {
        console_fill(keys, -1);
        console_translate(keys);
    }
    if (keys->keys.empty())
        return -1;
    const int key = keys->keys.front();
    keys->keys.pop_front();
    return key;
}

void QvCloseConsoleKeys(QvConsoleKeys* keys)
{
    if (!keys)
        return;
    if (keys->terminal)
    {
        forget_raw_console(keys);
        tcsetattr(keys->fd, TCSANOW, &keys->saved);
    }
    delete keys;
}
