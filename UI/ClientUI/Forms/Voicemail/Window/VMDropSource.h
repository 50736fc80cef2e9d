#pragma once

// Voice messages dragged out of the voicemail window. The drag carries the
// messages' ids under the private format "QV VM Message" (8 bytes an id,
// back to back in the order of the selection) for the program's own drop
// targets, and the messages as sound or fax files ("text/uri-list") for
// everyone else. The files are written into the local temporary folder
// only when a target asks for them, in one receive batch under the
// voicemail centre's lock. Main thread.

#include "Tools.h"
#include "VM_Definitions.h"

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QStringList>

class QWidget;

class TVMDropSource final : public QMimeData
{
    Q_OBJECT

public:
    TVMDropSource();

    // Keeps a copy of the ids and rebuilds the id stream.
    void SetMessages(const TMessageArray& messages);
    const TMessageArray& Messages() const { return FMessages; }
    const QByteArray& IdStream() const { return FIdStream; }

    // Writes the message files for the current selection; false when there
    // are no messages, the user cancelled (the files already written are
    // removed again) or writing failed (shown in the error dialog).
    bool WriteMessageFiles() const;
    // The names written by the last request for files, in order.
    const QStringList& CreatedFiles() const { return FCreatedFiles; }

    // Writes the files and places them on the clipboard; true when it did.
    bool CopyFilesToClipboard();

    // A drag of copy or move from the widget; the drag owns the object.
    Qt::DropAction Execute(QWidget* source);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    TMessageArray FMessages;
    QByteArray FIdStream;
    mutable QStringList FCreatedFiles;
};

// The file name a message gets in the folder: the caller text, a space
// and the received time in the short date and time format, each control
// character and each of "*/:<>?\| turned into "-", then "[n]" while taken
// (ignoring case), then the kind's extension. A base too long for the
// file system is cut before the suffix.
QString VMDropFileName(const QString& folder, const QString& callerText, TDateTime received, int kind,
                       const QStringList& taken);
