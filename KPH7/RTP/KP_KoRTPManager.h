#pragma once

// KP::KoRTPManager: the engine's one owner of RTP sessions. Hands out the
// five media to the call sessions and the pager, replaces a link's session
// whenever the far end's media change, and is the path of the audio
// manager's frames and of the sessions' DTMF.
//
// Who reads the sockets: the thread "KoRTPManager" waits on every socket
// and reads one whenever it has a datagram (all when a stream's end is
// due). While the audio thread runs its frames, the RTP socket of a
// session with a stream goes to it instead: it reads those at each frame
// (ReceiveForFrame), so that one thread wakes every 20 ms instead of two,
// and gives one back when its stream ends. Then the manager's thread only
// hands over (the first datagram of a stream stays in its socket for the
// next frame) and reads RTCP. It reads everything again once the audio
// thread's frames end (EndFrameReceives: the device is off, and a page
// must still start), or its reads have stopped for AudioReadLapse.
//
// One lock, the manager's, serialises everything, the whole poll pass
// included; the pool's mutex, the receive buffers' monitors and the notice
// queue's mutex come inside it. Listeners are never called with it held:
// what a pass or a frame's reads raised is delivered after the lock is
// released, by the thread that raised it or one delivering already, one
// notice at a time in the order raised. The audio thread holds the audio
// manager's monitor over a frame's reads, and a page's start or end takes
// that monitor from a listener.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "G729_Codec.h"
#include "KP_KoRTPNoticeQueue.h"
#include "KP_KoRTPNotify.h"
#include "KP_Log.h"
#include "KP_MediaPool.h"
#include "KP_RTPManager.h"
#include "KP_Thread.h"
#include "RTP_Session.h"

namespace KP
{

class KPConfigManager;

class KoRTPManager : public RTPManager, public KLog
{
public:
    static constexpr ESL_UINT16 PagerPort = 3771;
    static constexpr ESL_UINT16 SecureOffset = 1000;
    static constexpr ESL_UINT16 PlaceholderPort = 50000;
    // After the audio thread's last read of the RTP sockets, how long the
    // manager's thread leaves them to it without being told that its
    // frames ended (a stalled audio thread).
    static constexpr std::chrono::milliseconds AudioReadLapse{1000};

    // config: where the settings are read; null: the engine's.
    explicit KoRTPManager(KPConfigManager* config = nullptr);
    ~KoRTPManager();
    KoRTPManager(const KoRTPManager&) = delete;
    KoRTPManager& operator=(const KoRTPManager&) = delete;

    static KoRTPManager* instance();

    int CreateSession(RTPSessionListener* listener) override;
    RtpInfo& GetRtpInfo(RtpInfo& record, int id) override;
    void Start() override;
    void Shutdown() override;
    void SetBasePort(ESL_UINT16 base) override;
    ESL_UINT16 GetLocalPort(int id, bool secure) override;
    void SetDestination(int id, const sockaddr_in& remote, int payload_type, ESL_UINT16 seq, ESL_UINT32 ssrc,
                        const unsigned char* key, const unsigned char* salt) override;
    void DeleteSession(int id) override;
    bool ReadPayload(int id, unsigned char* buffer, int length) override;
    void ReceiveForFrame() override;
    void EndFrameReceives() override;
    bool WritePayload(int id, const unsigned char* frame, int length) override;
    void SendDTMF(int id, char key) override;
    G729_Codec* GetCodec(int payload_type) override;

    // One pass over every session's sockets, then what it raised to the
    // listeners (the thread's body runs it when a socket is readable, a
    // stream's end is due or the sessions changed).
    void Poll();
    bool Running() const { return running_; }
    // The local address the sessions bind to (host order).
    ESL_UINT32 LocalAddress() const;

private:
    struct SessionLink
    {
        std::unique_ptr<KoRTPNotify> notify;
        std::unique_ptr<RTP_Session> session;
        MediaPool::Handle handle{-1, 0};
        ESL_UINT16 plain_port = 0;
        ESL_UINT16 secure_port = 0;
        // The audio thread reads the session's RTP socket at each frame.
        bool frame_reads = false;
    };

    void execute();
    // Before a session's sockets are closed or bound, under the lock: the
    // thread out of its wait, which would keep a closed socket's port
    // bound; it looks at the sessions again once the lock is free.
    void leave_wait();
    SessionLink* link(int id);
    RTP_SessionParams params(SessionLink& link, ESL_UINT16 port, ESL_UINT32 address, ESL_UINT16 remote_port,
                             int payload_type, ESL_UINT16 seq, ESL_UINT32 ssrc);
    // Every session's sockets, or only the one that was found readable.
    void poll_locked(SOCKET ready = INVALID_SOCKET);
    // The same while the audio thread reads: RTCP is read, and an RTP
    // socket with a datagram or whose stream's end is due goes to the
    // audio thread.
    void hand_over_locked(SOCKET ready);
    // The datagrams waiting on one session's socket, until none is left.
    void receive_rtp(RTP_Session& session);
    // What others sent to a session's port beside its connected socket.
    void receive_strangers(RTP_Session& session);
    // One read of up to ReceiveBatch datagrams into receive_, each handed
    // to the session: how many, or SOCKET_ERROR.
    int receive_batch(RTP_Session& session, SOCKET socket);
    void receive_rtcp(RTP_Session& session);
    // Under the lock: how much longer the audio thread counts as reading
    // the RTP sockets; zero when it does not.
    std::chrono::steady_clock::duration audio_reads_left() const;

    KPConfigManager* config_;
    std::atomic<bool> running_{false};
    std::recursive_mutex lock_;
    MediaPool pool_;
    KoRTPNoticeQueue notices_; // before the links, whose notification objects post here
    SessionLink links_[MediaPool::Size];
    G729_Codec codec_;
    // The RTP datagrams taken in one call; RTCP's in the first. Under the
    // lock.
    static constexpr int ReceiveBatch = 4;
    unsigned char receive_[ReceiveBatch][RTP_Receiver::MaxDatagram];
    std::unique_ptr<Thread_Adaptor<KoRTPManager>> thread_;
    HANDLE wake_; // auto-reset: sessions changed or shut-down
    std::mutex wait_mutex_;
    std::condition_variable wait_left_;
    bool waiting_ = false; // the thread is in (or enters) its wait; under both locks to set
    bool pager_clash_logged_ = false; // under the lock
    // The audio thread's last read of the RTP sockets (none yet: the
    // epoch), under the lock.
    std::chrono::steady_clock::time_point audio_read_at_{};
};

} // namespace KP
