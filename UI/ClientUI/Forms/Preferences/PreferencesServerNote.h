#pragma once

// The note over the controls of a page that come from the user's record on
// the PBX: shown, with those controls disabled, when the record could not
// be read, because nothing the user changed there could be sent.

class QLabel;
class QWidget;

// A label on the page ("lbServerPrefsNote"), visible exactly when the
// record is missing.
QLabel* NewServerPrefsNote(QWidget* page, bool serverPrefsLoaded);
