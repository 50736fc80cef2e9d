#pragma once

// What the popups of arriving chat text and instant messages offer: "Open"
// shows the chat window of a session or an instant-message window again,
// through the engine, which ignores a window that is gone by then; and the
// popups' pictures, the tool bar's chat and instant-message images.
// User-interface thread only.

#include "UserNotification.h"

#include "QVTypes.h"

#include <QPointer>

#include <cstdint>

class TChatForm;
class TIMChat;

// "Open".
class TOpenChatterNotifyCommand : public TAbstractNotifyCommand
{
public:
    explicit TOpenChatterNotifyCommand(TIMChat& engine);

protected:
    TIMChat& FEngine;
};

class TOpenChatNotifyCommand final : public TOpenChatterNotifyCommand
{
public:
    TOpenChatNotifyCommand(TIMChat& engine, const TGUID& sessionGuid);
    bool Execute() override;

private:
    TGUID FSessionGuid;
};

class TOpenIMNotifyCommand final : public TOpenChatterNotifyCommand
{
public:
    TOpenIMNotifyCommand(TIMChat& engine, TChatForm* window);
    bool Execute() override;

private:
    QPointer<TChatForm> FWindow;
};

// The enabled "CHAT" (kind 0) or "INSTANT_MSG" (kind 1) tool bar picture.
class TIMChatImageProvider : public TQVORRefBitmapImageProvider
{
public:
    explicit TIMChatImageProvider(uint8_t kind);
};

class TIMImageProvider final : public TIMChatImageProvider
{
public:
    TIMImageProvider();
};
