// Heap accounting for the benchmarks: this program replaces the global
// allocation functions to count calls and live bytes of operator new, and
// reads the C allocator's totals (which also see the FFT libraries' malloc).
#ifndef AML_BENCHMARKS_HEAP_COUNTER_H
#define AML_BENCHMARKS_HEAP_COUNTER_H

#include <cstddef>
#include <cstdint>

namespace aml_bench {

// Calls of operator new since the program started.
uint64_t new_calls();
// Bytes currently held through operator new.
int64_t new_live_bytes();
// Bytes currently allocated from the C heap (every arena, mmapped chunks
// included), through operator new or malloc alike.
int64_t malloc_live_bytes();

}  // namespace aml_bench

#endif  // AML_BENCHMARKS_HEAP_COUNTER_H
