#include "Sound_Player.h"

#include <cmath>

#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "Sound_Backend.h"
#include "Streaming_Sound.h"
#include "Wave_Source.h"

namespace
{

const char* const stream_source_name = "dummy.KVMS+foo";

} // namespace

Sound_Player::Sound_Player() : event_(false) {}

Sound_Player::~Sound_Player() = default;

Sound_Player& Sound_Player::instance()
{
    return *ESL_Singleton<Sound_Player>::instance();
}

HRESULT Sound_Player::init()
{
    backend_ = &Sound_Backend();
    return S_OK;
}

HRESULT Sound_Player::fini()
{
    sound_.reset();
    return S_OK;
}

DWORD Sound_Player::unit_of(DWORD rate, DWORD block_align)
{
    if (block_align == 0)
        return 0;
    const DWORD unit = rate * 3 * block_align / 16;
    return unit - unit % block_align;
}

LONG Sound_Player::volume_of_percent(LONG percent)
{
    if (percent == 0)
        return -10000;
    return static_cast<LONG>(std::floor(5000.0 * std::log(1.0 + (2.718281828 - 1.0) * percent / 100.0))) - 5000;
}

HRESULT Sound_Player::open_file(const char* name)
{
    stop();
    return open(name, nullptr);
}

HRESULT Sound_Player::open_stream(Sound_Stream* stream, DWORD start, DWORD length)
{
    stop();
    Wave_Region region;
    region.stream = stream;
    region.start = start;
    // An image that would reach past 4 GB ends there.
    region.end = length > 0xFFFFFFFFu - start ? 0xFFFFFFFFu : start + length;
    return open(stream_source_name, &region);
}

HRESULT Sound_Player::open(const char* name, const Wave_Region* region)
{
    std::unique_ptr<Wave_Source> source;
    try
    {
        source = std::make_unique<Wave_Source>(name, region);
    }
    catch (const ESL_Exception& e)
    {
        ESL_Debug_Printf("Sound_Player::open: %s\n", e.what());
        return E_FAIL;
    }
    if (source->size() == 0)
        return E_FAIL;
    const DWORD unit = unit_of(source->format().sample_rate, source->format().block_align);
    sound_.reset();
    if (!backend_)
        return DSERR_UNINITIALIZED;
    if (unit == 0)
        return DSERR_BADFORMAT;
    return Streaming_Sound::create(*backend_, std::move(source), unit, notification_count, event_.handle(), sound_);
}

HRESULT Sound_Player::start(bool repeat)
{
    if (!sound_)
        return E_FAIL;
    HRESULT result = sound_->reset();
    if (FAILED(result))
        return result;
    result = sound_->fill(repeat);
    if (FAILED(result))
        return result;
    return sound_->play();
}

HRESULT Sound_Player::stop()
{
    if (!sound_)
        return S_FALSE;
    sound_->stop();
    sound_->reset();
    sound_.reset();
    return S_OK;
}

bool Sound_Player::is_done() const
{
    return !sound_ || sound_->done();
}

bool Sound_Player::is_playing() const
{
    return sound_ && sound_->playing();
}

HRESULT Sound_Player::handle_notification(bool looped)
{
    if (!sound_)
        return E_FAIL;
    return sound_->handle_notification(looped);
}

HRESULT Sound_Player::volume(LONG* volume) const
{
    if (!sound_)
        return E_FAIL;
    if (!volume)
        return E_INVALIDARG;
    *volume = sound_->volume();
    return S_OK;
}

HRESULT Sound_Player::set_volume(LONG percent)
{
    if (!sound_)
        return E_FAIL;
    if (percent < 0 || percent > 100)
        return DSERR_INVALIDPARAM;
    sound_->set_volume(volume_of_percent(percent));
    return S_OK;
}

HRESULT Sound_Player::length(DWORD* bytes) const
{
    if (!sound_)
        return E_FAIL;
    if (!bytes)
        return E_INVALIDARG;
    *bytes = sound_->source_size();
    return S_OK;
}
