// Registration against sipp as the registrar, on the engine's own toolkit
// callbacks: Digest challenges answered through the toolkit (sipp's
// verifyauth checks the answer), the bound on challenged retries, the
// registrar kind from the Server header, the subscription that follows,
// and the expiry a registrar imposes.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "KPSipCallbackHost.h"
#include "KP_Debug_Capture.h"
#include "ReadTextFile.h"
#include "RegistrationLoopback.h"
#include "UdpPortHeld.h"

namespace
{
using namespace registration_test;

// The scenarios' password of 7001.
constexpr const char* kPassword = "pbx-pass-7001";
const std::string kFirstBody = "[event]\nname=kovrin.event.*\nupdate_status = yes\n";

bool HaveSipp()
{
    return std::system("command -v sipp >/dev/null 2>&1") == 0;
}

size_t Count(const std::string& text, const std::string& fragment)
{
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos;
         at = text.find(fragment, at + 1))
        ++count;
    return count;
}

// sipp running a registrar scenario in a directory of its own, its message
// trace kept there; stopped at the end. options: more of sipp's options.
class SippRegistrar
{
public:
    SippRegistrar(const std::string& scenario, WORD port, int calls, const std::string& options)
        : dir_(std::filesystem::temp_directory_path() /
               ("sip_registrar." + std::to_string(getpid()) + "." + std::to_string(port)))
    {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::string command = "exec sipp -sf '" + std::string(QV_SIPP_SCENARIOS) + "/" +
                                    scenario + "' -i 127.0.0.1 -p " + std::to_string(port) +
                                    " -m " + std::to_string(calls) + " " + options +
                                    " -nostdin -trace_msg -message_file sipp.log >sipp.out 2>&1";
        pid_ = fork();
        if (pid_ == 0)
        {
            if (chdir(dir_.c_str()) != 0)
                _exit(127);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~SippRegistrar()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (!::testing::Test::HasFailure())
            std::filesystem::remove_all(dir_);
    }
    // What sipp received and sent so far.
    std::string Trace() { return ReadTextFile(dir_ / "sipp.log"); }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

// The REGISTERs sipp received that carried credentials.
size_t AuthorizedRegisters(const std::string& trace)
{
    size_t count = 0;
    for (size_t at = trace.find("REGISTER sip:"); at != std::string::npos;
         at = trace.find("REGISTER sip:", at + 1))
    {
        const size_t end = trace.find("\r\n\r\n", at);
        if (trace.substr(at, end - at).find("\r\nAuthorization: Digest ") != std::string::npos)
            ++count;
    }
    return count;
}

class RegistrarTest : public LoopbackFixture
{
protected:
    RegistrarTest() : sipp_port_(FreePort()) {}

    // sipp first, then the engine towards it; the digest registrar knows
    // the scenarios' password.
    void Start(const std::string& scenario, int calls, const char* password)
    {
        if (!HaveSipp())
            GTEST_SKIP() << "sipp is not installed";
        const std::string options =
            scenario == "registrar_digest.xml" ? std::string("-set password ") + kPassword : "";
        sipp_ = std::make_unique<SippRegistrar>(scenario, sipp_port_, calls, options);
        ASSERT_TRUE(WaitFor([&] { return UdpPortHeld(sipp_port_); }));
        {
            KP::sip_configWriteAccessor sip;
            sip->auth_pwd = password;
        }
        SetSipCallbackSessionManager(&manager_);
        StartEngine(sipp_port_);
    }
    void TearDown() override
    {
        LoopbackFixture::TearDown();
        SetSipCallbackSessionManager(nullptr);
        KP::sip_configWriteAccessor sip;
        sip->auth_pwd = "";
    }
    ESL_UINT16 RegistrationExpires()
    {
        KP::sip_configReadAccessor sip;
        return sip->registration_expires;
    }

    WORD sipp_port_;
    std::unique_ptr<SippRegistrar> sipp_;
};

TEST_F(RegistrarTest, OneAnsweredChallengeRegistersWithThePbxAndSubscribes)
{
    KP::DebugCapture capture;
    Start("registrar_digest.xml", 2, kPassword);
    StartRegister(3600, true);
    ASSERT_TRUE(Finished());
    const RegistrationResult result = manager_.GetRegistrationResult(true);
    EXPECT_EQ(result.status, SIP_REGISTRATION_OK);
    EXPECT_EQ(manager_.GetPrimaryRegistrarKind(), 0);
    // The 200's Expires lowers the configured one.
    EXPECT_EQ(RegistrationExpires(), 1800);
    EXPECT_TRUE(capture.Contains("Registration complete: SIP_REGISTRATION_OK("));
    ASSERT_TRUE(WaitFor([&] { return sipp_->Trace().find("SUBSCRIBE sip:") != std::string::npos; }));
    ASSERT_TRUE(WaitFor([&] { return Count(sipp_->Trace(), "CSeq: 1 SUBSCRIBE") >= 2; }));
    const std::string trace = sipp_->Trace();
    EXPECT_EQ(AuthorizedRegisters(trace), 1u) << trace;
    const size_t subscribe = trace.find("SUBSCRIBE sip:");
    const std::string request = trace.substr(
        subscribe, trace.find("\r\n\r\n", subscribe) + 4 + kFirstBody.size() - subscribe);
    EXPECT_NE(request.find("\r\nEvent: kovrin.event\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(kFirstBody.size() + 1)),
              std::string::npos)
        << request;
    // sipp's trace ends the body at its terminating zero byte, which the
    // Content-Length above counts.
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), kFirstBody);
    EXPECT_FALSE(capture.Contains(kPassword));
}

TEST_F(RegistrarTest, AWrongPasswordIsTriedTwiceThenTheRegistrationFails)
{
    KP::DebugCapture capture;
    Start("registrar_digest.xml", 1, "not-the-password");
    StartRegister(3600, true);
    ASSERT_TRUE(Finished());
    // Refused although it carried credentials: the phone backs off.
    EXPECT_EQ(manager_.GetRegistrationResult(true).status, SIP_REGISTRATION_REFUSED);
    EXPECT_NE(manager_.GetPrimaryRegistrarKind(), 0);
    const std::string trace = sipp_->Trace();
    EXPECT_EQ(AuthorizedRegisters(trace), 2u) << trace;
    EXPECT_EQ(Count(trace, "SUBSCRIBE sip:"), 0u);
    EXPECT_FALSE(capture.Contains("not-the-password"));
}

TEST_F(RegistrarTest, ARegistrarThatAlwaysChallengesGetsTwoAnswersOnly)
{
    Start("registrar_challenging.xml", 1, kPassword);
    StartRegister(3600, true);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(manager_.GetRegistrationResult(true).status, SIP_REGISTRATION_REFUSED);
    EXPECT_EQ(AuthorizedRegisters(sipp_->Trace()), 2u) << sipp_->Trace();
}

TEST_F(RegistrarTest, AnIntervalTooBriefRaisesTheExpiryForTheNextRegister)
{
    Start("registrar_interval.xml", 2, kPassword);
    {
        KP::sip_configWriteAccessor sip;
        sip->registration_expires = 300;
    }
    StartRegister(300, true);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(manager_.GetRegistrationResult(true).status, SIP_REGISTRATION_ERROR);
    EXPECT_STREQ(manager_.GetRegistrationResult(true).reason, "Interval is too brief");
    ASSERT_EQ(RegistrationExpires(), 600);
    StartRegister(RegistrationExpires(), true);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(manager_.GetRegistrationResult(true).status, SIP_REGISTRATION_OK);
    const std::string trace = sipp_->Trace();
    const size_t second = trace.find("REGISTER sip:", trace.find("Min-Expires: 600"));
    ASSERT_NE(second, std::string::npos) << trace;
    const std::string request = trace.substr(second, trace.find("\r\n\r\n", second) - second);
    EXPECT_NE(request.find("\r\nExpires: 600"), std::string::npos) << request;
}

} // namespace
