#pragma once

// The client program under the companion application (DCX mode): the mode
// queries, the registration with the companion, and the dispatch of the
// companion's requests (DLLMSG_DCX_REQUEST) to a wrapper of the window they
// name, which carries the command out on the window and writes the answer.
//
// The client library's serving thread waits on the request's completion
// event until the program has answered (five minutes at most), so every
// request ends with the event signalled exactly once, whatever happened.
// A command that opens a modal dialog answers from the dialog's
// activation, while the dialog is still open (TModalFormWaiter).
//
// User-interface thread only.

#include "qvplatform/win_types.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class TDCXFormWrapper;
class TDCXGenericWrapper;

// ---- mode queries (the client library's) ----------------------------------------------

bool IsDCXMode();
int32_t GetDCXModeValue();
void EnforceDCXMode(int32_t value);
// The library's switch that behaves as if the network cable were pulled.
void NetworkCableUnpluggedEmulation();

// The login name the log-on was given (command line or hand-over), sent
// with the registration; empty otherwise.
void SetDCXLoginName(const QString& loginName);
QString DCXLoginName();

// Registers with the companion (the mode value and the DCX login name).
// A library error is shown as "Cannot connect to DCX: " and its text in a
// plain message box; the program goes on either way.
void RegisterWithDCX();

// ---- requests ---------------------------------------------------------------------------

// The handler of DLLMSG_DCX_REQUEST: request is the request block
// (LPARAM), parameters the request's IPC_DCX2UI::cparm (WPARAM). A null
// block is ignored; a null parameter record is answered at once.
void DispatchDCXRequest(LPARAM request, WPARAM parameters);

// Signals the request's completion event without answering: for a request
// the program drops (its receiver window went before handling it). A null
// block is ignored.
void CompleteDCXRequest(LPARAM request);

// The most characters a text answer keeps: the block's field holds them
// and the terminating zero.
constexpr int DCX_TEXT_ANSWER_LIMIT = 255;

// ---- the wrapper registry ---------------------------------------------------------------

// Makes the wrapper of one form.
using TDCXWrapperFactory = std::function<std::unique_ptr<TDCXFormWrapper>(QWidget* form)>;

struct TDCXFormClass
{
    QString ClassName; // the form's class, as its meta-object names it
    TDCXWrapperFactory Factory;
};

// Appended in the order the wrapper modules initialise; a later match
// wins at dispatch.
void RegisterDCXFormWrapper(const QString& className, TDCXWrapperFactory factory);
const std::vector<TDCXFormClass>& DCXFormWrappers();
void ClearDCXFormWrappers();

// The module's initialisation: the wrappers of the main window, address
// book, dial dialog, bind wizard, voice mail and user role dialog
// registered in this order, and the activation hook of the modal waiter
// installed. Finalisation clears both.
void InitDCXResident();
void FinalizeDCXResident();

// ---- forms ------------------------------------------------------------------------------

// Whether the form is of the class or derives from it. The class is named
// without its namespace, so a test's stand-in form of the same class name
// counts as well.
bool FormIsOfClass(const QWidget* form, const QString& className);
// Shown, enabled and not blocked by another window's modal dialog.
bool FormVisibleAndEnabled(const QWidget* form);
// The form's platform window; null when it has none.
HWND FormWindowHandle(const QWidget* form);
// The program's form of the platform window; null for none.
QWidget* FormOfWindowHandle(HWND window);

// ---- the modal waiter -------------------------------------------------------------------

// Answers the request of a wrapper whose action opens a modal dialog of
// the class: when a form of that class is activated, its window becomes
// the wrapper's integer answer and the request is completed there and
// then. At most one exists.
class TModalFormWaiter final
{
public:
    // Null when a waiter exists already. The wrapper outlives the waiter:
    // it discards its waiter when its action returns.
    static TModalFormWaiter* Create(const QString& className, TDCXGenericWrapper* wrapper);
    static TModalFormWaiter* Current();
    // Discards the wrapper's waiter, if it is the current one.
    static void Discard(const TDCXGenericWrapper* wrapper);

    const QString& ClassName() const { return FClassName; }
    TDCXGenericWrapper* Wrapper() const { return FWrapper; }

    TModalFormWaiter(const TModalFormWaiter&) = delete;
    TModalFormWaiter& operator=(const TModalFormWaiter&) = delete;
    ~TModalFormWaiter() = default;

private:
    TModalFormWaiter(const QString& className, TDCXGenericWrapper* wrapper)
        : FClassName(className), FWrapper(wrapper)
    {
    }

    QString FClassName;
    TDCXGenericWrapper* FWrapper;
};

// Told by the window behaviour of every client window that it was
// activated: answers a waiting request whose class the form is of.
void ModalFormShown(QWidget* form);

// The program file again with the parameter's words as its arguments
// (blanks separate them, double quotes hold blanks and a doubled quote
// inside them is one); never through a shell. True when it started.
using TProgramStarter = std::function<bool(const std::vector<std::string>& arguments)>;
bool StartProgramAgain(const std::vector<std::string>& arguments);
// Replaces the starter (tests record instead); empty restores the
// program's own. Returns the previous one.
TProgramStarter SetDCXProgramStarter(TProgramStarter starter);
// The parameter's words as "StartQVOR" splits them.
std::vector<std::string> SplitDCXCommandLine(const QString& parameter);
