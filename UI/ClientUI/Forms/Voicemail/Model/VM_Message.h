#pragma once

// Voice messages: one message of a box, who left it, when, how long, its
// status, the user's notes and where its sound (the body) is kept in the
// box storage. Local messages live only in the user's local boxes and are
// stored whole in the box's index; server messages mirror a message of a
// PBX box, whose index entry only caches the body, notes and call-back
// number. A message registers itself in the voicemail registry for its
// lifetime. User-interface thread, under the voicemail centre's lock.

#include "QVEntity.h"
#include "Tools.h"
#include "VM_Definitions.h"
#include "VM_Message_Image.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

class TVM_Registry;
struct Vmclient_mail;

// Voicemail errors with a text.
class EVMBox : public std::runtime_error
{
public:
    explicit EVMBox(const QString& message) : std::runtime_error(message.toStdString()) {}
};
// The user cancelled a transfer or a copy; callers end silently.
class EVMOperationCancelled final : public EVMBox
{
public:
    EVMOperationCancelled();
};

// The kind of a status: 0 for 0 to 2 and 4 to 6 (others: an assertion).
int KindOfStatus(uint32_t status);
// For kind 0: 2 when private, else 1 when urgent, else 0.
uint32_t NewStatusOf(uint32_t status);
// 0 and 4 give 4, 1 and 5 give 5, 2 and 6 give 6 (others: an assertion).
uint32_t HeardStatusOf(uint32_t status);

class TVM_Message
{
    Q_DECLARE_TR_FUNCTIONS(TVM_Message)

public:
    TVM_Message(TVM_Registry& registry, TVMInternalBoxId box);
    virtual ~TVM_Message();
    TVM_Message(const TVM_Message&) = delete;
    TVM_Message& operator=(const TVM_Message&) = delete;

    virtual void LoadFromImage(const IVM_Message_Image& image);
    // Clears the image first.
    virtual void SaveToImage(IVM_Message_Image& image) const;

    // A new local message of the box with a copy of the description.
    std::unique_ptr<TVM_Message> CopyAsLocal(TVMInternalBoxId box) const;

    const TVMMessageId& Id() const { return FId; }
    TVM_Message_Info& Info() { return FInfo; }
    const TVM_Message_Info& Info() const { return FInfo; }

    bool IsNew() const;
    bool IsUrgent() const;
    bool IsPrivate() const;
    int Kind() const;
    uint32_t NewStatus() const { return NewStatusOf(FInfo.Status); }
    uint32_t HeardStatus() const { return HeardStatusOf(FInfo.Status); }

    // The source text read as a user, then as a group.
    bool GetCallerEntity(TQVEntity& entity) const;
    bool HasCallerEntity() const;
    bool IsUnknownCaller() const;
    // The call-back number; when empty, the name of the caller's entity.
    QString GetCallBackText() const;
    // Kind 1: "%d p."; kinds 0 and 2: the duration as an elapsed time.
    QString LengthText() const;

protected:
    TVM_Registry& Registry() const { return FRegistry; }

private:
    TVM_Registry& FRegistry;
    TVMMessageId FId;
    TVM_Message_Info FInfo;
};

// A message of a PBX box.
class TQV_VM_Message final : public TVM_Message
{
public:
    using TVM_Message::TVM_Message;

    void SaveToImage(IVM_Message_Image& image) const override;
    // Status, file, duration, time, caller, number, source and call-back
    // number from the PBX's record; body, size and notes stay.
    void AssignFromServer(const Vmclient_mail& mail);

    int32_t ServerNumber() const { return FServerNumber; }
    void SetServerNumber(int32_t number) { FServerNumber = number; }

private:
    int32_t FServerNumber = 0;
};

// A message kept only in the user's local boxes.
class TLocal_VM_Message final : public TVM_Message
{
public:
    using TVM_Message::TVM_Message;

    void LoadFromImage(const IVM_Message_Image& image) override;
    void SaveToImage(IVM_Message_Image& image) const override;
};
