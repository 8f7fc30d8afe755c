#pragma once
// Counts the heap allocations of a stretch of code (malloc and new alike) in builds with
// AddressSanitizer, through its allocation hook; other builds cannot count and say so.
//     AllocationCounter counter;      // counting from here
//     ...
//     EXPECT_EQ(counter.Count(), 0u);
#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ZORVA_CAN_COUNT_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVA_CAN_COUNT_ALLOCATIONS 1
#endif
#endif

#if defined(ZORVA_CAN_COUNT_ALLOCATIONS)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

class AllocationCounter
{
public:
    static bool Available()
    {
#if defined(ZORVA_CAN_COUNT_ALLOCATIONS)
        return true;
#else
        return false;
#endif
    }

    AllocationCounter()
    {
#if defined(ZORVA_CAN_COUNT_ALLOCATIONS)
        // The sanitizer keeps a handful of hooks for the whole process: install ours once.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
        (void)installed;
#endif
        m_Start = Allocations().load();
    }

    size_t Count() const { return Allocations().load() - m_Start; }

private:
    static std::atomic<size_t>& Allocations()
    {
        static std::atomic<size_t> allocations{0};
        return allocations;
    }
    static void OnMalloc(const volatile void*, size_t) { Allocations().fetch_add(1); }
    static void OnFree(const volatile void*) {}

    size_t m_Start = 0;
};
