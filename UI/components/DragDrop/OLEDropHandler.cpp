/*
 * Brings widget drag and drop into the form of a Windows drop target. A hook on each registered
 * control filters its drag events, turns Qt actions, buttons and positions into effects, key
 * states and screen points, and passes them to the handler shared by all its controls. On enter
 * the handler matches the offered formats with those added by AddFormat and remembers one; moves
 * and the drop are answered from that result, so an enter has to come first. Data is fetched only
 * around a callback and released straight after it.
 */
#include "OLEDropHandler.h"

#include "qvplatform/win_clipboard.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace
{
const QString UriListType = QStringLiteral("text/uri-list");
// A registered name that is no MIME type travels under this prefix with
// the name percent-encoded.
const QString RegisteredPrefix = QStringLiteral("application/x-qv-format.");
// A MIME payload is had as memory or read as a stream alike (the voice
// messages are asked for as a stream); it is no file.
constexpr std::uint32_t PayloadMedia = TYMED_HGLOBAL | TYMED_ISTREAM;

// Tells a type such as text/plain from a free-form registered name: there must be text on both
// sides of the first slash and nothing but visible ASCII.
bool IsMimeType(const QString& name)
{
    // indexOf gives -1 without a slash, so one test covers both a missing and a leading slash.
    const qsizetype slash = name.indexOf(u'/');
    if (slash <= 0 || slash == name.size() - 1)
        return false;
    for (QChar c : name)
        if (c.unicode() <= u' ' || c.unicode() >= 0x7F)
            return false;
    return true;
}

// Drops the data fetched for an event when the event returns.
struct TReleaseMedium
{
    TDropMedium& Medium;
    ~TReleaseMedium() { Medium = TDropMedium(); }
};

// Data of a drag from another program reaches us as Qt's platform data;
// data made here is the source's own object, whose payload may be empty by
// design (the in-process drag objects).
bool FromThisProcess(const QDropEvent& event)
{
    return event.source() != nullptr || !event.mimeData()->inherits("QInternalMimeData");
}

// The name a format id was registered under; empty for none.
QString RegisteredName(std::uint32_t format)
{
    // The returned length leaves out the terminator; 0 means no name was found. Only the low 16
    // bits of the id are looked up.
    char name[256] = {};
    const int length = GetClipboardFormatNameA(format & 0xFFFFu, name, sizeof name);
    return length > 0 ? QString::fromLatin1(name, length) : QString();
}

// Reduces a set of effects to one action, with copy before move before link: COPY and MOVE
// together give CopyAction.
Qt::DropAction ActionOfEffect(std::uint32_t effect)
{
    if (effect & DROPEFFECT_COPY)
        return Qt::CopyAction;
    if (effect & DROPEFFECT_MOVE)
        return Qt::MoveAction;
    if (effect & DROPEFFECT_LINK)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}
} // namespace

// File drops have a fixed type, MIME names pass unchanged, and other names are wrapped: "QV VM
// Message" becomes "application/x-qv-format.QV%20VM%20Message". An id without a name gives an
// empty string.
QString MimeTypeOfFormat(std::uint32_t format)
{
    if ((format & 0xFFFFu) == CF_HDROP)
        return UriListType;
    const QString text = RegisteredName(format);
    if (text.isEmpty())
        return QString();
    if (IsMimeType(text))
        return text;
    return RegisteredPrefix + QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The way back from MimeTypeOfFormat. A name without the prefix is registered as it stands, so "QV
// VM Message" and its wrapped form lead to the same id.
std::uint32_t FormatOfMimeType(const QString& mimeType)
{
    if (mimeType == UriListType)
        return CF_HDROP;
    QByteArray name;
    if (mimeType.startsWith(RegisteredPrefix))
        name = QByteArray::fromPercentEncoding(mimeType.mid(RegisteredPrefix.size()).toLatin1());
    else
        name = mimeType.toLatin1();
    // Registering a known name returns the id it already has, which lets ids be compared between
    // source and target.
    return RegisterClipboardFormatA(name.constData());
}

QStringList LocalFilesOfUriList(const QByteArray& payload)
{
    QStringList files;
    for (const QByteArray& line : payload.split('\n'))
    {
        // Lines of a uri-list end in CR LF; the split leaves the CR, and trimming removes it. The
        // empty piece after the last line end is skipped below, as are # comment lines.
        const QByteArray entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(entry);
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

// Keeps every allowed action, unlike ActionOfEffect, which picks one: copy and move allowed give
// both bits.
std::uint32_t EffectsOfActions(Qt::DropActions actions)
{
    std::uint32_t effects = DROPEFFECT_NONE;
    if (actions & Qt::CopyAction)
        effects |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction)
        effects |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction)
        effects |= DROPEFFECT_LINK;
    return effects;
}

// Builds the MK_ bit mask a Windows drop target receives; with the left button and Ctrl down it is
// MK_LBUTTON | MK_CONTROL.
std::uint32_t KeyStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    std::uint32_t state = 0;
    if (buttons & Qt::LeftButton)
        state |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        state |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        state |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        state |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        state |= MK_CONTROL;
    if (modifiers & Qt::AltModifier)
        state |= MK_ALT;
    return state;
}

// ---- TOLEDropHandler ------------------------------------------------------------------

TOLEDropHandler::TOLEDropHandler(QWidget* control)
{
    RegisterTarget(control);
}

TOLEDropHandler::~TOLEDropHandler()
{
    UnregisterAll();
}

std::int32_t TOLEDropHandler::RegisterTarget(QWidget* control)
{
    if (!control)
        return DROP_S_FALSE;
    // A second hook on the same control would pass each event to the handler twice.
    for (const auto& target : FTargets)
        if (target->Control() == control)
            return DRAGDROP_E_ALREADYREGISTERED;
    // Creating the hook is the registration: its constructor turns on drops and installs the event
    // filter.
    FTargets.push_back(std::make_unique<TTargetWindow>(this, control));
    return DROP_S_OK;
}

std::int32_t TOLEDropHandler::UnregisterTarget(QWidget* control)
{
    if (!control)
        return DROP_S_FALSE;
    const auto at =
        std::find_if(FTargets.begin(), FTargets.end(),
                     [control](const auto& target) { return target->Control() == control; });
    if (at == FTargets.end())
        return DRAGDROP_E_NOTREGISTERED;
    // Erasing destroys the hook, which takes its filter off and gives the control back its former
    // acceptDrops setting.
    FTargets.erase(at);
    return DROP_S_OK;
}

void TOLEDropHandler::UnregisterAll()
{
    while (!FTargets.empty())
        FTargets.pop_back();
}

// Runs from the control's destroyed signal, so the pointer serves only for comparison and the
// widget is not touched.
void TOLEDropHandler::TargetDestroyed(QWidget* control)
{
    // A freed control leaves with its registration.
    FTargets.erase(std::remove_if(FTargets.begin(), FTargets.end(),
                                  [control](const auto& target) {
                                      // An entry whose control already reads as null is removed
                                      // too, since its address can no longer be matched.
                                      return target->Control() == nullptr ||
                                             target->Control() == control;
                                  }),
                   FTargets.end());
}

void TOLEDropHandler::AddFormat(std::uint32_t format, std::uint32_t mediumBits,
                                std::uint32_t aspect)
{
    // Each format has one entry, in the order of first adding. Adding it again only widens its
    // media; the aspect given first stays.
    const int index = IndexOfFormat(format);
    if (index >= 0)
    {
        FFormats[static_cast<size_t>(index)].MediumBits |= mediumBits;
        return;
    }
    FFormats.push_back({format, aspect, mediumBits});
}

int TOLEDropHandler::IndexOfFormat(std::uint32_t format) const
{
    for (size_t i = 0; i < FFormats.size(); ++i)
        if (FFormats[i].Format == format)
            return static_cast<int>(i);
    return -1;
}

// Asks about the formats the drag offered at its last enter, not about those the handler takes.
bool TOLEDropHandler::HasFormat(std::uint32_t format) const
{
    return std::any_of(FOffered.begin(), FOffered.end(),
                       [format](const TFormatAspectTymed& offered)
                       { return offered.Format == format; });
}

bool TOLEDropHandler::Fetch(const QMimeData* data, bool fromThisProcess,
                            const TFormatAspectTymed& format)
{
    // Emptied first, so a failed fetch can't leave the data of an earlier one behind.
    Medium = TDropMedium();
    // A format added without memory or stream among its media is never fetched, nor is one with an
    // aspect other than content.
    if (!data || (format.MediumBits & PayloadMedia) == 0 || format.Aspect != DVASPECT_CONTENT)
        return false;
    QString type = MimeTypeOfFormat(format.Format);
    // A drag of this program offers a registered name that is no MIME type
    // under the name itself (the voice messages' "QV VM Message").
    if (!type.isEmpty() && !data->hasFormat(type))
        type = RegisteredName(format.Format);
    // Neither the wrapped nor the plain name is on offer, or the id has no name at all.
    if (type.isEmpty() || !data->hasFormat(type))
        return false;
    const QByteArray payload = data->data(type);
    if ((format.Format & 0xFFFFu) == CF_HDROP)
    {
        const QStringList files = LocalFilesOfUriList(payload);
        if (files.isEmpty())
            return false;
        Medium.Files = files;
    }
    else if (payload.isEmpty() && !fromThisProcess)
        return false;
    // Set only after all checks have passed. An empty payload gets here when it comes from this
    // program.
    Medium.Valid = true;
    Medium.Data = payload;
    return true;
}

// Works in two passes: first the source's types become format ids, then the offers are tried in
// the source's order until one is registered here and its data can be had. That one stays in
// ChosenFormat for the drop.
std::uint32_t TOLEDropHandler::DragEnter(const QMimeData* data, bool fromThisProcess,
                                         std::uint32_t effect, const QPoint& screenPoint,
                                         std::uint32_t keyState)
{
    // One handler serves many drags, so the result of the last one is cleared before anything can
    // return.
    FAccept = false;
    FOffered.clear();
    ChosenFormat = TFormatAspectTymed();
    if (!data)
        return DROPEFFECT_NONE;
    for (const QString& type : data->formats())
    {
        // Formats unknown so far are registered here as well; 0 means that failed.
        const std::uint32_t format = FormatOfMimeType(type);
        if (format == 0)
            continue;
        // A uri-list of no local files is no file drop. Only a handler that
        // takes files looks into it: a source may write its files for that.
        if (format == CF_HDROP && IndexOfFormat(CF_HDROP) >= 0 && LocalFilesOfUriList(data->data(type)).isEmpty())
            continue;
        // Two types may name one format, for instance a plain name and its wrapped form; it is
        // listed once.
        if (!HasFormat(format))
            FOffered.push_back({format, DVASPECT_CONTENT, PayloadMedia});
    }
    for (const TFormatAspectTymed& offered : FOffered)
    {
        const int index = IndexOfFormat(offered.Format);
        FAccept = index >= 0;
        if (!FAccept)
            continue;
        // The handler's own entry is copied, so Fetch checks the media and aspect given to
        // AddFormat, not those of the offer.
        ChosenFormat = FFormats[static_cast<size_t>(index)];
        // Lives for one pass of the loop: Medium is emptied after the callback and also when a
        // failed fetch moves on to the next offer.
        TReleaseMedium release{Medium};
        if (!Fetch(data, fromThisProcess, ChosenFormat))
            continue;
        // The callback gets the acceptance and effect of this enter, and runs at most once since
        // the loop ends after it.
        if (OnDragEnter)
            OnDragEnter(this, data, FAccept, effect, screenPoint, keyState);
        break;
    }
    return FAccept ? effect : DROPEFFECT_NONE;
}

std::uint32_t TOLEDropHandler::DragOver(std::uint32_t effect, const QPoint& screenPoint,
                                        std::uint32_t keyState)
{
    // Without an accepted enter the callback is not asked.
    if (!FAccept)
        return DROPEFFECT_NONE;
    // With no callback set, an accepted drag shows as a copy.
    if (!OnDragOver)
        return DROPEFFECT_COPY;
    OnDragOver(this, keyState, screenPoint, effect);
    return effect;
}

void TOLEDropHandler::DragLeave()
{
    // Moves and drops are refused from here until another enter accepts.
    FAccept = false;
    if (OnDragLeave)
        OnDragLeave(this);
}

std::uint32_t TOLEDropHandler::Drop(const QMimeData* data, bool fromThisProcess,
                                    std::uint32_t effect, const QPoint& screenPoint,
                                    std::uint32_t keyState)
{
    if (!FAccept)
        return DROPEFFECT_NONE;
    {
        // The inner block ends the release guard before the return, so the data is there for
        // OnDrop and gone afterwards.
        TReleaseMedium release{Medium};
        // The data is fetched anew because what the enter fetched was released; ChosenFormat is
        // all that was kept.
        if (Fetch(data, fromThisProcess, ChosenFormat) && OnDrop)
            OnDrop(this, data, FAccept, effect, screenPoint, keyState);
    }
    // The source is told of a copy whatever the target did: it must not
    // delete what it dragged.
    return DROPEFFECT_COPY;
}

// Takes the hooks off while the handler is still whole, then leaves the caller's pointer null. A
// null pointer is accepted, so a second call does nothing.
void FreeOLEDropHandler(std::unique_ptr<TOLEDropHandler>& handler)
{
    if (!handler)
        return;
    handler->UnregisterAll();
    handler.reset();
}

// ---- TTargetWindow --------------------------------------------------------------------

TTargetWindow::TTargetWindow(TOLEDropHandler* handler, QWidget* control)
    : FHandler(handler), FControl(control), FAcceptedDrops(control->acceptDrops())
{
    // The former setting was saved by the initializer above; it has to be read before this line
    // overwrites it.
    control->setAcceptDrops(true);
    control->installEventFilter(this);
    // The handler frees this hook here: nothing of it is used after.
    QObject::connect(
        control, &QObject::destroyed, this,
        [handler = FHandler](QObject* gone)
        { handler->TargetDestroyed(static_cast<QWidget*>(gone)); },
        Qt::DirectConnection);
}

TTargetWindow::~TTargetWindow()
{
    // With the control gone there is no filter to remove and no setting to restore.
    if (!FControl)
        return;
    FControl->removeEventFilter(this);
    FControl->setAcceptDrops(FAcceptedDrops);
}

// Returning true keeps a drag event from the control's own handlers; everything else goes on to it
// with false.
bool TTargetWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FControl)
        return false;
    switch (event->type())
    {
    case QEvent::DragEnter:
    {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        // Event positions are relative to the control, while the handler's callbacks take screen
        // points.
        const QPoint screen = FControl->mapToGlobal(enter->position().toPoint());
        const std::uint32_t effect = FHandler->DragEnter(
            enter->mimeData(), FromThisProcess(*enter), EffectsOfActions(enter->possibleActions()),
            screen, KeyStateOf(enter->buttons(), enter->modifiers()));
        // Taken either way, so that moves and the leave come here.
        enter->setDropAction(ActionOfEffect(effect));
        enter->accept();
        return true;
    }
    case QEvent::DragMove:
    {
        auto* move = static_cast<QDragMoveEvent*>(event);
        const QPoint screen = FControl->mapToGlobal(move->position().toPoint());
        const std::uint32_t effect =
            FHandler->DragOver(EffectsOfActions(move->possibleActions()), screen,
                               KeyStateOf(move->buttons(), move->modifiers()));
        // The answer is given anew for each move, so a control can take the drag at one spot and
        // refuse it at another. IgnoreAction stands for an effect with none of the three known
        // bits.
        const Qt::DropAction action = ActionOfEffect(effect);
        if (action == Qt::IgnoreAction)
            move->ignore();
        else
        {
            move->setDropAction(action);
            move->accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        FHandler->DragLeave();
        return true;
    case QEvent::Drop:
    {
        auto* drop = static_cast<QDropEvent*>(event);
        const QPoint screen = FControl->mapToGlobal(drop->position().toPoint());
        const std::uint32_t effect = FHandler->Drop(
            drop->mimeData(), FromThisProcess(*drop), EffectsOfActions(drop->possibleActions()),
            screen, KeyStateOf(drop->buttons(), drop->modifiers()));
        // Drop gives this only when the drag was not accepted; otherwise the source is told
        // CopyAction.
        if (effect == DROPEFFECT_NONE)
            drop->ignore();
        else
        {
            drop->setDropAction(ActionOfEffect(effect));
            drop->accept();
        }
        return true;
    }
    default:
        return false;
    }
}
