#pragma once

// Test support: a fixture that runs the string manager for the length of
// each test (in the product the object manager starts and stops it).
// Tests that build non-empty ESL_Strings derive from it:
//   class MyTest : public ESL_String_Manager_Test {};

#include <gtest/gtest.h>

#include "ESL_String.h"
#include "qvplatform/win_debug.h"

class ESL_String_Manager_Test : public ::testing::Test
{
protected:
    void SetUp() override { ESL_String_Manager::start(); }
    // The statistics lines of stop are kept off standard error.
    void TearDown() override
    {
        QvSetDebugOutputSink([](const char*, void*) {}, nullptr, FALSE);
        ESL_String_Manager::stop();
        QvSetDebugOutputSink(nullptr, nullptr, TRUE);
    }
};
