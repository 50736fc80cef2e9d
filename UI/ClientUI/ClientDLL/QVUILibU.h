#pragma once

// The exports of the client library QVUILibU, as the client program sees
// them: plain C functions by name. The IPC helpers (<T>_Free,
// <T>_Free_Clone, __E2S_<E>) are declared with their records in the
// generated IPC headers.
//
// Thread rules: UDLL_Init and UDLL_Fini, the UDLL_Set* links and the
// exception-callback pair belong to the client program's main thread
// (start-up and shut-down, before log-on and after log-off). The memory,
// debug-output, time and voicemail-source helpers may be called from any
// thread.
//
// Failures: UDLL_Init lets an error while building the library's globals
// reach its caller; UDLL_XRPC_MemAlloc throws when the heap is exhausted.
// Those exceptions are of the library's own family, which the client
// program can only catch as (...).

#include <stddef.h>

#include "ESL_Config.h"
#include "IPC_DBTypes.h"
#include "IPC_FileTypes.h"
#include "IPC_ClientLists.h"
#include "IPC_ClientTypes.h"
#include "IPC_NotifyTypes.h"
#include "IPC_SystemTypes.h"
#include "DCX_Request_Block.h"
#include "QVUILibU_Export.h"
#include "Sound_Stream.h"
#include "UILib_To_UI.h"
#include "qvplatform/win_sound.h"
#include "qvplatform/win_types.h"

// The client program's handler of library errors: takes a zero-terminated
// error text, copies it and raises its own exception, so it never returns
// to the library.
typedef void (*UDLL_Exception_Handler)(const char* text);

// ---- library life -----------------------------------------------------------

// Starts the library: debug flags, object manager, Winsock, the library's
// globals with their provider thread. Non-zero when the globals exist.
// Calls nest: only the first builds the globals, and only the UDLL_Fini
// that balances it takes them down.
QVUILIBU_C_API BOOL UDLL_Init(void);
// Undoes UDLL_Init in reverse order. Without a running UDLL_Init it does
// nothing. A connection still held (no CLC_Destroy) is taken down first,
// as CLC_Destroy does, before the globals and their notification channel.
QVUILIBU_C_API void UDLL_Fini(void);

// ---- links to the client program --------------------------------------------

// The window that receives every message the library posts; 0 before the
// window goes.
QVUILIBU_C_API void UDLL_SetMessageReceiver(HWND window);
// Class name and caption of the client program's identity window; copied.
QVUILIBU_C_API void UDLL_SetIdentityWindowParams(const char* class_name, const char* caption);
// The resource provider, not owned; null clears it.
QVUILIBU_C_API void UDLL_SetInterfaceStub(UILib_To_UI* provider);

// ---- XRPC memory for blocks the client program hands to the library ---------

// Null for size 0, otherwise an XRPC heap block of size bytes.
QVUILIBU_C_API void* UDLL_XRPC_MemAlloc(size_t size);
// Null is allowed.
QVUILIBU_C_API void UDLL_XRPC_MemFree(void* block);

// ---- debug output of the client program --------------------------------------

// The group of that name (exact, case-sensitive), created on first use
// enabled with maximum level 1. The handle is opaque and may be ignored.
QVUILIBU_C_API void* CMN_DeclareClientDebugGroup(const char* name);
// Declares the group as above, then prints "<text>\n" on it when the group
// takes the level.
QVUILIBU_C_API void CMN_ClientDebugPrint(const char* name, int level, const char* text);

// ---- time -------------------------------------------------------------------

// Local time of a 32-bit time_t: full year, month 1-12, day 1-31, hour
// 0-23, minute, second. False (nothing written) for a time the conversion
// refuses, negative ones included.
QVUILIBU_C_API bool CMN_Decode_time_t(ESL_INT32 t, ESL_INT32* year, ESL_INT32* month,
                                      ESL_INT32* day, ESL_INT32* hour, ESL_INT32* minute,
                                      ESL_INT32* second);

// Whether the client runs under the companion application: the first
// argument after the program name that begins with "dcx" (any case)
// switches it on, its value the signed number after the one character that
// follows "dcx" (0 without digits). Read once per process; writes the value
// (0 when off) into value when not null.
QVUILIBU_C_API bool CMN_Is_DCX_Mode(ESL_INT32* value);
// Companion mode on with that value, whatever the command line says; later
// CMN_Is_DCX_Mode calls answer it.
QVUILIBU_C_API void CMN_Enforce_DCX_Mode(ESL_INT32 value);
// Registers the client with the companion application (AT_DCX, or the host
// "QV_DCX" names) so that it can send requests (DLLMSG_DCX_REQUEST): the
// low 16 bits of param and text (at most 48 characters) go with the
// client's address and the port of the library's companion server. 0 on
// success, -1 on failure; a companion that cannot be found or reached also
// ends the PBX connection (DLLMSG_CONNECTION_LOST). Main thread, after
// CLC_Create.
QVUILIBU_C_API ESL_INT32 CMN_DCX_Register(ESL_INT32 param, const char* text);

// ---- voicemail source texts ----------------------------------------------------

// "user:<number>" gives {boxID = upper 32 bits, dbID = lower 32 bits} of a
// non-zero number; anything else the null DB_ID {0, -1}. The number is
// hexadecimal below 20 characters, decimal from 20 on. Returns id.
QVUILIBU_C_API DB_ID* UDLL_GetClientIdFromVMSource(DB_ID* id, const char* text);
// The same with "service:".
QVUILIBU_C_API DB_ID* UDLL_GetGroupIdFromVMSource(DB_ID* id, const char* text);
// Exactly "phone#: unknown" or "phone#unknown".
QVUILIBU_C_API bool UDLL_IsUnknownVMCaller(const char* text);

// ---- exception bridge ---------------------------------------------------------

// The installed handler, or null. Exported as data.
QVUILIBU_C_API UDLL_Exception_Handler ExceptionCallback;
// Installs the handler (asserts when one is set already; the new one wins).
QVUILIBU_C_API void UDLL_SetExceptionCallback(UDLL_Exception_Handler callback);
// Removes it (asserts when none is set).
QVUILIBU_C_API void UDLL_DelExceptionCallback(void);

// ---- file transfer, voice files ---------------------------------------------------
//
// Errors are not results: each of these exports hands the error text to
// the exception callback, after everything the failed call made is
// released (connections included), and returns when the callback does.
// Transfers and listings need the connection of CLC_Create; each call
// makes connections of its own to the file manager and the streamer (both
// must be reachable) and closes them before it returns. They run on the
// caller's thread, in parallel with each other and with the requests.

// Progress of a transfer or conversion: stage 0 (value 0) before the first
// block, stage 1 with the percent done (0..100, truncated) after every
// block, stage 2 once at the end with 1 (completed) or 0 (cancelled), the
// answer ignored. Answering false at stage 0 or 1 cancels. A null callback
// never cancels. No stage 2 after an error. context is passed through.
typedef bool (*Transfer_Progress)(ESL_INT32 stage, ESL_INT32 value, void* context);
// One name of a listing; the text lives only during the call.
typedef void (*WAV_Name_Callback)(const char* name);

// Any file of an area through the file manager; binary chooses "wb"/"w"
// ("rb"/"r") for the local file and is passed to the PBX. A cancelled
// download keeps what arrived; a cancelled upload is deleted on the PBX.
QVUILIBU_C_API void FM_Recv(const char* remote_name, const char* local_name, t_io_type type, ESL_UINT8 binary,
                            Transfer_Progress callback, void* context);
QVUILIBU_C_API void FM_Send(const char* local_name, const char* remote_name, t_io_type type, ESL_UINT8 binary,
                            Transfer_Progress callback, void* context);
// Voice files (IO_VM, binary) through the streamer, 600 s per answer.
QVUILIBU_C_API void WAV_RecvWav(const char* remote_name, const char* local_name, Transfer_Progress callback,
                                void* context);
QVUILIBU_C_API void WAV_SendWav(const char* local_name, const char* remote_name, Transfer_Progress callback,
                                void* context);

// 8 kHz mono mu-law WAVE to 8 kHz mono 16-bit PCM WAVE, and back. The
// destination is always a valid WAVE file of what was converted once the
// source's header was accepted (empty otherwise).
QVUILIBU_C_API void WAV_ConvertWav(const char* source, const char* destination, Transfer_Progress callback,
                                   void* context);
QVUILIBU_C_API void WAV_ConvertWavToMLaw(const char* source, const char* destination,
                                         Transfer_Progress callback, void* context);
// Data size in bytes, and duration (size / 8 ms), of a mu-law WAVE file;
// 0 after an error.
QVUILIBU_C_API ESL_UINT32 WAV_GetPcmSize(const char* file);
QVUILIBU_C_API ESL_INT32 WAV_GetDurationMs(const char* file);
// The directories, or the files, under a path of the voicemail area, one
// callback each, in the PBX's order; 600 s for the answer.
QVUILIBU_C_API void WAV_GetDirList(const char* path, WAV_Name_Callback callback);
QVUILIBU_C_API void WAV_GetFileList(const char* path, WAV_Name_Callback callback);

// ---- sound capture ------------------------------------------------------------
//
// Recording from a capture device into a WAVE file of 8000 Hz mono 16-bit
// PCM (set exactly that format). Order of use: enumerate, initialise with a
// device, test and set the format, take the event, start recording; on each
// signal of the event ask the peak and record; at the end stop and finish.
// The event is signalled each time one unit (an eighth of a second, at
// least 1024 bytes) has been captured; only whole units are taken. The
// window thread starts; the capture worker asks the peak, records and
// stops, one call at a time. Results: S_OK, S_FALSE, E_FAIL or a DSERR_*.

// The default device first (null id, "Primary Sound Capture Driver"),
// then every capture device of the sound system with a stable id made from
// its name (the module argument); stops when the callback answers FALSE.
QVUILIBU_C_API HRESULT SND_EnumerateCaptureDevices(LPDSENUMCALLBACKA callback, LPVOID context);
// 0 when the device captures the format; fails when it cannot be opened.
QVUILIBU_C_API HRESULT SND_IsFormatSupported(LPGUID device, LPWAVEFORMATEX format);
// Null: the default device. DSERR_NODRIVER for an id no device has.
QVUILIBU_C_API HRESULT SND_InitCaptureSound(LPGUID device);
QVUILIBU_C_API void SND_SetCaptureFormat(LPWAVEFORMATEX format);
// Starts capture and the file; a file that cannot be created gives E_FAIL
// (capture may still run: stop and finish it).
QVUILIBU_C_API HRESULT SND_StartRecord(const char* file);
QVUILIBU_C_API HANDLE SND_GetCaptureNotificationEvent(void);
// The loudest sample of the captured, unrecorded units, 0 to 32767.
QVUILIBU_C_API LONG SND_GetCapturedDataPeak(void);
// Appends the captured units to the file; S_FALSE when there are none.
QVUILIBU_C_API HRESULT SND_RecordCapturedData(void);
// Copies the captured, unrecorded units without taking them; their size
// in bytes (nothing copied when it exceeds size).
QVUILIBU_C_API DWORD SND_GetCapturedData(void* buffer, DWORD size);
// Stops capture, records the last units and completes the file.
QVUILIBU_C_API HRESULT SND_StopRecord(void);
// Stops, then releases the buffer and the device.
QVUILIBU_C_API HRESULT SND_FiniCaptureSound(void);

// ---- sound playback -----------------------------------------------------------
//
// One WAVE source at a time (mono linear PCM, 8 or 16 bits) on the default
// device, streamed through a buffer of 16 units of 3/16 s, refilled on each
// signal of the event. Order of use: initialise once, take the event, open
// a source, start; on each signal call SND_HandlePlaybackNotification and
// stop waiting when it fails or SND_IsDone answers TRUE; then stop. The
// window thread opens and starts before the playback worker waits; the
// worker handles, asks and stops. Without a source every call answers
// E_FAIL, but SND_IsDone (TRUE), SND_IsPlaying (FALSE), SND_StopPlaying
// (S_FALSE).

// Window, cooperative level and primary format are accepted and ignored.
QVUILIBU_C_API HRESULT SND_InitPlaybackSound(HWND window, DWORD level, WORD channels, DWORD rate, WORD bits);
// Drops the source.
QVUILIBU_C_API HRESULT SND_FiniPlaybackSound(void);
QVUILIBU_C_API HANDLE SND_GetPlaybackNotificationEvent(void);
// Stops and drops the current source, then opens the file; E_FAIL for a
// file that cannot be read or has no wave data.
QVUILIBU_C_API HRESULT SND_OpenWaveFile(const char* file);
// As SND_OpenWaveFile, for the WAVE image in [start, start + length) of the
// stream, which must outlive the source.
QVUILIBU_C_API HRESULT SND_OpenWaveStream(Sound_Stream* stream, DWORD start, DWORD length);
// From the start of the source; repeat fills a short source again and
// again, else silence follows it.
QVUILIBU_C_API HRESULT SND_StartPlaying(BYTE repeat);
// Stops and drops the source.
QVUILIBU_C_API HRESULT SND_StopPlaying(void);
// TRUE without a source, or once the source has played to its end.
QVUILIBU_C_API BOOL SND_IsDone(void);
QVUILIBU_C_API BOOL SND_IsPlaying(void);
// Refills what was played; looped plays the source again from its start
// when it runs out.
QVUILIBU_C_API HRESULT SND_HandlePlaybackNotification(BYTE looped);
// The volume in hundredths of a decibel (-10000 to 0).
QVUILIBU_C_API HRESULT SND_GetVolume(LONG* volume);
// percent 0 to 100: 0 is -10000, else
// floor(5000 x ln(1 + (e - 1) x percent / 100)) - 5000.
QVUILIBU_C_API HRESULT SND_SetVolume(LONG percent);
// The source's wave data in bytes.
QVUILIBU_C_API HRESULT SND_GetLength(DWORD* bytes);

// ---- connection and log-on ------------------------------------------------------
//
// One logical connection to one PBX, shared by every thread of the client
// program: each export below holds the connection lock for its whole run,
// network wait included (60 s per request, 600 s for a paged block), so
// requests are served one at a time. A failed PBX call declares the whole
// connection lost: DLLMSG_CONNECTION_LOST is posted once, and every request
// answers false without network traffic until CLC_RestoreConnection (or a
// new CLC_Create) succeeds. The results say whether the connection is alive
// afterwards. CLC_Create and CLC_Destroy run while no other thread uses
// these exports. No exception leaves them.

// Resolves address (dotted IPv4 or host name), replaces any connection,
// checks this client's version with the PBX and connects. compatible: false
// when the PBX refused the version (the connect then fails too).
QVUILIBU_C_API bool CLC_Create(const char* address, bool* compatible);
// Connects again after a loss and posts DLLMSG_CONNECTION_RESTORED; true at
// once on a live connection. Does not log on again.
QVUILIBU_C_API bool CLC_RestoreConnection(bool* compatible);
// Drops the connection; the notification channel lives on until the next
// log-on, a loss or UDLL_Fini.
QVUILIBU_C_API void CLC_Destroy(void);
// Probes the PBX. On a lost connection it posts DLLMSG_CONNECTION_LOST
// again on every call.
QVUILIBU_C_API bool CLC_Test(void);
// Logs on (name and password sent cut to 47 characters); an accepted
// log-on (result->LoginResult 0 or below) also attaches the notification
// channel. A refused one still answers true: the connection stays alive.
QVUILIBU_C_API bool CLC_Login(const char* name, const char* password, bool force, QVOR_LoginType login_type,
                              t_login_result* result);
QVUILIBU_C_API bool CLC_Logout(TID tid);

// The local IPv4 address (host order) of the gate connection.
QVUILIBU_C_API bool CLC_GetLocalAddress(ESL_UINT32* address);
// The IPv4 address (host order) the system controller announces for app;
// false, address untouched, for an application it does not list.
QVUILIBU_C_API bool CLC_GetApplicationAddress(t_app_type app, ESL_UINT32* address);
// One block (up to 100 entries) of a list; the caller frees it with the
// block's _Free.
QVUILIBU_C_API bool CLC_GetAddressBook(IPC_Client::address_book_block* block, int index);
QVUILIBU_C_API bool CLC_GetSpeedDial(IPC_Client::speed_dial_block* block, int index);
QVUILIBU_C_API bool CLC_GetUserProfiles(IPC_Client::user_profiles_block* block, int index);
// One-way: true once the request is written.
QVUILIBU_C_API bool CLC_Deliver_IMS_Msg(IPC_IMS_Node::ims_msg_wrapper* msg);
QVUILIBU_C_API bool CLC_Send_IMS_Ack(IPC_IMS_Node::ims_msg_ack* ack);
// Behaves as if the network cable had been pulled: both connections are
// forgotten without being closed, DLLMSG_CONNECTION_LOST is posted.
QVUILIBU_C_API bool CLC_NetworkCableUnpluggedEmulation(void);
// The administrator program's update: fetches its installer from the PBX,
// checks its signature and starts it, asking nothing and showing nothing.
// done: true once the procedure ran to its end, whatever its outcome; false
// when the update connection could not be made or failed.
QVUILIBU_C_API bool CLC_ForcedUpdateAdminUI(bool* done);

// ---- window messages to the receiver window -----------------------------------
//
// Posted (never sent) to the window of UDLL_SetMessageReceiver, wParam 0
// unless said otherwise. A message with a record carries in its LPARAM a
// copy that the client program owns from then on and frees, after handling
// it, with the record's _Free_Clone export named here. The ids 0x83F1 and
// 0x83F4 are not used.

// Above each id: the export that frees its LPARAM.
// CLNT_Command_Free_Clone
#define DLLMSG_CLNT_COMMAND 0x83E9
// IPC_Client2UI::CLNT_UI_Notification_Free_Clone
#define DLLMSG_CLNT_UI_NOTIFICATION 0x83EA
// LPARAM the ClientEntityKind value; nothing to free
#define DLLMSG_ENTITY_DELETED 0x83EB
// IPC_Client2UI::CLNT_CmdResponse_Free_Clone
#define DLLMSG_CLNT_CMD_RESPONSE 0x83EC
// AddressBookUpdate_Free_Clone
#define DLLMSG_ADDRESS_BOOK_UPDATE 0x83ED
// Vmclient_init_resp_Free_Clone
#define DLLMSG_VM_INIT_RESPONSE 0x83EE
// t_presence_update_info_list_Free_Clone
#define DLLMSG_PRESENCE_UPDATE 0x83EF
// IPC_Client2UI::CLNT_UI_Park_Notification_Free_Clone
#define DLLMSG_PARK_NOTIFICATION 0x83F0
// IPC_Client2UI::CLNT_UI_ACDGroup_Notification_Free_Clone
#define DLLMSG_ACD_GROUP_NOTIFICATION 0x83F2
// BuddyObserverUpdate_Free_Clone
#define DLLMSG_BUDDY_OBSERVER_UPDATE 0x83F3
// TURM_EmergencyNotifyInfoBody_Free_Clone
#define DLLMSG_EMERGENCY_NOTIFY 0x83F5
// IPC_IMS_Node::ims_msg_wrapper_Free_Clone
#define DLLMSG_IMS_MESSAGE 0x83F6
// IPC_IMS_Node::ims_msg_ack_Free_Clone
#define DLLMSG_IMS_ACK 0x83F7
// IPC_CDR2Qvor_Client::CdrRecords_Free_Clone
#define DLLMSG_CDR_RECORDS 0x83F8
// TClient_NotifyInfo_Free_Clone
#define DLLMSG_CLIENT_NOTIFY 0x83F9
// SpeedDialUpdate_Free_Clone
#define DLLMSG_SPEED_DIAL_UPDATE 0x83FA
// t_QVGroups_list_Free_Clone
#define DLLMSG_QV_GROUPS_UPDATE 0x83FB
// UserProfileUpdate_Free_Clone
#define DLLMSG_USER_PROFILE_UPDATE 0x83FC
// LPARAM 0; nothing to free
#define DLLMSG_FORCED_LOGOUT 0x83FD
// CallNotesChanged_Free_Clone
#define DLLMSG_CALL_NOTES_CHANGED 0x83FE
// AddressBookListUpdate_Free_Clone
#define DLLMSG_ADDRESS_BOOK_LIST_UPDATE 0x83FF
// LPARAM 0; nothing to free
#define DLLMSG_CONNECTION_LOST 0x844C
// LPARAM 0; nothing to free
#define DLLMSG_CONNECTION_RESTORED 0x844D
// wParam the request's argument record (IPC_DCX2UI::cparm), LPARAM the
// request block (DCX_Request_Block); the library owns both and waits for
// the answer: nothing to free.
#define DLLMSG_DCX_REQUEST 0x84B0
// Sent to the identity window of another running instance, LPARAM 0.
#define DLLMSG_CLOSE_INSTANCE 0x8514

// ---- the client interface object ------------------------------------------------

class UI_To_UILib;

// The one client interface object (UI_Client_Interface.h): the same address
// on every call, alive while the library is loaded; never destroyed by the
// caller. Any thread may use it.
QVUILIBU_C_API UI_To_UILib* UDLL_GetInterfaceStub(void);
