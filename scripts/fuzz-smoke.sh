#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan in build-fuzz/ (or $VL_FUZZ_BUILD_DIR)
# and runs each of them for $VL_FUZZ_SECONDS seconds (default 20) from its seed corpus.
# Exits non-zero when a target finds a fault. Extra arguments go to every fuzz run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${VL_FUZZ_SECONDS:-20}
fuzz_src=$root/servicelib/container/fuzz

# name of the target, seed folder
targets=(
  "fuzz_container_reader reader"
  "fuzz_page_decoder decoder"
)

# The tests stay configured (the test folders define support targets that others use),
# but only the fuzz targets and what they link are built.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVL_BUILD_FUZZ=ON -DVL_BUILD_TESTS=ON -DVL_BUILD_BENCH=OFF >/dev/null
names=()
for entry in "${targets[@]}"; do names+=("${entry%% *}"); done
cmake --build "$build" --parallel "$(nproc)" --target "${names[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Inputs that found a fault are kept here for a rerun: TARGET ARTIFACT.
artifacts=$build/artifacts
mkdir -p "$artifacts"
# The targets log every rejected input; their log goes to this scratch folder.
export VL_PROGRAMDATA=$work/programdata VL_LOCALAPPDATA=$work/localappdata TMPDIR=$work
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

for entry in "${targets[@]}"; do
  name=${entry%% *}
  seeds=${entry##* }
  corpus=$work/corpus-$name
  mkdir -p "$corpus"
  cp "$fuzz_src/corpus/$seeds"/* "$corpus/"
  echo "== $name for ${seconds}s"
  # close_fd_mask=2 hides the log lines of rejected inputs; libFuzzer and the
  # sanitizers still report on their own descriptor.
  "$build/servicelib/container/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -close_fd_mask=2 -dict="$fuzz_src/container.dict" -artifact_prefix="$artifacts/" \
    "$@" "$corpus" 2>&1 | awk '!/^#[0-9]+.*(NEW|REDUCE)/ && !/# Uses:/' | tail -n 40 || {
      status=${PIPESTATUS[0]}
      echo "$name found a fault (exit $status)"
      ls -t "$artifacts" | head -n 5
      exit 1
    }
done
echo "fuzz smoke: 2 passed, 0 failed"
