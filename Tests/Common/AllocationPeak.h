#pragma once
// The most memory the process took on while a counter was in scope, counted through the
// sanitizer's allocation hooks: every malloc and operator new, the engine's and the
// libraries' alike. Only the sanitizer build has the hooks; elsewhere Available() is false
// and the tests that need it skip that check.
#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif

class AllocationPeak
{
public:
    AllocationPeak()
    {
        Install();
        Current() = 0;
        Highest() = 0;
        Active() = true;
    }
    ~AllocationPeak() { Active() = false; }
    AllocationPeak(const AllocationPeak&) = delete;
    AllocationPeak& operator=(const AllocationPeak&) = delete;

    static bool Available()
    {
#if defined(__SANITIZE_ADDRESS__)
        return true;
#else
        return false;
#endif
    }
    // The largest net growth since the counter started, in bytes (frees of older blocks
    // count against it).
    long long Peak() const { return Highest().load(); }

private:
    static std::atomic<bool>& Active()
    {
        static std::atomic<bool> active{false};
        return active;
    }
    static std::atomic<long long>& Current()
    {
        static std::atomic<long long> current{0};
        return current;
    }
    static std::atomic<long long>& Highest()
    {
        static std::atomic<long long> highest{0};
        return highest;
    }
#if defined(__SANITIZE_ADDRESS__)
    static void OnMalloc(const volatile void*, size_t size)
    {
        if (!Active().load(std::memory_order_relaxed))
            return;
        const long long now = Current().fetch_add((long long)size) + (long long)size;
        long long high = Highest().load();
        while (now > high && !Highest().compare_exchange_weak(high, now))
        {
        }
    }
    // Called before the block is released, while its size can still be asked.
    static void OnFree(const volatile void* pointer)
    {
        if (Active().load(std::memory_order_relaxed))
            Current().fetch_sub((long long)__sanitizer_get_allocated_size(pointer));
    }
#endif
    static void Install()
    {
#if defined(__SANITIZE_ADDRESS__)
        // Hooks cannot be removed: installed once, switched by the active flag.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
        (void)installed;
#endif
    }
};
