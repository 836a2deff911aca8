#!/bin/sh
# The shared object exports exactly the fourteen native methods of the Java
# module class, each with the PELTRA version, and no JNI_OnLoad: the virtual
# machine must find them by name.
set -eu
nm="$1"
library="$2"
expected="$3"

actual="$("$nm" -D --defined-only "$library" | awk '{print $3}' | grep -E '^(Java_|JNI_)' | sort)"
wanted="$(grep -v '^#' "$expected" | sed 's/$/@@PELTRA/' | sort)"
if [ "$actual" != "$wanted" ]; then
  echo "exported JNI symbols differ from the expected list:"
  scratch="$(mktemp -d)"
  printf '%s\n' "$wanted" > "$scratch/expected"
  printf '%s\n' "$actual" > "$scratch/actual"
  diff "$scratch/expected" "$scratch/actual" || true
  rm -rf "$scratch"
  exit 1
fi
echo "$(printf '%s\n' "$actual" | wc -l) JNI symbols, all versioned PELTRA"
