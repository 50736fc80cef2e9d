#pragma once

// For tests: the program as the voicemail centre sees it, answering from
// fields and recording the calls. Header only.

#include "VM_Center.h"

#include "IPC_VMClient.h"
#include "VMPreferences.h"
#include "VM_Message.h"

#include <QFile>
#include <QStringList>

#include <string>
#include <vector>

// The program as the centre sees it: answers from fields, calls recorded.
class TCenterTestEnvironment final : public IVM_CenterEnvironment
{
public:
    bool IsConnected() override { return Connected; }
    bool IsUserRoleActive() override { return UserRole; }
    bool OwnEntityMayReceiveVoiceMail() override { return Allowed; }
    TGroupIdDynArray ActiveGroups() override { return Groups; }
    QString ModeCaption(const TGroupId& group) override
    {
        return QStringLiteral("Agent: Group %1").arg(IdToInt64(group));
    }
    bool IsUserGroup(const TGroupId& group) override
    {
        for (const TGroupId& own : Groups)
            if (IdToInt64(own) == IdToInt64(group))
                return true;
        return false;
    }
    TVMPreferences& Preferences() override { return Prefs; }
    void FlushPreferences() override { ++Flushes; }
    bool CanWriteFolder(const QString&) override { return true; }
    QString LocalTempFolder() override { return TempFolder; }
    QString DropFilesFolder() override { return DropFolder.isEmpty() ? TempFolder : DropFolder; }
    bool SendInitRequest(const TGroupId& group) override
    {
        Requests.push_back(IdToInt64(group));
        return true;
    }
    bool SubmitUpdate(const Vmclient_user_update& request, int& result, QVector<TVMUnsentMail>* unsent) override
    {
        Submitted.push_back(request);
        if (unsent != nullptr)
            *unsent = Unsent;
        for (uint32_t i = 0; i < request.deleted_mail_ids_.count; ++i)
            DeletedNumbers.push_back(request.deleted_mail_ids_.items[i]);
        // The changes' texts live only for the call: kept as "kind value".
        for (uint32_t i = 0; i < request.user_changes_.count; ++i)
        {
            const Vmclient_user_field_change& change = request.user_changes_.items[i];
            const bool text = change.type_ >= VMFT_password_ && change.type_ <= VMFT_nameRecorded;
            UserChanges.push_back(std::to_string(change.type_) + " " +
                                  (text ? std::string(change.greetingAA_() != nullptr ? change.greetingAA_() : "")
                                        : std::to_string(change.activeGreetingNum_())));
        }
        result = 1;
        return true;
    }
    void Broadcast(uint32_t id) override { Broadcasts.push_back(id); }
    void ShowNewMessageNotice(const QString& key, const QString& text) override
    {
        Popups.push_back({key, text});
    }
    void StartVoiceMailSound() override { ++SoundsStarted; }
    void StopVoiceMailSound() override { ++SoundsStopped; }
    // Writes Download into the file; without one the transfer fails.
    void ReceiveMessageFile(int, const QString& remote, const QString& localFile) override
    {
        Downloads.push_back(remote);
        if (CancelAfterDownloads >= 0 && Downloads.size() > CancelAfterDownloads)
            throw EVMOperationCancelled();
        if (Download.isEmpty())
            throw EVMBox(QStringLiteral("no transfer in this test"));
        QFile file(localFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(Download) != Download.size())
            throw EVMBox(QStringLiteral("cannot write ") + localFile);
    }

    bool Connected = false;
    bool UserRole = true;
    bool Allowed = false;
    TGroupIdDynArray Groups;
    TVMPreferences Prefs;
    QString TempFolder;
    // Empty: the drop files go to TempFolder.
    QString DropFolder;
    int Flushes = 0;
    std::vector<int64_t> Requests;
    std::vector<Vmclient_user_update> Submitted;
    std::vector<int32_t> DeletedNumbers;
    std::vector<std::string> UserChanges;
    std::vector<uint32_t> Broadcasts;
    std::vector<std::pair<QString, QString>> Popups;
    int SoundsStarted = 0;
    int SoundsStopped = 0;
    QByteArray Download;
    QStringList Downloads;
    // What the PBX reports as not delivered.
    QVector<TVMUnsentMail> Unsent;
    // The user cancels the transfer after so many downloads (-1: never).
    int CancelAfterDownloads = -1;
};

