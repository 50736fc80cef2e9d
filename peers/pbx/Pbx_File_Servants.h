#pragma once

// The stand-in's file interfaces, served on AT_FILE_MANAGER and
// AT_STREAMER over the areas of Pbx_Files: File_Transfer_io (under both
// interface numbers, 1 and 4), File_io (member 5 deletes; the others
// answer false) and File_List_io (member 1 lists the directories, member 2
// the files under a path, sorted by name). Every call is journaled
// ("<app> call <Interface>.<member> ... -> ..."), and the control
// channel's failures, empty blocks and stalls apply (Pbx_Files).
//
// One servant per interface and connection, on that connection's thread;
// a connection's open files are closed when it ends.

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IPC_FileInterfaces.h"

// The modules of a file-serving application (AT_FILE_MANAGER or
// AT_STREAMER); the definitions live as long as the program.
std::vector<const XRPC_Module_Def*> Pbx_File_Modules(t_app_type app);

class Pbx_File_Transfer_Servant final : public File_Transfer_io
{
public:
    explicit Pbx_File_Transfer_Servant(t_app_type app) : app_(app) {}
    void on_release() override { delete this; }

    void open(IPC_File_Transfer_io::t_open_result* result, IPC_File_Transfer_io::t_open* argument) override;
    void read(IPC_File_Transfer_io::t_recv_block* result, IPC_File_Transfer_io::t_file* argument) override;
    bool write(IPC_File_Transfer_io::t_send_block* argument) override;
    bool close(IPC_File_Transfer_io::t_file* argument) override;
    void length(IPC_File_Transfer_io::t_length* result, IPC_File_Transfer_io::t_file* argument) override;

private:
    struct Closer
    {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using File = std::unique_ptr<std::FILE, Closer>;

    std::FILE* find(const IPC_File_Transfer_io::t_file& handle);
    void call(const std::string& member, const std::string& detail);

    const t_app_type app_;
    std::map<ESL_INT32, File> files_; // by handle1
};

class Pbx_File_io_Servant final : public File_io
{
public:
    explicit Pbx_File_io_Servant(t_app_type app) : app_(app) {}
    void on_release() override { delete this; }

    bool member_1(t_path* argument) override { return refuse("member_1", argument); }
    bool member_2(t_path* argument) override { return refuse("member_2", argument); }
    bool member_3(t_path* argument) override { return refuse("member_3", argument); }
    bool member_4(IPC_File_io::t_link_info*) override { return refuse("member_4", nullptr); }
    bool member_5(t_path* argument) override;
    bool member_6(IPC_File_io::t_link_info*) override { return refuse("member_6", nullptr); }
    bool member_7(IPC_File_io::t_merge*) override { return refuse("member_7", nullptr); }

private:
    bool refuse(const char* member, const t_path* argument);

    const t_app_type app_;
};

class Pbx_File_List_Servant final : public File_List_io
{
public:
    explicit Pbx_File_List_Servant(t_app_type app) : app_(app) {}
    void on_release() override { delete this; }

    void member_1(IPC_File_List_io::t_string_array* result, t_path* argument) override
    {
        list(result, argument, true);
    }
    void member_2(IPC_File_List_io::t_string_array* result, t_path* argument) override
    {
        list(result, argument, false);
    }

private:
    void list(IPC_File_List_io::t_string_array* result, const t_path* argument, bool directories);

    const t_app_type app_;
};
