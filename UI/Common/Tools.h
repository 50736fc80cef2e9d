#pragma once

// Common tools of the client program's windows: the whole-second timer
// starter, the broadcast to all top-level windows, menu-item insertion,
// form placement and header widths as text, form lookup and activation,
// window flashing, redraw suppression, keyboard and character tests,
// accelerators for captions, a quicksort, durations, the version text, the
// help and manual paths and the address-book XML vocabulary.
//
// Everything runs on the user-interface thread, except the wait of
// TStartTimerInWholeSecondThread.

#include "qvplatform/win_types.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdint>
#include <functional>
#include <utility>

class QAction;
class QDialog;
class QHeaderView;
class QMenu;
class QTimer;
class QWidget;

// A date-time value in days since 1899-12-30, the fraction the time of day.
using TDateTime = double;

// One window message: id and its two parameters.
struct TMessage
{
    uint32_t Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
};

// ---- timer ------------------------------------------------------------------

// The clock of TStartTimerInWholeSecondThread (tests fake it).
class IWholeSecondClock
{
public:
    // The millisecond part (0..999) of the current time of day.
    virtual int MillisecondOfSecond() = 0;
    virtual void SleepMs(int milliseconds) = 0;

protected:
    ~IWholeSecondClock() = default;
};

// How long to wait before a timer starts so it ticks near whole seconds:
// 0 when the millisecond part is 50 or below, else 1000 minus it.
int WholeSecondDelayMs(int millisecondOfSecond);

// Starts at once, waits for the next whole second and ends; the timer then
// starts in its own thread (normally the user-interface thread, which must
// run its event loop), and the thread object deletes itself. A timer
// destroyed before the wait ends is left alone.
class TStartTimerInWholeSecondThread final : public QThread
{
public:
    // The clock (system when null) must outlive the thread.
    explicit TStartTimerInWholeSecondThread(QTimer* timer, IWholeSecondClock* clock = nullptr);

protected:
    void run() override;

private:
    IWholeSecondClock* FClock;
};

// ---- broadcast --------------------------------------------------------------

// Sends (blocking, send = true) or posts the message to every top-level
// window of this process, each once, in creation order. Never to a window
// of another process: a second instance of the program (File, New
// Instance) runs its own session, and a KM_LOGOUT or KM_CLOSE of one must
// not end the other's.
void BroadcastToTopLevelWindows(const TMessage& message, bool send);

// ---- menus ------------------------------------------------------------------

// One item placed right after the anchor (or appended when there is none);
// returns it. The parent menu owns the item.
QAction* InsertActionMenuItem(QMenu* parent, const QString& caption, QAction* action, QAction* anchor);
QAction* InsertMenuItem(QMenu* parent, const QString& caption, QAction* anchor, std::function<void()> onClick);

// ---- placement and layouts ----------------------------------------------------

// What RestoreFormPlacement needs to know of a form and its screen.
struct TFormPlacement
{
    int WindowState = 0; // 0 normal, 1 minimised, 2 maximised
    QRect Bounds;        // left, top, width, height
    bool Sizeable = true;
};

struct TPlacementScreen
{
    QRect WorkArea;
    int VerticalScrollBarWidth = 16;
    int HorizontalScrollBarHeight = 16;
};

// "%d" of the state when not normal, else "%d,%d,%d,%d" of the bounds.
QString FormPlacementToStr(const TFormPlacement& placement);
QString FormPlacementToStr(const QWidget* form);
// The placement a text gives; the current one when the text says nothing
// usable.
TFormPlacement ApplyPlacementText(const QString& text, const TFormPlacement& current,
                                  const TPlacementScreen& screen);
void RestoreFormPlacement(const QString& text, QWidget* form);

// Section widths as comma text, and back (items that are no number keep
// the width, extra items are ignored).
QString HeaderWidthsToStr(const QHeaderView* header);
void RestoreHeaderWidths(const QString& text, QHeaderView* header);

// ---- forms and windows --------------------------------------------------------

// The first top-level widget whose objectName equals the name exactly.
QWidget* FindFormByName(const QString& name);

// An assertion failure unless the new form's objectName is the name.
void CheckCreatedFormName(QWidget* form, const QString& name);

// The named form when it is a T; null when it exists as another class;
// otherwise a new T made by the factory (parented to owner), whose
// objectName must then be the name (an assertion otherwise).
template <class T>
T* FindOrCreateForm(const QString& name, QWidget* owner, const std::function<T*(QWidget*)>& factory)
{
    if (QWidget* existing = FindFormByName(name))
        return dynamic_cast<T*>(existing);
    T* form = factory(owner);
    CheckCreatedFormName(form, name);
    return form;
}

void ShowAndActivateForm(QWidget* form, bool activate);
void ActivateForm(QWidget* form);
void RestoreAppAndShowForm(QWidget* form);
bool IsModalFormActive();
void BringOwnerFormToFront(QWidget* control);
// Rejects the dialog as an Escape key would; True when there is none.
bool CloseCommonDialog(QDialog* dialog);
void SetEnabledRecursive(QWidget* control, bool enabled);
void ResetFocus();
void DisableRedraw(QWidget* control);
void EnableRedraw(QWidget* control);
void FlashWindowUntilForeground(QWidget* window, int count);
bool FlashTaskbarUntilForeground(QWidget* window);
// A form made by the factory, owned by the preferences form, filling the
// panel without a border, shown.
QWidget* EmbedCallRulesForm(QWidget* preferencesForm, QWidget* panel,
                            const std::function<QWidget*(QWidget*)>& factory);

// ---- text and input -------------------------------------------------------------

// Mouse buttons (1, 2, 4) and Shift, Control, Alt (16, 17, 18); others False.
bool IsKeyDown(int virtualKey);
bool KeyStateIsDown(int16_t state);
bool KeyStateWasPressed(int16_t state);
bool IsTextChar(QChar c);
// Each ASCII character of the text that is in the set becomes the
// replacement; then leading blanks are trimmed.
QString ReplaceCharsInSet(const QString& text, const QString& set, QChar replacement);
// Gives each caption without a hotkey the first ASCII letter or digit no
// other caption uses ("&" before it).
void AddAccelerators(QStringList& strings);

// The classic quicksort over a list (not stable); compare returns <0, 0, >0.
template <class T, class Compare>
void QuickSortList(QList<T>& list, Compare compare, void* userData)
{
    if (list.isEmpty())
        return;
    std::function<void(int, int)> sort = [&](int left, int right) {
        int i, j;
        do
        {
            i = left;
            j = right;
            const T pivot = list[(left + right) / 2];
            do
            {
                while (compare(list[i], pivot, userData) < 0)
                    ++i;
                while (compare(list[j], pivot, userData) > 0)
                    --j;
                if (i <= j)
                {
                    if (i != j)
                        list.swapItemsAt(i, j);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (left < j)
                sort(left, j);
            left = i;
        } while (i < right);
    };
    sort(0, static_cast<int>(list.size()) - 1);
}

TDateTime SecondsToDateTime(uint32_t seconds);
struct TSplitSeconds
{
    uint32_t Hours = 0; // not limited to 24
    uint32_t Minutes = 0;
    uint32_t Seconds = 0;
};
TSplitSeconds SplitSeconds(uint32_t seconds);
int PostInc(int& value);

// ---- comma text ---------------------------------------------------------------------

// Items separated by commas; outside quotes (double quotes unless told
// otherwise) blanks and control characters separate too; a quoted item has
// the quote twice for one.
QStringList CommaTextToStrings(const QString& text, QChar quote = u'"');
// Items joined by ","; an item holding a blank, control character, comma or
// quote (or an empty one) is quoted.
QString StringsToCommaText(const QStringList& strings, QChar quote = u'"');

// ---- files of the installation ------------------------------------------------------

// The running program's file and its folder (with a trailing "/").
QString GetProgramFileName();
QString GetProgramFolder();

// No version resources here: "N/A", except the product version of the
// running program.
QString GetFileVersionValue(const QString& file, const QString& key);
QString GetProductVersion();
QString GetHelpFileName();
QString GetUserManualFileName();

// ---- address-book XML vocabulary -------------------------------------------------------

extern const QString AB_XML_ADDRESS_BOOK; // "AddressBook"
extern const QString AB_XML_VOCABULARY;   // "Vocabluary"
extern const QString AB_XML_BOOK;         // "Book"
extern const QString AB_XML_ENTRY;        // "Entry"
extern const QString AB_XML_ENTRIES;      // "Entries"
extern const QString AB_XML_TITLE;        // "title"
extern const QString AB_XML_ID;           // "id"
extern const QString AB_XML_GROUP_ID;     // "group_id"
extern const QString AB_XML_SPEED_DIAL;   // "speed_dial"
extern const QString ENTITY_KIND_CLIENT_ID;     // "client_id"
extern const QString ENTITY_KIND_GROUP_ID;      // "group_id"
extern const QString ENTITY_KIND_SPEED_DIAL_ID; // "speed_dial_id"
