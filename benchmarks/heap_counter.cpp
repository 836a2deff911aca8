/*
 * Replaces the global allocation operators so that calls and live bytes can be counted while the
 * program runs. The throwing, nothrow, array and sized forms all end in counted_new() or
 * counted_delete(), which update two atomic totals. Relaxed order is enough, as the totals guard
 * no other data.
 */
#include "heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> g_new_calls{0};
std::atomic<int64_t> g_new_live_bytes{0};

void* counted_new(std::size_t size) {
  // malloc(0) may return null, but operator new must not, so an empty request takes one byte.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_new_calls.fetch_add(1, std::memory_order_relaxed);
  // Counts the block's usable size, not the requested one, so that counted_delete() can subtract
  // the same amount from the pointer alone.
  g_new_live_bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)),
                             std::memory_order_relaxed);
  return p;
}

void counted_delete(void* p) noexcept {
  if (p == nullptr) return;
  g_new_live_bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)),
                             std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }

namespace aml_bench {

uint64_t new_calls() { return g_new_calls.load(std::memory_order_relaxed); }

int64_t new_live_bytes() { return g_new_live_bytes.load(std::memory_order_relaxed); }

int64_t malloc_live_bytes() {
  const struct mallinfo2 info = mallinfo2();
  // Mapped chunks are not part of uordblks and are added separately.
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

}  // namespace aml_bench
