#pragma once

// Build-time art for every picture, icon and cursor the program's resource
// tables name: each a symbol that says what the picture means (ArtSymbols.h),
// in one colour a meaning, no text (no system fonts, so the output does not
// depend on the machine), in the forms the tables fix: "A" 32-bit PNG with
// alpha (RC_DATA), "R" opaque PNG drawn on the key colour (BITMAP), "I" icon
// (ICON); every "A" picture and icon also at twice its size under its name
// + "@2x" for screens of a device pixel ratio of 2. The disabled tool-bar
// pictures are the enabled drawings greyed. Same input, same bytes, every run.
//
// Needs a QGuiApplication (the icons and the recorded logo); any platform
// plugin, offscreen included.

#include <QByteArray>
#include <QString>

#include <vector>

// One resource: type folder, resource name, file name and contents.
struct TArtResource
{
    QString Type;
    QString Name;
    QString FileName;
    QByteArray Bytes;
};

// The key colour of every plain picture: magenta.
constexpr unsigned ART_KEY_COLOR = 0xFFFF00FFu;

// Every resource, in a fixed order.
std::vector<TArtResource> GenerateArtResources();

// Writes the resources under outDir/<Type>/<FileName> and the resource
// collection file outDir/qvuser_art.qrc (aliases "<Type>/<Name>", prefix
// "/qvuser"). False with a message when a file cannot be written.
bool WriteArt(const QString& outDir, QString* error);
