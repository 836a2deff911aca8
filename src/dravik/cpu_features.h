// What the CPU running this process can execute beyond the build's
// baseline, for the kernels chosen at run time.
#ifndef DRAVIK_CPU_FEATURES_H
#define DRAVIK_CPU_FEATURES_H

namespace dravik {

// True on an x86-64 CPU (and operating system) that runs AVX2 code, and
// when this build carries AVX2 kernels; false everywhere else.
bool cpu_runs_avx2_kernels();

}  // namespace dravik

#endif  // DRAVIK_CPU_FEATURES_H
