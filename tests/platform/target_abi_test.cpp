// Facts of the 32-bit ARM target that the library relies on, checked in the
// cross build where the tests run under emulation: the compile flags select
// the NEON forms of the lane abstraction and of PFFFT, the sizes are those of
// ILP32, and the CPU the tests run on really executes NEON.
#include <gtest/gtest.h>

#include <sys/auxv.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <arm_neon.h>

#include <pffft.h>

#include "dravik/simd_lanes.h"

#ifndef HWCAP_NEON
#define HWCAP_NEON (1 << 12)  // Linux's ARM hwcap bit for Advanced SIMD.
#endif

namespace {

struct CompileFact {
  const char* name;
  bool holds;
};

constexpr CompileFact kCompileFacts[] = {
#if defined(__ARM_NEON)
    {"__ARM_NEON is defined (the lane abstraction picks NEON)", true},
#else
    {"__ARM_NEON is defined (the lane abstraction picks NEON)", false},
#endif
#if defined(__ARM_PCS_VFP)
    {"hard-float calling convention (__ARM_PCS_VFP)", true},
#else
    {"hard-float calling convention (__ARM_PCS_VFP)", false},
#endif
#if defined(__ARM_ARCH) && __ARM_ARCH == 7 && defined(__ARM_ARCH_PROFILE) && __ARM_ARCH_PROFILE == 'A'
    {"ARMv7-A (__ARM_ARCH 7, profile A)", true},
#else
    {"ARMv7-A (__ARM_ARCH 7, profile A)", false},
#endif
#if defined(__FAST_MATH__)
    {"no -ffast-math", false},
#else
    {"no -ffast-math", true},
#endif
};

TEST(TargetAbi, CompileFlagsSelectArmV7NeonHardFloat) {
  for (const CompileFact& fact : kCompileFacts) {
    EXPECT_TRUE(fact.holds) << fact.name;
  }
}

TEST(TargetAbi, LanesAndPffftTakeTheirNeonPaths) {
  EXPECT_TRUE((std::is_same<dravik::lanes::Float4, dravik::lanes::NeonFloat4>::value))
      << "dravik's four lanes are not the NEON form";
  EXPECT_EQ(pffft_simd_size(), 4) << "PFFFT was built without SIMD";
}

TEST(TargetAbi, SizesAndAlignmentAreThoseOfIlp32) {
  struct Case {
    const char* name;
    std::size_t actual;
    std::size_t expected;
  };
  const Case cases[] = {
      {"sizeof(void*)", sizeof(void*), 4},
      {"sizeof(long)", sizeof(long), 4},
      {"sizeof(std::size_t)", sizeof(std::size_t), 4},
      {"sizeof(std::uintptr_t)", sizeof(std::uintptr_t), 4},
      {"sizeof(long long)", sizeof(long long), 8},
      {"alignof(double)", alignof(double), 8},
      {"alignof(std::int64_t)", alignof(std::int64_t), 8},
      {"alignof(float32x4_t)", alignof(float32x4_t), 8},
      {"alignof(std::max_align_t)", alignof(std::max_align_t), 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << c.name;
  }
}

TEST(TargetAbi, CpuExecutesNeon) {
  EXPECT_NE(getauxval(AT_HWCAP) & HWCAP_NEON, 0u) << "the CPU does not report NEON";

  const float a[4] = {1.0f, -2.0f, 3.5f, 0.25f};
  const float b[4] = {0.5f, 4.0f, -1.5f, 0.25f};
  float sum[4];
  vst1q_f32(sum, vaddq_f32(vld1q_f32(a), vld1q_f32(b)));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sum[i], a[i] + b[i]) << "lane " << i;
  }
}

// ARMv7 Advanced SIMD always flushes subnormal operands and results to zero,
// whatever the FPSCR says; the VFP unit that runs the scalar code does not.
// A 4-lane float kernel therefore matches its plain loop only on normal
// numbers, which is what its own tests must take into account.
TEST(TargetAbi, NeonFlushesSubnormalsWhileScalarArithmeticKeepsThem) {
  const volatile float subnormal = FLT_MIN / 4.0f;
  const float scalar = subnormal + subnormal;
  EXPECT_EQ(scalar, FLT_MIN / 2.0f) << "scalar addition lost a subnormal";

  float lanes[4];
  vst1q_f32(lanes, vaddq_f32(vdupq_n_f32(subnormal), vdupq_n_f32(subnormal)));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lanes[i], 0.0f) << "lane " << i;
  }
}

}  // namespace
