#pragma once

// Build-time placeholder art for every picture, icon and cursor the
// program's resource tables name: simple shapes coloured by a hue taken from
// the picture's name, a caption in a built-in pixel font (no system fonts,
// so the output does not depend on the machine), in the forms the tables
// fix: "A" 32-bit PNG with alpha (RC_DATA), "R" opaque PNG drawn on the key
// colour (BITMAP), "I" icon (ICON). Same input, same bytes, every run.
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
