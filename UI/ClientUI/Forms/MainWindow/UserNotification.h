#pragma once

// The one door through which the program shows popup notifications: the
// program's single popup notifier, the pool of command objects offered as
// clickable labels on open popups, and the image providers that put a
// picture on a popup. Other subsystems derive their commands from
// TAbstractNotifyCommand, their pictures from TQVORRefBitmapImageProvider
// and their popup classes from TQVORPopupNotifierForm.
//
// Every operation serialises on the module's re-entrant lock (made by
// InitUserNotification, the popup-mutex module of the start-up); without
// it nothing is shown. The popups themselves are windows of the
// user-interface thread, so the operations are called there.

#include "PopupNotifier.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIcon;

// ---- commands --------------------------------------------------------------

class TAbstractNotifyCommand
{
public:
    explicit TAbstractNotifyCommand(const QString& caption) : FCaption(caption) {}
    virtual ~TAbstractNotifyCommand() = default;
    TAbstractNotifyCommand(const TAbstractNotifyCommand&) = delete;
    TAbstractNotifyCommand& operator=(const TAbstractNotifyCommand&) = delete;

    // The id of the popup that offers the command (set when it is shown).
    const QString& NotifierId() const { return FNotifierId; }
    void SetNotifierId(const QString& id) { FNotifierId = id; }
    const QString& Caption() const { return FCaption; }

    // True closes the popup.
    virtual bool Execute() = 0;

private:
    QString FNotifierId;
    QString FCaption;
};

using TNotifyCommands = std::vector<std::unique_ptr<TAbstractNotifyCommand>>;

// "OK": closes the popup.
class TDismissNotifyCommand : public TAbstractNotifyCommand
{
public:
    TDismissNotifyCommand();
    bool Execute() override { return true; }
};

// A base for other subsystems' commands.
class TOKNotifyCommand : public TDismissNotifyCommand
{
};

// "Open": shows and brings forward the main window.
class TOpenQVORNotifyCommand final : public TAbstractNotifyCommand
{
public:
    TOpenQVORNotifyCommand();
    bool Execute() override;
};

// Owns every command handed to a shown popup until that popup closes.
class TNotificationCommandPool final
{
public:
    void Add(std::unique_ptr<TAbstractNotifyCommand> command);
    // A command label was clicked: the first pooled command of the popup
    // with that caption runs; true when the popup is to close (the command
    // said so, or there is none).
    bool HandleCommand(const QString& notifierId, const QString& caption);
    // The popup closed: its commands are freed.
    void CleanUp(const QString& notifierId);
    int Count() const { return static_cast<int>(FCommands.size()); }
    int CountFor(const QString& notifierId) const;

private:
    std::vector<std::unique_ptr<TAbstractNotifyCommand>> FCommands;
    // Commands cleaned up while a command runs, freed when it is done.
    std::vector<std::unique_ptr<TAbstractNotifyCommand>> FRetired;
    int FExecuting = 0;
};

// ---- pictures -----------------------------------------------------------------------

class IQVORImageProvider : public IImageProvider
{
};

// A picture of the graphic buffer (not owned), drawn centred with its
// alpha, the key colour as fall-back.
class TQVORRefBitmapImageProvider : public IQVORImageProvider
{
public:
    explicit TQVORRefBitmapImageProvider(const QImage* bitmap) : FBitmap(bitmap) {}
    void GetSize(int& width, int& height) override;
    void Draw(QPainter& canvas, const QRect& rect) override;

private:
    const QImage* FBitmap;
};

// An icon in its own size, or another picture stretched to a given size
// (neither owned).
class TQVORRefGraphicImageProvider final : public IQVORImageProvider
{
public:
    explicit TQVORRefGraphicImageProvider(const QIcon* icon);
    TQVORRefGraphicImageProvider(const QImage* graphic, int width, int height);
    void GetSize(int& width, int& height) override;
    void Draw(QPainter& canvas, const QRect& rect) override;

private:
    const QIcon* FIcon = nullptr;
    const QImage* FGraphic = nullptr;
    int FWidth = 0;
    int FHeight = 0;
};

// ---- the program's notifier and popup class ---------------------------------------

// Closes every open popup, last to first, on KM_CLOSE.
class TQVORPopupNotifier final : public TPopupNotifier
{
public:
    explicit TQVORPopupNotifier(QWidget* owner = nullptr);
    ~TQVORPopupNotifier() override;

    void OnNotify(uint32_t id, intptr_t param, void* data);
};

class TQVORPopupNotifierForm : public TPopupNotifierForm
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TQVORPopupNotifierForm(QWidget* owner);
};

// ---- the service ---------------------------------------------------------------------------

// Sound kinds.
constexpr int PopupSoundFailure = 0; // the user's failure sound
constexpr int PopupSoundBeep = 1;    // the system's exclamation beep
constexpr int PopupSoundNone = 2;

// Module start and end (the popup-mutex module): the lock; at the end the
// notifier, then the pool.
void InitUserNotification();
void FinalizeUserNotification();

// A new GUID in its text form.
QString NewNotificationKey();

// Shows a popup with the text and the commands (pooled from now on) under
// the id; time-out 0 means 7 seconds, -1 until clicked or closed; an empty
// title gives the user's display name; a null form class gives
// TQVORPopupNotifierForm, another class must derive from it (assertion
// failure). Returns the popup's id, empty when nothing was shown.
QString ShowPopupNotification(const QString& text, const QString& notifierId, TNotifyCommands commands,
                              int soundKind, int timeOut, std::unique_ptr<IImageProvider> imageProvider,
                              const QString& title = QString(), TPopupNotifierFormClass formClass = nullptr);
// Without commands; an empty id gets a new key.
QString ShowPopupText(const QString& text, const QString& notifierId, int soundKind, int timeOut,
                      std::unique_ptr<IImageProvider> imageProvider, const QString& title = QString(),
                      TPopupNotifierFormClass formClass = nullptr);
bool IsPopupNotificationShown(const QString& notifierId);
void ClosePopupNotification(const QString& notifierId);

// The printf-style fields of a popup text ("%s", "%d", "%u"; "%%" is a
// percent sign) filled with the values in order, one at a time: the text a
// value brings is never read as a field.
QString FormatPopupText(const QString& format, const QStringList& values);

// FormatPopupText, then ShowPopupNotification or ShowPopupText.
QString ShowPopupNotificationFmt(const QString& format, const QStringList& values, const QString& notifierId,
                                 TNotifyCommands commands, int soundKind, int timeOut,
                                 std::unique_ptr<IImageProvider> imageProvider, const QString& title = QString(),
                                 TPopupNotifierFormClass formClass = nullptr);
QString ShowPopupTextFmt(const QString& format, const QStringList& values, const QString& notifierId,
                         int soundKind, int timeOut, std::unique_ptr<IImageProvider> imageProvider,
                         const QString& title = QString(), TPopupNotifierFormClass formClass = nullptr);

// The program's notifier (made on first use; null before
// InitUserNotification and after FinalizeUserNotification) and its pool.
TQVORPopupNotifier* UserPopupNotifier();
TNotificationCommandPool* NotificationCommandPool();

// Where the default title comes from (the logged-on user's display name);
// empty restores it. Returns the previous source.
using TPopupTitleSource = std::function<QString()>;
TPopupTitleSource SetPopupTitleSource(TPopupTitleSource source);
