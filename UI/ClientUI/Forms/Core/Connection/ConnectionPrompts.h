#pragma once

// The message boxes and questions that the log-on answers of the client
// connection and the password change show. They go through one replaceable
// function so that the program's message dialog shows them and tests
// answer them. User-interface thread only.

#include <QString>

namespace ConnectionPrompt
{
// Dialog kinds.
constexpr int Warning = 0;
constexpr int Error = 1;
constexpr int Information = 2;
constexpr int Confirmation = 3;

// Buttons (a set of bits).
constexpr int Yes = 1 << 0;
constexpr int No = 1 << 1;
constexpr int OK = 1 << 2;
constexpr int Cancel = 1 << 3;

// Modal results.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

// Shows the text modally and returns the modal result.
using TMessageDialog = int (*)(const QString& text, int kind, int buttons);

// Installs the function (null restores the default) and returns the
// previous one (null when it was the default).
TMessageDialog SetMessageDialog(TMessageDialog dialog);
int Show(const QString& text, int kind, int buttons);
} // namespace ConnectionPrompt
