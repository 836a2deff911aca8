#!/usr/bin/env bash
# Installs whatever the build, the tests or the tools need and is not there yet.
# Usage: scripts/install-deps.sh [GROUP...]
#   host   compiler, CMake, nlohmann/json, KISS FFT, Android logger, GoogleTest, PFFFT sources,
#          libebur128, libsndfile and the speech prompts of alsa-utils (the
#          agreement tests)
#   java   OpenJDK 17 and JUnit 5 for the JNI tests
#   tool   libsndfile, FFmpeg's libraries and OpenSSL for the file reader of the program and
#          the Python package; ffmpeg, lame, opus-tools, vorbis-tools, sox, flac, wavpack
#          (the encoders its tests make files with)
#   bench  Google Benchmark and libebur128 for the benchmarks
#   fuzz   clang and its sanitizer runtimes
#   arm    the armhf cross toolchain, qemu-user and the armhf libraries
#   python pybind11, NumPy, soundfile and pytest for the Python package; pandas for its
#          data frames, mypy for its types, venv, pip, setuptools and wheel for pip installs
#   catalog Dask distributed and tqdm for catalog analysis
#   browser Chromium for the dashboard's tests in a real browser
#   docs   jsonschema and pytest for the schema checks
# With no group: host java tool python catalog browser docs fuzz arm
# (everything ./test.sh runs).
# apt-get update runs only when a package is missing, so a complete machine
# costs a few dpkg-query calls.
set -euo pipefail
# Everything it says (apt's, npm's and its own lines) goes to standard error,
# so that a script calling it keeps its standard output for its own results
# (./run.sh FILE > report.json).
exec 1>&2

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(host java tool python catalog browser docs fuzz arm)

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

packages=()
want_armhf=0
for g in "${groups[@]}"; do
  case "$g" in
    host) packages+=(g++ cmake make pkg-config nlohmann-json3-dev libkissfft-dev
                     android-liblog-dev libgtest-dev libgmock-dev libssl-dev nodejs
                     libebur128-dev libsndfile1-dev alsa-utils) ;;
    java) packages+=(openjdk-17-jdk-headless junit5) ;;
    tool) packages+=(libsndfile1-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
                     libssl-dev ffmpeg lame opus-tools vorbis-tools sox flac wavpack) ;;
    bench) packages+=(libbenchmark-dev libebur128-dev) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    python) packages+=(python3 python3-dev pybind11-dev python3-numpy python3-soundfile
                       libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libssl-dev
                       python3-pytest libsndfile1-dev python3-pandas python3-mypy
                       python3-venv python3-pip python3-setuptools python3-wheel git unzip
                       binutils) ;;
    catalog) packages+=(python3-distributed python3-dask python3-tqdm openssl) ;;
    browser) packages+=(chromium nodejs) ;;
    docs) packages+=(python3-jsonschema python3-pytest) ;;
    # The JDK only for jni.h, which serves every target; GoogleTest's armhf
    # package ships prebuilt static libraries, so nothing is built from source.
    # qemu-arm runs the tests on the armhf C and C++ runtime (libc6:armhf,
    # libstdc++6:armhf), not on the cross toolchain's copy.
    arm) want_armhf=1
         packages+=(g++-arm-linux-gnueabihf qemu-user openjdk-17-jdk-headless
                    libc6:armhf libstdc++6:armhf
                    libkissfft-dev:armhf android-liblog-dev:armhf
                    libgtest-dev:armhf libgmock-dev:armhf) ;;
    *) echo "install-deps: unknown group '$g'" >&2; exit 2 ;;
  esac
done

if [ "$want_armhf" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
  "${SUDO[@]}" dpkg --add-architecture armhf
  need_update=1
fi

# With a foreign architecture configured, dpkg-query lists one line per
# installed architecture of a package; a name without ":arch" means the
# native one.
native_arch="$(dpkg --print-architecture)"
installed() {
  dpkg-query -W -f='${binary:Package} ${db:Status-Abbrev}\n' "$1" 2>/dev/null |
    awk -v p="$1" -v a="$native_arch" '($1 == p || $1 == p ":" a) && $2 ~ /^ii/ { found = 1 }
                                        END { exit !found }'
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# npm ships with NodeSource's nodejs but is a separate package in Debian.
if printf '%s\n' "${groups[@]}" | grep -qxE 'host|browser' && ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ] || [ "${need_update:-0}" -eq 1 ]; then
  echo "install-deps: installing ${missing[*]:-(package lists only)}" >&2
  "${SUDO[@]}" apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

# The npm packages (PFFFT's sources, the dashboard's chart library and browser
# driver) come pinned by package-lock.json; nothing of them is committed. A
# copy of the lock file in node_modules tells whether the tree is current.
if printf '%s\n' "${groups[@]}" | grep -qxE 'host|browser'; then
  stamp="$here/node_modules/.installed-package-lock.json"
  if ! cmp -s "$here/package-lock.json" "$stamp"; then
    (cd "$here" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
    cp "$here/package-lock.json" "$stamp"
  fi
fi
