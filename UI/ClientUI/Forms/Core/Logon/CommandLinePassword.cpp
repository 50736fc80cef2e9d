/*
 * Moves the password given on the command line into one secret text shared by the three public
 * functions, and blanks it in the argument area.
 */
#include "CommandLinePassword.h"

#include "SecretStore.h"

#include "qvplatform/secret_memory.h"

#include <cstring>

namespace
{
TSecretText& Taken()
{
    // Created on first use, so it does not depend on the initialisation order of other files.
    static TSecretText password;
    return password;
}

bool IsPasswordItem(const char* argument)
{
    return (argument[0] == 'p' || argument[0] == 'P') && argument[1] == '=';
}
} // namespace

void TakeCommandLinePassword(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        char* argument = argv[i];
        if (argument == nullptr || !IsPasswordItem(argument))
            continue;
        char* value = argument + 2;
        // Measured before the wipe, because afterwards the value starts with a zero byte. For
        // "p=second" the length is 6, and exactly those six bytes are overwritten.
        const size_t length = std::strlen(value);
        QString text = QString::fromLocal8Bit(value, static_cast<qsizetype>(length));
        Taken().Assign(text);
        // The converted copy is a second plain text of the password and has to be wiped as well.
        WipeSecret(text);
        QvSecretWipe(value, length);
    }
}

const TSecretText& CommandLinePassword()
{
    return Taken();
}

void ForgetCommandLinePassword()
{
    Taken().Clear();
}
