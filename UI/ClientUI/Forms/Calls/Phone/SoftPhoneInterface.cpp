/*
 * Finds, loads and unloads the engine library at run time and forwards three calls into it through
 * entry points resolved by name. A load goes from the search to one full path, then to the handle
 * and the entries, and ends with the handle and all three entries set or with none of them. The
 * accessors assert that their entry is there, so a successful load must come before them and the
 * unload after the last of them.
 */
#include "SoftPhoneInterface.h"

#include "AssertionFailed.h"

#include "qvplatform/win_kernel.h"

#include <QFile>

#include <atomic>

const char* const SoftPhoneLibraryName = "libKPH7.so";

namespace
{
// Written on the window thread while no engine runs; read by engine
// threads in the callback.
std::atomic<HMODULE> Library{nullptr};
std::atomic<KSP_GetInterfaceStub_Function> InterfaceEntry{nullptr};
std::atomic<KSP_CloneKspParams_Function> CloneEntry{nullptr};
std::atomic<Ksp_cbParams_Free_Clone_Function> FreeEntry{nullptr};

// Empty makes SearchPathA receive null instead of a folder list. The encoded bytes stay here, so
// the pointer handed over remains valid during the search.
QByteArray SearchFolders;

template <class Function> Function Resolve(HMODULE library, const char* name)
{
    return reinterpret_cast<Function>(GetProcAddress(library, name));
}
} // namespace

void SetSoftPhoneLibrarySearchPath(const QString& folders)
{
    SearchFolders = QFile::encodeName(folders);
}

QString SoftPhoneLibraryPath()
{
    // Room for any path the system takes, not only for MAX_PATH.
    char buffer[4096] = {};
    const DWORD length = SearchPathA(SearchFolders.isEmpty() ? nullptr : SearchFolders.constData(),
                                     SoftPhoneLibraryName, nullptr, sizeof(buffer), buffer, nullptr);
    // On success the length excludes the terminating zero; with too small a buffer it is the size
    // needed. So 4095 is the longest path taken, and 4096 or more means the buffer holds no path.
    if (length == 0 || length >= sizeof(buffer))
        return QString();
    return QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(length)));
}

bool FindSoftPhoneLibrary()
{
    return !SoftPhoneLibraryPath().isEmpty();
}

bool LoadSoftPhoneLibrary()
{
    if (IsSoftPhoneLibraryLoaded())
        return true;
    const QString path = SoftPhoneLibraryPath();
    if (path.isEmpty())
        return false;
    HMODULE library = LoadLibraryA(QFile::encodeName(path).constData());
    if (library == nullptr)
        return false;
    Library = library;
    // All three, even when an earlier one is missing.
    InterfaceEntry = Resolve<KSP_GetInterfaceStub_Function>(library, "KSP_GetInterfaceStub");
    CloneEntry = Resolve<KSP_CloneKspParams_Function>(library, "KSP_CloneKspParams");
    FreeEntry = Resolve<Ksp_cbParams_Free_Clone_Function>(library, "Ksp_cbParams_Free_Clone");
    if (InterfaceEntry == nullptr || CloneEntry == nullptr || FreeEntry == nullptr)
    {
        // The handle is already stored, so this frees the library and also clears the entries that
        // did resolve.
        UnloadSoftPhoneLibrary();
        return false;
    }
    return true;
}

void UnloadSoftPhoneLibrary()
{
    // Taking the handle out in one step makes a second call find null and free nothing. The
    // entries are cleared before FreeLibrary, so none is left pointing into unloaded code.
    HMODULE library = Library.exchange(nullptr);
    InterfaceEntry = nullptr;
    CloneEntry = nullptr;
    FreeEntry = nullptr;
    if (library != nullptr)
        FreeLibrary(library);
}

bool IsSoftPhoneLibraryLoaded()
{
    return Library != nullptr && InterfaceEntry != nullptr && CloneEntry != nullptr && FreeEntry != nullptr;
}

IPC_SoftPhone_UI::UI_To_SoftPhone* GetSoftPhoneInterface()
{
    // Read once into a local, so the pointer checked is the pointer called.
    const KSP_GetInterfaceStub_Function entry = InterfaceEntry;
    QV_ASSERT(entry != nullptr, "SoftPhoneInterface");
    return entry();
}

Ksp_cbParams* CloneSoftPhoneParams(Ksp_cbParams* params)
{
    const KSP_CloneKspParams_Function entry = CloneEntry;
    QV_ASSERT(entry != nullptr, "SoftPhoneInterface");
    return entry(params);
}

void FreeSoftPhoneParams(Ksp_cbParams* params)
{
    const Ksp_cbParams_Free_Clone_Function entry = FreeEntry;
    QV_ASSERT(entry != nullptr, "SoftPhoneInterface");
    entry(params);
}
