#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs
# every test. A failing test fails the script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${QV_JOBS:-$(nproc)}"

"$root/scripts/install-deps.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

# Each step says when it starts, counted from the script's start.
step() { printf '\n==== %s (at %d:%02d)\n' "$*" $((SECONDS / 60)) $((SECONDS % 60)); }
finish() {
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null
  printf '\n==== end (at %d:%02d)\n' $((SECONDS / 60)) $((SECONDS % 60))
}
trap finish EXIT

# Under CI (CI set, as CI services set it) the machine has all a test may
# need (root, sipp, tshark, a keyring): there a skipped test of the SIP
# and call suites, or of the secret store, is a check that did not run,
# and fails the script. Elsewhere the skips are only listed.
in_ci() { [[ -n "${CI:-}" && "${CI}" != false && "${CI}" != 0 ]]; }
# The folders of a build tree whose tests must not skip under CI.
sip_and_call_folders=(KPH7 peers/sipua tests/kph7_calls tests/kph7_engine)
# The tests a ctest run skipped (its JUnit file), one a line; with folders
# of the build tree given, only the tests defined in them. Disabled tests
# are not counted: they never run anywhere.
skipped_tests() { # JUnit file, build tree, folders...
  local junit="$1" build="$2"; shift 2
  local lists=() d
  for d in "$@"; do
    [[ -d "$build/$d" ]] || continue
    lists+=("$build/$d/ctest-tests.json")
    ctest --test-dir "$build/$d" --show-only=json-v1 >"$build/$d/ctest-tests.json"
  done
  python3 - "$junit" "${lists[@]}" <<'PY'
import json, sys, xml.etree.ElementTree as ET
names = None
if len(sys.argv) > 2:
    names = set()
    for path in sys.argv[2:]:
        with open(path) as f:
            names |= {t["name"] for t in json.load(f).get("tests", [])}
for case in ET.parse(sys.argv[1]).iter("testcase"):
    if case.get("status") == "notrun" and case.find("skipped") is not None:
        if names is None or case.get("name") in names:
            print(case.get("name"))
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
      ctest --test-dir "$1" -R "^LibSecretStore\." --output-on-failure --timeout 120 \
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

# The remote-call benchmark: informative, never a failure. All its threads
# on one CPU, the three kinds in turns, the median of 300 paired ratios.
if [[ -x build/test/_COMMON/lib/XRPC/xrpc_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: XRPC round trip against raw TCP and libtirpc"
  "$root/cmake/qv-test-env.sh" build/test/xrpc_bench.tmp -- \
    build/test/_COMMON/lib/XRPC/xrpc_bench --repetitions=300 2>/dev/null | grep -E '^(ratio|all threads)' || true
fi

# The engine's CPU time per established G.711 call to sipp's echo against
# a bare loop doing only what the call needs: informative. Five calls of
# 2 s each, the engine's and the loop's taken in turns, so that both
# medians come from the same minutes of a machine whose speed drifts.
if [[ -x build/test/tests/kph7_call_bench/kph7_call_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: G.711 call of the engine against a bare loop"
  "$root/cmake/qv-test-env.sh" build/test/kph7_call_bench.tmp -- \
    build/test/tests/kph7_call_bench/kph7_call_bench --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E '^ratio|^breakdown|_median|ERROR' || true
fi

# The client program's CPU time per second of an established softphone
# call against kph7host placing the same call: informative. Three calls of
# 3 s each way, taken in turns.
if [[ -x build/test/tests/qvuser_softphone_bench/qvuser_softphone_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: softphone call of the client program against kph7host"
  "$root/cmake/qv-test-env.sh" build/test/qvuser_softphone_bench.tmp -- \
    build/test/tests/qvuser_softphone_bench/qvuser_softphone_bench --benchmark_repetitions=3 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E '^ratio|_median|ERROR' || true
fi

# Voicemail bodies through the stream heap of a compound file against a
# bare in-memory loop: informative.
if [[ -x build/test/UI/ClientUI/Forms/Voicemail/vm_storage_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: voicemail bodies in the stream heap against a bare buffer"
  "$root/cmake/qv-test-env.sh" build/test/vm_storage_bench.tmp -- \
    build/test/UI/ClientUI/Forms/Voicemail/vm_storage_bench --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E '^ratio|_median|ERROR' || true
fi

# G.729 packet coding against bcg729 called directly: informative.
if [[ -x build/test/KPH7/RTP/g729_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: G.729 packets against bcg729"
  build/test/KPH7/RTP/g729_bench --benchmark_min_time=0.2 --benchmark_repetitions=10 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E 'ratio|_median' || true
fi

# The echo-canceller link per 20 ms frame against a plain 512-tap NLMS:
# informative.
if [[ -x build/test/KPH7/RTP/aec_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: echo canceller per frame against a plain NLMS"
  build/test/KPH7/RTP/aec_bench --benchmark_min_time=0.2 --benchmark_repetitions=10 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E 'ratio|_median' || true
fi

# SRTP protect and unprotect against libsrtp2's own: informative.
if [[ -x build/test/KPH7/RTP/Crypto/srtp_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: SRTP protect and unprotect against libsrtp2"
  build/test/KPH7/RTP/Crypto/srtp_bench --benchmark_min_time=0.2 --benchmark_repetitions=10 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E 'ratio|_median' || true
fi

# Encoding and decoding of the log-on blocks against libtirpc: informative.
if [[ -x build/test/_COMMON/IPC/ipc_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: XDR blocks against libtirpc"
  build/test/_COMMON/IPC/ipc_bench --benchmark_min_time=0.2 --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E 'ratio|_median' || true
fi

# Log-on and exit of the client program against the stand-in with a large
# fixture, and the fsync calls of a first log-on: informative.
if [[ -x build/test/tests/qvuser_logon_bench/qvuser_logon_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: QVUser log-on and exit"
  QV_BENCH_STRACE=1 "$root/cmake/qv-test-env.sh" build/test/qvuser_logon_bench.tmp -- \
    build/test/tests/qvuser_logon_bench/qvuser_logon_bench --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E '^logon|_median' || true
fi

# Others' presence: a presence update of 5,000 users in 50 groups against
# a plain ordered map: informative.
if [[ -x build/test/tests/qvuser_presence_bench/qvuser_presence_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: others' presence update against a plain map"
  "$root/cmake/qv-test-env.sh" build/test/qvuser_presence_bench.tmp -- \
    build/test/tests/qvuser_presence_bench/qvuser_presence_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The shaped button's composed picture against a QPainter fill and its
# rotation tick against its default interval:
# informative.
if [[ -x build/test/tests/qvuser_button_bench/qvuser_button_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: shaped button picture against a QPainter fill, rotation tick against its interval"
  "$root/cmake/qv-test-env.sh" build/test/qvuser_button_bench.tmp -- \
    build/test/tests/qvuser_button_bench/qvuser_button_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The grid's refresh and sort of 5,020 rows against one collator's
# std::sort of the same texts: informative.
if [[ -x build/test/tests/qvuser_grid_bench/qvuser_grid_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: grid refresh and sort against a collator sort"
  "$root/cmake/qv-test-env.sh" build/test/qvuser_grid_bench.tmp -- \
    build/test/tests/qvuser_grid_bench/qvuser_grid_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The call log's AddRecords of 20,000 records in blocks of 100 against
# building the rows and one std::stable_sort of them: informative.
if [[ -x build/test/tests/qvuser_call_log_bench/qvuser_call_log_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: call log AddRecords in blocks against one stable sort"
  "$root/cmake/qv-test-env.sh" build/test/qvuser_call_log_bench.tmp -- \
    build/test/tests/qvuser_call_log_bench/qvuser_call_log_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The address book's merge of a directory list update against the same
# writes done directly on the model: informative.
if [[ -x build/test/tests/qvuser_addressbook_bench/qvuser_addressbook_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: address-book list update against direct writes on the model"
  "$root/cmake/qv-test-env.sh" build/test/qvuser_addressbook_bench.tmp -- \
    build/test/tests/qvuser_addressbook_bench/qvuser_addressbook_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The import's CSV reader on a 10 MB file against a plain split of the
# same bytes, the median ratio of 7 paired runs (the program fixes the
# count; a few seconds): informative.
if [[ -x build/test/tests/qvuser_csv_import_bench/qvuser_csv_import_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: CSV import reader against a plain split"
  "$root/cmake/qv-test-env.sh" build/test/qvuser_csv_import_bench.tmp -- \
    build/test/tests/qvuser_csv_import_bench/qvuser_csv_import_bench \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The directory refresh after log-on against decoding the same blocks into
# a map and one sort of the names: informative.
if [[ -x build/test/tests/qvuser_directory_refresh_bench/qvuser_directory_refresh_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: directory refresh against decoding the blocks into a map"
  "$root/cmake/qv-test-env.sh" build/test/qvuser_directory_refresh_bench.tmp -- \
    build/test/tests/qvuser_directory_refresh_bench/qvuser_directory_refresh_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The directory view's RefreshData, sort by name and full paint of 5,000
# users against the same grid over a plain vector of the texts: informative.
if [[ -x build/test/tests/qvuser_directory_view_bench/qvuser_directory_view_bench && "${QV_SKIP_BENCHMARKS:-0}" != 1 ]]; then
  step "benchmark: directory view refresh, sort and paint against a plain grid"
  "$root/cmake/qv-test-env.sh" build/test/qvuser_directory_view_bench.tmp -- \
    build/test/tests/qvuser_directory_view_bench/qvuser_directory_view_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The sanitizer builds compile without optimisation (the fuzz and thread
# builds with -O1, which their sanitizers want) and with line tables only:
# enough for every report, and half the compile time of full debug data.
san_flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
san_o1_flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1")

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
  cmake -S "$root" -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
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
  "$root/scripts/build.sh" build/asan "${san_flags[@]}" "-DQV_SANITIZE=address;undefined" \
    -DQV_BUILD_BENCHMARKS=OFF
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure --parallel "$jobs" --timeout 600 \
    --output-junit "$root/build/asan/ctest-results.xml"
  no_skips "SIP and call suites" "$root/build/asan/ctest-results.xml" build/asan "${sip_and_call_folders[@]}"
  step "secret store against gnome-keyring (ASan+UBSan)"
  secret_store_tests build/asan
fi
