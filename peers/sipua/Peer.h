#pragma once

// The SIP test peer: one user agent on the toolkit alone, as caller (UAC)
// or callee (UAS), over one UDP socket. It receives on its main thread,
// matches each message to its calls by call-object key, hands it to the
// toolkit and answers from inside the toolkit's callbacks, writing the
// name of every callback to standard output as it runs.

#include "sdf/sdf_toolkit.h"

#include <string>
#include <vector>

class Peer
{
public:
    enum class Role
    {
        Uac,
        Uas,
        Registrant // registers with the remote side, answering its challenges
    };
    // What a call does after it is set up.
    enum class Flow
    {
        Basic,    // INVITE, 100, 180, 200, ACK, BYE, 200
        Cancel,   // the callee only rings; the caller cancels at 180
        Reinvite, // a re-INVITE before the BYE
        Notify    // a NOTIFY in the dialog before the BYE
    };
    struct Options
    {
        Role role = Role::Uas;
        Flow flow = Flow::Basic;
        std::string localIp = "127.0.0.1";
        unsigned localPort = 0; // 0: any free one (printed as "port N")
        std::string remoteIp = "127.0.0.1";
        unsigned remotePort = 5060;
        unsigned calls = 1;       // calls to complete before the peer ends
        unsigned timeoutMs = 30000; // the whole run
        std::string trace;        // file of every datagram sent and received
        std::string user, password; // credentials of the registrant
        bool answerFromProfile = false; // the callee matches the offer against its profile
    };

    explicit Peer(const Options& options);
    ~Peer();
    // 0 when every call completed its flow, 1 otherwise.
    int run();

    // From the toolkit's callbacks (one thread: the receiving one).
    Sdf_ty_retVal callback(const char* name, Sdf_st_callObject** call,
                           Sdf_st_overlapTransInfo* overlap, Sdf_st_error* err);
    static Peer* current();

private:
    bool placeCall();
    bool placeRegister();
    bool retryWithCredentials(Sdf_st_callObject* call);
    bool matchOffer(Sdf_st_callObject* call);
    void receive(const char* data, size_t length, const std::string& ip, unsigned port);
    Sdf_st_callObject* match(Sdf_st_callObject* received);
    bool respond(Sdf_st_callObject* call, Sdf_ty_u16bit code, const char* method,
                 Sdf_st_overlapTransInfo* overlap, bool withSdp);
    bool sendAck(Sdf_st_callObject* call);
    bool sendBye(Sdf_st_callObject* call);
    bool sendCancel(Sdf_st_callObject* call);
    bool sendReinvite(Sdf_st_callObject* call);
    bool sendNotify(Sdf_st_callObject* call);
    bool sendClient(Sdf_st_callObject* call, Sdf_st_overlapTransInfo* overlap, const char* method);
    void keep(Sdf_st_callObject* call);
    void finish(bool good);
    void record(const std::string& line);

    Options options_;
    Sdf_ty_socketId socket_ = -1;
    std::vector<Sdf_st_callObject*> calls_; // one reference each
    Sdf_st_initData* profile_ = nullptr;
    SdpMessage* answer_ = nullptr; // the answer to the last offer matched (one reference)
    unsigned finished_ = 0;
    bool failed_ = false;
};
