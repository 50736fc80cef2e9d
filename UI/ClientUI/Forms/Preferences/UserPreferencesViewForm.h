#pragma once

// "User Preferences": the dialog in which the user changes how the client
// behaves. A tree of pages on the left (TabsTree), the page on the right
// (PageControl), OK, Cancel and "&Apply" below; "&Apply" is enabled exactly
// while a control differs from its store. The pages are numbered as
// ShowUserPreferences takes them (1..14; "Application" has no number).
// "Call Handling" embeds the call rules window.
//
// Each page's controls are an object of their own (TPreferencesPage); the
// dialog fills, compares, writes and enables them together.
//
// One dialog at a time, freed when it closes. User-interface thread only.

#include "GenericClientWindowBehaviour.h"
#include "PreferencesPage.h"
#include "QVEntity.h"

#include <cstdint>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QMimeData;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TAbstractStorage;
class TUserPreferences;

// The call rules window as the "Call Handling" page holds it.
class IPreferencesCallRulesPage
{
public:
    virtual ~IPreferencesCallRulesPage() = default;
    virtual QWidget* Widget() = 0;
    virtual bool IsModified() const = 0;
    // False when the user cancelled the save.
    virtual bool ApplyChanges() = 0;
    // Called on every change.
    std::function<void()> OnModified;
};

// What the dialog needs around it; the program's is made over the client
// state, tests give their own. It outlives the dialog.
class IUserPreferencesViewEnvironment
{
public:
    virtual ~IUserPreferencesViewEnvironment() = default;
    virtual TUserPreferences& Preferences() = 0;
    // The user's settings: the preferences are saved there, and the
    // dialog's placement and page.
    virtual TAbstractStorage& Storage() = 0;
    // The operator or agent role is active ("ACD and Operator" is shown).
    virtual bool OperatorRoleActive() = 0;
    // Binding to the softphone is possible ("Softphone" is shown).
    virtual bool SoftphoneBindable() = 0;
    // Null when the program has no call rules window.
    virtual std::unique_ptr<IPreferencesCallRulesPage> NewCallRulesPage(QWidget* parent) = 0;

    // ---- General, Application, ACD and Operator, Calls, Softphone ----
    // The names of the presence picture sets, in their order.
    virtual QStringList PresenceSetNames() = 0;
    // The program's drawing colours follow the stored colour scheme.
    virtual void ApplyColorScheme() = 0;
    // Bound to the softphone now.
    virtual bool SoftphoneBound() = 0;
    // The user's voice sessions.
    virtual int VoiceSessionCount() = 0;
    // The softphone can use the codec (a TSoftphoneCodec).
    virtual bool IsCodecSupported(int codec) = 0;
    // The running softphone takes the saved preferences: the echo
    // cancelling at once, another codec by a restart.
    virtual void ApplySoftphonePreferences() = 0;

    // ---- "Device Access Policy", "Presence", "Chat and IM Messages": the
    // user's record and observers on the PBX ----
    virtual bool GetUserPreferences(UserPreferences& preferences) = 0;
    // False when the call failed or the PBX refused the record.
    virtual bool SetUserPreferences(const UserPreferences& preferences) = 0;
    virtual bool GetObserverList(QVector<TClientId>& observers) = 0;
    virtual bool AddObserver(const TClientId& observer) = 0;
    virtual bool DeleteObserver(const TClientId& observer) = 0;
    // The entity has an entry in the address book or the directory; its
    // name then.
    virtual bool FindEntryByEntity(const TQVEntity& entity, QString& displayName) = 0;
    // Dragged data holds address-book entries of a system entity other than
    // the user; the system entities of its entries.
    virtual bool AcceptObserverDrop(const QMimeData* data) = 0;
    virtual TQVEntityDynArray DroppedEntities(const QMimeData* data) = 0;
    // ---- Voice Mail and Sounds pages ----
    // The logged-in user's login name (the other users of this computer
    // are everybody else with settings here).
    virtual QString LoginName() = 0;
    // The voice-mail centre switches to the storage of the name (made from
    // the current one when there is none), or saves the current storage
    // under the name and switches to the copy; false when that failed and
    // the current storage stays. Either keeps the name in the voice-mail
    // preferences.
    virtual bool UseVoiceMailStorage(const QString& name) = 0;
    virtual bool SaveVoiceMailStorageAs(const QString& name) = 0;
    // Runs a file or folder dialog of a page modally; its result.
    virtual int ExecDialog(QDialog& dialog) = 0;
};

// The call rules library makes the page; the program installs the maker.
using TPreferencesCallRulesPageMaker = std::function<std::unique_ptr<IPreferencesCallRulesPage>(QWidget* parent)>;
TPreferencesCallRulesPageMaker SetPreferencesCallRulesPageMaker(TPreferencesCallRulesPageMaker maker);

class TUserPreferencesViewForm final : public QDialog
{
public:
    enum TPageNumber : int
    {
        pnNone = 0,
        pnACD = 1,
        pnVoiceMail = 2,
        pnVMConfirmations = 3,
        pnVoiceMailNotify = 4,
        pnSounds = 5,
        pnCalls = 6,
        pnDeviceAccess = 7,
        pnPresence = 8,
        pnCallHandling = 9,
        pnLog = 10,
        pnGeneral = 11,
        pnIMChat = 12,
        pnChatIMMessages = 13,
        pnSoftphone = 14
    };

    explicit TUserPreferencesViewForm(IUserPreferencesViewEnvironment& environment, QWidget* owner = nullptr);
    ~TUserPreferencesViewForm() override;

    // The tree node of the page (the first node when it has none) is
    // selected and the page shown.
    void SelectPage(int page);
    // The number of the page shown; 0 for "Application".
    int CurrentPageNumber() const;
    // The object name of the page shown.
    QString CurrentPageName() const;

    // Some control differs from its store.
    bool IsModified() const;
    // Writes the controls into the stores; false when a step refused.
    bool Apply();
    void bOKClick();
    void bCancelClick();
    void bApplyClick();

    // Runs the enabling rules.
    void UpdateControls();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct TPage
    {
        int Number;
        const char* Name;
        const char* Caption;
        const char* Parent; // the caption of the parent node, or null
        QWidget* Widget;
    };

    void BuildPages();
    void BuildPageObjects();
    // The page widget of that object name.
    QWidget* PageWidget(const char* name) const;
    void AddPageObject(std::unique_ptr<TPreferencesPage> page);
    void BuildTree();
    // The tree made again on the page shown (the first node when that page
    // has none now).
    void RebuildTree();
    // KM_USER_PREFERENCES_CHANGED, KM_USER_ROLE_CHANGED, KM_LANGUAGE_CHANGED.
    LRESULT WindowProcedure(TMessage& message);
    // KM_CLOSE: an open folder browser ends.
    void OnCloseNotification(uint32_t id, intptr_t parameter, void* data);
    void FillControls();
    void WriteControls();
    bool PageShown(const TPage& page) const;
    void ShowPageOfItem(QTreeWidgetItem* item);

    IUserPreferencesViewEnvironment& FEnvironment;
    TPreferencesDialogState FState;
    TGenericClientWindowBehaviour FBehaviour;
    std::vector<TPage> FPages;
    std::vector<std::unique_ptr<TPreferencesPage>> FPageObjects;
    std::unique_ptr<IPreferencesCallRulesPage> FCallRules;
    bool FReady = false;

    QTreeWidget* TabsTree = nullptr;
    QStackedWidget* PageControl = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;
    QPushButton* bApply = nullptr;
};

// The window's object name.
extern const char* const USER_PREFERENCES_FORM_NAME;

// The open dialog or a new one over the environment, shown and activated;
// 1..14 select that page, 0 keeps the page.
TUserPreferencesViewForm* ShowUserPreferencesView(IUserPreferencesViewEnvironment& environment, int page);
// The program's surroundings: the client state's preferences, storage and
// user modes, and the installed call rules page.
IUserPreferencesViewEnvironment& ProgramUserPreferencesEnvironment();
