#include "Pbx_File_Servants.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Pbx_Files.h"
#include "Peer_Journal.h"
#include "Pbx_Services.h"
#include "XRPC_Memory.h"

namespace
{

template <t_app_type App> XRPC_Interface* create_transfer(XRPC_Dispatcher*)
{
    return new Pbx_File_Transfer_Servant(App);
}
template <t_app_type App> XRPC_Interface* create_file_io(XRPC_Dispatcher*)
{
    return new Pbx_File_io_Servant(App);
}
template <t_app_type App> XRPC_Interface* create_list(XRPC_Dispatcher*)
{
    return new Pbx_File_List_Servant(App);
}

template <t_app_type App> std::vector<const XRPC_Module_Def*> modules()
{
    return {&File_io_Module<&create_file_io<App>>::definition,
            &File_Transfer_io_Module<&create_transfer<App>, &create_transfer<App>>::definition,
            &File_List_io_Module<&create_list<App>>::definition};
}

std::string app_name(t_app_type app)
{
    return __E2S_t_app_type(app);
}

// Journals the call, then waits while the member is stalled; true when the
// member is set to fail.
bool enter(t_app_type app, const std::string& member)
{
    Pbx_Services& services = Pbx_Services::get();
    services.files->stall_point(app_name(app), member, services.journal);
    return services.files->failing(member);
}

void journal(t_app_type app, const std::string& member, const std::string& detail, const std::string& result)
{
    std::string line = app_name(app) + " call " + member;
    if (!detail.empty())
        line += " " + detail;
    Pbx_Services::get().journal->write(line + " -> " + result);
}

std::string handle_text(const IPC_File_Transfer_io::t_file& handle)
{
    return std::to_string(handle.handle1);
}

} // namespace

std::vector<const XRPC_Module_Def*> Pbx_File_Modules(t_app_type app)
{
    if (app == AT_STREAMER)
        return modules<AT_STREAMER>();
    return modules<AT_FILE_MANAGER>();
}

// ---- File_Transfer_io ----------------------------------------------------------

std::FILE* Pbx_File_Transfer_Servant::find(const IPC_File_Transfer_io::t_file& handle)
{
    const auto found = files_.find(handle.handle1);
    return found == files_.end() || handle.handle2 != 0 ? nullptr : found->second.get();
}

void Pbx_File_Transfer_Servant::open(IPC_File_Transfer_io::t_open_result* result,
                                     IPC_File_Transfer_io::t_open* argument)
{
    const std::string member = "File_Transfer_io.open";
    const std::string detail = Pbx_Path_Text(argument->path.type, argument->path.name) +
                               (argument->read ? " read" : " write") + (argument->binary ? " binary" : " text");
    result->ok = false;
    if (enter(app_, member))
        return journal(app_, member, detail, "false (injected)");

    const auto path = Pbx_Services::get().files->resolve(argument->path.type, argument->path.name);
    std::error_code error;
    std::FILE* file = nullptr;
    if (path && argument->read && std::filesystem::is_regular_file(*path, error))
        file = std::fopen(path->c_str(), argument->binary ? "rb" : "r");
    else if (path && !argument->read && !std::filesystem::is_directory(*path, error))
    {
        std::filesystem::create_directories(path->parent_path(), error);
        file = std::fopen(path->c_str(), argument->binary ? "wb" : "w");
    }
    if (file == nullptr)
        return journal(app_, member, detail, path ? "false" : "false (outside the area)");
    const ESL_INT32 handle = Pbx_Services::get().files->next_handle();
    files_[handle] = File(file);
    result->ok = true;
    result->file.handle1 = handle;
    result->file.handle2 = 0;
    journal(app_, member, detail, "handle " + std::to_string(handle));
}

void Pbx_File_Transfer_Servant::read(IPC_File_Transfer_io::t_recv_block* result,
                                     IPC_File_Transfer_io::t_file* argument)
{
    const std::string member = "File_Transfer_io.read";
    const std::string detail = handle_text(*argument);
    result->ok = false;
    if (enter(app_, member))
        return journal(app_, member, detail, "false (injected)");
    std::FILE* file = find(*argument);
    if (file == nullptr)
        return journal(app_, member, detail, "false (no such handle)");
    result->ok = true;
    Pbx_Files& files = *Pbx_Services::get().files;
    if (files.empty_blocks())
        return journal(app_, member, detail, "0 bytes (injected)");
    std::vector<unsigned char> block(files.block_size());
    const size_t got = std::fread(block.data(), 1, block.size(), file);
    if (std::ferror(file))
    {
        result->ok = false;
        return journal(app_, member, detail, "false");
    }
    result->data.length = static_cast<ESL_UINT32>(got);
    if (got != 0)
    {
        // The skeleton's result holder frees the block after the reply.
        result->data.data = static_cast<unsigned char*>(XRPC_MemAlloc(got));
        std::memcpy(result->data.data, block.data(), got);
    }
    journal(app_, member, detail, std::to_string(got) + " bytes");
}

bool Pbx_File_Transfer_Servant::write(IPC_File_Transfer_io::t_send_block* argument)
{
    const std::string member = "File_Transfer_io.write";
    const std::string detail = handle_text(argument->file) + " " + std::to_string(argument->data.length) + " bytes";
    if (enter(app_, member))
        return journal(app_, member, detail, "false (injected)"), false;
    std::FILE* file = find(argument->file);
    const bool ok = file != nullptr &&
                    (argument->data.length == 0 ||
                     std::fwrite(argument->data.data, 1, argument->data.length, file) == argument->data.length) &&
                    std::fflush(file) == 0;
    journal(app_, member, detail, ok ? "true" : "false");
    return ok;
}

bool Pbx_File_Transfer_Servant::close(IPC_File_Transfer_io::t_file* argument)
{
    const std::string member = "File_Transfer_io.close";
    const std::string detail = handle_text(*argument);
    const bool injected = enter(app_, member);
    // An injected failure still closes: the answer is all that differs.
    const bool known = find(*argument) != nullptr;
    files_.erase(argument->handle1);
    const bool ok = known && !injected;
    journal(app_, member, detail, injected ? "false (injected)" : ok ? "true" : "false");
    return ok;
}

void Pbx_File_Transfer_Servant::length(IPC_File_Transfer_io::t_length* result, IPC_File_Transfer_io::t_file* argument)
{
    const std::string member = "File_Transfer_io.length";
    const std::string detail = handle_text(*argument);
    result->ok = false;
    result->length = 0;
    if (enter(app_, member))
        return journal(app_, member, detail, "false (injected)");
    std::FILE* file = find(*argument);
    long size = -1;
    if (file != nullptr)
    {
        const long at = std::ftell(file);
        if (at >= 0 && std::fseek(file, 0, SEEK_END) == 0)
        {
            size = std::ftell(file);
            if (std::fseek(file, at, SEEK_SET) != 0)
                size = -1;
        }
    }
    if (size < 0 || size > 0x7FFFFFFFL)
        return journal(app_, member, detail, "false");
    result->ok = true;
    result->length = static_cast<ESL_INT32>(size);
    if (const auto announced = Pbx_Services::get().files->announced_length())
    {
        result->length = *announced;
        return journal(app_, member, detail, std::to_string(*announced) + " (injected)");
    }
    journal(app_, member, detail, std::to_string(size));
}

// ---- File_io ---------------------------------------------------------------------

bool Pbx_File_io_Servant::refuse(const char* member, const t_path* argument)
{
    const std::string name = std::string("File_io.") + member;
    const std::string detail = argument ? Pbx_Path_Text(argument->type, argument->name) : std::string();
    enter(app_, name);
    journal(app_, name, detail, "false");
    return false;
}

bool Pbx_File_io_Servant::member_5(t_path* argument)
{
    const std::string member = "File_io.member_5";
    const std::string detail = Pbx_Path_Text(argument->type, argument->name);
    if (enter(app_, member))
        return journal(app_, member, detail, "false (injected)"), false;
    const auto path = Pbx_Services::get().files->resolve(argument->type, argument->name);
    std::error_code error;
    const bool ok = path && std::filesystem::is_regular_file(*path, error) && std::filesystem::remove(*path, error);
    journal(app_, member, detail, ok ? "true" : path ? "false" : "false (outside the area)");
    return ok;
}

// ---- File_List_io -------------------------------------------------------------------

void Pbx_File_List_Servant::list(IPC_File_List_io::t_string_array* result, const t_path* argument, bool directories)
{
    const std::string member = directories ? "File_List_io.member_1" : "File_List_io.member_2";
    const std::string detail = Pbx_Path_Text(argument->type, argument->name);
    result->ok = false;
    if (enter(app_, member))
        return journal(app_, member, detail, "false (injected)");
    const auto path = Pbx_Services::get().files->resolve(argument->type, argument->name);
    std::error_code error;
    if (!path || !std::filesystem::is_directory(*path, error))
        return journal(app_, member, detail, path ? "false" : "false (outside the area)");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(*path, error))
    {
        std::error_code kind_error;
        if (directories ? entry.is_directory(kind_error) : entry.is_regular_file(kind_error))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    result->ok = !error;
    result->items.count = static_cast<ESL_UINT32>(names.size());
    if (!names.empty())
    {
        // Freed by the skeleton's result holder after the reply.
        result->items.items = static_cast<char**>(XRPC_MemAlloc(names.size() * sizeof(char*)));
        for (size_t i = 0; i < names.size(); ++i)
            result->items.items[i] = XRPC_StrDup(names[i].c_str());
    }
    journal(app_, member, detail, std::to_string(names.size()) + (names.size() == 1 ? " name" : " names"));
}
