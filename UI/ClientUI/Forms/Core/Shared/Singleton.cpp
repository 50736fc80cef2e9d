#include "Singleton.h"

#include "AssertionFailed.h"

#include <memory>
#include <unordered_map>

namespace
{
constexpr const char* SingletonModule = "Singleton";
} // namespace

// Module state: the class -> instance map, the list of live singletons
// (newest first), the shutting-down flag, all under one re-entrant lock.
class TSingletonRegistry final
{
public:
    static std::recursive_mutex& Lock()
    {
        static std::recursive_mutex* lock = new std::recursive_mutex; // lives for the process
        return *lock;
    }

    static TSingletonRegistry*& Current()
    {
        static TSingletonRegistry* current = nullptr;
        return current;
    }

    TSingletonRegistry() { FMap.reserve(256); }

    TSingleton& Obtain(const std::type_info& type, TSingleton::TFactory factory)
    {
        auto found = FMap.find(std::type_index(type));
        if (found != FMap.end())
            return *found->second;
        TSingleton* instance = factory();
        try
        {
            instance->Init();
            Link(instance);
        }
        catch (...)
        {
            Destroy(instance);
            throw;
        }
        if (!FShuttingDown)
            FMap.emplace(std::type_index(type), instance);
        return *instance;
    }

    void ShutDown()
    {
        FShuttingDown = true;
        while (FHead != nullptr)
            Destroy(FHead);
        FMap.clear();
    }

    void Unlink(TSingleton* instance)
    {
        if (!instance->FLinked)
            return;
        if (instance->FPrev != nullptr)
            instance->FPrev->FNext = instance->FNext;
        else
            FHead = instance->FNext;
        if (instance->FNext != nullptr)
            instance->FNext->FPrev = instance->FPrev;
        instance->FNext = instance->FPrev = nullptr;
        instance->FLinked = false;
    }

private:
    void Link(TSingleton* instance)
    {
        instance->FNext = FHead;
        instance->FPrev = nullptr;
        if (FHead != nullptr)
            FHead->FPrev = instance;
        FHead = instance;
        instance->FLinked = true;
    }

    // Done, then free. A Done that raises, or forgets to call the base,
    // must not keep the instance in the list (the shut-down loop would
    // never end), so it is unlinked here in any case; the exception is
    // dropped because shut-down has to go on.
    void Destroy(TSingleton* instance)
    {
        try
        {
            instance->Done();
        }
        catch (...)
        {
        }
        Unlink(instance);
        // A destroyed class must not be handed out again: asked for later in
        // the same shut-down, it is made afresh.
        for (auto it = FMap.begin(); it != FMap.end(); ++it)
            if (it->second == instance)
            {
                FMap.erase(it);
                break;
            }
        instance->FMayBeFreed = true;
        delete instance;
    }

    std::unordered_map<std::type_index, TSingleton*> FMap;
    TSingleton* FHead = nullptr;
    bool FShuttingDown = false;
};

TSingleton::~TSingleton() = default;

TSingleton& TSingleton::Obtain(const std::type_info& type, TFactory factory)
{
    std::lock_guard<std::recursive_mutex> guard(TSingletonRegistry::Lock());
    TSingletonRegistry* registry = TSingletonRegistry::Current();
    QV_ASSERT(registry != nullptr, SingletonModule);
    return registry->Obtain(type, factory);
}

void TSingleton::Destroy()
{
    throw ESingleton("Do not call Destroy()");
}

void TSingleton::Done()
{
    std::lock_guard<std::recursive_mutex> guard(TSingletonRegistry::Lock());
    if (TSingletonRegistry* registry = TSingletonRegistry::Current())
        registry->Unlink(this);
}

void SingletonRegistryInitialize()
{
    std::lock_guard<std::recursive_mutex> guard(TSingletonRegistry::Lock());
    if (TSingletonRegistry::Current() == nullptr)
        TSingletonRegistry::Current() = new TSingletonRegistry;
}

bool SingletonRegistryIsOpen()
{
    std::lock_guard<std::recursive_mutex> guard(TSingletonRegistry::Lock());
    return TSingletonRegistry::Current() != nullptr;
}

void SingletonRegistryFinalize()
{
    std::lock_guard<std::recursive_mutex> guard(TSingletonRegistry::Lock());
    std::unique_ptr<TSingletonRegistry> registry(TSingletonRegistry::Current());
    if (!registry)
        return;
    registry->ShutDown();
    TSingletonRegistry::Current() = nullptr;
}

TThreadSafeSingleton::~TThreadSafeSingleton()
{
    delete FLock; // normally already gone in Done
}

void TThreadSafeSingleton::Init()
{
    TSingleton::Init();
    FLock = new std::recursive_mutex;
}

void TThreadSafeSingleton::Done()
{
    delete FLock;
    FLock = nullptr;
    TSingleton::Done();
}

void TThreadSafeSingleton::Lock()
{
    FLock->lock();
}

void TThreadSafeSingleton::Unlock()
{
    FLock->unlock();
}

void TThreadSafeSingleton::Barrier()
{
    Lock();
    Unlock();
}
