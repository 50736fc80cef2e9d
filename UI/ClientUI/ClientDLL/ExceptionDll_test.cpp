#include "ExceptionDll.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/ClientDLL_Test_Support.h"
#include "ESL_Exception.h"
#include "QVUILibU.h"

using clientdll_test::Output_Recorder;

namespace
{

// Stands for the client program's DllException.
class Test_Dll_Exception
{
public:
    explicit Test_Dll_Exception(std::string message) : message(std::move(message)) {}
    std::string message;
};

int calls_a = 0;
int calls_b = 0;
std::string last_text;

void handler_a(const char* text)
{
    ++calls_a;
    last_text = text;
}

void handler_b(const char*)
{
    ++calls_b;
}

// Copies the text and raises, never returning, as the client program does.
void throwing_handler(const char* text)
{
    throw Test_Dll_Exception(text);
}

class Scope_Counter
{
public:
    explicit Scope_Counter(int& count) : count_(count) {}
    ~Scope_Counter() { ++count_; }

private:
    int& count_;
};

// An export's shape: the error is caught, what the operation built is
// released, and the bridge is the handler's last action.
void failing_export(int& released)
{
    Scope_Counter outer(released);
    try
    {
        Scope_Counter inner(released);
        throw ESL_Exception("Can't open file '%s'", "greeting.wav");
    }
    catch (const ESL_Exception& e)
    {
        raise_exception_callback(e.what());
    }
}

// The library runs: the error texts are the foundation library's strings.
class ExceptionBridge : public clientdll_test::Running_Library
{
protected:
    void SetUp() override
    {
        Running_Library::SetUp();
        ExceptionCallback = nullptr;
        calls_a = calls_b = 0;
        last_text.clear();
    }
    void TearDown() override
    {
        ExceptionCallback = nullptr;
        Running_Library::TearDown();
    }
};

} // namespace

TEST_F(ExceptionBridge, SetStoresTheHandlerAndDeleteClearsIt)
{
    Output_Recorder recorder;
    EXPECT_EQ(ExceptionCallback, nullptr);
    UDLL_SetExceptionCallback(&handler_a);
    EXPECT_EQ(ExceptionCallback, &handler_a);
    raise_exception_callback("disk full");
    EXPECT_EQ(calls_a, 1);
    EXPECT_EQ(last_text, "disk full");
    UDLL_DelExceptionCallback();
    EXPECT_EQ(ExceptionCallback, nullptr);
    EXPECT_TRUE(recorder.boxes().empty());
}

TEST_F(ExceptionBridge, SecondSetAssertsAndReplaces)
{
    Output_Recorder recorder;
    UDLL_SetExceptionCallback(&handler_a);
    UDLL_SetExceptionCallback(&handler_b);
    EXPECT_TRUE(recorder.asserted("!ExceptionCallback"));
    EXPECT_EQ(ExceptionCallback, &handler_b);
    raise_exception_callback("x");
    EXPECT_EQ(calls_a, 0);
    EXPECT_EQ(calls_b, 1);
}

TEST_F(ExceptionBridge, DeleteWithoutHandlerAssertsAndStaysNull)
{
    Output_Recorder recorder;
    UDLL_DelExceptionCallback();
    EXPECT_TRUE(recorder.asserted("ExceptionCallback"));
    EXPECT_EQ(ExceptionCallback, nullptr);
}

TEST_F(ExceptionBridge, RaiseWithoutHandlerAssertsAndCallsNothing)
{
    Output_Recorder recorder;
    int released = 0;
    failing_export(released);
    EXPECT_TRUE(recorder.asserted("ExceptionCallback"));
    EXPECT_EQ(released, 2);
    EXPECT_EQ(calls_a + calls_b, 0);
}

TEST_F(ExceptionBridge, HandlerExceptionUnwindsThroughTheExport)
{
    Output_Recorder recorder;
    UDLL_SetExceptionCallback(&throwing_handler);
    int released = 0;
    try
    {
        failing_export(released);
        ADD_FAILURE() << "the handler's exception did not arrive";
    }
    catch (const Test_Dll_Exception& e)
    {
        EXPECT_EQ(e.message, "Can't open file 'greeting.wav'");
    }
    EXPECT_EQ(released, 2);
    UDLL_DelExceptionCallback();
    EXPECT_TRUE(recorder.boxes().empty());
}
