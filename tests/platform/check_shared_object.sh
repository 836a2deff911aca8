#!/bin/sh
# Checks that the shared object is what a 32-bit ARM Android application
# loads: an ARMv7-A ELF32 for the hard-float ABI whose code uses NEON, and
# whose every exported symbol carries the library's symbol version.
# Usage: check_shared_object.sh READELF OBJDUMP LIBRARY [REQUIRED_SYMBOL...]
set -eu

readelf="$1"
objdump="$2"
library="$3"
shift 3
version="PELTRA"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect WHAT TEXT PATTERN: TEXT must hold a line matching PATTERN.
expect() {
  if printf '%s\n' "$2" | grep -Eq "$3"; then
    echo "ok: $1"
  else
    fail "$1 (no line matches '$3')"
  fi
}

header="$("$readelf" -h "$library")"
expect "32-bit ELF" "$header" '^ *Class: +ELF32$'
expect "shared object" "$header" '^ *Type: +DYN '
expect "ARM machine" "$header" '^ *Machine: +ARM$'
expect "hard-float ABI" "$header" '^ *Flags: .*hard-float ABI'

attributes="$("$readelf" -A "$library")"
expect "ARMv7 instruction set" "$attributes" '^ *Tag_CPU_arch: v7$'
expect "A profile" "$attributes" '^ *Tag_CPU_arch_profile: Application$'
expect "NEON enabled" "$attributes" '^ *Tag_Advanced_SIMD_arch: NEON'
expect "floats passed in VFP registers" "$attributes" '^ *Tag_ABI_VFP_args: VFP registers$'

# Four-lane float arithmetic on the 128-bit registers: the lane abstraction
# and PFFFT took their NEON paths (plain float code uses only VFP registers).
neon_ops="$("$objdump" -d --no-show-raw-insn "$library" | grep -Ec '[[:space:]]v[a-z]+\.f32[[:space:]]+q[0-9]+' || true)"
if [ "$neon_ops" -gt 0 ]; then
  echo "ok: $neon_ops NEON float instructions on q registers"
else
  fail "no NEON float instruction on q registers: the 4-lane paths are not compiled in"
fi

# Defined dynamic symbols: Ndx is not UND. The version definition itself
# appears as an absolute symbol named after the version.
exported="$("$readelf" --dyn-syms -W "$library" |
  awk '$1 ~ /^[0-9]+:$/ && ($5 == "GLOBAL" || $5 == "WEAK" || $5 == "UNIQUE") && $7 != "UND" { print $8 }')"
unversioned="$(printf '%s\n' "$exported" | grep -v -e "@@${version}\$" -e "^${version}\$" || true)"
if [ -z "$exported" ]; then
  fail "no exported symbols"
elif [ -n "$unversioned" ]; then
  fail "exported symbols without version ${version}:"
  printf '  %s\n' $unversioned >&2
else
  echo "ok: all $(printf '%s\n' "$exported" | grep -c "@@${version}\$") exported symbols carry ${version}"
fi

for symbol in "$@"; do
  if printf '%s\n' "$exported" | grep -qx "${symbol}@@${version}"; then
    echo "ok: exports ${symbol}"
  else
    fail "does not export ${symbol}@@${version}"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed for $library" >&2
  exit 1
fi
