#include "KP_KoRTPManager.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "KPConfigAccessors.h"
#include "KP_Debug_Groups.h"
#include "KP_Utils.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_socket.h"

namespace KP
{

namespace
{

constexpr int kG729 = 18;

// The pager's port; tests move it (QV_KPH7_PAGER_PORT) so that runs side
// by side do not meet on 3771.
ESL_UINT16 pager_port()
{
    const ESL_String moved = GetEnv("QV_KPH7_PAGER_PORT", nullptr);
    const long port = moved.length() ? strtol(moved.c_str(), nullptr, 10) : 0;
    return port > 0 && port <= 65535 ? static_cast<ESL_UINT16>(port) : KoRTPManager::PagerPort;
}

} // namespace

RTPManager* GetRTPManager() { return KoRTPManager::instance(); }

KoRTPManager* KoRTPManager::instance() { return ESL_Singleton<KoRTPManager>::instance(); }

KoRTPManager::KoRTPManager(KPConfigManager* config)
    : KLog(GetDebugGroup(DG_KoRTP)), config_(config), codec_(config),
      wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
    info("KoRTPManager created");
}

KoRTPManager::~KoRTPManager()
{
    Shutdown();
    for (SessionLink& l : links_)
    {
        l.session.reset();
        l.notify.reset();
    }
    if (wake_)
        CloseHandle(wake_);
    info("~KoRTPManager() done");
}

ESL_UINT32 KoRTPManager::LocalAddress() const
{
    ESL_String configured;
    if (config_)
        configured = net_configReadAccessor(*config_)->ip_addr;
    else
        configured = net_configReadAccessor()->ip_addr;
    DWORD address = QvInetAddr(configured.c_str());
    if (configured.length() > 0 && address != INADDR_NONE_HOST)
        return address;
    return GetLocalHostAddress();
}

KoRTPManager::SessionLink* KoRTPManager::link(int id)
{
    if (id < 0 || id >= MediaPool::Size || !links_[id].notify)
        return nullptr;
    return &links_[id];
}

RTP_SessionParams KoRTPManager::params(SessionLink& l, ESL_UINT16 port, ESL_UINT32 address, ESL_UINT16 remote_port,
                                       int payload_type, ESL_UINT16 seq, ESL_UINT32 ssrc)
{
    RTP_SessionParams p;
    p.local_port = port;
    p.remote_address = address;
    p.remote_port = remote_port;
    p.payload_size = payload_type == kG729 ? 20 : 160;
    p.payload_type = payload_type;
    p.notify = l.notify.get();
    p.first_seq = seq;
    p.ssrc = ssrc;
    p.bind_address = LocalAddress();
    p.codec = &codec_;
    p.config = config_;
    return p;
}

int KoRTPManager::CreateSession(RTPSessionListener* listener)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    leave_wait();
    MediaPool::Handle handle = pool_.Allocate();
    MediaPool::Media media = pool_.Lookup(handle);
    SessionLink& l = links_[handle.index];
    l.handle = handle;
    l.notify = std::make_unique<KoRTPNotify>(listener, handle.index, notices_);
    l.session.reset();
    l.frame_reads = false;

    ESL_UINT16 port = 0;
    if (dynamic_cast<RTPCallListener*>(listener))
    {
        port = media.rtp_port;
        l.plain_port = port;
        l.secure_port = static_cast<ESL_UINT16>(port + SecureOffset);
    }
    else if (dynamic_cast<RTPPagerListener*>(listener))
    {
        port = pager_port();
        l.plain_port = port;
        l.secure_port = 0;
    }
    if (port != 0)
    {
        ESL_UINT16 seq = 0;
        ESL_UINT32 ssrc = 0;
        RandomBytes(&seq, sizeof seq);
        RandomBytes(&ssrc, sizeof ssrc);
        try
        {
            l.session = std::make_unique<RTP_Session>(
                params(l, port, LocalAddress(), PlaceholderPort, 0, seq, ssrc));
        }
        catch (const ESL_Exception& e)
        {
            // The pager's port is the same for every engine: a second
            // engine on this address finds it taken, which is no fault
            // of the user's to put on the terminal at every start of the
            // pager. The log is told once.
            if (!l.notify->IsPager())
                error("Cannot create RTP session: %s", e.what());
            else if (!pager_clash_logged_)
            {
                pager_clash_logged_ = true;
                info("Pager port %d is taken, no pages are received: %s", port, e.what());
            }
        }
    }
    return handle.index;
}

void KoRTPManager::SetDestination(int id, const sockaddr_in& remote, int payload_type, ESL_UINT16 seq,
                                  ESL_UINT32 ssrc, const unsigned char* key, const unsigned char* salt)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    SessionLink* l = link(id);
    if (!l)
        return;
    leave_wait();
    l->session.reset();
    l->frame_reads = false;
    ESL_UINT16 local = key ? l->secure_port : l->plain_port;
    ESL_UINT16 remote_port = ntohs(remote.sin_port);
    diag("SetDestination: local_port=%d remote_port=%d encrypt=%s seq=%u ssrc=%u", local, remote_port,
         key ? "yes" : "no", seq, ssrc);
    RTP_SessionParams p = params(*l, local, ntohl(remote.sin_addr.s_addr), remote_port, payload_type, seq, ssrc);
    p.srtp_key = key;
    p.srtp_salt = salt;
    // The far end is known from here: a call's RTP comes from it alone.
    p.remote_only = !l->notify->IsPager();
    l->session = std::make_unique<RTP_Session>(p);
}

void KoRTPManager::DeleteSession(int id)
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        leave_wait();
        if (SessionLink* l = link(id))
        {
            l->session.reset();
            l->frame_reads = false;
        }
    }
    // Without a session the link raises nothing more; what it raised is
    // dropped or, being delivered, waited out with the lock released.
    notices_.Forget(id);
}

void KoRTPManager::leave_wait()
{
    std::unique_lock<std::mutex> wait_guard(wait_mutex_);
    if (!waiting_)
        return;
    SetEvent(wake_);
    wait_left_.wait(wait_guard, [this] { return !waiting_; });
}

RtpInfo& KoRTPManager::GetRtpInfo(RtpInfo& record, int id)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    SessionLink* l = link(id);
    if (!l || !l->session)
    {
        ESL_String text;
        text.format("GetRtpInfo(): invalid Id (%s:%d)", __FILE__, __LINE__);
        throw RTPException(text.c_str());
    }
    l->session->GetRtpInfo(record);
    return record;
}

ESL_UINT16 KoRTPManager::GetLocalPort(int id, bool secure)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    SessionLink* l = link(id);
    if (!l)
        return 0;
    return secure ? l->secure_port : l->plain_port;
}

void KoRTPManager::SetBasePort(ESL_UINT16 base) { pool_.SetBasePort(base); }

bool KoRTPManager::ReadPayload(int id, unsigned char* buffer, int length)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    SessionLink* l = link(id);
    if (!l || !l->session)
        return false;
    try
    {
        return l->session->ReadPayload(buffer, length) > 0;
    }
    catch (const RTP_Exception& e)
    {
        error("ReadPayload: %s", e.what());
        return false;
    }
}

bool KoRTPManager::WritePayload(int id, const unsigned char* frame, int length)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    SessionLink* l = link(id);
    if (!l || !l->session)
        return false;
    debug("Write");
    if (l->session->SendingEvent())
    {
        l->session->SendEventPacket();
        return false;
    }
    l->session->WritePayload(frame, length);
    return true;
}

void KoRTPManager::SendDTMF(int id, char key)
{
    int event = DtmfCharToEvent(key);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    info("KoRTPManager::SendDTMF Id=%d dtmf=%d", id, key);
    if (SessionLink* l = link(id); l && l->session)
        l->session->SendDTMF(event);
}

G729_Codec* KoRTPManager::GetCodec(int payload_type) { return payload_type == kG729 ? &codec_ : nullptr; }

void KoRTPManager::ReceiveForFrame()
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        audio_read_at_ = std::chrono::steady_clock::now();
        bool handed_back = false;
        for (SessionLink& l : links_)
        {
            RTP_Session* s = l.session.get();
            if (!s || !l.frame_reads)
                continue;
            // The datagrams are stamped with the arrival clock as of now.
            s->UpdateArrivalClock();
            receive_rtp(*s);
            // A stream that has ended (or never began: digits alone) goes
            // back to the manager's thread, which waits for its next
            // datagram.
            if (!s->Receiver().StreamActive())
            {
                l.frame_reads = false;
                handed_back = true;
            }
        }
        if (handed_back)
            SetEvent(wake_);
    }
    notices_.Deliver();
}

void KoRTPManager::EndFrameReceives()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (audio_read_at_ == std::chrono::steady_clock::time_point{})
        return;
    audio_read_at_ = {};
    SetEvent(wake_);
}

std::chrono::steady_clock::duration KoRTPManager::audio_reads_left() const
{
    if (audio_read_at_ == std::chrono::steady_clock::time_point{})
        return std::chrono::steady_clock::duration::zero();
    const auto left = audio_read_at_ + AudioReadLapse - std::chrono::steady_clock::now();
    return left > left.zero() ? left : left.zero();
}

void KoRTPManager::Start()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (running_)
        return;
    running_ = true;
    thread_ = std::make_unique<Thread_Adaptor<KoRTPManager>>(this, &KoRTPManager::execute, "KoRTPManager");
    thread_->start();
}

void KoRTPManager::Shutdown()
{
    std::unique_lock<std::recursive_mutex> guard(lock_);
    if (!running_)
        return;
    running_ = false;
    guard.unlock();
    SetEvent(wake_);
    thread_->wait();
    thread_.reset();
    info("KoRTPManager::Shutdown() complete");
}

void KoRTPManager::execute()
{
    info("KoRTPManager::execute() begin");
    std::vector<SOCKET> sockets;
    while (running_)
    {
        // Asleep until a datagram comes, the end of a stream that went
        // quiet is due, or the sessions change; no pass in between. While
        // the audio thread reads, the sockets it reads are not waited for,
        // and the time when its reads would have lapsed is.
        DWORD timeout = INFINITE;
        DWORD lapse = INFINITE;
        sockets.clear();
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            const auto audio_reads = audio_reads_left();
            const bool handing_over = audio_reads > audio_reads.zero();
            if (handing_over)
                timeout = lapse =
                    static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(audio_reads).count());
            for (const SessionLink& l : links_)
            {
                if (!l.session)
                    continue;
                if (l.session->RtcpSocket() != INVALID_SOCKET)
                    sockets.push_back(l.session->RtcpSocket());
                if (l.session->StrangerSocket() != INVALID_SOCKET)
                    sockets.push_back(l.session->StrangerSocket());
                if (handing_over && l.frame_reads)
                    continue;
                if (l.session->RtpSocket() != INVALID_SOCKET)
                    sockets.push_back(l.session->RtpSocket());
                const ESL_INT64 left = l.session->QuietLeftMs();
                if (left >= 0 && static_cast<ESL_UINT64>(left) <= timeout)
                {
                    timeout = static_cast<DWORD>(left);
                    lapse = INFINITE; // a stream's end first
                }
            }
            std::lock_guard<std::mutex> wait_guard(wait_mutex_);
            waiting_ = true;
        }
        const DWORD woken = sockets.empty() ? WaitForSingleObject(wake_, timeout)
                                            : QvSocketWaitAny(sockets.data(), static_cast<DWORD>(sockets.size()),
                                                              QV_SOCKET_READABLE, 1, &wake_, timeout);
        // Sockets are closed only with the thread out of its wait; should
        // the wait still fail, a pass every 10 ms.
        if (woken == WAIT_FAILED)
            WaitForSingleObject(wake_, 10);
        {
            std::lock_guard<std::mutex> wait_guard(wait_mutex_);
            waiting_ = false;
        }
        wait_left_.notify_all();
        if (!running_)
            break;
        // A named socket is read alone; a time-out, a change of sessions or
        // a quiet end that is due (time-out 0) takes a pass over all.
        const SOCKET ready = timeout != 0 && woken > WAIT_OBJECT_0 && woken < WAIT_OBJECT_0 + 1 + sockets.size()
                                 ? sockets[woken - WAIT_OBJECT_0 - 1]
                                 : INVALID_SOCKET;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            const bool audio_reads = audio_reads_left() > std::chrono::steady_clock::duration::zero();
            // The lapse due while the audio thread still reads: a new wait.
            if (audio_reads && woken == WAIT_TIMEOUT && lapse != INFINITE)
                continue;
            if (audio_reads)
                hand_over_locked(ready);
            else
                poll_locked(ready);
        }
        notices_.Deliver();
    }
    info("KoRTPManager::execute() end");
}

void KoRTPManager::hand_over_locked(SOCKET ready)
{
    for (SessionLink& l : links_)
    {
        RTP_Session* s = l.session.get();
        if (!s)
            continue;
        if (ready == INVALID_SOCKET || ready == s->RtcpSocket())
        {
            s->UpdateArrivalClock();
            receive_rtcp(*s);
        }
        if (ready == INVALID_SOCKET || ready == s->StrangerSocket())
            receive_strangers(*s);
        // Left in its socket for the audio thread's next frame, which tells
        // the listener too (outside the audio manager's monitor).
        if (ready == s->RtpSocket() || s->QuietLeftMs() == 0)
            l.frame_reads = true;
    }
}

void KoRTPManager::Poll()
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        poll_locked();
    }
    notices_.Deliver();
}

void KoRTPManager::poll_locked(SOCKET ready)
{
    for (SessionLink& l : links_)
    {
        RTP_Session* s = l.session.get();
        if (!s)
            continue;
        const bool all = ready == INVALID_SOCKET;
        if (all || ready == s->StrangerSocket())
            receive_strangers(*s);
        if (!all && ready != s->RtpSocket() && ready != s->RtcpSocket())
            continue;
        // The datagrams are stamped with the arrival clock as of now.
        s->UpdateArrivalClock();
        if (all || ready == s->RtpSocket())
            receive_rtp(*s);
        if (!all && ready != s->RtcpSocket())
            continue;
        s->UpdateArrivalClock();
        receive_rtcp(*s);
    }
}

int KoRTPManager::receive_batch(RTP_Session& s, SOCKET socket)
{
    QvDatagram datagrams[ReceiveBatch];
    for (int i = 0; i < ReceiveBatch; ++i)
        datagrams[i] = QvDatagram{receive_[i], sizeof receive_[i], 0, 0, 0};
    const int n = QvSocketRecvMany(socket, datagrams, ReceiveBatch);
    for (int i = 0; i < n; ++i)
        // One longer than any packet we take is dropped.
        if (datagrams[i].length <= datagrams[i].size)
            s.Receive(receive_[i], static_cast<int>(datagrams[i].length), datagrams[i].address, datagrams[i].port);
    return n;
}

void KoRTPManager::receive_rtp(RTP_Session& s)
{
    // What a frame brings, mostly one datagram, in one call: a batch that
    // is not full left the socket empty, with no empty read to tell so.
    bool refusal_taken = false;
    for (;;)
    {
        const int n = receive_batch(s, s.RtpSocket());
        if (n == SOCKET_ERROR)
        {
            const int code = WSAGetLastError();
            // A socket connected to the far end reports a sent packet's
            // port unreachable once, ahead of what waits behind it.
            if (code == WSAECONNREFUSED && !refusal_taken)
            {
                refusal_taken = true;
                continue;
            }
            if (code == WSAEWOULDBLOCK)
                s.Idle();
            else
                error("recv(): error code %d", code);
            return;
        }
        if (n < ReceiveBatch)
        {
            s.Idle();
            return;
        }
    }
}

void KoRTPManager::receive_strangers(RTP_Session& s)
{
    const SOCKET socket = s.StrangerSocket();
    if (socket == INVALID_SOCKET)
        return;
    // The far end's datagrams that came before the connection are here too.
    s.UpdateArrivalClock();
    int n = ReceiveBatch;
    while (n == ReceiveBatch)
        n = receive_batch(s, socket);
    if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK)
        error("recv(): error code %d", WSAGetLastError());
}

void KoRTPManager::receive_rtcp(RTP_Session& s)
{
    for (;;)
    {
        DWORD address = 0;
        WORD port = 0;
        int n = QvSocketRecvFrom(s.RtcpSocket(), receive_[0], sizeof receive_[0], &address, &port);
        if (n >= 0)
        {
            s.ReceiveRtcp(receive_[0], n, address, port);
            continue;
        }
        int code = WSAGetLastError();
        if (code == WSAEMSGSIZE)
            continue;
        if (code != WSAEWOULDBLOCK)
            error("rtcp recv(): error code %d\n", code);
        break;
    }
}

} // namespace KP
