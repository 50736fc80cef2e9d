#pragma once

// Singletons of the client program: asking for a singleton class anywhere
// yields its one instance, created on first use and owned by a
// process-wide registry. Users never free one; the registry destroys all of
// them, newest first, when main calls SingletonRegistryFinalize (never from
// a static destructor).
//
// A singleton class derives from TSingleton (or TThreadSafeSingleton), keeps
// its constructor private with `friend class TSingleton;`, and does its
// set-up in Init and its tear-down in Done (Done may meet a partly
// initialised object when Init raised). Obtain it with
// TSingleton::Create<T>(). The registry is thread-safe; TSingleton itself
// does not lock the instance's data.

#include <mutex>
#include <stdexcept>
#include <typeindex>
#include <typeinfo>

// Raised by Destroy: singletons are never freed by their users.
class ESingleton final : public std::runtime_error
{
public:
    explicit ESingleton(const char* message) : std::runtime_error(message) {}
};

class TSingleton
{
public:
    TSingleton(const TSingleton&) = delete;
    TSingleton& operator=(const TSingleton&) = delete;

    // The one instance of exactly T; created (and T::Init run) on first use.
    // Raises what T::Init raises; the next call tries again. Needs
    // SingletonRegistryInitialize.
    template <class T>
    static T& Create()
    {
        static_assert(std::is_base_of_v<TSingleton, T>);
        return static_cast<T&>(Obtain(typeid(T), []() -> TSingleton* { return new T(); }));
    }

    // A user's attempt to free the singleton: raises ESingleton with
    // "Do not call Destroy()"; the instance stays alive and registered.
    void Destroy();

protected:
    TSingleton() = default;
    // Only the registry deletes, and only after Done.
    virtual ~TSingleton();

    // Once, right after allocation and before registration.
    virtual void Init() {}
    // Once, when the registry destroys the instance. Overrides end by
    // calling TSingleton::Done, which unlinks the instance.
    virtual void Done();

private:
    using TFactory = TSingleton* (*)();
    static TSingleton& Obtain(const std::type_info& type, TFactory factory);

    friend class TSingletonRegistry;

    TSingleton* FNext = nullptr; // towards older singletons
    TSingleton* FPrev = nullptr; // towards newer singletons
    bool FMayBeFreed = false;
    bool FLinked = false;
};

// A singleton that other threads reach: carries a re-entrant lock of its
// own, independent of the registry lock.
class TThreadSafeSingleton : public TSingleton
{
public:
    // The instance with its Lock already taken (after the registry lock was
    // released); the caller Unlocks, also on failure.
    template <class T>
    static T& CreateLocked()
    {
        static_assert(std::is_base_of_v<TThreadSafeSingleton, T>);
        T& instance = Create<T>();
        instance.Lock();
        return instance;
    }

    // Re-entrant; Lock and Unlock must balance.
    void Lock();
    void Unlock();
    // Returns once no other thread holds the instance.
    void Barrier();

protected:
    TThreadSafeSingleton() = default;
    ~TThreadSafeSingleton() override;

    void Init() override;
    void Done() override;

private:
    std::recursive_mutex* FLock = nullptr;
};

// RAII guard for a thread-safe singleton's lock.
class TSingletonLockGuard final
{
public:
    explicit TSingletonLockGuard(TThreadSafeSingleton& singleton) : FSingleton(singleton) { FSingleton.Lock(); }
    ~TSingletonLockGuard() { FSingleton.Unlock(); }
    TSingletonLockGuard(const TSingletonLockGuard&) = delete;
    TSingletonLockGuard& operator=(const TSingletonLockGuard&) = delete;

private:
    TThreadSafeSingleton& FSingleton;
};

// Program start-up: opens the registry (idempotent).
void SingletonRegistryInitialize();
// Between SingletonRegistryInitialize and SingletonRegistryFinalize (windows
// built in tests without the program's start-up ask).
bool SingletonRegistryIsOpen();
// Program shut-down, from main: destroys every live singleton newest first;
// a singleton asked for meanwhile (from another's Done) is made afresh and
// destroyed next. The registry is closed afterwards; Create raises
// EAssertionFailed until SingletonRegistryInitialize runs again.
void SingletonRegistryFinalize();
