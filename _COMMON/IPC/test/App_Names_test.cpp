/*
 * Checks the lookups between type codes and names, both inside and outside the tables. The fixture
 * puts a recorder in place of the message box handler for the length of one test, so a failed
 * range check becomes a stored text instead of a dialog. Tests then compare the returned name and
 * the texts gathered in the same fixture object.
 */
#include "App_Names.h"

#include <gtest/gtest.h>

#include "qvplatform/win_debug.h"

#include <string>
#include <vector>

namespace
{
struct Names_Box_Recorder
{
    std::vector<std::string> texts;

    static int record(HWND, const char* text, const char*, UINT type, void* context)
    {
        static_cast<Names_Box_Recorder*>(context)->texts.push_back(text);
        // Answering with the default lets the caller run on past its failed check, which is how
        // the tests get to see the "?" result.
        return QvDefaultMessageBoxAnswer(type);
    }
};

class AppNames : public testing::Test
{
protected:
    void SetUp() override { previous_ = QvSetMessageBoxHandler(&Names_Box_Recorder::record, &boxes_); }
    // The handler holds a pointer to boxes_, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override { QvSetMessageBoxHandler(previous_, nullptr); }

    Names_Box_Recorder boxes_;
    QV_MESSAGE_BOX_HANDLER previous_ = nullptr;
};
} // namespace

TEST_F(AppNames, ApplicationNamesByType)
{
    const struct
    {
        t_app_type type;
        const char* name;
    } cases[] = {{AT_SC, "SC"}, {static_cast<t_app_type>(20), "ClientGate"},
                 {static_cast<t_app_type>(21), "DCX"}, {static_cast<t_app_type>(47), "TTS"}};
    for (const auto& c : cases)
        EXPECT_STREQ(app_type_name(c.type), c.name) << c.type;
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(AppNames, TypeOutsideTheTableIsReportedAndNeverIndexed)
{
    EXPECT_STREQ(app_type_name(AT_TOTAL), "?");
    EXPECT_STREQ(app_type_name(static_cast<t_app_type>(-1)), "?");
    EXPECT_STREQ(board_type_name(BT_TOTAL), "?");
    // One box per bad call; stopping here on a mismatch keeps the indexes 0 and 2 below within the
    // vector.
    ASSERT_EQ(boxes_.texts.size(), 3u);
    EXPECT_NE(boxes_.texts[0].find("Condition: 'app_type >= 0 && app_type < AT_TOTAL'"), std::string::npos)
        << boxes_.texts[0];
    EXPECT_NE(boxes_.texts[2].find("Condition: 'b_type >= 0 && b_type < BT_TOTAL'"), std::string::npos)
        << boxes_.texts[2];
}

TEST_F(AppNames, BoardFromNameIgnoresCase)
{
    t_board_type board = BT_TOTAL;
    EXPECT_TRUE(board_type_from_name(board, "fxo"));
    EXPECT_EQ(board, static_cast<t_board_type>(6));
    EXPECT_STREQ(board_type_name(board), "FXO");

    // Starts at 2 so that a failed lookup which still wrote its output would show.
    t_board_type untouched = static_cast<t_board_type>(2);
    EXPECT_FALSE(board_type_from_name(untouched, "FXZ"));
    EXPECT_FALSE(board_type_from_name(untouched, nullptr));
    EXPECT_EQ(untouched, static_cast<t_board_type>(2));
}
