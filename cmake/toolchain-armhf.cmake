# Cross build for 32-bit ARM (ARMv7-A, hard float, NEON) with Debian's
# arm-linux-gnueabihf toolchain. The dependencies come from Debian's multiarch
# packages (dpkg --add-architecture armhf), so they live in the ordinary
# /usr tree below the arm-linux-gnueabihf library directory and no sysroot is
# needed. Tests run under user-mode emulation (qemu-arm).
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
#
# The top-level CMakeLists.txt adds -march=armv7-a -mfpu=neon -mfloat-abi=hard
# for every ARM processor name.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)

set(AML_ARM_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${AML_ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${AML_ARM_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${AML_ARM_TRIPLET})
# Everything here is built by one GCC, so its note that the passing of some
# aggregates changed in GCC 7.1 is noise.
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# find_library and find_package search <prefix>/lib/arm-linux-gnueabihf by
# the library architecture above, never the build machine's directory.
# Header-only packages (nlohmann/json) keep their CMake files under
# /usr/share, which serves every architecture.

# pkg-config must read the armhf .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${AML_ARM_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# jni.h comes from the build machine's JDK (src/jni finds it): its jni_md.h
# takes the sizes of the Java types from the compiler, so it serves this
# target as well (jlong stays 64 bits on ILP32).

# Test programs run under qemu-arm with the armhf C and C++ runtime of the
# multiarch packages (libc6:armhf, libstdc++6:armhf, which the library
# packages above pull in): /lib/ld-linux-armhf.so.3 and the libraries below
# /usr/lib/arm-linux-gnueabihf all come from one glibc build. Pointing qemu at
# the cross toolchain's copy instead (-L /usr/arm-linux-gnueabihf) pairs that
# loader with the multiarch libc whenever the two versions differ, and then
# threaded programs crash while setting up thread-local storage.
#
# The emulated CPU is a Cortex-A8, which has exactly what the compile flags
# allow (ARMv7-A, VFPv3, NEON): an instruction of a later architecture stops
# the tests with an illegal-instruction signal instead of passing unnoticed.
find_program(AML_QEMU_ARM qemu-arm)
if(AML_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${AML_QEMU_ARM};-cpu;cortex-a8")
endif()
