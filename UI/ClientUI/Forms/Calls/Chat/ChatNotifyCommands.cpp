/*
 * Turns a popup's Open command into a call on the engine for the stored session or window, and
 * picks the tool bar picture that matches the popup's kind.
 */
#include "ChatNotifyCommands.h"

#include "ChatForm.h"
#include "IMChat.h"

#include "QVUserGraphicRes.h"

#include <QCoreApplication>

namespace
{
struct TChatNotifyCommandsTexts
{
    // The translation context: under another name tr() would not find the texts.
    Q_DECLARE_TR_FUNCTIONS(Chatter)
};

// The tool bar's pictures of the chat and instant-message commands.
constexpr int ChatToolbarImage = 1;
constexpr int IMToolbarImage = 6;
} // namespace

TOpenChatterNotifyCommand::TOpenChatterNotifyCommand(TIMChat& engine)
    : TAbstractNotifyCommand(TChatNotifyCommandsTexts::tr("Open")), FEngine(engine)
{
}

TOpenChatNotifyCommand::TOpenChatNotifyCommand(TIMChat& engine, const TGUID& sessionGuid)
    : TOpenChatterNotifyCommand(engine), FSessionGuid(sessionGuid)
{
}

bool TOpenChatNotifyCommand::Execute()
{
    FEngine.ShowChatWindow(FSessionGuid);
    return true;
}

TOpenIMNotifyCommand::TOpenIMNotifyCommand(TIMChat& engine, TChatForm* window)
    : TOpenChatterNotifyCommand(engine), FWindow(window)
{
}

bool TOpenIMNotifyCommand::Execute()
{
    // Reads null once the window is destroyed; the command then does nothing and still reports
    // true.
    if (FWindow != nullptr)
        FEngine.ShowIMWindow(FWindow);
    return true;
}

// A kind other than ckChat gets the instant-message picture.
TIMChatImageProvider::TIMChatImageProvider(uint8_t kind)
    : TQVORRefBitmapImageProvider(GetToolbarImage(kind == ckChat ? ChatToolbarImage : IMToolbarImage, true))
{
}

TIMImageProvider::TIMImageProvider() : TIMChatImageProvider(ckIM) {}
