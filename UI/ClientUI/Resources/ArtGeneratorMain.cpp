// qvuser_artgen <output folder>: draws the program's placeholder art.

#include "ArtGenerator.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: qvuser_artgen <output folder>\n");
        return 2;
    }
    // No display is needed or wanted at build time.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QString error;
    if (!WriteArt(QString::fromLocal8Bit(argv[1]), &error))
    {
        std::fprintf(stderr, "qvuser_artgen: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
