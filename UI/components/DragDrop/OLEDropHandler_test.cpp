/*
 * Checks the drop handler from both ends: by Qt drag events sent to a registered control, and by
 * direct calls of its DragEnter and Drop steps. DropHandlerTarget joins a control to a handler
 * whose callbacks record the order of events and copy what was fetched; its Drag method plays a
 * whole drag and returns the action answered to each event. The tests then compare those records
 * with the formats the handler was told to accept. Two QMimeData subclasses stand for special
 * sources, one carrying an object of this process and one that makes its payload on request.
 * RegisterClipboardFormatA supplies the voice message format the tests share.
 */
#include "OLEDropHandler.h"

#include "QtTestApplication.h"
#include "qvplatform/win_clipboard.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// An in-process drag as a program's own drag objects make one: an empty
// payload under a MIME type of its own, the object reached through the
// drag's data itself.
struct TDropTestDragObject
{
};

class TDropTestDragData final : public QMimeData
{
public:
    // The name already has the shape of a MIME type, so it serves unchanged both as the key in the
    // data and as the format's name.
    static constexpr const char* Format = "application/x-qv-drop-test-object";

    // The data shares ownership of the object, so the pointer a drop handler receives stays valid
    // for as long as the data does.
    explicit TDropTestDragData(std::shared_ptr<TDropTestDragObject> object) : FObject(std::move(object))
    {
        // The empty payload is still set, because without an entry for this type formats() would
        // not list it and the drag would offer nothing.
        setData(QString::fromLatin1(Format), QByteArray());
    }
    const TDropTestDragObject* Object() const { return FObject.get(); }

    // The object of a drop's data, or null when the data is not one.
    static const TDropTestDragObject* ObjectOf(const QMimeData* data)
    {
        // The cast gives null both for a null pointer and for data of another class, so callers
        // need no check of their own.
        const auto* own = dynamic_cast<const TDropTestDragData*>(data);
        return own != nullptr ? own->Object() : nullptr;
    }

private:
    std::shared_ptr<TDropTestDragObject> FObject;
};

// A control registered with a handler, and what its events saw.
struct DropHandlerTarget
{
    // The callbacks capture this, so a target has to stay where it was built; moving one would
    // leave them pointing at the old object.
    DropHandlerTarget()
    {
        // Qt needs an application object before the first widget is made.
        EnsureTestApplication();
        Control = std::make_unique<QWidget>();
        Control->resize(100, 100);
        Handler = std::make_unique<TOLEDropHandler>(Control.get());
        Handler->OnDragEnter = [this](TOLEDropHandler* sender, const QMimeData*, bool&,
                                      std::uint32_t&, const QPoint&, std::uint32_t)
        {
            Events.push_back("enter");
            // Medium holds the payload just while the event runs, so it is copied out here for the
            // checks made after the drag.
            EnterData = sender->Medium.Data;
            EnterFiles = sender->Medium.Files;
        };
        Handler->OnDragOver =
            [this](TOLEDropHandler*, std::uint32_t, const QPoint&, std::uint32_t& effect)
        {
            Events.push_back("over");
            // Whatever a test put into OverEffect is answered to the source, which shows that the
            // moves carry the callback's choice.
            effect = OverEffect;
        };
        Handler->OnDrop = [this](TOLEDropHandler* sender, const QMimeData* data, bool&,
                                 std::uint32_t& effect, const QPoint&, std::uint32_t)
        {
            Events.push_back("drop");
            DropData = sender->Medium.Data;
            Dragged = TDropTestDragData::ObjectOf(data);
            // Asks for a move on purpose: the tests expect a copy action from the drop all the
            // same.
            effect = DROPEFFECT_MOVE;
        };
        Handler->OnDragLeave = [this](TOLEDropHandler*) { Events.push_back("leave"); };
    }

    // Enter, two moves and the drop (or the leave); the actions answered.
    std::vector<Qt::DropAction> Drag(const QMimeData& data, bool drop = true)
    {
        // Collects one action per event in the order sent: four for a drag that ends in a drop,
        // three for one that leaves, since a leave event answers none.
        std::vector<Qt::DropAction> actions;
        // Both actions are offered, so a move answered by the handler is not cut down for lack of
        // permission from the source.
        const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(QPoint(10, 10), possible, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers synchronously, which is why the event may live on the stack and be
        // read straight afterwards.
        QCoreApplication::sendEvent(Control.get(), &enter);
        // An unaccepted event can still hold a proposed action, so acceptance is tested first and
        // a refusal is recorded as IgnoreAction.
        actions.push_back(enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction);
        for (const QPoint at : {QPoint(20, 20), QPoint(30, 30)})
        {
            QDragMoveEvent move(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(Control.get(), &move);
            actions.push_back(move.isAccepted() ? move.dropAction() : Qt::IgnoreAction);
        }
        if (drop)
        {
            QDropEvent event(QPointF(30, 30), possible, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(Control.get(), &event);
            actions.push_back(event.isAccepted() ? event.dropAction() : Qt::IgnoreAction);
        }
        else
        {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(Control.get(), &leave);
        }
        return actions;
    }

    // Declared before the handler and therefore destroyed after it: the handler can still reach
    // its control while it unregisters.
    std::unique_ptr<QWidget> Control;
    std::unique_ptr<TOLEDropHandler> Handler;
    std::vector<std::string> Events;
    std::uint32_t OverEffect = DROPEFFECT_COPY;
    QByteArray EnterData;
    QStringList EnterFiles;
    QByteArray DropData;
    const TDropTestDragObject* Dragged = nullptr;
};

// Registered while the program's statics are initialised, so the id is ready before any test body
// runs.
const std::uint32_t VoiceMessageFormat = RegisterClipboardFormatA("QV Voice Message Test");
} // namespace

TEST(OLEDropHandler, FormatsTravelAsMimeTypes)
{
    EXPECT_EQ(MimeTypeOfFormat(CF_HDROP), QStringLiteral("text/uri-list"));
    EXPECT_EQ(FormatOfMimeType(QStringLiteral("text/uri-list")), CF_HDROP);
    const QString voice = MimeTypeOfFormat(VoiceMessageFormat);
    // The spaces of the registered name are percent-encoded, since a MIME type cannot contain
    // them.
    EXPECT_EQ(voice, QStringLiteral("application/x-qv-format.QV%20Voice%20Message%20Test"));
    EXPECT_EQ(FormatOfMimeType(voice), VoiceMessageFormat);
    // A MIME type is a format of its own name, and travels as itself.
    const std::uint32_t own = FormatOfMimeType(QString::fromLatin1(TDropTestDragData::Format));
    // Ids of registered formats start at 0xC000; a lower one would clash with the predefined
    // formats such as CF_HDROP.
    EXPECT_GE(own, 0xC000u);
    EXPECT_EQ(MimeTypeOfFormat(own), QString::fromLatin1(TDropTestDragData::Format));
    // An id that nobody registered yields an empty type.
    EXPECT_EQ(MimeTypeOfFormat(0xFFFF), QString());
    // Of the three lines one remains: the comment and the http address are dropped, and %20 in the
    // file's address is decoded to a space.
    EXPECT_EQ(LocalFilesOfUriList("file:///tmp/a%20b.wav\r\n# comment\r\nhttp://example.com/x\r\n"),
              QStringList{QStringLiteral("/tmp/a b.wav")});
}

// The voice messages of this program's own drags travel under the
// registered name itself, which is no MIME type: they are fetched too.
TEST(OLEDropHandler, AFormatOfferedUnderItsRegisteredNameIsFetched)
{
    DropHandlerTarget target;
    target.Handler->AddFormat(VoiceMessageFormat, TYMED_ISTREAM);
    QMimeData data;
    // The key is the bare name with its spaces, not the encoded type that MimeTypeOfFormat
    // returns, so the handler has to recognise both spellings.
    data.setData(QStringLiteral("QV Voice Message Test"), QByteArray("message ids"));
    EXPECT_EQ(target.Drag(data), (std::vector<Qt::DropAction>{Qt::CopyAction, Qt::CopyAction,
                                                              Qt::CopyAction, Qt::CopyAction}));
    EXPECT_EQ(target.Events, (std::vector<std::string>{"enter", "over", "over", "drop"}));
    EXPECT_EQ(target.EnterData, QByteArray("message ids"));
    EXPECT_EQ(target.DropData, QByteArray("message ids"));
}

TEST(OLEDropHandler, AFormatListedTwiceGainsTheMediumBitsAndKeepsItsAspect)
{
    TOLEDropHandler handler;
    handler.AddFormat(VoiceMessageFormat, TYMED_HGLOBAL, DVASPECT_CONTENT);
    // The second call brings aspect 4 and the stream bit. The bits are joined, 1 | 4 = 5, while
    // the aspect of the first call remains.
    handler.AddFormat(VoiceMessageFormat, TYMED_ISTREAM, 4);
    ASSERT_EQ(handler.Formats().size(), 1u);
    EXPECT_EQ(handler.Formats()[0].MediumBits, 5u);
    EXPECT_EQ(handler.Formats()[0].Aspect, DVASPECT_CONTENT);
    EXPECT_EQ(handler.IndexOfFormat(VoiceMessageFormat), 0);
    EXPECT_EQ(handler.IndexOfFormat(CF_HDROP), -1);
}

TEST(OLEDropHandler, ControlsRegisterOnceAndLeaveWhenFreed)
{
    // This test makes its widgets without DropHandlerTarget, so it has to provide the application
    // itself.
    EnsureTestApplication();
    TOLEDropHandler handler;
    EXPECT_EQ(handler.RegisterTarget(nullptr), DROP_S_FALSE);
    EXPECT_EQ(handler.UnregisterTarget(nullptr), DROP_S_FALSE);
    auto first = std::make_unique<QWidget>();
    QWidget second;
    EXPECT_EQ(handler.RegisterTarget(first.get()), DROP_S_OK);
    EXPECT_TRUE(first->acceptDrops());
    EXPECT_EQ(handler.RegisterTarget(first.get()), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(handler.RegisterTarget(&second), DROP_S_OK);
    EXPECT_EQ(handler.TargetCount(), 2);
    // Freeing a registered control must take it out of the handler's list, or the handler would
    // keep an entry for a dead widget.
    first.reset();
    EXPECT_EQ(handler.TargetCount(), 1);
    EXPECT_EQ(handler.UnregisterTarget(&second), DROP_S_OK);
    // Unregistering also takes back the acceptDrops flag that registering had set.
    EXPECT_FALSE(second.acceptDrops());
    EXPECT_EQ(handler.UnregisterTarget(&second), DRAGDROP_E_NOTREGISTERED);

    // The control was released by the first handler above, so a second handler can take it without
    // an "already registered" answer.
    auto owned = std::make_unique<TOLEDropHandler>(&second);
    FreeOLEDropHandler(owned);
    EXPECT_EQ(owned, nullptr);
    EXPECT_FALSE(second.acceptDrops());
}

TEST(OLEDropHandler, ADragOfferingNoAcceptedFormatGivesNoEffectAndOnlyTheLeave)
{
    DropHandlerTarget target;
    target.Handler->AddFormat(VoiceMessageFormat);
    QMimeData data;
    data.setText(QStringLiteral("plain"));
    // Without an accepted format each of the four events is refused and the callbacks stay silent,
    // the drop's included.
    EXPECT_EQ(target.Drag(data), (std::vector<Qt::DropAction>{Qt::IgnoreAction, Qt::IgnoreAction,
                                                              Qt::IgnoreAction, Qt::IgnoreAction}));
    EXPECT_TRUE(target.Events.empty());
    // Events is still empty here, so the single entry comes from this second drag: a leave is
    // reported even though no enter was.
    target.Drag(data, false);
    EXPECT_EQ(target.Events, (std::vector<std::string>{"leave"}));
    EXPECT_FALSE(target.Handler->Accepting());
}

TEST(OLEDropHandler, AnAcceptedFormatIsFetchedAtEntryAndDropAndTheSourceIsToldCopy)
{
    DropHandlerTarget target;
    target.Handler->AddFormat(VoiceMessageFormat);
    QMimeData data;
    data.setText(QStringLiteral("first offered, not accepted"));
    data.setData(MimeTypeOfFormat(VoiceMessageFormat), QByteArray("message records"));
    // A move effect tells the steps apart: both moves answer it, while the entry and the drop
    // answer copy.
    target.OverEffect = DROPEFFECT_MOVE;
    EXPECT_EQ(target.Drag(data), (std::vector<Qt::DropAction>{Qt::CopyAction, Qt::MoveAction,
                                                              Qt::MoveAction, Qt::CopyAction}));
    EXPECT_EQ(target.Events, (std::vector<std::string>{"enter", "over", "over", "drop"}));
    EXPECT_EQ(target.EnterData, QByteArray("message records"));
    EXPECT_EQ(target.DropData, QByteArray("message records"));
    // The chosen format and the list of offered formats outlast the drop; the fetched payload does
    // not.
    EXPECT_EQ(target.Handler->ChosenFormat.Format, VoiceMessageFormat);
    EXPECT_TRUE(target.Handler->HasFormat(VoiceMessageFormat));
    EXPECT_FALSE(target.Handler->Medium.Valid); // released after the event
}

// The payload is had as memory or as a stream, never as a file: a format
// listed for the stream medium alone (as the voice messages are) is
// fetched, one listed for files alone is not.
TEST(OLEDropHandler, AFormatListedForTheStreamMediumIsFetchedOneForFilesIsNot)
{
    for (const std::uint32_t medium : {TYMED_ISTREAM, TYMED_FILE})
    {
        // Names the medium in a failure message, as both rounds run the same checks.
        SCOPED_TRACE(medium);
        DropHandlerTarget target;
        target.Handler->AddFormat(VoiceMessageFormat, medium);
        QMimeData data;
        data.setData(MimeTypeOfFormat(VoiceMessageFormat), QByteArray("message records"));
        target.Drag(data);
        // With the file medium the drag is accepted and the moves are reported, but a payload in
        // memory cannot satisfy that medium, so neither the entry nor the drop is.
        if (medium == TYMED_ISTREAM)
        {
            EXPECT_EQ(target.Events, (std::vector<std::string>{"enter", "over", "over", "drop"}));
            EXPECT_EQ(target.DropData, QByteArray("message records"));
        }
        else
            EXPECT_EQ(target.Events, (std::vector<std::string>{"over", "over"}))
                << "accepted, but neither entry nor drop had data";
    }
}

// From another program an empty payload cannot be had: the next offered
// format is tried, and when the last accepted one fails the drag stays
// accepted with no data for the drop.
TEST(OLEDropHandler, APayloadThatCannotBeHadIsSkippedButTheLastAcceptedKeepsTheDrag)
{
    DropHandlerTarget target;
    TOLEDropHandler& handler = *target.Handler;
    handler.AddFormat(VoiceMessageFormat);
    handler.AddFormat(CF_HDROP);
    QMimeData data;
    // The voice format is offered with nothing in it, so the handler has to pass over it and go on
    // to the file list.
    data.setData(MimeTypeOfFormat(VoiceMessageFormat), QByteArray());
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/two.wav"))});
    // The step is called directly because its second argument decides whether the data counts as
    // coming from this process.
    EXPECT_EQ(handler.DragEnter(&data, false, DROPEFFECT_COPY, QPoint(), MK_LBUTTON),
              DROPEFFECT_COPY);
    EXPECT_EQ(target.Events, (std::vector<std::string>{"enter"}));
    EXPECT_EQ(handler.ChosenFormat.Format, CF_HDROP);
    EXPECT_EQ(target.EnterFiles, QStringList{QStringLiteral("/tmp/two.wav")});

    // The record is cleared so that the checks below see just the events of the second drag.
    target.Events.clear();
    QMimeData empty;
    empty.setData(MimeTypeOfFormat(VoiceMessageFormat), QByteArray());
    EXPECT_EQ(handler.DragEnter(&empty, false, DROPEFFECT_COPY, QPoint(), MK_LBUTTON),
              DROPEFFECT_COPY);
    EXPECT_TRUE(handler.Accepting());
    // The drop answers copy although OnDrop did not run, as the drag had been accepted at its
    // entry.
    EXPECT_EQ(handler.Drop(&empty, false, DROPEFFECT_COPY, QPoint(), 0), DROPEFFECT_COPY);
    EXPECT_TRUE(target.Events.empty()); // neither entry nor drop had data
    // Made in this program, an empty payload is the data.
    EXPECT_EQ(handler.DragEnter(&empty, true, DROPEFFECT_COPY, QPoint(), MK_LBUTTON),
              DROPEFFECT_COPY);
    EXPECT_EQ(target.Events, (std::vector<std::string>{"enter"}));
}

TEST(OLEDropHandler, DroppedFilesArriveAsLocalPaths)
{
    DropHandlerTarget target;
    target.Handler->AddFormat(CF_HDROP);
    QMimeData files;
    // One address is local and one is remote; the remote one must vanish without spoiling the drop
    // of the other.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/one.wav")),
                   QUrl(QStringLiteral("https://example.com/"))});
    target.Drag(files);
    EXPECT_EQ(target.EnterFiles, QStringList{QStringLiteral("/tmp/one.wav")});
    EXPECT_EQ(target.Events.back(), "drop");

    DropHandlerTarget web;
    web.Handler->AddFormat(CF_HDROP);
    QMimeData urls;
    urls.setUrls({QUrl(QStringLiteral("https://example.com/"))});
    web.Drag(urls);
    // A list without a single local file does not count as offering CF_HDROP, so not even the
    // moves are reported.
    EXPECT_TRUE(web.Events.empty());
    EXPECT_FALSE(web.Handler->HasFormat(CF_HDROP));
}

namespace
{
// Data whose file list is written only when asked for (as the voicemail
// window's message drags do); the requests are counted.
class TFilesOnRequest final : public QMimeData
{
public:
    // The types are announced without making a payload, so a handler can list what is offered
    // without raising FileRequests.
    QStringList formats() const override
    {
        return {QStringLiteral("text/uri-list"), MimeTypeOfFormat(VoiceMessageFormat)};
    }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }
    // Mutable because retrieveData, which counts the requests, is const.
    mutable int FileRequests = 0;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override
    {
        if (mimeType == QLatin1String("text/uri-list"))
        {
            ++FileRequests;
            // The answer has the form of a "text/uri-list" payload: one encoded address closed by
            // a CR LF pair.
            return QUrl::fromLocalFile(QStringLiteral("/tmp/written.wav")).toEncoded() + "\r\n";
        }
        return QByteArray("message records");
    }
};
} // namespace

// A handler that takes no files never asks for the file list a drag
// offers: the source would write its files for nothing.
TEST(OLEDropHandler, AFileListIsAskedForOnlyByAHandlerThatTakesFiles)
{
    DropHandlerTarget messages;
    messages.Handler->AddFormat(VoiceMessageFormat);
    TFilesOnRequest data;
    messages.Drag(data);
    EXPECT_EQ(messages.Events, (std::vector<std::string>{"enter", "over", "over", "drop"}));
    EXPECT_EQ(messages.DropData, QByteArray("message records"));
    // Zero covers the whole drag, including the step that lists the offered formats: listing must
    // not read the file payload.
    EXPECT_EQ(data.FileRequests, 0);

    DropHandlerTarget files;
    files.Handler->AddFormat(CF_HDROP);
    TFilesOnRequest offered;
    files.Drag(offered);
    EXPECT_EQ(files.EnterFiles, QStringList{QStringLiteral("/tmp/written.wav")});
    // The exact number is left open, since the payload may be read more than once in a drag.
    EXPECT_GT(offered.FileRequests, 0);
}

TEST(OLEDropHandler, AnInProcessDragReachesTheDropWithItsObject)
{
    DropHandlerTarget target;
    // Looking up the MIME type registers it as a format, which gives the id to list.
    target.Handler->AddFormat(FormatOfMimeType(QString::fromLatin1(TDropTestDragData::Format)));
    TDropTestDragData data(std::make_shared<TDropTestDragObject>());
    target.Drag(data);
    // The payload is empty, so an enter event shows that the drag was taken as made in this
    // process.
    EXPECT_EQ(target.Events.front(), "enter");
    EXPECT_EQ(target.Events.back(), "drop");
    EXPECT_EQ(target.Dragged, data.Object());
    // Guards the comparison above, which two null pointers would pass as well.
    EXPECT_NE(target.Dragged, nullptr);
}
