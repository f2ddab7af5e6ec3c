#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan in build-fuzz/ (or $VL_FUZZ_BUILD_DIR)
# and runs each of them for $VL_FUZZ_SECONDS seconds (default 12) from its seed corpus.
# Exits non-zero when a target finds a fault. Arguments that start with "-" go to every
# fuzz run; other arguments choose targets by name (default: all).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${VL_FUZZ_SECONDS:-12}

# target name | binary below the build folder | seed folder below the tree | dictionary ("-": none)
targets=(
  "fuzz_container_reader servicelib/container/fuzz servicelib/container/fuzz/corpus/reader servicelib/container/fuzz/container.dict"
  "fuzz_page_decoder servicelib/container/fuzz servicelib/container/fuzz/corpus/decoder servicelib/container/fuzz/container.dict"
  "fuzz_json shared/foundation/fuzz shared/foundation/fuzz/corpus/json shared/foundation/fuzz/json.dict"
  "fuzz_base64 shared/foundation/fuzz shared/foundation/fuzz/corpus/base64 -"
  "fuzz_unzip shared/foundation/fuzz shared/foundation/fuzz/corpus/unzip shared/foundation/fuzz/zip.dict"
  "fuzz_cmd_frame shared/ipc/fuzz shared/ipc/fuzz/corpus shared/foundation/fuzz/json.dict"
  "fuzz_cfg_readers servicelib/cfg/fuzz servicelib/cfg/fuzz/corpus servicelib/cfg/fuzz/cfg.dict"
  "fuzz_pack_info outside/libVLDB/fuzz outside/libVLDB/fuzz/corpus outside/libVLDB/fuzz/packinfo.dict"
  "fuzz_vlmeta_job outside/libVLMeta/model/fuzz outside/libVLMeta/model/fuzz/corpus shared/foundation/fuzz/json.dict"
  "fuzz_emf_page platform/emf/fuzz platform/emf/fuzz/corpus platform/emf/fuzz/emf.dict"
  "fuzz_emf_draw outside/libVLMeta/render_qt/fuzz outside/libVLMeta/render_qt/fuzz/corpus platform/emf/fuzz/emf.dict"
)

fuzz_args=()
chosen=()
for arg in "$@"; do
  case $arg in
    -*) fuzz_args+=("$arg") ;;
    *) chosen+=("$arg") ;;
  esac
done
selected=()
for entry in "${targets[@]}"; do
  read -r name _ <<<"$entry"
  if [ ${#chosen[@]} -eq 0 ] || [[ " ${chosen[*]} " == *" $name "* ]]; then
    selected+=("$entry")
  fi
done
if [ ${#selected[@]} -eq 0 ]; then
  echo "no such fuzz target: ${chosen[*]}" >&2
  exit 2
fi

# The tests stay configured (the test folders define support targets that others use),
# but only the fuzz targets and what they link are built.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVL_BUILD_FUZZ=ON -DVL_BUILD_TESTS=ON -DVL_BUILD_BENCH=OFF >/dev/null
names=()
for entry in "${selected[@]}"; do
  read -r name _ <<<"$entry"
  names+=("$name")
done
cmake --build "$build" --parallel "$(nproc)" --target "${names[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Inputs that found a fault are kept here for a rerun: BINARY ARTIFACT.
artifacts=$build/artifacts
mkdir -p "$artifacts"
# The targets log every rejected input; their log goes to this scratch folder.
export VL_PROGRAMDATA=$work/programdata VL_LOCALAPPDATA=$work/localappdata TMPDIR=$work
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

passed=0
for entry in "${selected[@]}"; do
  read -r name bindir seeds dict <<<"$entry"
  corpus=$work/corpus-$name
  mkdir -p "$corpus"
  cp "$root/$seeds"/* "$corpus/"
  dict_arg=()
  if [ "$dict" != "-" ]; then dict_arg=(-dict="$root/$dict"); fi
  echo "== $name for ${seconds}s"
  # close_fd_mask=2 hides the log lines of rejected inputs; libFuzzer and the
  # sanitizers still report on their own descriptor.
  "$build/$bindir/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -close_fd_mask=2 "${dict_arg[@]}" -artifact_prefix="$artifacts/$name-" \
    "${fuzz_args[@]}" "$corpus" 2>&1 | awk '!/^#[0-9]+.*(NEW|REDUCE)/ && !/# Uses:/ && !/NEW_FUNC/' | tail -n 40 || {
      status=${PIPESTATUS[0]}
      echo "$name found a fault (exit $status)"
      ls -t "$artifacts" | head -n 5
      echo "fuzz smoke: $passed passed, 1 failed"
      exit 1
    }
  passed=$((passed + 1))
done
echo "fuzz smoke: $passed passed, 0 failed"
