#pragma once

// The client gate's shared side: the live data that its servants answer
// from and change (passwords, presence, buddies, observers, rules,
// preferences, roaming data, calls, call notes), the cookie connections on
// their way to becoming notification channels, and what the control
// channel sets (a forced log-on answer, stalled members, pushes).
//
// Any thread may call; one lock around the data, another around stalls.

#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "IPC_ClientTypes.h"
#include "IPC_NotifyTypes.h"
#include "IPC_UserData.h"
#include "IPC_UserProfiles.h"
#include "IPC_VMClient.h"
#include "Pbx_Fixture.h"
#include "Pbx_Xdr.h"

class Pbx_Application;
class Pbx_Connection;
class Peer_Journal;
class TCP_Socket;

// What the servants change; records of variable shape are kept as their
// XDR bytes (a deep copy without a copy routine per record).
struct Pbx_Gate_Data
{
    std::vector<std::string> passwords;            // by user index
    std::vector<Client_Presence> presence;         // by user index
    std::vector<std::set<std::pair<unsigned, int>>> buddies, observers; // DB_IDs by user index
    std::vector<Pbx_Bytes> preferences, roaming;   // by user index; empty: never set
    // The services each user is logged in to, by user index, in the order
    // they were switched on: {type, id} as SwitchToMode names them.
    std::vector<std::vector<std::pair<int, int>>> logged_in;
    struct Rule
    {
        int user;
        int id;
        Pbx_Bytes record; // CallHandlingRule
    };
    std::vector<Rule> rules;
    int next_rule_id = 1000;
    std::map<int, std::string> calls; // line -> the address dialled
    int next_line = 1;
    // Chats between two logged-on users: each has a line of its own.
    struct Chat
    {
        int caller = -1, callee = -1; // user indexes
        int caller_line = 0, callee_line = 0;
        bool ended = false;
        bool connected = false;
        // Written to the callee once they accept (a chat the stand-in's
        // colleague started).
        std::vector<std::string> waiting_texts;
    };
    std::vector<Chat> chats;
    // The acknowledgement every following instant message gets instead of
    // being delivered (a Delivery_ACK_Type); 0: delivered to the addressee.
    int ims_answer = 0;
    unsigned next_ims_request = 1;
    std::vector<Pbx_Bytes> notes;     // CallNoteRecord, in the order saved
    unsigned next_session = 1;
    // The simulated desk phones, by device index of the fixture.
    struct Phone
    {
        bool active = true;
        bool off_hook = false;
        int forced_result = -1; // the Bind_Result every bind gets; -1: as the phone is
        int bound_user = -1;    // user index; -1: nobody
    };
    std::vector<Phone> phones;
    // The calls of the simulated desk phones: one leg each on the phone,
    // controlled by its bound user (BoundCommand, BoundDial) and by the
    // control channel (a far party calling, answering).
    struct Leg
    {
        unsigned short idx = 0, hash = 1; // the leg's TID
        size_t device = 0;                // device index of the fixture
        int state = 0;                    // TLegState
        std::string far;                  // the far party's number
        bool outgoing = false;
    };
    std::vector<Leg> legs;
    unsigned short next_leg = 1;
    // The numbers BindCgUser handed out -> the asking user's index.
    std::map<std::string, int> bind_numbers;
    int next_bind_number = 9100;
    // The services as the PBX has them now (GetServicesList).
    std::vector<Pbx_Gate_Service> services;
    // Calls waiting on the park server, in position order; the users
    // whose clients want to hear about them.
    struct Parked
    {
        int position = 0;    // 0..99, the park id
        std::string caller;  // CallerID
        std::string parked_by;
        int start = 0;       // server time of the parking
        int service = -1;    // fixture id of the service parked for; -1: none
        size_t device = 0;   // whose call it was, for the journal
    };
    std::vector<Parked> parked;
    std::set<int> parking_watchers; // user indexes
    // The directory as the PBX has it now (GetAddressBookBlock): the
    // fixture's users, then as the directory commands change it. index:
    // the fixture user's (the vectors above), -1 for one added later.
    struct Directory_User
    {
        Pbx_Gate_User user;
        int index = -1;
    };
    std::vector<Directory_User> directory;
    // The speed dials as the PBX has them now (GetSpeedDialBlock).
    std::vector<Pbx_Gate_Speed_Dial> speed_dials;
    std::set<int> call_log_users;   // user indexes whose clients asked for their call log
    // The mailboxes as the PBX has them now, by "user <login>" or
    // "service <name>": made from the fixture's mails at the first look.
    struct Mail
    {
        int number = 0;
        int type = 0;
        std::string file;
        int size = 0, duration = 0, time = 0;
        std::string source, first, last, callback;
    };
    struct Mailbox
    {
        int version = 1;
        int transaction = 1;
        std::vector<Mail> mails;
        // The owner's record (a user's own box): greetings 1..4, the
        // attendant's greeting, the recorded name, the active greeting.
        std::array<std::string, 4> greetings;
        std::string greeting_aa, name_recorded;
        int active_greeting = 1;
    };
    std::map<std::string, Mailbox> mailboxes;
    // "vm undelivered": the next update's new mails for these boxes (keys)
    // are not delivered and come back with the code.
    std::map<std::string, int> vm_undelivered;
    // How the initial answers go ("vm parts|transaction|result").
    int vm_parts = 1;
    bool vm_other_transaction = false;
    int vm_result = 1;
    int vm_next_upload = 1;
};

class Pbx_Gate final
{
public:
    // The fixture outlives the gate (the stand-in's main holds it): kept by
    // reference, since a fixture of many users is costly to copy.
    Pbx_Gate(const Pbx_Gate_Fixture& fixture, Peer_Journal* journal);
    ~Pbx_Gate();

    const Pbx_Gate_Fixture& fixture() const { return fixture_; }
    Peer_Journal* journal() const { return journal_; }
    // The client gate's listener, where channels go; set before it starts.
    void set_application(Pbx_Application* application) { application_ = application; }

    // Runs f on the live data under the lock.
    template <class F> auto with_data(F f)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return f(data_);
    }
    // A fixture id as a DB_ID of this system.
    DB_ID id(int value) const;

    // The answer to a log-on: the forced one when the control channel set
    // one, else Login_Ok for a known user with the right password and
    // Login_InvalidUserPassword for anything else. *user: the user's index
    // (-1 when unknown).
    Login_Result check_login(const std::string& login, const std::string& password, int* user);
    // nullopt: check names and passwords again.
    void force_login_result(std::optional<Login_Result> result);

    // How TakeAgentCallback answers: a record with a number to call
    // (normal), one without (empty), or no answer and the connection closed
    // (fail: the client's call fails as on a lost link).
    enum class Callback_Take
    {
        normal,
        empty,
        fail
    };
    void set_callback_take(Callback_Take take);
    Callback_Take callback_take();

    // The next request about call-handling rules (list, get, add, set,
    // delete) gets no answer and its connection is closed: the client's
    // call fails as on a lost link. Once.
    void fail_next_rule_request();
    bool take_rule_failure();

    // The next GetUserPreferences or SetUserPreferences gets no answer and
    // its connection is closed; a failed set stores nothing. Once.
    void fail_next_preferences_request();
    bool take_preferences_failure();

    // GetAvailableLocations: the next count replies answer the reason with
    // no locations, then the fixture's pages again. SetUserLocation: every
    // following call answers the reason (nullopt: checked against the
    // fixture, the start).
    void queue_location_reason(TURM_LocationReason reason, int count);
    std::optional<TURM_LocationReason> next_location_reason();
    void force_location_answer(std::optional<TURM_LocationReason> reason);
    std::optional<TURM_LocationReason> forced_location_answer();

    // GetCookie on connection: its cookie; the connection hands its socket
    // over after the reply and waits here for AttachNotifyChannel.
    t_tcp_cookie expect_channel(Pbx_Connection* connection);
    // AttachNotifyChannel: turns the cookie's connection into the
    // notification channel. False for a cookie no connection handed over
    // (within a few seconds).
    // user: who attached it (their pushes go there).
    bool attach(const t_tcp_cookie& cookie, int user);

    // Stalls: a call of a stalled member ("ClientGate.Dial", or "all")
    // gives no answer until release(), or until its connection is stopped.
    void stall(const std::string& member);
    void release();
    // Called by each servant member (name "Interface.member") before it answers.
    void stall_point(const std::string& member);

    // Pushes a notification on the newest channel (of the user, a fixture
    // index, when not -1): the control reply.
    std::string push(const std::string& interface_name, const std::string& member, const std::string& argument,
                     int user = -1);
    // Floods the newest channel with empty fragments for up to ms
    // milliseconds: "flooded <bytes>" or "error no notification channel".
    std::string flood_empty(int ms);

    // The control channel's simulated desk phones ("phone <device> ...")
    // and services changes ("service ..."), README.md: the reply. What they
    // tell the client goes out on the newest channel.
    std::string phone_command(const std::vector<std::string>& words);
    // ReadyForClientNotification of a logged-on user: each fixture device
    // the user owns is told as an assignment (kind 100, relation 1), as
    // the PBX tells a client its user's devices, on the user's channel.
    void tell_assigned_devices(int user);
    std::string service_command(const std::vector<std::string>& words);
    // "directory add|rename|remove|batch ..." and "speed-dial add|remove
    // ..." (README.md): the live directory or speed dials change and the
    // client hears it on the newest channel; the reply.
    std::string directory_command(const std::vector<std::string>& words);
    std::string speed_dial_command(const std::vector<std::string>& words);
    // callback-available <service id> <count>: the call-back records waiting
    // in the group, as a user notification of kind 130.
    std::string callback_available_command(const std::vector<std::string>& words);

    // The bound user's call control on the phones' legs: what a
    // BoundCommand or BoundDial does, journalled; the client hears it as
    // user notifications and command rejections on the newest channel.
    void bound_command(int user, const TCC_Command3rd& command);
    void bound_dial(int user, const t_bound_dial_info& info);

    // Chats and instant messages between logged-on users, each told on
    // their own notification channel (README.md).
    void chat_dial(int user, const std::string& to, int line);
    void chat_connect(int user, int line);
    void chat_message(int user, const t_message_info& message);
    void chat_disconnect(int user, int line);
    void ims_deliver(int user, const IPC_IMS_Node::ims_msg_wrapper& message);
    void ims_ack(int user, const IPC_IMS_Node::ims_msg_ack& ack);
    // "ims-ack deliver|saved|not-found|no-permission|error": the reply.
    std::string ims_command(const std::vector<std::string>& words);
    // The user an address names (login, extension, SIP address or "First
    // Last"); -1 for none.
    int find_user(const std::string& address) const;
    // The user has a notification channel open.
    bool has_channel(int user);
    // "chat <from> <to> <text>": a colleague the stand-in plays (from, no
    // client of theirs needed) writes to a logged-on user: the first text
    // invites to a chat and is written once the user accepts it, the ones
    // after it go into the running chat. The reply.
    std::string chat_command(const std::vector<std::string>& words);

    // The others' presence (README.md): a user's GetOthersPresence is
    // answered with the presence of every colleague the stand-in plays;
    // "presence <login> <Client_Presence>" changes one and tells every
    // logged-on client. The reply.
    void others_presence(int user);
    std::string presence_command(const std::vector<std::string>& words);

    // Parking (README.md): WantParkingListNotification of a user; a bound
    // phone's transfer to the park server's number parks its leg (true);
    // a bound dial of that number and a park id picks a call up (true).
    void want_parking_list(int user, bool on);
    bool park_leg(int user, const Pbx_Gate_Data::Leg& leg);
    bool pickup_parked(int user, size_t device, const std::string& number);
    // "park add|update|delete ...": the reply.
    std::string park_command(const std::vector<std::string>& words);

    // Buddies and roaming data (README.md): "buddies <login> [<login> ...]"
    // sets the user's buddy list and tells the user's newest channel each
    // change as made elsewhere; "roaming <login> load|dump <file>";
    // "blocks fail address-book|speed-dial". The replies.
    std::string buddies_command(const std::vector<std::string>& words);
    std::string roaming_command(const std::vector<std::string>& words);
    std::string blocks_command(const std::vector<std::string>& words);
    // The next directory (or speed-dial) block request gets no answer:
    // true once after "blocks fail".
    bool take_block_failure(bool speed_dial);
    // The user's buddies and observers as a directory entry carries them.
    UserBuddiesObserversInfo buddies_observers(int user);
    // The call log (README.md): a user's StartCdrNotification pushes their
    // calls within the request's limits; Stop ends the pushes.
    void start_call_log(int user, const StartNotificationRequest& request);
    void stop_call_log(int user);
    // A saved note: the saving user's client hears its call's notes changed.
    void call_note_saved(int user, int notable);
    // "cdr push <name> ...": the reply.
    std::string cdr_command(const std::vector<std::string>& words);

    // Voice mail (README.md): InitVMInfoTransmission of a user pushes the
    // asked box's content (the user's own for the null group) as initial
    // answers; SubmitVMUpdate applies deletions, status changes and changes
    // of the user record, bumps the version and pushes the change notice
    // (class 40, kind 41), and delivers new mails into their recipients'
    // boxes (each told with a notice of its own), the undelivered ones in
    // *unsent;
    // GetVMFilePath hands out a fresh upload path in the box's folder ("" for
    // a box that does not exist); "vm ..." of the control channel.
    void vm_init(int user, const DB_ID& group);
    int vm_update(int user, const Vmclient_user_update& request, std::vector<UnsendedMailType>* unsent);
    std::string vm_path(int user, const Vmclient_init_req& request);
    std::string vm_command(const std::vector<std::string>& words);

private:
    // A user notification of kind 100: the owner's relation (1..4) to the
    // fixture's device at index starts (NT_AddNewAssignedDevice), as hex.
    std::string assignment_hex(size_t index, int relation);
    // The key of the user's own box (group dbID -1) or a service's; empty
    // when there is none. The box of a key, under the lock.
    std::string mailbox_key(int user, const DB_ID& group) const;
    Pbx_Gate_Data::Mailbox& mailbox(Pbx_Gate_Data& data, const std::string& key);
    // The key of a new mail's recipient box ("" for none).
    std::string recipient_key(const Vmclient_new_mail& mail) const;
    // Delivers the new mails of an update (under no lock): the undelivered
    // ones go to *unsent.
    void vm_deliver(int user, const Vmclient_user_update& request, std::vector<UnsendedMailType>* unsent);
    // Pushes the calls as one CdrRecords to their user: the reply.
    std::string push_cdrs(int user, const std::vector<const Pbx_Gate_Cdr*>& cdrs);
    // "phone <device> ring|in-progress|far-answer ...": the reply.
    std::string call_command(size_t device, const std::vector<std::string>& words);
    // The phone's outgoing calls that rang it now ring their far ends.
    void phone_off_hook(size_t device);
    // Tells the client a leg's new state.
    std::string push_leg_state(const Pbx_Gate_Data::Leg& leg);
    // Writes a chat's text to the user on their line.
    void push_chat_text(int user, int line, const std::string& text);
    // Pushes the users' presence to one user's newest channel: the reply.
    std::string push_presence(const std::vector<std::pair<int, Client_Presence>>& users, int to);
    // The park server's number ("" without a park service).
    std::string park_extension();
    // Tells every watcher (or one user, when not -1) of a parked call.
    void push_parked(const Pbx_Gate_Data::Parked& call, int type, int user = -1);

    using Cookie_Key = std::array<ESL_UINT32, 4>;
    static Cookie_Key key(const t_tcp_cookie& cookie);

    const Pbx_Gate_Fixture& fixture_;
    Peer_Journal* const journal_;
    Pbx_Application* application_ = nullptr;

    std::mutex lock_;
    std::condition_variable handed_over_;
    Pbx_Gate_Data data_;                                            // guarded by lock_
    std::optional<Login_Result> forced_login_;                      // guarded by lock_
    Callback_Take callback_take_ = Callback_Take::normal;           // guarded by lock_
    bool fail_rule_request_ = false;                                 // guarded by lock_
    bool fail_preferences_request_ = false;                          // guarded by lock_
    bool fail_address_block_ = false, fail_speed_dial_block_ = false; // guarded by lock_
    std::deque<TURM_LocationReason> location_reasons_;              // guarded by lock_
    std::optional<TURM_LocationReason> location_answer_;            // guarded by lock_
    std::set<Cookie_Key> expected_;                                 // guarded by lock_
    std::map<Cookie_Key, std::unique_ptr<TCP_Socket>> pending_;     // guarded by lock_

    std::mutex stall_lock_;
    std::condition_variable released_;
    std::set<std::string> stalled_; // guarded by stall_lock_
    unsigned release_count_ = 0;    // guarded by stall_lock_
};
