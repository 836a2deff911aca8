// Conversion between a native object's address and the 64-bit Java long
// that stands for it on the Java side.
#ifndef AUDIO_METRICS_LITE_JNI_JNI_HANDLE_H
#define AUDIO_METRICS_LITE_JNI_JNI_HANDLE_H

#include <cstdint>
#include <type_traits>

namespace NORVA {
namespace RadizIzedevuDaza {
namespace jni_handle {

// The address widened to 64 bits with zeros: on a 32-bit process an object
// above 2 GiB must not turn into a negative handle (which a sign-extending
// cast through intptr_t would give), so the handle reads back the same
// whatever width the Java side assumes.
template <typename Address>
constexpr int64_t from_address(Address address) {
  static_assert(std::is_unsigned<Address>::value, "addresses are unsigned");
  static_assert(sizeof(Address) <= sizeof(uint64_t), "an address fits in a handle");
  return static_cast<int64_t>(static_cast<uint64_t>(address));
}

// The address held in the low bits of a handle made by from_address.
template <typename Address>
constexpr Address to_address(int64_t handle) {
  static_assert(std::is_unsigned<Address>::value, "addresses are unsigned");
  return static_cast<Address>(static_cast<uint64_t>(handle));
}

template <typename T>
int64_t from_pointer(T* object) {
  return from_address(reinterpret_cast<uintptr_t>(object));
}

template <typename T>
T* to_pointer(int64_t handle) {
  return reinterpret_cast<T*>(to_address<uintptr_t>(handle));
}

}  // namespace jni_handle
}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_JNI_JNI_HANDLE_H
