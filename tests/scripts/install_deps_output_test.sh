#!/usr/bin/env bash
# scripts/install-deps.sh keeps standard output free, so that
# `./run.sh FILE > report.json` holds the report alone: run on a copy of the
# script with stand-ins for apt, dpkg and npm that say what the real ones
# say on a fresh machine (on standard output), nothing may reach standard
# output. Usage: install_deps_output_test.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/scripts/install-deps.sh" "$work/tree/scripts/"
cp "$source_dir/package-lock.json" "$work/tree/"
# Every package missing, every tool chatty on standard output.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat >"$work/bin/dpkg" <<'STUB'
#!/bin/sh
case "$1" in --print-architecture) echo amd64 ;; *) ;; esac
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "Reading package lists... Done"
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
cat >"$work/bin/npm" <<'STUB'
#!/bin/sh
mkdir -p node_modules
echo "added 3 packages in 1s"
STUB
chmod +x "$work/bin/"*

PATH="$work/bin:$PATH" "$work/tree/scripts/install-deps.sh" host python \
  >"$work/stdout" 2>"$work/stderr"
if [ -s "$work/stdout" ]; then
  echo "install-deps.sh wrote on standard output:" >&2
  cat "$work/stdout" >&2
  exit 1
fi
for said in "install-deps: installing" "Reading package lists" "added 3 packages"; do
  if ! grep -q "$said" "$work/stderr"; then
    echo "install-deps.sh did not pass on '$said' (standard error: $(cat "$work/stderr"))" >&2
    exit 1
  fi
done
echo "install-deps.sh: standard output stays empty"
