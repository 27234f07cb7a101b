# Sourced by the bench/<name>/run scripts: records their ratios as rows of
# the summary that scripts/bench prints at the end. scripts/bench names the
# file in BENCH_SUMMARY; a bench run on its own records nothing.
# A row: bench, scenario, ours, peer, ratio, range (tab-separated; range is
# the ratio's over the alternating rounds, "-" where the bench has none).

# record bench scenario ours peer ratio range
record() {
  [ $# -eq 6 ] || { echo "record: wants bench, scenario, ours, peer, ratio, range" >&2; return 2; }
  [ -n "${BENCH_SUMMARY:-}" ] || return 0
  local field
  for field in "$@"; do
    case $field in
      "" | *$'\t'* | *$'\n'*) echo "record: empty field or one with a tab or line break: '$field'" >&2; return 2 ;;
    esac
  done
  (IFS=$'\t' && echo "$*") >>"$BENCH_SUMMARY"
}

# run_recorded bench parse command [args...]
# Runs the command, its output shown line by line as it comes, then pipes that
# output through the function parse, which prints one row a line without the
# bench (scenario, ours, peer, ratio, range; tab-separated), and records each.
# Returns the command's status.
run_recorded() {
  local bench=$1 parse=$2 output status=0 rows scenario ours peer ratio range
  shift 2
  output=$(mktemp "${TMPDIR:-/tmp}/zk-bench-$bench.XXXXXX")
  stdbuf -oL "$@" | tee "$output" || status=$?
  rows=$("$parse" <"$output")
  rm -f "$output"
  if [ -z "$rows" ] && [ "$status" -eq 0 ]; then
    echo "bench/$bench: no ratio found in its output for the summary" >&2
  fi
  while IFS=$'\t' read -r scenario ours peer ratio range; do
    record "$bench" "$scenario" "$ours" "$peer" "$ratio" "$range"
  done < <([ -z "$rows" ] || echo "$rows")
  return "$status"
}

# ratio_range ours-file peer-file column
# The lowest and highest ratio ours/peer of the column's figures, the files
# holding one round a line (whitespace-separated), paired line by line.
ratio_range() {
  paste -d' ' "$1" "$2" | awk -v column="$3" -v width="$(awk '{ print NF; exit }' "$1")" '
    { ratio = $column / $(column + width) }
    NR == 1 || ratio < low { low = ratio }
    NR == 1 || ratio > high { high = ratio }
    END { printf "%.2f-%.2f\n", low, high }'
}
