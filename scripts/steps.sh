# Sourced by scripts/test.sh and scripts/bench.sh: step "<name>" says when
# a step starts, counted from the script's start, and steps_table prints
# every step with its wall time, so that a slow step is seen at once.
# A script started by another passes its steps on through QV_STEP_FILE.
: "${QV_STEP_FILE:=$(mktemp "${TMPDIR:-/tmp}/qv-steps.XXXXXX")}"
export QV_STEP_FILE
: "${QV_STEP_EPOCH:=$(date +%s)}"
export QV_STEP_EPOCH
_qv_step_owner="${_qv_step_owner:-$$}"

_qv_now() { echo $(($(date +%s) - QV_STEP_EPOCH)); }
_qv_clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

step() {
  local now
  now="$(_qv_now)"
  printf '%s\t%s\n' "$now" "$*" >>"$QV_STEP_FILE"
  printf '\n==== %s (at %s)\n' "$*" "$(_qv_clock "$now")"
}

# The table: each step's start and wall time (up to the next step's start,
# the last one's up to now), then the whole.
steps_table() {
  local now
  now="$(_qv_now)"
  [[ -s "$QV_STEP_FILE" ]] || return 0
  printf '\n==== steps (wall time)\n%9s  %9s  %s\n' start took step
  awk -F '\t' -v end="$now" '
    { start[NR] = $1; name[NR] = $2 }
    END {
      for (i = 1; i <= NR; i++) {
        stop = (i < NR) ? start[i + 1] : end
        d = stop - start[i]
        printf "%6d:%02d  %6d:%02d  %s\n", start[i] / 60, start[i] % 60, d / 60, d % 60, name[i]
      }
      printf "%9s  %6d:%02d  %s\n", "", end / 60, end % 60, "all"
    }' "$QV_STEP_FILE"
}
