#pragma once
// Counts every native allocation of the benchmark program: include it in exactly one source
// file of the program. A measured stretch's count is the difference of two readings. The
// library's operator delete frees with free(), so only new is replaced.
#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<size_t> g_Allocations{0};

__attribute__((noinline)) void* operator new(size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
