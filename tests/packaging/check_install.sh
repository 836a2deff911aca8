#!/usr/bin/env bash
# Installs the library into a scratch prefix, builds an application against
# it with pkg-config alone and, after moving the prefix, with CMake's
# find_package, and runs both without LD_LIBRARY_PATH; from the moved prefix
# also runs the installed program and the Java binding on a desktop JVM.
# Also checks that every exported symbol carries the PELTRA version and that
# the schemas are installed.
set -euo pipefail
build_dir="$1"
source_dir="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
pc_dir="$(dirname "$(find "$prefix" -name audio_metrics_lite.pc | head -n1)")"
export PKG_CONFIG_PATH="$pc_dir"
libdir="$(pkg-config --variable=libdir audio_metrics_lite)"

test -f "$prefix/include/audio_metrics_lite/RadizIzedevuDaza.h"
# The analyser's manual page and bash completion, where the program is built.
if [ -x "$prefix/bin/audio-metrics" ]; then
  test -f "$prefix/share/bash-completion/completions/audio-metrics"
  grep -q '^\.SH EXIT STATUS' "$prefix/share/man/man1/audio-metrics.1"
  bash -c "source '$prefix/share/bash-completion/completions/audio-metrics' && complete -p audio-metrics" >/dev/null
fi
# The application finds the library through its own RUNPATH (the prefix is
# not a system directory); the library finds the Android logger through its.
c++ -std=c++17 "$source_dir/app.cpp" -o "$prefix/app" \
    $(pkg-config --cflags --libs audio_metrics_lite) -Wl,-rpath,"$libdir"
unset LD_LIBRARY_PATH
"$prefix/app" 2>"$prefix/stderr.txt"
# The shipped example, too.
example="$source_dir/../../examples/example_stream.cpp"
c++ -std=c++17 "$example" -o "$prefix/example_stream" \
    $(pkg-config --cflags --libs audio_metrics_lite) -Wl,-rpath,"$libdir"
"$prefix/example_stream" >"$prefix/report.json"
grep -q '"version":"1.4.3"' "$prefix/report.json"

check_log() {
  grep -q '\[peltra\]\[NORVACORE: prepare@RadizIzedevuDaza.cpp,[0-9]*\] status error,expectation Initialized/Prepared,now:0' "$1"
  grep -q '\[peltra\]\[NORVACORE: prepare@engine_config.cpp,[0-9]*\] the data is not a json' "$1"
}
check_log "$prefix/stderr.txt"

for schema in report.schema.json config.schema.json; do
  test -f "$prefix/share/audio_metrics_lite/$schema"
done
# The Java sources beside the jar, when the Java part is built.
if [ -f "$libdir/audio_metrics_lite.jar" ]; then
  test -f "$libdir/audio_metrics_lite-sources.jar"
fi

# The CMake package, from a prefix that has moved since the installation:
# every path in it must be relative. CMake gives the application a RUNPATH to
# the library; the library's own RUNPATH still finds the Android logger.
moved="$scratch/moved"
mv "$prefix" "$moved"
cmake -S "$source_dir" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$moved" \
      -DAML_EXAMPLE_SOURCE="$example" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/app" 2>"$scratch/consumer/stderr.txt"
"$scratch/consumer/example_stream" >"$scratch/consumer/report.json"
grep -q '"version":"1.4.3"' "$scratch/consumer/report.json"
check_log "$scratch/consumer/stderr.txt"
moved_libdir="$moved${libdir#"$prefix"}"
# The installed program finds the library beside it, wherever the tree is.
if [ -x "$moved/bin/audio-metrics" ]; then
  "$moved/bin/audio-metrics" --version | grep -q '(audio_metrics_lite 1.4.3,'
fi
# A desktop JVM, as the README shows it: the jar on the class path, the
# library directory as java.library.path.
if [ -f "$moved_libdir/audio_metrics_lite.jar" ] && command -v javac >/dev/null &&
   command -v java >/dev/null; then
  mkdir "$scratch/java"
  cat >"$scratch/java/App.java" <<'JAVA'
import com.ombrel.audiometrics.RadizIzedevuDaza;

public class App {
  public static void main(String[] args) {
    try (RadizIzedevuDaza engine = new RadizIzedevuDaza()) {
      System.out.println(RadizIzedevuDaza.version() + " " + engine.init());
    }
  }
}
JAVA
  javac -cp "$moved_libdir/audio_metrics_lite.jar" -d "$scratch/java" "$scratch/java/App.java"
  test "$(java -cp "$moved_libdir/audio_metrics_lite.jar:$scratch/java" \
             -Djava.library.path="$moved_libdir" App)" = "1.4.3 0"
fi
mv "$moved" "$prefix"

lib="$libdir/libaudio_metrics_lite.so"
readelf -d "$lib" | grep -q 'RUNPATH'
# The version definition itself shows up as the absolute symbol PELTRA.
exported="$(readelf --dyn-syms --wide "$lib" | awk '$7 != "UND" && $7 != "ABS" && $5 != "LOCAL" && NR > 3 {print $8}' | grep -v '^$')"
unversioned="$(echo "$exported" | grep -v '@@\?PELTRA$' || true)"
if [ -n "$unversioned" ]; then
  echo "symbols without the PELTRA version:" >&2
  echo "$unversioned" >&2
  exit 1
fi
# Only the facade's members and the JNI entry points.
unexpected="$(echo "$exported" |
  grep -v '^_ZN5NORVA16RadizIzedevuDaza16RadizIzedevuDaza\|^Java_com_ombrel_audiometrics_' || true)"
if [ -n "$unexpected" ]; then
  echo "unexpected exported symbols:" >&2
  echo "$unexpected" >&2
  exit 1
fi
echo "installed library OK: $(echo "$exported" | wc -l) exported symbols, all PELTRA"
