/*
 * Shows the program's popups through one shared notifier and keeps the command objects behind
 * their clickable labels. A shown popup's commands go into the pool under the popup's id; a click
 * comes back from the notifier as id and caption, the pool runs the matching command, and its
 * answer decides whether the popup closes. Closing in turn releases the commands of that id.
 * InitUserNotification must run first, because without the module's lock the operations return
 * empty results; the notifier and pool are then made on first use.
 */
#include "UserNotification.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "NeighbourServices.h"
#include "NotificationCenter.h"
#include "QVEntity.h"
#include "QVTypes.h"
#include "QVUserGlobals.h"
#include "QVUserGraphicRes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QPainter>

#include <algorithm>
#include <iterator>
#include <mutex>

namespace
{
constexpr const char* USERNOTIFICATION_MODULE = "UserNotification";
// In seconds; used both as the notifier's own setting and in place of a time-out of 0.
constexpr int DEFAULT_TIME_OUT = 7;

// The texts this module translates, in one context of the translation files.
struct TUserNotificationTexts
{
    // Gives the struct a static tr() whose context is "UserNotification", so free functions and
    // constructors here can translate without being a QObject.
    Q_DECLARE_TR_FUNCTIONS(UserNotification)
};

// The module's state; the lock exists between Init and Finalize.
std::unique_ptr<std::recursive_mutex> GPopupMutex;
std::unique_ptr<TQVORPopupNotifier> GNotifier;
// Null until EnsurePopupNotifier first runs and again after FinalizeUserNotification, which is why
// the notifier's callbacks test it.
std::unique_ptr<TNotificationCommandPool> GPool;
TPopupTitleSource GTitleSource;

// Holds the module's lock; Acquired() is false when there is none.
class TPopupLock final
{
public:
    // Keeps the pointer it found, so the destructor unlocks exactly the mutex locked here. The
    // mutex is recursive: a command run from a popup may call back into this module on the same
    // thread without blocking itself.
    TPopupLock() : FMutex(GPopupMutex.get())
    {
        if (FMutex != nullptr)
            FMutex->lock();
    }
    ~TPopupLock()
    {
        if (FMutex != nullptr)
            FMutex->unlock();
    }
    TPopupLock(const TPopupLock&) = delete;
    TPopupLock& operator=(const TPopupLock&) = delete;
    bool Acquired() const { return FMutex != nullptr; }

private:
    std::recursive_mutex* FMutex;
};

// Makes whatever is missing of the pool and the notifier. Callers hold the module's lock. Code
// that runs after it may use both pointers without testing them.
void EnsurePopupNotifier()
{
    if (!GPool)
        GPool = std::make_unique<TNotificationCommandPool>();
    if (GNotifier)
        return;
    GNotifier = std::make_unique<TQVORPopupNotifier>();
    TQVORPopupNotifier& notifier = *GNotifier;
    notifier.Width = 140;
    notifier.Height = 100;
    notifier.GradientColor1 = QColor(192, 220, 192);
    notifier.AllowHyperlink = false;
    notifier.TimeOut = DEFAULT_TIME_OUT;
    // The order of the conditions matters: the command runs second, and the notifier is tested
    // after it, because the command may have changed the module's state. A command that returns
    // false leaves its popup open.
    notifier.OnCommand = [](QObject*, const QString& notifierId, const QString& command) {
        if (GPool && GPool->HandleCommand(notifierId, command) && GNotifier)
            GNotifier->ClosePopup(notifierId);
    };
    // Ties the life of the pooled commands to their popup: once it has closed, nobody can click
    // them any more.
    notifier.OnCloseNotifier = [](QObject*, const QString& notifierId) {
        if (GPool)
            GPool->CleanUp(notifierId);
    };
}

// The title for popups shown without one. An installed source wins; otherwise it is the display
// name of the logged-in user, and the login name when nobody is logged in or the display name is
// empty.
QString DefaultTitle()
{
    if (GTitleSource)
        return GTitleSource();
    TClientConnection& connection = TClientConnection::Instance();
    QString name;
    if (connection.IsLoggedIn())
        name = EntityDisplayName(connection.GetOwnEntity());
    return name.isEmpty() ? connection.LoginName() : name;
}

// Takes the id that ShowPopup returned, so that the failure sound condition is bound to the popup
// actually shown. Kinds other than failure and beep, PopupSoundNone among them, are silent.
void GiveSound(int soundKind, const QString& notifierId)
{
    switch (soundKind)
    {
    case PopupSoundFailure:
        // The user's failure sound, repeated while the popup is shown.
        PreferencesServices().AddSoundCondition(PreferencesServices().NewFailureSoundCondition(notifierId));
        break;
    case PopupSoundBeep: QApplication::beep(); break;
    default: break;
    }
}
} // namespace

// ---- commands ------------------------------------------------------------------

TDismissNotifyCommand::TDismissNotifyCommand() : TAbstractNotifyCommand(TUserNotificationTexts::tr("OK")) {}

TOpenQVORNotifyCommand::TOpenQVORNotifyCommand() : TAbstractNotifyCommand(TUserNotificationTexts::tr("Open")) {}

bool TOpenQVORNotifyCommand::Execute()
{
    ShowMainWindow();
    // True, so the popup closes once the main window has been asked to show.
    return true;
}

void TNotificationCommandPool::Add(std::unique_ptr<TAbstractNotifyCommand> command)
{
    if (command)
        FCommands.push_back(std::move(command));
}

// Runs the command for a clicked label. If one popup has two commands with the same caption, the
// one added first runs.
bool TNotificationCommandPool::HandleCommand(const QString& notifierId, const QString& caption)
{
    auto found = std::find_if(FCommands.begin(), FCommands.end(), [&](const auto& command) {
        return command->NotifierId() == notifierId && command->Caption() == caption;
    });
    // No command behind the label still closes the popup, so a click on it always has an effect.
    if (found == FCommands.end())
        return true;
    // The command may close its own popup while it runs: it stays alive
    // until it is done.
    TAbstractNotifyCommand* command = found->get();
    // A counter and not a flag, because a running command may cause another to run before it
    // returns. While it is above zero, CleanUp keeps removed commands alive.
    ++FExecuting;
    bool close = false;
    try
    {
        close = command->Execute();
    }
    catch (...)
    {
        // The same bookkeeping as on the normal path; without it the count would stay above zero
        // and retired commands would never be freed.
        --FExecuting;
        if (FExecuting == 0)
            FRetired.clear();
        throw;
    }
    --FExecuting;
    // Just the outermost call frees the retired commands, since an inner one may have retired a
    // command that is still running further up the stack.
    if (FExecuting == 0)
        FRetired.clear();
    return close;
}

void TNotificationCommandPool::CleanUp(const QString& notifierId)
{
    // Moves the commands of this popup to the end while the others keep their order, on which the
    // first-match rule of HandleCommand depends. With commands A1, B1, A2 and the id of A, the
    // list becomes B1, A1, A2 and first points at A1.
    auto first = std::stable_partition(FCommands.begin(), FCommands.end(),
                                       [&](const auto& command) { return command->NotifierId() != notifierId; });
    // Destroying a command inside its own Execute would pull the object from under the running
    // code, so ownership moves to the retired list. The erase below then removes just the emptied
    // pointers.
    if (FExecuting > 0)
        std::move(first, FCommands.end(), std::back_inserter(FRetired));
    FCommands.erase(first, FCommands.end());
}

// Retired commands are not counted, even if one of them is still running.
int TNotificationCommandPool::CountFor(const QString& notifierId) const
{
    return static_cast<int>(std::count_if(FCommands.begin(), FCommands.end(),
                                          [&](const auto& command) { return command->NotifierId() == notifierId; }));
}

// ---- pictures -----------------------------------------------------------------------

void TQVORRefBitmapImageProvider::GetSize(int& width, int& height)
{
    // Without a bitmap the picture reports 0 by 0 and Draw paints nothing.
    width = FBitmap != nullptr ? FBitmap->width() : 0;
    height = FBitmap != nullptr ? FBitmap->height() : 0;
}

void TQVORRefBitmapImageProvider::Draw(QPainter& canvas, const QRect& rect)
{
    if (FBitmap != nullptr)
        DrawResourceBitmap(&canvas, FBitmap, rect);
}

namespace
{
// SM_CXICON by SM_CYICON.
constexpr int ICON_SIZE = 32;
} // namespace

TQVORRefGraphicImageProvider::TQVORRefGraphicImageProvider(const QIcon* icon) : FIcon(icon)
{
    // A null pointer or an empty icon leaves the size at its default of 0 by 0.
    if (FIcon != nullptr && !FIcon->isNull())
    {
        // An icon may have no picture of 32 by 32; Qt then returns a smaller size, never a larger
        // one. An icon with just a 16 by 16 picture is therefore reported as 16 by 16 and not
        // enlarged.
        const QSize size = FIcon->actualSize(QSize(ICON_SIZE, ICON_SIZE));
        FWidth = size.width();
        FHeight = size.height();
    }
}

// Takes the size as given, not from the picture. The icon pointer stays null, which is how Draw
// tells the two kinds apart.
TQVORRefGraphicImageProvider::TQVORRefGraphicImageProvider(const QImage* graphic, int width, int height)
    : FGraphic(graphic), FWidth(width), FHeight(height)
{
}

void TQVORRefGraphicImageProvider::GetSize(int& width, int& height)
{
    width = FWidth;
    height = FHeight;
}

void TQVORRefGraphicImageProvider::Draw(QPainter& canvas, const QRect& rect)
{
    // An icon provider ends here even when its icon is empty. Both kinds paint from the top left
    // corner of the rectangle in the stored size; the rectangle's own size is not used.
    if (FIcon != nullptr)
    {
        if (!FIcon->isNull())
            FIcon->paint(&canvas, QRect(rect.topLeft(), QSize(FWidth, FHeight)));
        return;
    }
    if (FGraphic != nullptr && !FGraphic->isNull())
        canvas.drawImage(QRect(rect.left(), rect.top(), FWidth, FHeight), *FGraphic);
}

// ---- notifier and popup class ------------------------------------------------------------

TQVORPopupNotifier::TQVORPopupNotifier(QWidget* owner) : TPopupNotifier(owner)
{
    // The notification centre calls OnNotify through this registration, so the destructor has to
    // remove the same handler before the object is gone.
    TSingleton::Create<TNotificationCenter>().AddObserver(KM_CLOSE,
                                                          NotificationHandler<&TQVORPopupNotifier::OnNotify>(this));
}

TQVORPopupNotifier::~TQVORPopupNotifier()
{
    TSingleton::Create<TNotificationCenter>().RemoveObserver(
        KM_CLOSE, NotificationHandler<&TQVORPopupNotifier::OnNotify>(this));
}

void TQVORPopupNotifier::OnNotify(uint32_t id, intptr_t, void*)
{
    if (id != KM_CLOSE)
        return;
    // Goes backwards so that removing a popup does not shift those still to be visited. The count
    // is read again before each access because closing one popup may remove others: with three
    // open, if closing index 2 leaves one, index 1 is skipped and index 0 is still closed.
    for (int i = PopupCount() - 1; i >= 0; --i)
        if (i < PopupCount())
            GetPopup(i)->ClosePopup();
}

// The header marks this constructor as invokable, so Qt can create the form from its meta-object,
// which is how form classes are named here.
TQVORPopupNotifierForm::TQVORPopupNotifierForm(QWidget* owner) : TPopupNotifierForm(owner) {}

// ---- the service ---------------------------------------------------------------------------

void InitUserNotification()
{
    // A second call keeps the existing mutex, which someone may be holding.
    if (!GPopupMutex)
        GPopupMutex = std::make_unique<std::recursive_mutex>();
}

void FinalizeUserNotification()
{
    // The notifier goes first, because its callbacks use the pool, and the lock goes last.
    // Afterwards the operations behave as they did before InitUserNotification.
    GNotifier.reset();
    GPool.reset();
    GPopupMutex.reset();
}

QString NewNotificationKey()
{
    TGUID guid;
    NewGuid(guid);
    return GuidToStr(guid);
}

// Takes ownership of the commands and the picture. If it returns early for want of the lock, both
// are freed with the parameters and nothing has been pooled.
QString ShowPopupNotification(const QString& text, const QString& notifierId, TNotifyCommands commands,
                              int soundKind, int timeOut, std::unique_ptr<IImageProvider> imageProvider,
                              const QString& title, TPopupNotifierFormClass formClass)
{
    TPopupLock lock;
    if (!lock.Acquired())
        return QString();
    // A wrong class changes nothing: checked before anything is pooled.
    if (formClass == nullptr)
        formClass = &TQVORPopupNotifierForm::staticMetaObject;
    QV_ASSERT(formClass->inherits(&TQVORPopupNotifierForm::staticMetaObject), USERNOTIFICATION_MODULE);
    EnsurePopupNotifier();

    TCommands captions;
    for (auto& command : commands)
    {
        if (!command)
            continue;
        // The id must be set before pooling, since the pool finds commands by it, and the caption
        // must be read before the command is moved away. Pooling comes before showing, so the
        // first click already finds its command.
        command->SetNotifierId(notifierId);
        captions.append(command->Caption());
        GPool->Add(std::move(command));
    }
    // The title is a setting of the shared notifier, not an argument of ShowPopup, so it is set
    // anew for each popup.
    GNotifier->Title = title.isEmpty() ? DefaultTitle() : title;
    // Replaces 0 alone: 0 becomes 7, while 20 and -1 pass through unchanged.
    const int seconds = timeOut == 0 ? DEFAULT_TIME_OUT : timeOut;
    const QString shown =
        GNotifier->ShowPopup(formClass, text, std::move(imageProvider), seconds, captions, notifierId);
    GiveSound(soundKind, shown);
    return shown;
}

QString ShowPopupText(const QString& text, const QString& notifierId, int soundKind, int timeOut,
                      std::unique_ptr<IImageProvider> imageProvider, const QString& title,
                      TPopupNotifierFormClass formClass)
{
    // A new key for an empty id keeps unrelated texts from sharing one popup id.
    return ShowPopupNotification(text, notifierId.isEmpty() ? NewNotificationKey() : notifierId, {}, soundKind,
                                 timeOut, std::move(imageProvider), title, formClass);
}

QString ShowPopupNotificationFmt(const QString& format, const QStringList& values, const QString& notifierId,
                                 TNotifyCommands commands, int soundKind, int timeOut,
                                 std::unique_ptr<IImageProvider> imageProvider, const QString& title,
                                 TPopupNotifierFormClass formClass)
{
    return ShowPopupNotification(FormatPopupText(format, values), notifierId, std::move(commands), soundKind,
                                 timeOut, std::move(imageProvider), title, formClass);
}

QString ShowPopupTextFmt(const QString& format, const QStringList& values, const QString& notifierId,
                         int soundKind, int timeOut, std::unique_ptr<IImageProvider> imageProvider,
                         const QString& title, TPopupNotifierFormClass formClass)
{
    return ShowPopupText(FormatPopupText(format, values), notifierId, soundKind, timeOut, std::move(imageProvider),
                         title, formClass);
}

bool IsPopupNotificationShown(const QString& notifierId)
{
    TPopupLock lock;
    if (!lock.Acquired())
        return false;
    // Even a mere question creates the notifier if there is none yet, so the call below needs no
    // null test.
    EnsurePopupNotifier();
    return GNotifier->IsPopupShown(notifierId);
}

void ClosePopupNotification(const QString& notifierId)
{
    TPopupLock lock;
    if (!lock.Acquired())
        return;
    EnsurePopupNotifier();
    GNotifier->ClosePopup(notifierId);
}

// Copies the format in one pass and fills the fields as it meets them. "%s: 50%% of %d" with the
// values "Ann" and "8" gives "Ann: 50% of 8".
QString FormatPopupText(const QString& format, const QStringList& values)
{
    QString text;
    text.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i)
    {
        const QChar c = format[i];
        // A percent sign at the very end has no field letter after it and is copied as it stands.
        if (c != QLatin1Char('%') || i + 1 >= format.size())
        {
            text += c;
            continue;
        }
        const QChar field = format[i + 1];
        if (field == QLatin1Char('%'))
        {
            text += QLatin1Char('%');
            ++i;
        }
        else if (field == QLatin1Char('s') || field == QLatin1Char('d') || field == QLatin1Char('u'))
        {
            // A field without a value left becomes empty text, and surplus values are ignored.
            if (next < values.size())
                text += values[next];
            ++next;
            ++i;
        }
        else
            text += c;
    }
    return text;
}

// The lock is released on return, so the pointer is good until FinalizeUserNotification and the
// caller must not delete it.
TQVORPopupNotifier* UserPopupNotifier()
{
    TPopupLock lock;
    if (!lock.Acquired())
        return nullptr;
    EnsurePopupNotifier();
    return GNotifier.get();
}

TNotificationCommandPool* NotificationCommandPool()
{
    // Takes no lock and creates nothing, so the result is null until another operation has made
    // the pool.
    return GPool.get();
}

TPopupTitleSource SetPopupTitleSource(TPopupTitleSource source)
{
    // The old source is handed back so that a caller can put it in again later.
    TPopupTitleSource previous = std::move(GTitleSource);
    GTitleSource = std::move(source);
    return previous;
}
