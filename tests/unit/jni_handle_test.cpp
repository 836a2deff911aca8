#include "jni/jni_handle.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

// 32-bit addresses, as on 32-bit ARM: the high half of the handle is zero
// even where the top bit of the address is set.
TEST(JniHandle, ThirtyTwoBitAddressesAreZeroExtended) {
  struct Case {
    const char* name;
    uint32_t address;
    int64_t handle;
  };
  for (const Case& c : {Case{"null", 0u, 0},
                        Case{"low heap", 0x0001'2340u, 0x0001'2340},
                        Case{"just below 2 GiB", 0x7fff'fff0u, 0x7fff'fff0},
                        Case{"2 GiB", 0x8000'0000u, INT64_C(0x8000'0000)},
                        Case{"top of the address space", 0xffff'fff8u,
                             INT64_C(0xffff'fff8)}}) {
    EXPECT_EQ(jni_handle::from_address(c.address), c.handle) << c.name;
    EXPECT_EQ(jni_handle::to_address<uint32_t>(c.handle), c.address) << c.name;
  }
}

// 64-bit addresses keep all their bits, the top one included.
TEST(JniHandle, SixtyFourBitAddressesRoundTrip) {
  struct Case {
    const char* name;
    uint64_t address;
    int64_t handle;
  };
  for (const Case& c : {Case{"user space", UINT64_C(0x0000'7f12'3456'7890),
                             INT64_C(0x0000'7f12'3456'7890)},
                        Case{"top bit set", UINT64_C(0xffff'8000'0000'1000),
                             static_cast<int64_t>(UINT64_C(0xffff'8000'0000'1000))}}) {
    EXPECT_EQ(jni_handle::from_address(c.address), c.handle) << c.name;
    EXPECT_EQ(jni_handle::to_address<uint64_t>(c.handle), c.address) << c.name;
  }
}

TEST(JniHandle, PointersRoundTripOnThisPlatform) {
  int object = 0;
  const int64_t handle = jni_handle::from_pointer(&object);
  EXPECT_EQ(jni_handle::to_pointer<int>(handle), &object);
  EXPECT_EQ(static_cast<uint64_t>(handle), static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&object)))
      << "the handle holds the address unchanged";
  EXPECT_EQ(jni_handle::from_pointer(static_cast<int*>(nullptr)), 0);
  EXPECT_EQ(jni_handle::to_pointer<int>(0), nullptr);
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
