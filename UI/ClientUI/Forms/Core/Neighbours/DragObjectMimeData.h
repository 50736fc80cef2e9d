#pragma once

// The in-process drag objects of the session rows and the address book,
// carried through Qt's drag and drop: a drag started in this program puts
// a TDragObjectMimeData on the drag, and a drop target of this program
// reads the object back. Another process sees only an empty payload of
// the program's own type. User-interface thread only.

#include "INeighbourCalls.h"

#include <QMimeData>

#include <memory>

// The drag object of a voice session: gives the session while it is still
// in the session list (the call may end during the drag); the session
// itself is never read before that.
class TSessionDragObject final
{
public:
    TSessionDragObject(ISession* session, const ISessionList* list) : FSession(session), FList(list)
    {
    }
    ISession* GetSession() const;

private:
    ISession* FSession;
    const ISessionList* FList;
};

// The drag object of address-book items (AddressBookItemsList.h).
class TAddressBookEntriesDragObject;

class TDragObjectMimeData final : public QMimeData
{
    Q_OBJECT

public:
    static const char* const Format;

    explicit TDragObjectMimeData(std::shared_ptr<TSessionDragObject> session);
    explicit TDragObjectMimeData(std::shared_ptr<TAddressBookEntriesDragObject> entries);

    const TSessionDragObject* SessionObject() const { return FSession.get(); }
    const TAddressBookEntriesDragObject* EntriesObject() const { return FEntries.get(); }

    // The drag object of a drop event's data, or null when the data did
    // not come from this program.
    static const TSessionDragObject* SessionObjectOf(const QMimeData* data);
    static const TAddressBookEntriesDragObject* EntriesObjectOf(const QMimeData* data);

private:
    std::shared_ptr<TSessionDragObject> FSession;
    std::shared_ptr<TAddressBookEntriesDragObject> FEntries;
};
