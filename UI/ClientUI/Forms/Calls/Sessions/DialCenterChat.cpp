/*
 * Holds the one installed chat engine and hands it out, or an engine that does nothing while none
 * is installed, so callers need no null check.
 */
#include "DialCenterChat.h"

namespace
{
class TNoDialCenterChat final : public IDialCenterChat
{
public:
    void AttachChatSession(const TGUID&, TChatSender) override {}
    void ShowChatWindow(const TGUID&) override {}
    void ChatTextArrived(const TGUID&, const QString&) override {}
    void EndChatSession(const TGUID&, TDateTime, bool) override {}
    bool SendChatText(const QString&, const QString&, int32_t) override { return false; }
};

IDialCenterChat* DialCenterChatInstalled = nullptr;
} // namespace

IDialCenterChat& DialCenterChat()
{
    static TNoDialCenterChat none;
    return DialCenterChatInstalled != nullptr ? *DialCenterChatInstalled : none;
}

IDialCenterChat* SetDialCenterChat(IDialCenterChat* chat)
{
    IDialCenterChat* previous = DialCenterChatInstalled;
    // The engine is not owned: whoever installed it must replace it before destroying it.
    DialCenterChatInstalled = chat;
    return previous;
}
