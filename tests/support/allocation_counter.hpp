// Replaces the global allocation functions with ones that count every operator new. Include it in exactly
// one source file of a test executable of its own (the replacement is process-wide), and compare
// heap_allocations() before and after the code under test.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace orv::test {
inline std::atomic<long> allocation_count{0};
inline long heap_allocations() { return allocation_count.load(std::memory_order_relaxed); }
}  // namespace orv::test

void* operator new(std::size_t size) {
    orv::test::allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
