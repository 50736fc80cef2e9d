#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs
# every test. A failing test fails the script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${QV_JOBS:-$(nproc)}"

source "$root/scripts/steps.sh"
step "install what is missing"
"$root/scripts/install-deps.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# The cache's counts start at zero, so that its hit rate printed at the
# end is this run's.
if command -v ccache >/dev/null; then ccache -z >/dev/null; fi

# At the end, whatever the outcome: the steps with their wall times and
# the compiler cache's hits.
finish() {
  local rc=$?
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null
  steps_table
  if command -v ccache >/dev/null; then
    printf '\n==== compiler cache\n'
    ccache -s | grep -Ei 'hits|misses|cache size' || true
  fi
  rm -f "$QV_STEP_FILE"
  printf '\n==== end (at %d:%02d), exit %d\n' $((SECONDS / 60)) $((SECONDS % 60)) "$rc"
}
trap finish EXIT

# Under CI (CI set, as CI services set it) the machine has all a test may
# need (root, sipp, tshark, a keyring): there a skipped test of the SIP
# and call suites, or of the secret store, is a check that did not run,
# and fails the script. Elsewhere the skips are only listed.
in_ci() { [[ -n "${CI:-}" && "${CI}" != false && "${CI}" != 0 ]]; }
# The folders of a build tree whose tests must not skip under CI.
sip_and_call_folders=(KPH7 peers/sipua tests/kph7_calls tests/kph7_engine)
# The tests a ctest run skipped, one a line: the tests ctest itself marked
# skipped in its JUnit file (a process per case) and the cases GoogleTest
# reported skipped in the XML file of each suite run a process per suite
# (cmake/QVTestSuites.cmake); with folders of the build tree given, only
# those of tests defined in them. Disabled tests are not counted: they
# never run anywhere.
skipped_tests() { # JUnit file, build tree, folders...
  local junit="$1" build="$2"; shift 2
  local lists=() d folders=$#
  for d in "$@"; do
    [[ -d "$build/$d" ]] || continue
    lists+=("$build/$d/ctest-tests.json")
    ctest --test-dir "$build/$d" --show-only=json-v1 >"$build/$d/ctest-tests.json"
  done
  if ((folders == 0)); then
    lists+=("$build/ctest-tests.json")
    ctest --test-dir "$build" --show-only=json-v1 >"$build/ctest-tests.json"
  fi
  python3 - "$junit" "${lists[@]}" <<'PY'
import json, os, sys, xml.etree.ElementTree as ET
reports = {}
for path in sys.argv[2:]:
    with open(path) as f:
        for test in json.load(f).get("tests", []):
            reports[test["name"]] = [a[len("--gtest_output=xml:"):] for a in test.get("command", [])
                                     if a.startswith("--gtest_output=xml:")]
for case in ET.parse(sys.argv[1]).iter("testcase"):
    name = case.get("name")
    if name not in reports:
        continue
    if case.get("status") == "notrun" and case.find("skipped") is not None:
        print(name)
        continue
    for report in reports[name]:
        try:
            root = ET.parse(report).getroot()
        except (OSError, ET.ParseError):
            continue
        for run in root.iter("testcase"):
            if run.get("result") == "skipped" or run.find("skipped") is not None:
                print(f'{run.get("classname")}.{run.get("name")}')
PY
}
no_skips() { # what ran, JUnit file, build tree, folders...
  local what="$1"; shift
  local skipped
  skipped="$(skipped_tests "$@")"
  [[ -z "$skipped" ]] && return 0
  printf '\n%s: skipped tests:\n%s\n' "$what" "$skipped"
  if in_ci; then
    echo "under CI every one of them must run: failing"
    exit 1
  fi
}

# The secret store against a real Secret Service: a session bus of its own
# with gnome-keyring-daemon on a scratch keyring in a folder of its own,
# which ends with the bus. The keyring's unlock password guards nothing
# (with an empty one the daemon asks a prompter to create the keyring, and
# without a display that fails).
secret_store_tests() { # build tree
  local build="$1" home rc=0
  home="$(mktemp -d)"
  mkdir -p -m 700 "$home/runtime"
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" dbus-run-session -- bash -c '
      set -euo pipefail
      eval "$(printf scratch | gnome-keyring-daemon --unlock --components=secrets)"
      ctest --test-dir "$1" -R "^LibSecretStore(\\.|$)" --output-on-failure --timeout 120 \
        --output-junit "$1/ctest-secret-store.xml"' _ "$root/$build" >"$home/output" 2>&1 || rc=$?
  # dbus-daemon's "Failed to set fd limit" is noise of a bus run as root.
  grep -v "Failed to set fd limit" "$home/output" || true
  rm -rf "$home"
  ((rc == 0)) || exit "$rc"
  no_skips "secret store" "$root/$build/ctest-secret-store.xml" "$build"
}

# A live X server on the side, as on a developer's desktop: whatever the
# caller's display, every test must run offscreen (cmake/qv-test-env.sh),
# so the suite has to pass with DISPLAY naming a running server.
if [[ -z "${DISPLAY:-}" ]] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 120); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || { display=":$n"; break; }
  done
  if [[ -n "${display:-}" ]]; then
    Xvfb "$display" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break; sleep 0.1; done
    export DISPLAY="$display"
  fi
fi

# Two builds of the tree, each compiling only what it must. The plain
# build (optimised, as shipped) compiles the programs, the libraries, the
# stand-ins and the benchmarks, and the few tests that only mean something
# without the sanitizers (label "plain"); the whole suite runs in the
# sanitized build further down. Warnings are errors under CI in both.
# QV_SKIP_SANITIZERS=1 builds and runs everything in the plain build.
if [[ "${QV_SKIP_SANITIZERS:-0}" == 1 ]]; then
  step "build and test (RelWithDebInfo)"
  "$root/scripts/build.sh" build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
  ctest --test-dir build/test --output-on-failure --parallel "$jobs" --timeout 300 \
    --output-junit "$root/build/test/ctest-results.xml"
  no_skips "SIP and call suites" "$root/build/test/ctest-results.xml" build/test "${sip_and_call_folders[@]}"
  step "secret store against gnome-keyring"
  secret_store_tests build/test
else
  step "plain build: programs, libraries, benchmarks; the plain-only tests"
  # Optimised as shipped, with line tables only (-g1): a backtrace still
  # names every function, file and line, and the full debug data of -g
  # costs a quarter of the compile time of the template-heavy sources.
  cmake -S "$root" -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
  cmake --build build/test --parallel "$jobs" --target plain_checks
  ctest --test-dir build/test --output-on-failure --parallel "$jobs" --timeout 300 -L plain
fi

# The benchmarks (scripts/bench.sh, which runs them alone too), in this
# shell so that its steps' times are counted as this script's:
# informative, never a failure.
if [[ "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  source "$root/scripts/bench.sh" build/test
fi

# The sanitizer builds compile without optimisation (the fuzz and thread
# builds with -O1, which their sanitizers want) and with line tables only:
# enough for every report, and half the compile time of full debug data.
san_flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
san_o1_flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1")
# The AddressSanitizer and fuzz builds are clang's. From an empty cache
# clang compiles the AddressSanitizer tree in two thirds of GCC's CPU time
# (without precompiled headers, cmake/QVTesting.cmake; 1,320 s against
# 2,020 s), its suite takes a sixth less CPU, and its
# UndefinedBehaviorSanitizer checks more (a call through a pointer of
# another function type, a float to integer overflow). The ThreadSanitizer
# build stays GCC's: at -O1 both compile it in the same time, and clang's
# would lose the precompiled headers. The plain build is GCC's, as
# shipped, so both compilers' warnings are errors under CI.
san_compiler=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)

# Hostile input against the record-marking stream and the decoders, and
# against the SIP and SDP decoders. Each target runs single-threaded for
# its time, so as many run side by side as there are cores.
fuzz_pids=() fuzz_names=()
fuzz_start() { # target binary, name, seconds, folder of seed files (optional)
  local corpus="corpus-$2"
  mkdir -p "build/fuzz/$corpus"
  if [[ -n "${4:-}" ]]; then cp "$4"/* "build/fuzz/$corpus/"; fi
  (cd build/fuzz && exec "./$1" -max_total_time="$3" -max_len=65536 -rss_limit_mb=2048 \
     "$corpus" 2>"fuzz-$2.log") &
  fuzz_pids+=($!) fuzz_names+=("$2")
  if ((${#fuzz_pids[@]} >= jobs)); then fuzz_wait; fi
}
fuzz_wait() { # every started target; the first failure ends the script
  local i failed=0
  for i in "${!fuzz_pids[@]}"; do
    if wait "${fuzz_pids[$i]}"; then
      grep -E '^Done|#[0-9]+.*DONE' "build/fuzz/fuzz-${fuzz_names[$i]}.log" | tail -1 |
        sed "s/^/${fuzz_names[$i]}: /" || true
    else
      tail -50 "build/fuzz/fuzz-${fuzz_names[$i]}.log"
      echo "fuzz target ${fuzz_names[$i]} failed"
      failed=1
    fi
  done
  fuzz_pids=() fuzz_names=()
  if ((failed)); then exit 1; fi
}
if [[ "${QV_SKIP_FUZZ:-0}" != 1 ]]; then
  seconds="${QV_FUZZ_SECONDS:-60}"
  step "fuzz: XRPC stream, SIP and SDP decoding, IPC records ($seconds s each), WAVE readers, RTP and RTCP receive, MIKEY, STUN"
  cmake -S "$root" -B build/fuzz -G Ninja "${san_compiler[@]}" \
    "${san_o1_flags[@]}" -DQV_FUZZ=ON "-DQV_SANITIZE=address;undefined" -DQV_WERROR=OFF \
    -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build build/fuzz --parallel "$jobs" --target xrpc_fuzz sdf_fuzz ipc_record_fuzz wav_fuzz rtp_fuzz tone_fuzz \
    mikey_fuzz stun_fuzz
  fuzz_start _COMMON/lib/XRPC/xrpc_fuzz xrpc "$seconds"
  fuzz_start KPH7/SIP/toolkit/sdf_fuzz sip "$seconds" "$root/KPH7/SIP/toolkit/fixtures"
  # Every record and union a peer can send: decode, free pass, print, encode,
  # clone; LeakSanitizer (on by default) reports a block a free pass left.
  fuzz_start _COMMON/IPC/ipc_record_fuzz records "$seconds"
  # The WAVE reader: half the time is enough for its few branches.
  fuzz_start UI/ClientUI/ClientDLL/Wav/wav_fuzz wav "${QV_WAV_FUZZ_SECONDS:-$((seconds / 2))}"
  # RTP and RTCP datagrams into a session's receive paths.
  fuzz_start KPH7/RTP/rtp_fuzz rtp "${QV_RTP_FUZZ_SECONDS:-$((seconds / 2))}"
  # The engine's WAVE reading behind its tones: a quarter of the time.
  fuzz_start KPH7/RTP/tone_fuzz tone "${QV_TONE_FUZZ_SECONDS:-$((seconds / 4))}"
  # MIKEY messages of a far end into the key exchange: a quarter of the time.
  fuzz_start KPH7/RTP/mikey_fuzz mikey "${QV_MIKEY_FUZZ_SECONDS:-$((seconds / 4))}" "$root/KPH7/RTP/Fuzz/mikey-seeds"
  # STUN answers into the STUN client's decoder: a quarter of the time.
  fuzz_start KPH7/Stun/stun_fuzz stun "${QV_STUN_FUZZ_SECONDS:-$((seconds / 4))}"
  fuzz_wait
fi

# The softphone engine's threaded code under ThreadSanitizer: only what is
# under KPH7/ (its libraries and their test programs), the SIP test peer
# on its toolkit and the telephony provider's call model (its requests
# racing the receiver thread) are built and run.
if [[ "${QV_SKIP_SANITIZERS:-0}" != 1 && "${QV_SKIP_TSAN:-0}" != 1 ]]; then
  step "engine tests under TSan"
  cmake -S "$root" -B build/tsan -G Ninja "${san_o1_flags[@]}" -DQV_SANITIZE=thread \
    -DQV_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build build/tsan --parallel "$jobs" --target KPH7/all peers/sipua/all tsp/all
  for dir in KPH7 peers/sipua tsp; do
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir "build/tsan/$dir" \
      --output-on-failure --parallel "$jobs" --timeout 600 --output-junit "$root/build/tsan/$dir/ctest-results.xml"
    no_skips "SIP and call suites under TSan" "$root/build/tsan/$dir/ctest-results.xml" build/tsan "$dir"
  done
fi

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the secret store's tests again against a real Secret Service; the
# suite's summary is the last long one printed.
if [[ "${QV_SKIP_SANITIZERS:-0}" != 1 ]]; then
  step "build and test under ASan+UBSan"
  "$root/scripts/build.sh" build/asan "${san_compiler[@]}" "${san_flags[@]}" "-DQV_SANITIZE=address;undefined" \
    -DQV_BUILD_BENCHMARKS=OFF
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure --parallel "$jobs" --timeout 600 \
    --output-junit "$root/build/asan/ctest-results.xml"
  no_skips "SIP and call suites" "$root/build/asan/ctest-results.xml" build/asan "${sip_and_call_folders[@]}"
  step "secret store against gnome-keyring (ASan+UBSan)"
  secret_store_tests build/asan
fi
