# Sourced by scripts/test.sh and scripts/bench.sh: step "<name>" says when
# a step starts, counted from the script's start, and steps_table prints
# every step with its wall time and the CPU time of the processes it ran
# (the CPU time over the cores a machine has is the least wall time the
# step can take there), so that a slow step is seen at once. A script
# started by another passes its steps on through QV_STEP_FILE.
: "${QV_STEP_FILE:=$(mktemp "${TMPDIR:-/tmp}/qv-steps.XXXXXX")}"
export QV_STEP_FILE
: "${QV_STEP_EPOCH:=$(date +%s)}"
export QV_STEP_EPOCH

_qv_now() { echo $(($(date +%s) - QV_STEP_EPOCH)); }
_qv_clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
# CPU seconds of this shell's finished children into _qv_cpu_s (the
# second line of `times`, run in this shell: in a subshell, as in $(...),
# the children's times start at zero).
_qv_cpu() {
  times >"$QV_STEP_FILE.cpu"
  read -r _qv_cpu_s < <(awk 'NR == 2 {
         n = split($0, t, " "); s = 0
         for (i = 1; i <= n; i++) { split(t[i], p, "m"); s += p[1] * 60 + p[2] }
         printf "%d\n", s }' "$QV_STEP_FILE.cpu")
  rm -f "$QV_STEP_FILE.cpu"
}

step() {
  local now
  now="$(_qv_now)"
  _qv_cpu
  printf '%s\t%s\t%s\n' "$now" "$_qv_cpu_s" "$*" >>"$QV_STEP_FILE"
  printf '\n==== %s (at %s)\n' "$*" "$(_qv_clock "$now")"
}

# The table: each step's start, wall time (up to the next step's start,
# the last one's up to now) and CPU time, then the whole. A step that runs
# another script of these counts that script's CPU time, not its own line's.
steps_table() {
  local now cpu
  now="$(_qv_now)"
  _qv_cpu
  cpu="$_qv_cpu_s"
  [[ -s "$QV_STEP_FILE" ]] || return 0
  printf '\n==== steps\n%9s  %9s  %9s  %s\n' start wall cpu step
  awk -F '\t' -v end="$now" -v endcpu="$cpu" '
    { start[NR] = $1; cpu[NR] = $2; name[NR] = $3 }
    END {
      for (i = 1; i <= NR; i++) {
        stop = (i < NR) ? start[i + 1] : end
        c = ((i < NR) ? cpu[i + 1] : endcpu) - cpu[i]
        if (c < 0) c = 0
        d = stop - start[i]
        printf "%6d:%02d  %6d:%02d  %6d:%02d  %s\n", start[i] / 60, start[i] % 60, d / 60, d % 60, c / 60, c % 60, name[i]
      }
      printf "%9s  %6d:%02d  %6d:%02d  %s\n", "", end / 60, end % 60, endcpu / 60, endcpu % 60, "all"
    }' "$QV_STEP_FILE"
}
