#!/usr/bin/env bash
# The benchmarks: each prints its ratio beside its goal; none fails.
#   scripts/bench.sh [build tree]
# Without a tree, the optimised tree build/bench is configured and its
# benchmarks built first. scripts/test.sh sources this file to run them in
# its plain tree.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source "$root/scripts/steps.sh"
if [[ $# -ge 1 ]]; then
  tree="$1"
else
  tree=build/bench
  "$root/scripts/install-deps.sh"
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  step "build the benchmarks (RelWithDebInfo)"
  cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
  cmake --build "$tree" --parallel "${QV_JOBS:-$(nproc)}" --target plain_checks
fi
tree="${tree%/}"

# The remote-call benchmark: informative, never a failure. All its threads
# on one CPU, the three kinds in turns, the median of 300 paired ratios.
if [[ -x $tree/_COMMON/lib/XRPC/xrpc_bench ]]; then
  step "benchmark: XRPC round trip against raw TCP and libtirpc"
  "$root/cmake/qv-test-env.sh" $tree/xrpc_bench.tmp -- \
    $tree/_COMMON/lib/XRPC/xrpc_bench --repetitions=300 2>/dev/null | grep -E '^(ratio|all threads)' || true
fi

# The engine's CPU time per established G.711 call to sipp's echo against
# a bare loop doing only what the call needs: informative. Five calls of
# 2 s each, the engine's and the loop's taken in turns, so that both
# medians come from the same minutes of a machine whose speed drifts.
if [[ -x $tree/tests/kph7_call_bench/kph7_call_bench ]]; then
  step "benchmark: G.711 call of the engine against a bare loop"
  "$root/cmake/qv-test-env.sh" $tree/kph7_call_bench.tmp -- \
    $tree/tests/kph7_call_bench/kph7_call_bench --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E '^ratio|^breakdown|_median|ERROR' || true
fi

# The client program's CPU time per second of an established softphone
# call against kph7host placing the same call: informative. Three calls of
# 3 s each way, taken in turns.
if [[ -x $tree/tests/qvuser_softphone_bench/qvuser_softphone_bench ]]; then
  step "benchmark: softphone call of the client program against kph7host"
  "$root/cmake/qv-test-env.sh" $tree/qvuser_softphone_bench.tmp -- \
    $tree/tests/qvuser_softphone_bench/qvuser_softphone_bench --benchmark_repetitions=3 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E '^ratio|_median|ERROR' || true
fi

# Voicemail bodies through the stream heap of a compound file against a
# bare in-memory loop: informative.
if [[ -x $tree/UI/ClientUI/Forms/Voicemail/vm_storage_bench ]]; then
  step "benchmark: voicemail bodies in the stream heap against a bare buffer"
  "$root/cmake/qv-test-env.sh" $tree/vm_storage_bench.tmp -- \
    $tree/UI/ClientUI/Forms/Voicemail/vm_storage_bench --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E '^ratio|_median|ERROR' || true
fi

# G.729 packet coding against bcg729 called directly: informative.
if [[ -x $tree/KPH7/RTP/g729_bench ]]; then
  step "benchmark: G.729 packets against bcg729"
  $tree/KPH7/RTP/g729_bench --benchmark_min_time=0.2 --benchmark_repetitions=10 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E 'ratio|_median' || true
fi

# The echo-canceller link per 20 ms frame against a plain 512-tap NLMS:
# informative.
if [[ -x $tree/KPH7/RTP/aec_bench ]]; then
  step "benchmark: echo canceller per frame against a plain NLMS"
  $tree/KPH7/RTP/aec_bench --benchmark_min_time=0.2 --benchmark_repetitions=10 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E 'ratio|_median' || true
fi

# SRTP protect and unprotect against libsrtp2's own: informative.
if [[ -x $tree/KPH7/RTP/Crypto/srtp_bench ]]; then
  step "benchmark: SRTP protect and unprotect against libsrtp2"
  $tree/KPH7/RTP/Crypto/srtp_bench --benchmark_min_time=0.2 --benchmark_repetitions=10 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E 'ratio|_median' || true
fi

# Encoding and decoding of the log-on blocks against libtirpc: informative.
if [[ -x $tree/_COMMON/IPC/ipc_bench ]]; then
  step "benchmark: XDR blocks against libtirpc"
  $tree/_COMMON/IPC/ipc_bench --benchmark_min_time=0.2 --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E 'ratio|_median' || true
fi

# Log-on and exit of the client program against the stand-in with a large
# fixture, and the fsync calls of a first log-on: informative.
if [[ -x $tree/tests/qvuser_logon_bench/qvuser_logon_bench ]]; then
  step "benchmark: QVUser log-on and exit"
  QV_BENCH_STRACE=1 "$root/cmake/qv-test-env.sh" $tree/qvuser_logon_bench.tmp -- \
    $tree/tests/qvuser_logon_bench/qvuser_logon_bench --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E '^logon|_median' || true
fi

# Others' presence: a presence update of 5,000 users in 50 groups against
# a plain ordered map: informative.
if [[ -x $tree/tests/qvuser_presence_bench/qvuser_presence_bench ]]; then
  step "benchmark: others' presence update against a plain map"
  "$root/cmake/qv-test-env.sh" $tree/qvuser_presence_bench.tmp -- \
    $tree/tests/qvuser_presence_bench/qvuser_presence_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The shaped button's composed picture against a QPainter fill and its
# rotation tick against its default interval:
# informative.
if [[ -x $tree/tests/qvuser_button_bench/qvuser_button_bench ]]; then
  step "benchmark: shaped button picture against a QPainter fill, rotation tick against its interval"
  "$root/cmake/qv-test-env.sh" $tree/qvuser_button_bench.tmp -- \
    $tree/tests/qvuser_button_bench/qvuser_button_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The grid's refresh and sort of 5,020 rows against one collator's
# std::sort of the same texts: informative.
if [[ -x $tree/tests/qvuser_grid_bench/qvuser_grid_bench ]]; then
  step "benchmark: grid refresh and sort against a collator sort"
  "$root/cmake/qv-test-env.sh" $tree/qvuser_grid_bench.tmp -- \
    $tree/tests/qvuser_grid_bench/qvuser_grid_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The call log's AddRecords of 20,000 records in blocks of 100 against
# building the rows and one std::stable_sort of them: informative.
if [[ -x $tree/tests/qvuser_call_log_bench/qvuser_call_log_bench ]]; then
  step "benchmark: call log AddRecords in blocks against one stable sort"
  "$root/cmake/qv-test-env.sh" $tree/qvuser_call_log_bench.tmp -- \
    $tree/tests/qvuser_call_log_bench/qvuser_call_log_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The address book's merge of a directory list update against the same
# writes done directly on the model: informative.
if [[ -x $tree/tests/qvuser_addressbook_bench/qvuser_addressbook_bench ]]; then
  step "benchmark: address-book list update against direct writes on the model"
  "$root/cmake/qv-test-env.sh" $tree/qvuser_addressbook_bench.tmp -- \
    $tree/tests/qvuser_addressbook_bench/qvuser_addressbook_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The import's CSV reader on a 10 MB file against a plain split of the
# same bytes, the median ratio of 7 paired runs (the program fixes the
# count; a few seconds): informative.
if [[ -x $tree/tests/qvuser_csv_import_bench/qvuser_csv_import_bench ]]; then
  step "benchmark: CSV import reader against a plain split"
  "$root/cmake/qv-test-env.sh" $tree/qvuser_csv_import_bench.tmp -- \
    $tree/tests/qvuser_csv_import_bench/qvuser_csv_import_bench \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The directory refresh after log-on against decoding the same blocks into
# a map and one sort of the names: informative.
if [[ -x $tree/tests/qvuser_directory_refresh_bench/qvuser_directory_refresh_bench ]]; then
  step "benchmark: directory refresh against decoding the blocks into a map"
  "$root/cmake/qv-test-env.sh" $tree/qvuser_directory_refresh_bench.tmp -- \
    $tree/tests/qvuser_directory_refresh_bench/qvuser_directory_refresh_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The directory view's RefreshData, sort by name and full paint of 5,000
# users against the same grid over a plain vector of the texts: informative.
if [[ -x $tree/tests/qvuser_directory_view_bench/qvuser_directory_view_bench ]]; then
  step "benchmark: directory view refresh, sort and paint against a plain table view"
  "$root/cmake/qv-test-env.sh" $tree/qvuser_directory_view_bench.tmp -- \
    $tree/tests/qvuser_directory_view_bench/qvuser_directory_view_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio' || true
fi

# The stand-in PBX's start with 5,000 and 50,000 users against a plain
# INI reader's parse of the same fixture: informative.
if [[ -x $tree/tests/pbx_start_bench/pbx_start_bench ]]; then
  step "benchmark: stand-in PBX start against a plain INI parse"
  "$root/cmake/qv-test-env.sh" $tree/pbx_start_bench.tmp -- \
    $tree/tests/pbx_start_bench/pbx_start_bench --benchmark_min_time=0.2 \
    --benchmark_color=false 2>/dev/null | grep -E '^ratio|_median|ERROR' || true
fi

# Run on its own (not sourced by scripts/test.sh): its table of steps.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  steps_table
  rm -f "$QV_STEP_FILE"
fi
