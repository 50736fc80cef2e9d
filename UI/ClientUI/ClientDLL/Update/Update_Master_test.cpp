#include "Update_Master.h"

#include <gtest/gtest.h>

TEST(UpdateMaster, NameHoldsTheVersionAndTheUpperCasedPath)
{
    EXPECT_EQ(Update_Master::mutex_name("2.0.23", "/opt/qv/Bin/QVUser"),
              "3B1A5D1B-1B3F-4BB9-B430-E90BA554CC16 Kovrin QVOR Update Master 2.0.23 /OPT/QV/BIN/QVUSER");
    EXPECT_EQ(Update_Master::mutex_name("2.0.23", "C:\\Program Files\\QVUser.exe"),
              "3B1A5D1B-1B3F-4BB9-B430-E90BA554CC16 Kovrin QVOR Update Master 2.0.23 C:_PROGRAM FILES_QVUSER.EXE");
}

TEST(UpdateMaster, OnlyTheFirstOfTwoIsTheMasterUntilItEnds)
{
    ASSERT_FALSE(Current_Executable_Path().empty());
    {
        Update_Master first("9.9.9");
        EXPECT_TRUE(first.is_master());
        Update_Master second("9.9.9");
        EXPECT_FALSE(second.is_master());
        // Another version is another installation's update.
        Update_Master other("9.9.8");
        EXPECT_TRUE(other.is_master());
    }
    Update_Master again("9.9.9");
    EXPECT_TRUE(again.is_master());
}
