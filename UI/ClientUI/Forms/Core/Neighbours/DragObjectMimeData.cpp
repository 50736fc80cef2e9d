/*
 * Wraps a drag object in Qt mime data and gets it back on the drop side by casting to the
 * program's own class.
 */
#include "DragObjectMimeData.h"

#include "AddressBookItemsList.h"

const char* const TDragObjectMimeData::Format = "application/x-qvuser-drag-object";

ISession* TSessionDragObject::GetSession() const
{
    // The session may have been destroyed, so its pointer is only looked up in the list; without a
    // list the answer is null.
    return FList != nullptr && FList->Contains(FSession) ? FSession : nullptr;
}

TDragObjectMimeData::TDragObjectMimeData(std::shared_ptr<TSessionDragObject> session)
    : FSession(std::move(session))
{
    // The payload is empty; the format name alone marks the drag.
    setData(QString::fromLatin1(Format), QByteArray());
}

TDragObjectMimeData::TDragObjectMimeData(std::shared_ptr<TAddressBookEntriesDragObject> entries)
    : FEntries(std::move(entries))
{
    setData(QString::fromLatin1(Format), QByteArray());
}

const TSessionDragObject* TDragObjectMimeData::SessionObjectOf(const QMimeData* data)
{
    // The cast gives null for foreign data and for null.
    const auto* own = qobject_cast<const TDragObjectMimeData*>(data);
    return own != nullptr ? own->SessionObject() : nullptr;
}

const TAddressBookEntriesDragObject* TDragObjectMimeData::EntriesObjectOf(const QMimeData* data)
{
    const auto* own = qobject_cast<const TDragObjectMimeData*>(data);
    return own != nullptr ? own->EntriesObject() : nullptr;
}
