#pragma once

// A tool tip shows rich text whenever its text looks like markup
// (Qt::mightBeRichText): a name or message from the PBX or another user
// holding "<b>" or "<img>" would be rendered. The text as a tool tip that
// shows it as it stands, line breaks kept.

#include <QString>

QString PlainToolTip(const QString& text);
