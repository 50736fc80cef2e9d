#pragma once

// The engine's RTP side as the call sessions, the pager and the audio
// manager see it: KP::RTPManager, reached through KP::GetRTPManager, and
// the listener through which a session hears of digits and of its stream.
//
// The manager tells call sessions and the pager apart by their run-time
// type: a call session derives from KP::RTPCallListener, the paging
// receiver from KP::RTPPagerListener.

#include <netinet/in.h>

#include "ESL_Config.h"
#include "KP_RtpInfo.h"
#include "RTP_Exception.h"

class G729_Codec;

namespace KP
{

// Called on the RTP manager's thread or the audio thread (after a frame's
// reads, outside the audio manager's monitor), never under the manager's
// lock: a listener may call the manager and take the locks of the audio
// side. One call at a time, in the order the sessions raised them. A
// listener must not wait for a thread that deletes its session: the delete
// waits out the call.
class RTPSessionListener
{
public:
    virtual ~RTPSessionListener() = default;
    virtual void DtmfNotification(char key) = 0;
    virtual void SilenceNotification() = 0; // not called by the RTP side
    virtual void StreamNotification(bool on) = 0;
};

class RTPCallListener : public RTPSessionListener
{
};

class RTPPagerListener : public RTPSessionListener
{
};

class RTPException : public RTP_Exception
{
public:
    // The text as it stands (never a format).
    explicit RTPException(const char* text) : RTP_Exception("%s", text) {}
};

class RTPManager
{
public:
    // A medium of the pool, with a placeholder session for a call session
    // or the pager. Throws ESL_Exception "not enough media" for a sixth.
    virtual int CreateSession(RTPSessionListener* listener) = 0;
    // Throws KP::RTPException for an id without a session.
    virtual RtpInfo& GetRtpInfo(RtpInfo& record, int id) = 0;
    virtual void Start() = 0;
    virtual void Shutdown() = 0;
    virtual void SetBasePort(ESL_UINT16 base) = 0;
    virtual ESL_UINT16 GetLocalPort(int id, bool secure) = 0;
    // remote: network byte order. key (16 octets) and salt (14): null for a
    // plain session.
    virtual void SetDestination(int id, const sockaddr_in& remote, int payload_type, ESL_UINT16 seq,
                                ESL_UINT32 ssrc, const unsigned char* key, const unsigned char* salt) = 0;
    // The session's listener is not called once it returns (a call running
    // on another thread is waited out); from inside that listener's own
    // call, it returns at once.
    virtual void DeleteSession(int id) = 0;
    virtual bool ReadPayload(int id, unsigned char* buffer, int length) = 0;
    // The audio thread's, at each 20 ms frame before the frame's reads:
    // every session takes the RTP datagrams that have come, without
    // waiting, so that no other thread has to wake for each packet.
    virtual void ReceiveForFrame() = 0;
    // The audio thread has stopped running frames (the device is off):
    // the RTP sockets are read as they come again.
    virtual void EndFrameReceives() = 0;
    // False when a telephone-event packet went instead of the frame.
    virtual bool WritePayload(int id, const unsigned char* frame, int length) = 0;
    // Throws ESL_Exception "unknown dtmf '%c'" for an invalid key.
    virtual void SendDTMF(int id, char key) = 0;
    virtual G729_Codec* GetCodec(int payload_type) = 0;

protected:
    ~RTPManager() = default;
};

RTPManager* GetRTPManager();

} // namespace KP
