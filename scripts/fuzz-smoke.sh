#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan in build-fuzz/ (or $VL_FUZZ_BUILD_DIR)
# and runs each of them for $VL_FUZZ_SECONDS seconds (default 12) from its seed corpus,
# $VL_FUZZ_JOBS of them at a time (default: the number of cores), with one line per
# target as it finishes. Exits non-zero when a target finds a fault. Arguments that
# start with "-" go to every fuzz run; other arguments choose targets by name (default:
# all). The build folder is configured once; later runs only build what changed.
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
  "fuzz_vlm_import outside/libVLMeta/procs/fuzz outside/libVLMeta/procs/fuzz/corpus servicelib/container/fuzz/container.dict"
  "fuzz_emf_page platform/emf/fuzz platform/emf/fuzz/corpus platform/emf/fuzz/emf.dict"
  "fuzz_emf_draw outside/libVLMeta/render_qt/fuzz outside/libVLMeta/render_qt/fuzz/corpus platform/emf/fuzz/emf.dict"
  "fuzz_compress_page printer/common/compress/fuzz printer/common/compress/fuzz/corpus/page platform/emf/fuzz/emf.dict"
  "fuzz_fonts_list printer/common/compress/fuzz printer/common/compress/fuzz/corpus/fonts_list -"
  "fuzz_spool_parser printer/procdll/fuzz printer/procdll/fuzz/corpus/spool_parser -"
  "fuzz_name_template printer/procdll/fuzz printer/procdll/fuzz/corpus/name_template -"
  "fuzz_pdf_draw printer/platform/pdf/fuzz printer/platform/pdf/fuzz/corpus printer/platform/pdf/fuzz/pdf.dict"
  "fuzz_check_expression preview/wizard/zones/fuzz preview/wizard/zones/fuzz/corpus preview/wizard/zones/fuzz/expression.dict"
  "fuzz_deps_csv preview/config/deps/fuzz preview/config/deps/fuzz/corpus -"
)

# Targets with known open findings: run by name only, not in the whole smoke run, until
# those are repaired.
not_in_smoke=()

fuzz_args=()
chosen=()
for arg in "$@"; do
  case $arg in
    -*) fuzz_args+=("$arg") ;;
    *) chosen+=("$arg") ;;
  esac
done
all_names=()
for entry in "${targets[@]}"; do
  read -r name _ <<<"$entry"
  all_names+=("$name")
done
for name in "${chosen[@]}"; do
  if [[ " ${all_names[*]} " != *" $name "* ]]; then
    echo "no such fuzz target: $name" >&2
    echo "the fuzz targets are: ${all_names[*]}" >&2
    exit 2
  fi
done
selected=()
names=()
for entry in "${targets[@]}"; do
  read -r name _ <<<"$entry"
  if { [ ${#chosen[@]} -eq 0 ] && [[ " ${not_in_smoke[*]} " != *" $name "* ]]; } ||
     [[ " ${chosen[*]} " == *" $name "* ]]; then
    selected+=("$entry")
    names+=("$name")
  fi
done

# The tests stay configured (the test folders define support targets that others use),
# but only the fuzz targets and what they link are built.
config=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  -DVL_BUILD_FUZZ=ON -DVL_BUILD_TESTS=ON -DVL_BUILD_BENCH=OFF)
stamp=$build/.vl-configure-args
started=$SECONDS
if [ ! -f "$build/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${config[*]}" ]; then
  echo "fuzz smoke: configuring $build"
  cmake -S "$root" -B "$build" "${config[@]}" >/dev/null
  printf '%s' "${config[*]}" >"$stamp"
fi
echo "fuzz smoke: building ${#names[@]} targets with clang, ASan and UBSan in $build"
build_log=$build/fuzz-build.log
if ! cmake --build "$build" --parallel "$(nproc)" --target "${names[@]}" >"$build_log" 2>&1; then
  tail -n 60 "$build_log"
  echo "fuzz smoke: the build failed (whole output in $build_log)"
  exit 1
fi
echo "fuzz smoke: built in $((SECONDS - started)) s"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Inputs that found a fault are kept here for a rerun: BINARY ARTIFACT.
artifacts=$build/artifacts
mkdir -p "$artifacts"
# The targets log every rejected input; their log goes to this scratch folder.
export VL_PROGRAMDATA=$work/programdata VL_LOCALAPPDATA=$work/localappdata TMPDIR=$work
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one target; its whole output goes to $work/<name>.out, its exit code to
# $work/<name>.status, and one line to the terminal when it ends.
fuzz_one() {
  local name=$1 bindir=$2 seeds=$3 dict=$4
  local corpus=$work/corpus-$name out=$work/$name.out begin=$SECONDS status=0
  mkdir -p "$corpus"
  cp "$root/$seeds"/* "$corpus/"
  local dict_arg=()
  if [ "$dict" != "-" ]; then dict_arg=(-dict="$root/$dict"); fi
  # close_fd_mask=2 hides the log lines of rejected inputs; libFuzzer and the
  # sanitizers still report on their own descriptor.
  "$build/$bindir/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -close_fd_mask=2 "${dict_arg[@]}" -artifact_prefix="$artifacts/$name-" \
    ${fuzz_args[@]+"${fuzz_args[@]}"} "$corpus" >"$out" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
  local runs
  runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$out" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "$name: $((SECONDS - begin)) s, ${runs:-?} runs, no fault"
  else
    echo "$name: $((SECONDS - begin)) s, FAULT (exit $status)"
  fi
}

jobs=${VL_FUZZ_JOBS:-$(nproc)}
echo "fuzz smoke: running ${#selected[@]} targets for ${seconds} s each, $jobs at a time"
running=0
for entry in "${selected[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one $entry &
  running=$((running + 1))
done
wait

passed=0
failed=0
for name in "${names[@]}"; do
  if [ "$(cat "$work/$name.status" 2>/dev/null || echo 1)" = 0 ]; then
    passed=$((passed + 1))
    continue
  fi
  failed=$((failed + 1))
  echo "== $name found a fault; its report:"
  awk '!/^#[0-9]+.*(NEW|REDUCE)/ && !/# Uses:/ && !/NEW_FUNC/' "$work/$name.out" | tail -n 40
  ls -t "$artifacts" | grep "^$name-" | head -n 5 || true
done
echo "fuzz smoke: $passed passed, $failed failed in $((SECONDS - started)) s"
[ "$failed" -eq 0 ]
