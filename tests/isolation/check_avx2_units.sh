#!/bin/sh
# Checks that the units built with -mavx2 define no code a baseline caller
# could be linked to by accident: every function they make visible outside
# themselves (global or weak, such as an inline function's copy) must carry
# "avx2" in its name, in the avx2_build namespace or as an entry point that
# a caller reaches only after the CPU check. Data (the exception-handling
# personality's reference, for one) holds no instructions. Otherwise the linker could pick
# an AVX2 copy of a shared inline function for code that runs on any CPU.
# Usage: check_avx2_units.sh NM STATIC_LIBRARY
set -eu

nm="$1"
library="$2"

# Lines "library:member.o:address type name" of the AVX2 members.
symbols="$("$nm" -C --defined-only -A "$library" | grep -E '_avx2\.c(pp)?\.o:')" || {
  echo "FAIL: no AVX2 unit in $library" >&2
  exit 1
}
# The visible code, each as "member: name".
visible="$(printf '%s\n' "$symbols" | awk '$2 ~ /^[TWi]$/ && $3 !~ /^DW\.ref\./ {
  split($1, where, ":"); name = $3; for (i = 4; i <= NF; ++i) name = name " " $i
  print where[2] ": " name }')"
stray="$(printf '%s\n' "$visible" | awk -F': ' '$2 !~ /avx2/' || true)"
if [ -n "$stray" ]; then
  echo "FAIL: functions of the AVX2 units outside their own namespace:" >&2
  printf '%s\n' "$stray" >&2
  exit 1
fi
echo "ok: $(printf '%s\n' "$visible" | wc -l) visible functions, all AVX2 ones"
