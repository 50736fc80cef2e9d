#pragma once

// The update descriptors: what differs between the client program's own
// update (checked at every connect) and the administrator program's forced
// update. The update procedure asks a descriptor for names, texts and
// dialogs; descriptors live on the stack of the operation that runs it.
//
// Threads: the thread that connects (the client program's main thread).

#include "ESL_Config.h"
#include "ESL_String.h"

// The version field of the library's build stamp ("2.0.23" in this build),
// "Unknown" when the field was not filled in. Lives as long as the library.
const char* Client_Version_Text();

class Update_Info
{
public:
    virtual ~Update_Info() = default;

    virtual const char* version() const = 0;
    // Before an update is offered: whether the procedure may go on; writes
    // the flag the procedure reads (the waiting dialog was shown).
    virtual bool prepare(ESL_UINT8& flag) = 0;
    // A yes/no question; the dialog result (yes = 6).
    virtual ESL_INT32 ask(const char* caption, const char* text) = 0;
    virtual ESL_INT32 show_error(const char* text) = 0;
    virtual ESL_String installer_name() const = 0;
    virtual ESL_String local_installer_name() const = 0;
    virtual ESL_String caption() const = 0;
    virtual ESL_String question() const = 0;
    // The text of an update result code (1-5, 7); another code asserts and
    // gives an empty text.
    virtual ESL_String error_text(int result) const = 0;
};

// Holds the version text; prepare by default writes 0 and goes on.
class Update_Info_Base : public Update_Info
{
public:
    explicit Update_Info_Base(const char* version) : version_(version) {}

    const char* version() const override { return version_; }
    bool prepare(ESL_UINT8& flag) override;

private:
    const char* version_;
};

// The client program's installer names.
class Client_Update_Info_Base : public Update_Info_Base
{
public:
    using Update_Info_Base::Update_Info_Base;

    ESL_String installer_name() const override;
    ESL_String local_installer_name() const override;
};

// The client program: texts and dialogs from its resource provider
// (UILib_To_UI of UI_Link); without one the dialogs answer 2 and show
// nothing, and the texts are empty.
class Client_Update_Info final : public Client_Update_Info_Base
{
public:
    using Client_Update_Info_Base::Client_Update_Info_Base;

    // One preparation per version and executable at a time (Update_Master:
    // false at once in a second process). The other running instances are
    // asked to close, up to five rounds 500 ms apart; when some are still
    // there, the waiting dialog (caption, text kinds 2 and 4) asks again
    // every second until none is left (1) or the user presses its button
    // (2, false). flag: 1 when the dialog was shown.
    bool prepare(ESL_UINT8& flag) override;
    ESL_INT32 ask(const char* caption, const char* text) override;
    ESL_INT32 show_error(const char* text) override;
    ESL_String caption() const override;
    ESL_String question() const override;
    ESL_String error_text(int result) const override;
};

// The administrator program: fixed texts and message boxes without owner.
class Admin_Update_Info final : public Update_Info_Base
{
public:
    using Update_Info_Base::Update_Info_Base;

    ESL_INT32 ask(const char* caption, const char* text) override;
    ESL_INT32 show_error(const char* text) override;
    ESL_String installer_name() const override;
    ESL_String local_installer_name() const override;
    ESL_String caption() const override;
    ESL_String question() const override;
    ESL_String error_text(int result) const override;
};
