#pragma once

// The event sounds' playing: a wave file that exists plays on a player of
// its own without waiting for it (a new sound replaces one still playing);
// a name that finds no file, or a file that cannot be played, gives the
// default beep. The name may come in double quotes.
//
// Threads: any; a call from another thread is carried out on the
// user-interface thread, where the player lives.

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QTimer;
class TWavePlayer;

// The default beep; tests record it (an empty function: the desktop's).
void DefaultBeep();
void SetDefaultBeep(std::function<void()> beep);

class TSoundFilePlayer final
{
public:
    // On the user-interface thread.
    TSoundFilePlayer();
    ~TSoundFilePlayer();

    void PlaySoundFile(const QString& fileName);

    TSoundFilePlayer(const TSoundFilePlayer&) = delete;
    TSoundFilePlayer& operator=(const TSoundFilePlayer&) = delete;

private:
    void PlayHere(const QString& fileName);

    std::unique_ptr<QObject> FContext;
    std::unique_ptr<TWavePlayer> FPlayer;
    std::unique_ptr<QTimer> FTimer;
};

// Without the enclosing double quotes, when it has them.
QString UnquotedFileName(const QString& fileName);
