#include "Capture_Lock.h"

#include "Audio_Stream.h"
#include "ESL_Assert.h"

Capture_Lock::Capture_Lock(const Audio_Stream* stream, DWORD offset, DWORD bytes)
{
    if (!stream || bytes > stream->size() || offset >= stream->size())
    {
        result_ = DSERR_INVALIDPARAM;
        ESL_Debug_Printf("pDSBCapture_->Lock ERROR %d\n", static_cast<int>(result_));
        return;
    }
    bytes_.resize(bytes);
    stream->read(offset, bytes_.data(), bytes);
    const DWORD to_end = stream->size() - offset;
    length1_ = bytes < to_end ? bytes : to_end;
    length2_ = bytes - length1_;
}
