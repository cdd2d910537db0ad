// Replaces the global operator new with one that counts, so a test or benchmark can show that a
// steady-state path allocates nothing. Include it in exactly one source file of a program. Every
// plain form (single, array, nothrow) is replaced together with its delete, so memory is always
// freed by the allocator that gave it out; the aligned forms are left to the library.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace suitetest {
inline std::atomic<long> allocations{0};

inline void* countedAllocation(std::size_t size) noexcept
{
    ++allocations;
    return std::malloc(size ? size : 1);
}
}  // namespace suitetest

void* operator new(std::size_t size)
{
    if (void* p = suitetest::countedAllocation(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = suitetest::countedAllocation(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return suitetest::countedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return suitetest::countedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
