#pragma once

// The pictures the controls take from the program they serve: the grid's
// check boxes and the contacts table's focus bitmap. A control names the
// picture by its type and name among the program's compiled-in pictures
// ("BITMAP", "FOCUS_BITMAP"); the program that links the controls defines
// ControlPicture beside its own picture look-up (GraphicSets.cpp of the
// main window), so that no control includes a header of the program.
// Any thread; a picture that is not there gives a null image.

#include <QImage>
#include <QString>

QImage ControlPicture(const QString& type, const QString& name);
