#pragma once

// The outcome of the last REGISTER to one registrar, and the kinds of call
// notices.

enum RegistrationStatus
{
    SIP_REGISTRATION_OK = 0,
    SIP_REGISTRATION_TIMEOUT = 1,
    SIP_REGISTRATION_ERROR = 2,
    // 401, 407 or 403 to a REGISTER that carried credentials: the
    // registrar refuses them, and will until they change.
    SIP_REGISTRATION_REFUSED = 3
};

struct RegistrationResult
{
    bool done = false;
    int status = SIP_REGISTRATION_OK;
    char reason[80] = {}; // at most 79 characters and the terminator
};

enum CallNoticeKind
{
    CALL_NOTICE_MISSED = 0,
    CALL_NOTICE_ANSWERED = 1,
    CALL_NOTICE_DIALLED = 2,
    CALL_NOTICE_REJECTED = 3
};
