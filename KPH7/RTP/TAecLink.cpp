#include "TAecLink.h"

#include "G711.h"
#include "KP_Debug_Groups.h"
#include "THardware.h"

namespace
{

int aec_mode_of(ESL_INT32 device)
{
    if (device == 0)
        return Aec::kAecHandset;
    if (device == 1)
        return Aec::kAecHeadset;
    return Aec::kAecSpeaker;
}

TAbstractHardware* process_hardware()
{
    THardware* holder = THardware::Instance();
    return holder ? holder->Get() : nullptr;
}

} // namespace

TAecLink::TAecLink() : TAecLink(process_hardware()) {}

TAecLink::TAecLink(TAbstractHardware& hardware) : TAecLink(&hardware) {}

TAecLink::TAecLink(TAbstractHardware* hardware)
    : KP::KLog(KP::GetDebugGroup(KP::DG_am)), hardware_(hardware), aec_log_(KP::GetDebugGroup(KP::DG_aec))
{
    std::lock_guard<std::mutex> guard(mutex_);
    canceller_.SetDiagnostics(this);
    canceller_.AecInit(state_, kTail, work_);
    read_hardware(last_volume_, last_device_);
    set_mode(last_volume_, last_device_, "Set amplitude coefficient to aec: %d\n");
    aec_log_.info("Aec Initialized; tail=%d\n", kTail);
}

TAecLink::~TAecLink() = default;

void TAecLink::read_hardware(ESL_INT32& volume, ESL_INT32& device)
{
    volume = hardware_ ? hardware_->GetOutputLevel() : 0;
    device = hardware_ ? hardware_->GetAudioPath() : 0;
}

void TAecLink::set_mode(ESL_INT32 volume, ESL_INT32 device, const char* format)
{
    const ESL_INT32 coefficient = hardware_ ? hardware_->GetAecCoefficient(volume) : 0;
    canceller_.AecSetMode(state_, coefficient, volume, aec_mode_of(device));
    info(format, static_cast<int>(coefficient));
}

void TAecLink::Process(unsigned char microphone[kAudioFrame], unsigned char far_end[kAudioFrame])
{
    std::lock_guard<std::mutex> guard(mutex_);
    G711::Decode(G711::kUlaw, microphone, microphone_, kAudioFrame);
    G711::Decode(G711::kUlaw, far_end, far_end_, kAudioFrame);
    ESL_INT32 volume;
    ESL_INT32 device;
    read_hardware(volume, device);
    if (volume != last_volume_ || device != last_device_)
    {
        last_volume_ = volume;
        last_device_ = device;
        set_mode(volume, device, "Set new amplitude coefficient to aec: %d\n");
    }
    for (int half = 0; half < kAudioFrame; half += Aec::kBlock)
        canceller_.AecProcess(state_, far_end_ + half, microphone_ + half, out_ + half);
    G711::Encode(G711::kUlaw, out_, microphone, kAudioFrame);
    G711::Encode(G711::kUlaw, far_end_, far_end, kAudioFrame);
}

void TAecLink::DivisionError(const char* text)
{
    const auto now = std::chrono::steady_clock::now();
    if (division_reported_ && now - last_division_report_ < std::chrono::seconds(1))
        return;
    division_reported_ = true;
    last_division_report_ = now;
    aec_log_.warning("%s", text);
}
