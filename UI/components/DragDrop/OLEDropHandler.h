#pragma once

// One drop target that serves several controls. The owner lists the
// formats it accepts (format id, aspect, storage-medium bits); at the
// start of a drag over a registered control the handler lists what the
// drag offers, fetches the first accepted format that can be had to prove
// it, and reports enter, over, leave and drop through its events.
//
// On this desktop a drag carries MIME data. A registered format travels as
// a MIME type made from its name (MimeTypeOfFormat), CF_HDROP as a
// "text/uri-list" of local files, and any other MIME type a drag offers is
// the registered format of that very name (the program's in-process drag
// objects among them). Fetching reads the offered payload, for a format
// listed with the memory or the stream medium; an empty payload from
// another process cannot be had. User-interface thread only.

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QWidget;

// Drop effects, as the sources and targets of the platform exchange them.
inline constexpr std::uint32_t DROPEFFECT_NONE = 0;
inline constexpr std::uint32_t DROPEFFECT_COPY = 1;
inline constexpr std::uint32_t DROPEFFECT_MOVE = 2;
inline constexpr std::uint32_t DROPEFFECT_LINK = 4;
// Storage media and the aspect of the format requests.
inline constexpr std::uint32_t TYMED_HGLOBAL = 1;
inline constexpr std::uint32_t TYMED_FILE = 2;
inline constexpr std::uint32_t TYMED_ISTREAM = 4;
inline constexpr std::uint32_t DVASPECT_CONTENT = 1;
// Key and button state of the drag events.
inline constexpr std::uint32_t MK_LBUTTON = 0x01;
inline constexpr std::uint32_t MK_RBUTTON = 0x02;
inline constexpr std::uint32_t MK_SHIFT = 0x04;
inline constexpr std::uint32_t MK_CONTROL = 0x08;
inline constexpr std::uint32_t MK_MBUTTON = 0x10;
inline constexpr std::uint32_t MK_ALT = 0x20;
// Results of registering and revoking a target.
inline constexpr std::int32_t DROP_S_OK = 0;
inline constexpr std::int32_t DROP_S_FALSE = 1;
inline constexpr std::int32_t DRAGDROP_E_NOTREGISTERED = static_cast<std::int32_t>(0x80040100u);
inline constexpr std::int32_t DRAGDROP_E_ALREADYREGISTERED = static_cast<std::int32_t>(0x80040101u);

struct TFormatAspectTymed
{
    std::uint32_t Format = 0; // the low 16 bits are the format id
    std::uint32_t Aspect = DVASPECT_CONTENT;
    std::uint32_t MediumBits = TYMED_HGLOBAL;
};
using TFormatAspectTymedDynArray = std::vector<TFormatAspectTymed>;

// The MIME type a format travels as ("" for an id that is neither CF_HDROP
// nor registered), and the format of a MIME type (registered on first
// sight; 0 when it cannot be).
QString MimeTypeOfFormat(std::uint32_t format);
std::uint32_t FormatOfMimeType(const QString& mimeType);
// The local files of a "text/uri-list" payload; other URLs are no files.
QStringList LocalFilesOfUriList(const QByteArray& payload);

// The data fetched for the chosen format while OnDragEnter or OnDrop runs.
struct TDropMedium
{
    bool Valid = false;
    QByteArray Data;   // the payload as offered
    QStringList Files; // CF_HDROP: the local paths
};

class TTargetWindow;

class TOLEDropHandler final
{
public:
    using TOnDragEnter = std::function<void(TOLEDropHandler* sender, const QMimeData* data,
                                            bool& accept, std::uint32_t& effect,
                                            const QPoint& screenPoint, std::uint32_t keyState)>;
    using TOnDragOver = std::function<void(TOLEDropHandler* sender, std::uint32_t keyState,
                                           const QPoint& screenPoint, std::uint32_t& effect)>;
    using TOnDragLeave = std::function<void(TOLEDropHandler* sender)>;

    // Registers the control (none for null).
    explicit TOLEDropHandler(QWidget* control = nullptr);
    ~TOLEDropHandler();
    TOLEDropHandler(const TOLEDropHandler&) = delete;
    TOLEDropHandler& operator=(const TOLEDropHandler&) = delete;

    // DROP_S_FALSE for null, DRAGDROP_E_ALREADYREGISTERED for a control
    // that is a drop target already, else DROP_S_OK.
    std::int32_t RegisterTarget(QWidget* control);
    // DROP_S_FALSE for null, DRAGDROP_E_NOTREGISTERED when not registered.
    std::int32_t UnregisterTarget(QWidget* control);
    // Every registered control, the last registered first.
    void UnregisterAll();
    int TargetCount() const { return static_cast<int>(FTargets.size()); }

    // A listed format only gains the medium bits; its aspect stays.
    void AddFormat(std::uint32_t format, std::uint32_t mediumBits = TYMED_HGLOBAL,
                   std::uint32_t aspect = DVASPECT_CONTENT);
    int IndexOfFormat(std::uint32_t format) const;
    const TFormatAspectTymedDynArray& Formats() const { return FFormats; }
    // The drag under way offers the format.
    bool HasFormat(std::uint32_t format) const;
    const TFormatAspectTymedDynArray& OfferedFormats() const { return FOffered; }
    bool Accepting() const { return FAccept; }

    // The steps of a drag over a registered control; the target windows
    // call them, tests may too. Each answers the effect for the source.
    std::uint32_t DragEnter(const QMimeData* data, bool fromThisProcess, std::uint32_t effect,
                            const QPoint& screenPoint, std::uint32_t keyState);
    std::uint32_t DragOver(std::uint32_t effect, const QPoint& screenPoint, std::uint32_t keyState);
    void DragLeave();
    std::uint32_t Drop(const QMimeData* data, bool fromThisProcess, std::uint32_t effect,
                       const QPoint& screenPoint, std::uint32_t keyState);

    TOnDragEnter OnDragEnter;
    TOnDragOver OnDragOver;
    TOnDragEnter OnDrop;
    TOnDragLeave OnDragLeave;

    // The format chosen at the drag's entry, and the data fetched for it
    // while OnDragEnter or OnDrop runs (released when the event returns).
    TFormatAspectTymed ChosenFormat;
    TDropMedium Medium;

private:
    friend class TTargetWindow;
    bool Fetch(const QMimeData* data, bool fromThisProcess, const TFormatAspectTymed& format);
    void TargetDestroyed(QWidget* control);

    std::vector<std::unique_ptr<TTargetWindow>> FTargets;
    bool FAccept = false;
    TFormatAspectTymedDynArray FFormats;
    TFormatAspectTymedDynArray FOffered;
};

// Unregisters every control and frees the handler; the pointer ends null.
void FreeOLEDropHandler(std::unique_ptr<TOLEDropHandler>& handler);

// The per-control hook: turns Qt's drag enter, move, leave and drop events
// of its control into the handler's steps.
class TTargetWindow final : public QObject
{
public:
    TTargetWindow(TOLEDropHandler* handler, QWidget* control);
    ~TTargetWindow() override;

    QWidget* Control() const { return FControl; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TOLEDropHandler* FHandler;
    QPointer<QWidget> FControl;
    bool FAcceptedDrops = false;
};

// The platform's effect bits and key state of a Qt drag event.
std::uint32_t EffectsOfActions(Qt::DropActions actions);
std::uint32_t KeyStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
