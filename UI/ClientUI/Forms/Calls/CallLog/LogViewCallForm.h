#pragma once

// The call log window: the log's rows in the program's grid, newest first
// until the user sorts by a column, with a context menu to call back, call,
// copy, select, add to the address book and open the log's preferences.
// The window remembers its placement and column layout under "LogView";
// the Notes column stays hidden. Leaving the window counts missed calls
// afresh. One window at a time, freed when closed. User-interface thread.

#include "GenericClientWindowBehaviour.h"
#include "KovrinGrid.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>

class QAction;
class QMenu;
class TLog;
class TLogCall;
class TLogGridMediator;

// The grid with the call log's columns and mediator.
class TLogViewCallForm final : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* FormName = "LogViewCallForm";

    TLogViewCallForm(TLog& log, QWidget* owner = nullptr);
    ~TLogViewCallForm() override;

    TKovrinGrid* LogGrid = nullptr;
    QMenu* LogViewPopup = nullptr;
    QAction* miCallBack = nullptr;
    QAction* miCall = nullptr;
    QAction* miCallTo = nullptr;
    QAction* miCallToAlternate = nullptr;
    QAction* miCopy = nullptr;
    QAction* miSelectAll = nullptr;
    QAction* miAddtoAddressBook = nullptr;
    QAction* miPreferences = nullptr;

    int GetRowCount() const;
    TLogCall* GetRow(int index) const;
    bool IsRowSelected(int index) const;
    void SelectAll();
    void RefreshData();
    void ApplyAppearance();
    // The titles, then the selected rows in the log's order; each line
    // ended by CR LF.
    QString CopyText() const;
    void miCopyClick();
    // Enables and shows the items for the selection, as on opening.
    void LogViewPopupPopup();
    // "Call to %s" with the numbers of the party's address-book entry, and
    // of the directory's entry of the call's names when the party's entry
    // no longer matches the call.
    void FillCallToItems(const TLogCall& call);
    // Leaving the window: the missed calls are counted from now.
    void FormDeactivate();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);
    void SetCaptions();
    void LoadSettings();
    void SaveSettings();
    // Until the user stores or sizes widths: each content column as wide
    // as its caption, a typical cell and the rows listed (at most a third
    // of the screen each), widening only; and, without a stored placement,
    // the window as wide as its columns.
    void FitUnsizedColumns();
    // The single selected row, else null.
    TLogCall* SelectedCall() const;
    void CallSelected();

    TLog& FLog;
    // Widths and placement read from the settings: the user's.
    bool FStoredWidths = false;
    bool FStoredPlacement = false;
    // The widths FitUnsizedColumns gave, by tag.
    std::map<int, int> FFittedWidths;
    std::unique_ptr<TLogGridMediator> FMediator;
    TGenericClientWindowBehaviour FBehaviour;
};

// Shows the one call log window (made when missing) and activates it.
TLogViewCallForm* ShowCallLog(TLog& log);
