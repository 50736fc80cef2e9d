#include "VM_Box_Tools.h"

QString KindExtension(int kind)
{
    return kind == 1 ? QStringLiteral(".tiff") : QStringLiteral(".wav");
}
