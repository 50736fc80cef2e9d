// The client program's main routine. Qt's application object comes first
// (every window and dialog needs it); then the program runs.

#include "QVUserProgram.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    return RunQVUser();
}
