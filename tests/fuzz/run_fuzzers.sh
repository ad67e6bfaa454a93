#!/bin/sh
# Runs the fuzz targets of a fuzz build one after the other.
#   run_fuzzers.sh BUILD SECONDS [TARGET ...]
# Each target starts from its seed corpus (read only) and from what its
# earlier runs kept in BUILD/fuzz-corpus/TARGET. An input that crashes,
# hangs or leaks lands in the target's crashes folder beside its seeds, to
# be mended and then kept: the normal build replays every file there. Prints
# the coverage each target reached; exits 1 when any target found something.
set -e
build=${1:?build folder}
seconds=${2:-180}
if [ $# -ge 2 ]; then shift 2; else shift $#; fi
list="$build/fuzz_targets.txt"
[ -f "$list" ] || { echo "$list: not a fuzz build (configure with -DSW_FUZZ=ON)" >&2; exit 2; }

found=0
summary=""
while read -r name corpus crashes; do
  if [ $# -gt 0 ]; then
    case " $* " in *" $name "*) ;; *) continue ;; esac
  fi
  work="$build/fuzz-corpus/$name"
  log="$build/fuzz-logs/$name.log"
  mkdir -p "$work" "$corpus" "$crashes" "$(dirname "$log")"
  echo "== $name: $seconds s"
  status=0
  "$build/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$crashes/" -print_final_stats=1 "$work" "$corpus" >"$log" 2>&1 || status=$?
  coverage=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  if [ "$status" -eq 0 ]; then
    result="no finding"
  else
    result="FOUND SOMETHING (exit $status), see $log and $crashes"
    found=1
  fi
  echo "   $coverage, $result"
  summary="$summary$name: $coverage, $result
"
done <"$list"
printf '\n%s' "$summary"
exit $found
