#pragma once

// The engine's configuration: the four sections of the configuration file
// behind their accessors (KPConfigAccessors.h), the serial number, the
// file's load and save, the save thread and the restart decision. One per
// engine (Instance, made on first use by the object manager); tests build
// their own. Any thread may open accessors; Init and Shutdown belong to
// the engine's start and stop.
//
// Lock order: the save thread's monitor, then the manager lock, then a
// section's lock. ReadConfig runs before the save thread starts.

#include <stddef.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ESL_Config.h"
#include "ESL_String.h"
#include "KPConfigInfo.h"
#include "KPProxyList.h"
#include "KP_Log.h"

namespace KP
{

class KPAudioTones;
class SaveCfgThread;
class TFTPClient;

class KPConfigManager final : public KPConfigInfo, public KLog
{
public:
    // The most the file buffer takes when the file is read.
    static constexpr size_t kFileBufferSize = 65536;
    // The main phone thread's state from which a SIP change needs a
    // restart (KPH7_START_SIP_REGISTR).
    static constexpr int kStartSipRegistrState = 8;
    static constexpr const char* kDefaultFileName = "kph7_flash.cfg";

    KPConfigManager();
    ~KPConfigManager() override;
    KPConfigManager(const KPConfigManager&) = delete;
    KPConfigManager& operator=(const KPConfigManager&) = delete;

    static KPConfigManager& Instance();

    // Null or empty: kDefaultFileName. Set before Init.
    void SetFileName(const char* name);
    ESL_String GetFileName() const;
    // The audio manager that checks tone settings and selects tone plans;
    // null: settings are stored unchecked. Not owned.
    void SetAudio(KPAudioTones* audio);
    // The main phone thread's state, which CheckReboot reads; unset: 0.
    void SetPhoneState(std::function<int()> state);

    // MakeSerialNumber, ReadConfig, then the save thread starts.
    void Init();
    // Stops the save thread (which saves a pending change) and waits for it.
    void Shutdown();

    // "00FF00000000": twelve upper-case hexadecimal digits of the engine's
    // hardware address. Logs "Our S/N: %s".
    bool MakeSerialNumber();
    ESL_String GetSerialNumber() const;
    // Empty: no part of the engine sets it.
    ESL_String GetIdentitySuffix() const;

    // The start-up read of the file into the sections; a missing key takes
    // its start default. Never causes a save.
    void ReadConfig();
    // Index 0: formats every section and saves the file; returns whether
    // the file was written. Any other index does nothing.
    bool WriteConfig(int index);
    // Up to size bytes of the file; 0 (and a first byte of 0) when it
    // cannot be opened.
    size_t LoadConfig(char* buffer, size_t size);
    // Writes a temporary file beside the file and renames it over the
    // file, so the file is always whole, old or new.
    bool SaveConfig(const char* buffer, size_t length);
    // The file's text as WriteConfig writes it.
    ESL_String FormatConfig();

    // Consumes the modified flags: whether a change needs an engine restart.
    bool CheckReboot();

    // Index 0 holds off the save thread; other indices do nothing.
    void BeginUpdate(int index);
    void EndUpdate(int index);

    // The configuration download from the TFTP server (TFTP_SERVER_ADDR,
    // else the alternative server): the common file, then unless the
    // server did not answer the per-serial file TFTP_CFG_DIR/<serial>.cfg,
    // with one save after both. 0 when the last file was read, else the
    // TFTP client's error code, -1 when no client could be made. A
    // download that leaves NET_CONFIG as it was clears its modified flag.
    int TftpLookup();
    // Reads one file through the client and applies its sections (the
    // audio settings beyond CODEC and SOUND_URL, and COUNTRY, only with
    // apply_audio). 0 or the client's error code.
    int ApplyTftpConfig(TFTPClient& client, const char* name, bool apply_audio);

    // The proxy candidates of the primary registration.
    KPProxyList& ProxyList() { return proxy_list_; }
    // Fills the candidate list from the proxy host name (DNS SRV records,
    // then the host look-up) and positions at the first; returns the
    // number of candidates. An empty host name gives none. Logs on the
    // main phone thread's debug group.
    int ResolveProxy();
    // The current candidate, when there is one, becomes PROXY_ADDR and
    // PROXY_PORT.
    void ApplyCurrentProxy();

    SaveCfgThread& SaveThread() { return *save_thread_; }

private:
    void read_net(class KPConfigParser& parser);
    void read_sip(class KPConfigParser& parser);
    void read_audio(class KPConfigParser& parser);
    void read_general(class KPConfigParser& parser);
    void apply_net(class KPConfigParser& parser);
    void apply_sip(class KPConfigParser& parser);
    void apply_audio_info(class KPConfigParser& parser, bool apply_audio);

    ESL_String identity_suffix_;
    std::vector<char> file_buffer_;
    std::recursive_mutex lock_; // the manager lock
    std::unique_ptr<SaveCfgThread> save_thread_;
    bool started_ = false;
    KPProxyList proxy_list_{*this};

    mutable std::mutex settings_lock_; // guards the three below
    ESL_String serial_number_;
    ESL_String file_name_{kDefaultFileName};
    std::function<int()> phone_state_;
};

} // namespace KP
