#pragma once

// KPPageReceiver: plays a page, the one-way audio stream the PBX's page
// server sends to the phone's pager session. When the RTP layer reports
// that the stream started, the page replaces the handset's audio unless a
// call is up and PAGE_MODE is 0, the registrar in use is not the system's
// own PBX, or no page server is configured; when the stream stops the
// handset's audio goes back. The session controller owns it.
//
// The stream reports come on the RTP layer's thread or, while it runs its
// frames, the audio thread (before a frame, outside the audio manager's
// monitor), one at a time and never under the RTP layer's lock, which a
// frame takes inside the monitor; the started flag is atomic and the audio
// manager serialises the port changes.

#include <atomic>
#include <functional>

#include "KP_Log.h"
#include "KP_RTPManager.h"

class KPPageReceiver final : public KP::RTPPagerListener, public KP::KLog
{
public:
    // What a page start asks of the phone; unset: the hook controller's
    // active line and the session manager's registrar kind.
    struct Checks
    {
        std::function<int()> active_line;
        std::function<int()> registrar_kind; // 0 the PBX, 1 another server, 2 not known yet
    };

    // Creates the pager session on the RTP manager in use ("Pager created;
    // id=%d"); the RTP manager's exception when it has no medium left.
    explicit KPPageReceiver(Checks checks = Checks());
    // Closes the pager session, so that no stream report reaches a
    // receiver that is gone.
    ~KPPageReceiver() override;
    KPPageReceiver(const KPPageReceiver&) = delete;
    KPPageReceiver& operator=(const KPPageReceiver&) = delete;

    void DtmfNotification(char) override {}
    void SilenceNotification() override {}
    void StreamNotification(bool on) override { OnRtpStream(on); }

    void OnRtpStream(bool on);
    void StartPaging();
    void StopPaging();

    int GetSessionId() const { return session_id_; }
    bool IsStarted() const { return started_.load(); }

private:
    Checks checks_;
    int session_id_ = -1;
    std::atomic<bool> started_{false};
};
