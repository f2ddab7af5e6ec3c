#!/usr/bin/env bash
# scripts/test.sh on a small project of its own: a test that passes, one that can fail,
# a fuzz-labelled one that can fail or write a stray file into the per-user folder (dated
# an hour ahead: written within the clock tick of the guard's start stamp it would not
# count as newer), and the real folder guard around them. For each case the command's exit code, the lines
# of the failing tests (indented ones too) and its closing summary line are checked.
# Arguments: the source folder, a scratch folder.
set -euo pipefail
src=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/project"
user_data=$scratch/user-data
cat >"$scratch/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(fixture NONE)
enable_testing()
set(stamp \${CMAKE_BINARY_DIR}/real-folders.stamp)
add_test(NAME real_folders_untouched_start COMMAND bash $src/tests/support/real-folders-guard.sh start \${stamp})
add_test(NAME real_folders_untouched COMMAND bash $src/tests/support/real-folders-guard.sh check \${stamp})
set_tests_properties(real_folders_untouched_start PROPERTIES FIXTURES_SETUP guard)
set_tests_properties(real_folders_untouched PROPERTIES FIXTURES_CLEANUP guard)
add_test(NAME passes COMMAND sh -c "echo a passing test")
add_test(NAME may_fail COMMAND sh -c
  "echo 'first line of may_fail'; echo '  an indented line of may_fail'; echo 'last line of may_fail'; exit \\\${FIXTURE_MAIN_EXIT:-0}")
add_test(NAME fuzz_smoke COMMAND sh -c
  "echo 'fuzz_json: 12 s'; echo '  an indented line of the fuzz run'; if [ -n \"\\\${FIXTURE_STRAY}\" ]; then mkdir -p $user_data/Vellomar/log; echo x >$user_data/Vellomar/log/Stray.log; touch -d '1 hour' $user_data/Vellomar/log $user_data/Vellomar/log/Stray.log; fi; exit \\\${FIXTURE_FUZZ_EXIT:-0}")
set_tests_properties(fuzz_smoke PROPERTIES LABELS fuzz ENVIRONMENT "VL_PROGRAMDATA=$scratch/pd;VL_LOCALAPPDATA=$scratch/la")
set_tests_properties(passes may_fail fuzz_smoke PROPERTIES FIXTURES_REQUIRED guard)
EOF
cmake -S "$scratch/project" -B "$scratch/build" >"$scratch/configure.out" 2>&1 || { cat "$scratch/configure.out"; exit 1; }

failures=0
# case name | environment of the run | expected exit code | lines the output must hold (separated by "|")
# | the output's last line
cases=(
  "all pass;;0;100% tests passed, 0 tests failed out of 4;test.sh: 7 passed, 0 failed"
  "a test fails;FIXTURE_MAIN_EXIT=3;8;first line of may_fail|  an indented line of may_fail|last line of may_fail;test.sh: 6 passed, 1 failed (exit code 8; each failing test's output is above)"
  "the fuzz run fails;FIXTURE_FUZZ_EXIT=1;8;fuzz_json: 12 s|  an indented line of the fuzz run;test.sh: 6 passed, 1 failed (exit code 8; each failing test's output is above)"
  "a stray file;FIXTURE_STRAY=1;8;A test wrote into the real folders instead of its scratch folders:|  $user_data/Vellomar/log|  $user_data/Vellomar/log/Stray.log;test.sh: 6 passed, 1 failed (exit code 8; each failing test's output is above)"
)
for entry in "${cases[@]}"; do
  IFS=';' read -r name environment expected_code expected_lines expected_last <<<"$entry"
  rm -rf "$user_data"
  mkdir -p "$user_data/Vellomar"
  out=$scratch/${name// /-}.out
  code=0
  # shellcheck disable=SC2086 # the case's environment is a list of words
  env $environment XDG_DATA_HOME="$user_data" VL_TEST_SKIP_BUILD=1 VL_BUILD_DIR="$scratch/build" \
    bash "$src/scripts/test.sh" >"$out" 2>&1 </dev/null || code=$?
  problems=()
  [ "$code" = "$expected_code" ] || problems+=("exit code $code, expected $expected_code")
  IFS='|' read -r -a lines <<<"$expected_lines"
  for line in "${lines[@]}"; do
    grep -qxF -- "$line" "$out" || problems+=("no line \"$line\"")
  done
  last=$(tail -n 1 "$out")
  [ "$last" = "$expected_last" ] || problems+=("last line \"$last\", expected \"$expected_last\"")
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    echo "case \"$name\":"
    printf '  %s\n' "${problems[@]}"
    echo "  its output:"
    sed 's/^/    /' "$out"
  fi
done
[ "$failures" = 0 ] || { echo "$failures of ${#cases[@]} cases failed"; exit 1; }
echo "all ${#cases[@]} cases of scripts/test.sh behaved"
