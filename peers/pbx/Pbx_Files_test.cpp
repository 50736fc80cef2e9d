#include "Pbx_Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Pbx_Fixture.h"

namespace fs = std::filesystem;

namespace
{

class PbxFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root_ = fs::path(::testing::TempDir()) / "pbx_files_test";
        fs::remove_all(root_);
        fs::create_directories(root_ / "IO_VM" / "201");
        fs::create_directories(root_ / "IO_LOG");
        std::ofstream(root_ / "IO_LOG" / "secret.txt") << "x";
        fs::create_symlink(root_ / "IO_LOG", root_ / "IO_VM" / "link_out");
        fs::create_symlink(root_ / "IO_VM" / "201", root_ / "IO_VM" / "link_in");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

} // namespace

TEST_F(PbxFiles, NamesStayInsideTheirArea)
{
    Pbx_Files files(root_.string());
    const fs::path vm = fs::canonical(root_ / "IO_VM");
    struct Case
    {
        const char* name;
        bool inside;
        fs::path where;
    };
    const Case cases[] = {
        {"", true, vm},
        {"msg.wav", true, vm / "msg.wav"},
        {"201/greeting.wav", true, vm / "201" / "greeting.wav"},
        {"./201/./x", true, vm / "201" / "x"},
        {"link_in/x", true, vm / "201" / "x"},
        {"..", false, {}},
        {"../IO_LOG/secret.txt", false, {}},
        {"201/../../IO_LOG/secret.txt", false, {}},
        {"201/..", false, {}},
        {"/etc/passwd", false, {}},
        {"link_out/secret.txt", false, {}},
        {"link_out", false, {}},
    };
    for (const Case& c : cases)
    {
        const auto resolved = files.resolve(IO_VM, c.name);
        EXPECT_EQ(resolved.has_value(), c.inside) << c.name;
        if (resolved && c.inside)
        {
            EXPECT_EQ(*resolved, c.where) << c.name;
        }
    }
    EXPECT_FALSE(files.resolve(static_cast<t_io_type>(20), "x"));
    EXPECT_FALSE(files.resolve(static_cast<t_io_type>(-1), "x"));
    EXPECT_FALSE(files.resolve(IO_VM, nullptr));
    EXPECT_FALSE(Pbx_Files("").resolve(IO_VM, "x"));
}

TEST_F(PbxFiles, HandlesAreNeverZeroAndSettingsStick)
{
    Pbx_Files files(root_.string());
    EXPECT_EQ(files.next_handle(), 1);
    EXPECT_EQ(files.next_handle(), 2);
    EXPECT_EQ(files.block_size(), Pbx_Files::default_block_size);
    files.set_block_size(100);
    EXPECT_EQ(files.block_size(), 100u);
    files.set_failing("File_Transfer_io.read");
    EXPECT_TRUE(files.failing("File_Transfer_io.read"));
    EXPECT_FALSE(files.failing("File_Transfer_io.open"));
    files.clear_failing();
    EXPECT_FALSE(files.failing("File_Transfer_io.read"));
}

TEST(PbxFixtureFiles, RootIsTakenFromTheFixturesFolder)
{
    struct Case
    {
        const char* text;
        std::string root;
    };
    const Case cases[] = {{"[files]\nroot = areas\n", "/base/areas"},
                          {"[files]\nroot = /srv/areas\n", "/srv/areas"},
                          {"", ""}};
    for (const Case& c : cases)
    {
        Pbx_Fixture f;
        std::string error;
        ASSERT_TRUE(Pbx_Parse_Fixture(c.text, "/base", &f, &error)) << error;
        EXPECT_EQ(f.file_root, c.root);
    }
    Pbx_Fixture f;
    std::string error;
    EXPECT_FALSE(Pbx_Parse_Fixture("[files]\nfolder = x\n", "/base", &f, &error));
}
