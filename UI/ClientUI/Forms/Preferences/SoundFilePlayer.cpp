#include "SoundFilePlayer.h"

#include "WavePlayer.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>
#include <QObject>
#include <QTimer>

#include <mutex>

namespace
{
constexpr int ServiceIntervalMs = 20;

std::mutex GBeepMutex;
std::function<void()> GBeep;
} // namespace

void DefaultBeep()
{
    std::function<void()> beep;
    {
        std::lock_guard<std::mutex> lock(GBeepMutex);
        beep = GBeep;
    }
    if (beep)
        beep();
    else
        QApplication::beep();
}

void SetDefaultBeep(std::function<void()> beep)
{
    std::lock_guard<std::mutex> lock(GBeepMutex);
    GBeep = std::move(beep);
}

QString UnquotedFileName(const QString& fileName)
{
    if (fileName.size() >= 2 && fileName.startsWith(QLatin1Char('"')) && fileName.endsWith(QLatin1Char('"')))
        return fileName.mid(1, fileName.size() - 2);
    return fileName;
}

TSoundFilePlayer::TSoundFilePlayer() : FContext(std::make_unique<QObject>()) {}

TSoundFilePlayer::~TSoundFilePlayer() = default;

void TSoundFilePlayer::PlaySoundFile(const QString& fileName)
{
    // Through the player's own context, so that a call still queued when
    // the player goes is dropped with it.
    if (QThread::currentThread() != FContext->thread())
    {
        QMetaObject::invokeMethod(FContext.get(), [this, fileName] { PlayHere(fileName); }, Qt::QueuedConnection);
        return;
    }
    PlayHere(fileName);
}

void TSoundFilePlayer::PlayHere(const QString& fileName)
{
    const QString name = UnquotedFileName(fileName);
    if (name.isEmpty() || !QFileInfo(name).isFile())
    {
        DefaultBeep();
        return;
    }
    if (!FPlayer)
    {
        FPlayer = std::make_unique<TWavePlayer>();
        FTimer = std::make_unique<QTimer>();
        FTimer->setInterval(ServiceIntervalMs);
        QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
            if (!FPlayer->Service() && FPlayer->Mode() == mpPlaying)
                return;
            FTimer->stop();
        });
    }
    try
    {
        FPlayer->Open(name);
        FPlayer->Play();
        FTimer->start();
    }
    catch (const EMediaPlayerError&)
    {
        // A file that cannot be decoded or a device that cannot play still
        // tells the user of the event.
        FPlayer->Close();
        FTimer->stop();
        DefaultBeep();
    }
}
