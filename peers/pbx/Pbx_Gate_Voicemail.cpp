// The stand-in's voice-mail server (README.md): the users' and the
// services' mailboxes of the fixture, the initial answers in parts, the
// update requests and the change notices, and the control channel's
// "vm ..." commands.

#include "Pbx_Gate.h"

#include <algorithm>
#include <array>
#include <map>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "IPC_Client2UI.h"
#include "IPC_URMNotify.h"
#include "IPC_VMClient.h"
#include "Peer_Journal.h"

namespace
{
// Goes into the kind field of each notification built here, whether the box concerned is a user's
// or a service's.
const int VM_SOURCE_USER = 1;

// Accepts a whole decimal number and nothing after it: "12" gives 12, while "12x" fails because
// parsing stops at the x. On failure *out keeps its old value.
bool vm_parse_number(const std::string& text, int* out)
{
    // strtol would read an empty text as 0 with end on the terminator, which the test below would
    // let through.
    if (text.empty())
        return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < -2147483647L || value > 2147483647L)
        return false;
    *out = static_cast<int>(value);
    return true;
}

// The records of a mail, pointing into the mail's own texts.
Vmclient_mail vm_record(const Pbx_Gate_Data::Mail& mail)
{
    // The zeroing matters for callMeBackPhone: strncpy copies at most one byte less than the array
    // holds and adds no terminator to a longer number, so the last byte has to be zero already.
    Vmclient_mail record{};
    record.mailid_ = mail.number;
    record.type_ = static_cast<VoiceMailType>(mail.type);
    // The record borrows the texts instead of copying them. The mail must therefore stay alive, in
    // place and unchanged until the record has been encoded.
    record.fileName_ = const_cast<char*>(mail.file.c_str());
    record.fileSize_ = mail.size;
    record.fileDuration_ = mail.duration;
    record.lastTime_ = mail.time;
    record.source_ = const_cast<char*>(mail.source.c_str());
    record.firstname_ = const_cast<char*>(mail.first.c_str());
    record.lastname_ = const_cast<char*>(mail.last.c_str());
    std::strncpy(record.callMeBackPhone, mail.callback.c_str(), sizeof record.callMeBackPhone - 1);
    return record;
}

// Encodes at once, so whatever the notification points to need only live until this returns. The
// resulting text is independent of it.
std::string vm_notification_hex(IPC_Client2UI::CLNT_UI_Notification& notification)
{
    return Pbx_Xdr_Hex<IPC_Client2UI::CLNT_UI_Notification,
                       &IPC_Client2UI::XDR_CLNT_UI_Notification>(notification);
}

// Fills the part all voice-mail notifications share and stamps the current time. The caller must
// still fill the body that belongs to the kind it passed.
IPC_Client2UI::CLNT_UI_Notification vm_notification(TURM_NT_VoiceMailNotify kind)
{
    IPC_Client2UI::CLNT_UI_Notification notification{};
    notification.kind = static_cast<ClientEntityKind>(VM_SOURCE_USER);
    notification.value = static_cast<ESL_INT32>(std::time(nullptr));
    notification.Body._Class = NTC_VoiceMailNotify;
    notification.Body.VoiceMail().Body.Type = kind;
    return notification;
}
} // namespace

// Turns the logged-on user or a service group into the text under which the box is stored, such as
// "user anna" or "service sales". An empty result means there is no such box: nobody is logged on
// (negative user), the user has no voice mail, or no service matches both id and system.
std::string Pbx_Gate::mailbox_key(int user, const DB_ID& group) const
{
    // The null group, or none at all: the user's own box.
    if (group.dbID == -1 || (group.boxID == 0 && group.dbID == 0))
        return user >= 0 && fixture_.users[static_cast<size_t>(user)].voicemail >= 0
                   ? "user " + fixture_.users[static_cast<size_t>(user)].login
                   : std::string();
    for (const Pbx_Gate_Service& service : fixture_.services)
        if (service.id == group.dbID && group.boxID == fixture_.system)
            return "service " + service.name;
    return std::string();
}

// Opens a box on first use and copies the fixture's mails for that key into it. Later calls return
// the same live box, so deletions and new mails persist. Callers pass a key already found valid,
// since an unknown one would create an empty box.
Pbx_Gate_Data::Mailbox& Pbx_Gate::mailbox(Pbx_Gate_Data& data, const std::string& key)
{
    auto found = data.mailboxes.find(key);
    if (found != data.mailboxes.end())
        return found->second;
    Pbx_Gate_Data::Mailbox& box = data.mailboxes[key];
    // Fixture times are offsets from the moment the box is first opened: a mail with time -3600
    // appears as one hour old then and keeps that absolute time afterwards.
    const int now = static_cast<int>(std::time(nullptr));
    for (const Pbx_Gate_Mail& m : fixture_.mails)
        if (m.box == key)
            box.mails.push_back({m.number, m.type, m.file, m.size, m.duration, now + m.time,
                                 m.source, m.first, m.last, m.callback});
    return box;
}

// Answers an initial request by pushing one or more VMInitResponse parts to the user. The box is
// copied out first, then cut into slices. Which parts, result and transaction the answers show is
// steered by the settings that vm_command stores.
void Pbx_Gate::vm_init(int user, const DB_ID& group)
{
    const std::string key = mailbox_key(user, group);
    const bool own = group.dbID == -1 || (group.boxID == 0 && group.dbID == 0);
    std::vector<Pbx_Gate_Data::Mail> mails;
    std::array<std::string, 4> greetings;
    std::string greeting_aa, name_recorded;
    int active_greeting = 1;
    int version = 0, transaction = 0, parts = 1, result = UMRT_ok;
    bool other_transaction = false;
    // Everything needed is copied inside this one call, so all parts describe the same state of
    // the box even if it changes while they are being sent.
    with_data(
        [&](Pbx_Gate_Data& data)
        {
            parts = data.vm_parts;
            result = data.vm_result;
            other_transaction = data.vm_other_transaction;
            if (key.empty())
                return;
            Pbx_Gate_Data::Mailbox& box = mailbox(data, key);
            mails = box.mails;
            greetings = box.greetings;
            greeting_aa = box.greeting_aa;
            name_recorded = box.name_recorded;
            active_greeting = box.active_greeting;
            version = box.version;
            transaction = box.transaction;
        });
    // A missing box overrides any result set through the control channel. The code tells a missing
    // user box from a missing service.
    if (key.empty())
        result = own ? UMRT_userNotExists : UMRT_serviceNotExists;

    const Pbx_Gate_User* me = user >= 0 ? &fixture_.users[static_cast<size_t>(user)] : nullptr;
    Vmclient_user record{};
    // The record takes non-const pointers, hence these local copies. They have to outlive the loop
    // below, which encodes the record.
    std::string first = me ? me->first : "", last = me ? me->last : "", empty;
    record.firstName_ = first.data();
    record.lastName_ = last.data();
    record.password_ = empty.data();
    record.greetingFilename1_ = greetings[0].data();
    record.greetingFilename2_ = greetings[1].data();
    record.greetingFilename3_ = greetings[2].data();
    record.greetingFilename4_ = greetings[3].data();
    record.greetingAA_ = greeting_aa.data();
    record.nameRecorded_ = name_recorded.data();
    record.limitMailBoxSize_ = 100;
    record.limitMsgLen_ = 120;
    record.limitGreetingLen_ = 60;
    record.activeGreetingNum_ = active_greeting;

    // These records point into the texts of mails, so that vector must not change from here until
    // the last part is encoded.
    std::vector<Vmclient_mail> records;
    for (const Pbx_Gate_Data::Mail& mail : mails)
        records.push_back(vm_record(mail));
    // A refusal is a single answer, with no further part announced.
    if (result != UMRT_ok)
        parts = 1;
    // Rounds up so that no mail is left over: 5 mails in 3 parts give (5 + 2) / 3 = 2 per part,
    // sent as 2, 2 and 1. The division relies on parts being at least 1, which the "vm parts"
    // command enforces.
    const size_t per_part =
        (records.size() + static_cast<size_t>(parts) - 1) / static_cast<size_t>(parts);
    for (int part = 0; part < parts; ++part)
    {
        Vmclient_init_resp answer{};
        answer.user_id_ = own ? id(me ? me->id : 0) : group;
        answer.clientType_ = own ? VMCT_Client : VMCT_VoiceService;
        answer.version_id_ = version;
        // With the "other" setting the later parts carry a different transaction from the first: 5
        // in the first part, 1005 in those after it.
        answer.transact_id_ = part > 0 && other_transaction ? transaction + 1000 : transaction;
        answer.more_ = part + 1 < parts ? 1 : 0;
        answer.ok_ = static_cast<UpdateMBoxResultType>(result);
        // The owner's record travels once, in the first part, and only for a user's own box.
        // Service boxes have none.
        if (part == 0 && result == UMRT_ok && own)
            answer.user_ = {1, &record};
        // Both bounds are clamped to the number of mails. With 2 mails in 5 parts there is 1 per
        // part, so parts three to five get from = to = 2 and go out empty, with a null pointer.
        const size_t from = std::min(records.size(), static_cast<size_t>(part) * per_part);
        const size_t to = std::min(records.size(), from + per_part);
        answer.mails_ = {static_cast<ESL_UINT32>(to - from),
                         to > from ? records.data() + from : nullptr};
        push("Client2UI", "VMInitResponse",
             Pbx_Xdr_Hex<Vmclient_init_resp, &XDR_Vmclient_init_resp>(answer), user);
    }
}

// Applies deletions, type changes and the owner's fields to the box, then hands new mails to
// vm_deliver, and finally tells the user what changed. Mails that could not be delivered are
// reported through unsent, not through the returned result.
int Pbx_Gate::vm_update(int user, const Vmclient_user_update& request, std::vector<UnsendedMailType>* unsent)
{
    const std::string key = mailbox_key(user, request.service_id_);
    if (key.empty())
        return request.service_id_.dbID == -1 || request.service_id_.dbID == 0
                   ? UMRT_userNotExists
                   : UMRT_serviceNotExists;
    const bool own = request.service_id_.dbID == -1 || request.service_id_.dbID == 0;
    int result = UMRT_ok;
    std::vector<Vmclient_user_field_change> user_changes;
    Vmclient_urm_notify notice{};
    std::vector<ESL_INT32> deleted;
    std::vector<Vmclient_mail_update_info> updates;
    with_data(
        [&](Pbx_Gate_Data& data)
        {
            Pbx_Gate_Data::Mailbox& box = mailbox(data, key);
            // Only changes to the box itself need a matching version. A request that merely sends
            // new mails skips the check and leaves this box's version alone here. Owner's fields
            // sent for a service's box do not count.
            const bool changes = request.deleted_mail_ids_.count > 0 || request.update_mails_.count > 0 ||
                                 (own && request.user_changes_.count > 0);
            if (!changes)
                return;
            // The client must have seen the latest state. On a mismatch nothing is applied, and
            // the early return further down also keeps the request's new mails from being
            // delivered.
            if (request.version_id_ != box.version)
            {
                result = UMRT_versionMismatch;
                return;
            }
            for (ESL_UINT32 i = 0; i < request.deleted_mail_ids_.count; ++i)
            {
                const ESL_INT32 number = request.deleted_mail_ids_.items[i];
                // Erasing invalidates the iterator, so the loop must stop there. A number not in
                // the box is skipped and does not appear in the notice.
                for (auto mail = box.mails.begin(); mail != box.mails.end(); ++mail)
                    if (mail->number == number)
                    {
                        box.mails.erase(mail);
                        deleted.push_back(number);
                        break;
                    }
            }
            // Runs after the deletions, so a mail named in both lists is gone by now and is
            // reported only as deleted.
            for (ESL_UINT32 i = 0; i < request.update_mails_.count; ++i)
                for (Pbx_Gate_Data::Mail& mail : box.mails)
                    if (mail.number == request.update_mails_.items[i].mail_id_)
                    {
                        mail.type = request.update_mails_.items[i].vmtype_;
                        updates.push_back(request.update_mails_.items[i]);
                    }
            // The owner's record: greetings, the attendant's, the recorded
            // name and the active greeting (the limits and the password are
            // not the user's to change).
            for (ESL_UINT32 i = 0; own && i < request.user_changes_.count; ++i)
            {
                const Vmclient_user_field_change& change = request.user_changes_.items[i];
                const int kind = static_cast<int>(change.type_);
                // The kind's distance from VMFT_greetingFilename1 is the index, so that kind
                // itself writes greetings[0]. A null name clears the entry.
                if (kind >= VMFT_greetingFilename1 && kind <= VMFT_greetingFilename4)
                    box.greetings[static_cast<size_t>(kind - VMFT_greetingFilename1)] =
                        change.greetingFilename1_() ? change.greetingFilename1_() : "";
                else if (kind == VMFT_greetingAA)
                    box.greeting_aa = change.greetingAA_() ? change.greetingAA_() : "";
                else if (kind == VMFT_nameRecorded)
                    box.name_recorded = change.nameRecorded_() ? change.nameRecorded_() : "";
                else if (kind == VMFT_activeGreetingNum)
                    box.active_greeting = change.activeGreetingNum_();
                else
                    continue;
                // Reached only by fields that were stored; the continue above keeps ignored kinds
                // out of the notice.
                user_changes.push_back(change);
            }
            // The notice carries the raised version, which the client needs for its next update to
            // pass the check above.
            ++box.version;
            notice.version_id_ = box.version;
            notice.transact_id_ = box.transaction;
        });
    if (result != UMRT_ok)
        return result;
    vm_deliver(user, request, unsent);
    // If no number matched and no field was stored, there is nothing to tell.
    if (deleted.empty() && updates.empty() && user_changes.empty())
        return result;
    notice.user_id_ = own ? id(fixture_.users[static_cast<size_t>(user)].id) : request.service_id_;
    notice.clientType_ = own ? VMCT_Client : VMCT_VoiceService;
    // The notice points into the local vectors, which must not grow after this. They live until
    // the notification has been encoded.
    notice.deleted_mail_ids_ = {static_cast<ESL_UINT32>(deleted.size()),
                                deleted.empty() ? nullptr : deleted.data()};
    notice.update_mails_ = {static_cast<ESL_UINT32>(updates.size()),
                            updates.empty() ? nullptr : updates.data()};
    notice.user_changes_ = {static_cast<ESL_UINT32>(user_changes.size()),
                            user_changes.empty() ? nullptr : user_changes.data()};
    auto notification = vm_notification(NT_VoiceMailChanged);
    notification.Body.VoiceMail().Body.VoiceMailChanged() = notice;
    push("Client2UI", "UINotification", vm_notification_hex(notification), user);
    return result;
}

// Finds the box a new mail is addressed to, by id alone. Any client type other than VMCT_Client is
// looked up among the services. An empty result, also given for a user without voice mail, makes
// vm_deliver report the mail as unsent.
std::string Pbx_Gate::recipient_key(const Vmclient_new_mail& mail) const
{
    if (mail.clientType_ == VMCT_Client)
    {
        for (const Pbx_Gate_User& u : fixture_.users)
            if (u.id == mail.mailboxid_.dbID && u.voicemail >= 0)
                return "user " + u.login;
        return std::string();
    }
    for (const Pbx_Gate_Service& service : fixture_.services)
        if (service.id == mail.mailboxid_.dbID)
            return "service " + service.name;
    return std::string();
}

// Works in two steps: the mails are stored and numbered inside with_data, then the notices are
// built and pushed from copies. One bad recipient does not stop the others.
void Pbx_Gate::vm_deliver(int user, const Vmclient_user_update& request, std::vector<UnsendedMailType>* unsent)
{
    if (request.new_mails_.count == 0)
        return;
    const Pbx_Gate_User* sender = user >= 0 ? &fixture_.users[static_cast<size_t>(user)] : nullptr;
    // Holds its own copy of the mail, so the second step needs nothing from the live box.
    struct Delivery
    {
        std::string key;
        Pbx_Gate_Data::Mail mail;
        Vmclient_urm_notify notice{};
    };
    std::vector<Delivery> deliveries;
    with_data(
        [&](Pbx_Gate_Data& data)
        {
            // Taking the whole list makes refusals good for one update only, whether or not their
            // boxes are addressed. An update without new mails returns earlier and leaves them in
            // place. The clear is needed because a moved-from map has no guaranteed content.
            const std::map<std::string, int> undelivered = std::move(data.vm_undelivered);
            data.vm_undelivered.clear();
            for (ESL_UINT32 i = 0; i < request.new_mails_.count; ++i)
            {
                const Vmclient_new_mail& item = request.new_mails_.items[i];
                const std::string key = recipient_key(item);
                const auto refused = undelivered.find(key);
                if (key.empty() || refused != undelivered.end())
                {
                    UnsendedMailType failure{};
                    // No mail number exists yet, so the failure names the position in the request,
                    // counted from 0: the second new mail is reported as 1.
                    failure.mailid_ = static_cast<ESL_INT32>(i);
                    failure.user_id_ = item.mailboxid_;
                    failure.clientType_ = item.clientType_;
                    failure.res_ = static_cast<UpdateMBoxResultType>(
                        !key.empty()                          ? refused->second
                        : item.clientType_ == VMCT_Client     ? UMRT_userNotExists
                                                              : UMRT_serviceNotExists);
                    if (unsent != nullptr)
                        unsent->push_back(failure);
                    continue;
                }
                Pbx_Gate_Data::Mailbox& box = mailbox(data, key);
                // The new number is one above the highest in the box: 3 and 7 give 8, an empty box
                // gives 1. Two mails to one box in the same request get successive numbers and
                // versions, and a notice each.
                int number = 0;
                for (const Pbx_Gate_Data::Mail& m : box.mails)
                    number = std::max(number, m.number);
                Pbx_Gate_Data::Mail mail{number + 1,
                                         static_cast<int>(item.vmtype_),
                                         item.mail_.path_.name ? item.mail_.path_.name : "",
                                         item.mail_.fsize_,
                                         item.mail_.fduration_,
                                         static_cast<int>(std::time(nullptr)),
                                         sender ? sender->extension : "",
                                         sender ? sender->first : "",
                                         sender ? sender->last : "",
                                         ""};
                box.mails.push_back(mail);
                ++box.version;
                Delivery delivery{key, mail, {}};
                delivery.notice.version_id_ = box.version;
                delivery.notice.transact_id_ = box.transaction;
                delivery.notice.user_id_ = item.mailboxid_;
                delivery.notice.clientType_ = item.clientType_;
                deliveries.push_back(std::move(delivery));
            }
        });
    for (Delivery& delivery : deliveries)
    {
        // The record is built only now because it points into delivery.mail. Made earlier, its
        // pointers could be broken when the delivery was moved or the vector grew.
        Vmclient_mail record = vm_record(delivery.mail);
        delivery.notice.newMails_ = {1, &record};
        auto notification = vm_notification(NT_VoiceMailChanged);
        notification.Body.VoiceMail().Body.VoiceMailChanged() = delivery.notice;
        journal_->write("AT_CLIENT_GATE vm delivered " + delivery.key + " " + std::to_string(delivery.mail.number) +
                        " " + delivery.mail.file);
        const std::string hex = vm_notification_hex(notification);
        // Tests for the prefix "user " and then cuts its five characters off: "user anna" gives
        // the login "anna".
        if (delivery.key.rfind("user ", 0) == 0)
        {
            push("Client2UI", "UINotification", hex, fixture_.user_index(delivery.key.substr(5)));
            continue;
        }
        // A service's box: every user logged in to the service hears it.
        std::vector<int> members;
        // Collects the users first and pushes after the data has been released from this call. The
        // service's id is the mapped value in each user's logged_in entries.
        with_data(
            [&](Pbx_Gate_Data& data)
            {
                for (size_t u = 0; u < data.logged_in.size(); ++u)
                    for (const auto& service : data.logged_in[u])
                        if (service.second == delivery.notice.user_id_.dbID)
                            members.push_back(static_cast<int>(u));
            });
        for (int member : members)
            push("Client2UI", "UINotification", hex, member);
    }
}

// Makes up the file name for an upload. A user named by id comes first, then the logged-on user
// for a client request, then a service. An empty result means no box fits.
std::string Pbx_Gate::vm_path(int user, const Vmclient_init_req& request)
{
    // The box the request names: a user's (by id) or a service's.
    std::string folder;
    for (const Pbx_Gate_User& u : fixture_.users)
        if (u.id == request.userid_.dbID && u.voicemail >= 0)
            folder = std::to_string(u.voicemail);
    if (folder.empty() && request.clientType_ == VMCT_Client && user >= 0 &&
        fixture_.users[static_cast<size_t>(user)].voicemail >= 0)
        folder = std::to_string(fixture_.users[static_cast<size_t>(user)].voicemail);
    if (folder.empty() && request.clientType_ == VMCT_VoiceService)
        for (const Pbx_Gate_Service& service : fixture_.services)
            if (service.id == request.userid_.dbID)
                folder = "service" + std::to_string(service.id);
    if (folder.empty())
        return std::string();
    // The counter is shared by all folders, so a name is not handed out twice, and a request
    // without a box uses up no number. With folder 12 and the counter at 4 the path is
    // "12/upload4.wav", and the next upload gets 5.
    const int n = with_data([](Pbx_Gate_Data& data) { return data.vm_next_upload++; });
    return folder + "/upload" + std::to_string(n) + ".wav";
}

// Each branch checks its words and number in its condition, so a malformed or out-of-range command
// such as "vm parts 0" falls through to the usage text at the end. The settings for parts,
// transaction and result stay until changed.
std::string Pbx_Gate::vm_command(const std::vector<std::string>& words)
{
    const std::string what = words.size() > 1 ? words[1] : "";
    int value = 0;
    if (what == "parts" && words.size() == 3 && vm_parse_number(words[2], &value) && value >= 1 &&
        value <= 100)
    {
        with_data([value](Pbx_Gate_Data& data) { data.vm_parts = value; });
        return "ok";
    }
    if (what == "transaction" && words.size() == 3 && (words[2] == "same" || words[2] == "other"))
    {
        const bool other = words[2] == "other";
        with_data([other](Pbx_Gate_Data& data) { data.vm_other_transaction = other; });
        return "ok";
    }
    // This code is read by vm_init alone; updates are not affected by it.
    if (what == "result" && words.size() == 3 && vm_parse_number(words[2], &value) && value >= 1 &&
        value <= 8)
    {
        with_data([value](Pbx_Gate_Data& data) { data.vm_result = value; });
        return "ok";
    }
    if (what == "undelivered" && words.size() == 4 && vm_parse_number(words[3], &value) && value >= 2 &&
        value <= 8)
    {
        // vm undelivered <login>|<service> <code>: the next update's new
        // mails for that box are not delivered and come back with the code.
        std::string key;
        // A login wins over a service of the same name, because the loop below only looks while
        // key is still empty.
        if (fixture_.user_index(words[2]) >= 0)
            key = "user " + words[2];
        for (const Pbx_Gate_Service& service : fixture_.services)
            if (key.empty() && service.name == words[2])
                key = "service " + service.name;
        if (key.empty())
            return "error no user or service " + words[2];
        // Refusals for several boxes add up until an update with new mails takes them. Repeating
        // the command for one box replaces its code.
        with_data([&](Pbx_Gate_Data& data) { data.vm_undelivered[key] = value; });
        return "ok";
    }
    if (what == "mail" && words.size() >= 5)
    {
        // vm mail <login> <number> <file> [<source>]: a new mail in the
        // user's own box, told to the user.
        const int user = fixture_.user_index(words[2]);
        int number = 0;
        if (user < 0 || fixture_.users[static_cast<size_t>(user)].voicemail < 0)
            return "error no mailbox of " + words[2];
        if (!vm_parse_number(words[3], &number))
            return "error vm mail <login> <number> <file> [<source>]";
        // The values are positional: after the number come type 0, the file, size 0, a duration of
        // 3, the current time and the source. Names and callback stay empty. The number is used as
        // given, unlike in vm_deliver, which picks the next one.
        Pbx_Gate_Data::Mail mail{number,
                                 0,
                                 words[4],
                                 0,
                                 3,
                                 static_cast<int>(std::time(nullptr)),
                                 words.size() > 5 ? words[5] : "",
                                 "",
                                 "",
                                 ""};
        Vmclient_urm_notify notice{};
        // Opening the box through mailbox loads the fixture's mails first if this is its first
        // use, so the new mail is added behind them.
        with_data(
            [&](Pbx_Gate_Data& data)
            {
                Pbx_Gate_Data::Mailbox& box = mailbox(data, "user " + words[2]);
                box.mails.push_back(mail);
                ++box.version;
                notice.version_id_ = box.version;
                notice.transact_id_ = box.transaction;
            });
        // Points into the local mail, which lives until the notification is encoded in the return
        // statement.
        Vmclient_mail record = vm_record(mail);
        notice.user_id_ = id(fixture_.users[static_cast<size_t>(user)].id);
        notice.clientType_ = VMCT_Client;
        notice.newMails_ = {1, &record};
        auto notification = vm_notification(NT_VoiceMailChanged);
        notification.Body.VoiceMail().Body.VoiceMailChanged() = notice;
        journal_->write("AT_CLIENT_GATE vm mail " + words[2] + " " + words[3] + " " + words[4]);
        // What push returns becomes the command's answer.
        return push("Client2UI", "UINotification", vm_notification_hex(notification), user);
    }
    if (what == "notice" && words.size() == 5 && (words[3] == "42" || words[3] == "43") &&
        vm_parse_number(words[4], &value))
    {
        // vm notice <login> 42 <days> | 43 <percent>: the retention or
        // capacity notice of the user's own box.
        const int user = fixture_.user_index(words[2]);
        if (user < 0)
            return "error no user " + words[2];
        // Only the notification is sent. The box, its mails and its version stay as they are, and
        // the user need not have a mailbox.
        const DB_ID owner = id(fixture_.users[static_cast<size_t>(user)].id);
        IPC_Client2UI::CLNT_UI_Notification notification;
        if (words[3] == "42")
        {
            notification = vm_notification(NT_VoiceMailDeleted);
            notification.Body.VoiceMail().Body.VoiceMailDeleted() = {owner, VMCT_Client, value};
        }
        else
        {
            notification = vm_notification(NT_VoiceMailCapacity);
            notification.Body.VoiceMail().Body.VoiceMailCapacity() = {owner, VMCT_Client, value};
        }
        return push("Client2UI", "UINotification", vm_notification_hex(notification), user);
    }
    return "error vm parts <n> | transaction same|other | result <code> | mail <login> <number> "
           "<file> [<source>] | "
           "notice <login> 42|43 <value> | undelivered <login>|<service> <code>";
}
