#!/usr/bin/env bash
# One table of the benchmark figures, as ratios: the catalogue benchmark
# (bench/run.sh, native) and the forwarding benchmark (bench/wine/run.sh,
# under Wine) when that script is present.
#   bench/table.sh [--quick] [--catalogue-only] [--plot DIR]
#     --quick           one short repetition of each benchmark (a rough look)
#     --catalogue-only  the catalogue benchmark alone: no qdf build, no Wine
#     --plot DIR        also draw DIR/bench-worst-case.svg (the slowest
#                       worst-case load against the file size, log-log, with
#                       a slope-1 line) and DIR/bench-typical.svg (the
#                       typical load, its steps and its floor) with gnuplot (installed through
#                       scripts/deps.sh plot when it is missing)
# bench/run.sh --tsv prints its figures as lines
#   #tsv <name>\t<ratio>\t<unit>\t<target>\t<verdict>
# which the table gathers, and the absolute times behind them as "#plot" lines.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
quick=()
catalogue_only=0
plot_dir=
while [[ $# -gt 0 ]]; do
  case $1 in
    --quick) quick=(--quick) ;;
    --catalogue-only) catalogue_only=1 ;;
    --plot)
      [[ $# -ge 2 && -n $2 ]] || { echo "table.sh: --plot needs a directory" >&2; exit 2; }
      plot_dir=$2
      shift
      ;;
    *) echo "table.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done
# gnuplot is installed only for --plot, as coverage.sh installs gcovr.
if [[ -n $plot_dir ]] && ! command -v gnuplot >/dev/null; then
  bash "$here/../scripts/deps.sh" plot
  command -v gnuplot >/dev/null || { echo "table.sh: --plot needs gnuplot: bash scripts/deps.sh plot" >&2; exit 2; }
fi
# Said on the plots: the figures mean little without the machine they ran on.
machine="$(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg) at the start${quick:+, quick run}"
out=$(mktemp "${TMPDIR:-/tmp}/tramole-table.XXXXXX")
trap 'rm -f "$out" "$out.wine" "$out.qdf" "$out.worst" "$out.typical"' EXIT

"$here/run.sh" --tsv "${quick[@]}" >"$out" 2>/dev/null || { echo "bench/run.sh failed" >&2; exit 1; }
printf '%-11s %-32s %10s  %-10s %s\n' benchmark figure ratio target verdict
print_rows() {
  { grep '^#tsv ' "$2" || true; } | sed 's/^#tsv //' | { grep -v '^name	' || true; } |
    awk -F '\t' -v bench="$1" '{ printf "%-11s %-32s %9.4g%s  %-10s %s\n", bench, $1, $2, $3, $4, $5 }'
}
print_rows catalogue "$out"
# The absolute figures behind the ratios, as the benchmark summed them up.
sed -n '/^== catalogue benchmark summary ==/,/^#tsv name/p' "$out" | { grep -v '^#tsv\|^$' || true; } | sed 's/^/  /'

plot() {
  mkdir -p "$plot_dir"
  { grep '^#plot worst	' "$out" || true; } | cut -f2- >"$out.worst"
  # File mode, a fallback, and gettext's load are an order of magnitude slower: they would flatten the bars that matter.
  { grep '^#plot typical	' "$out" || true; } | cut -f2- | { grep -v '^load, file mode\|^gettext load' || true; } >"$out.typical"
  if [[ ! -s $out.worst || ! -s $out.typical ]]; then
    echo "table.sh: bench/run.sh printed no figures to plot" >&2
    return 1
  fi
  # The slope-1 line goes through the smallest size's point: a load whose
  # time grows with the bytes stays parallel to it.
  read -r x0 y0 < <(awk -F '\t' 'NR == 1 { print $1, $2 / 1e6 }' "$out.worst")
  floor_us=$(awk -F '\t' '$1 == "floor" { print $2 / 1e3 }' "$out.typical")
  gnuplot <<GNUPLOT
set terminal svg size 720,480 font "sans,12" background "white"
set datafile separator "\t"
set output "$plot_dir/bench-worst-case.svg"
set title "Slowest worst-case load against the file size\n{/*0.8 $machine}"
set logscale xy
set xlabel "file size (bytes)"
set ylabel "load time (ms, CPU time)"
set key top left
set grid
plot "$out.worst" using 1:(\$2/1e6) with linespoints lw 2 pt 7 title "slowest worst-case load", \
     "$out.worst" using 1:(\$3/1e6) with linespoints lw 1 pt 5 title "floor: open and read the file whole", \
     $y0 * x / $x0 with lines dt 2 lc rgb "gray40" title "slope 1: time proportional to size"
set output "$plot_dir/bench-typical.svg"
unset logscale
set title "Typical 17-message load, its steps and its floor (CPU time)\n{/*0.8 $machine}"
set xlabel ""
set ylabel "CPU time (microseconds)"
set yrange [0:*]
set style fill solid 0.6 border -1
set boxwidth 0.6
set key top left
floor = ${floor_us:-0}
plot "$out.typical" using 0:(\$2/1e3):xtic(1) with boxes lc rgb "steelblue" title "time", \
     1.5 * floor with lines dt 2 lw 2 lc rgb "red" title "target: 1.5x the floor"
GNUPLOT
  echo "plots: $plot_dir/bench-worst-case.svg, $plot_dir/bench-typical.svg ($machine)"
}

if [[ $catalogue_only == 1 ]]; then
  if [[ -n $plot_dir ]]; then plot; fi
  exit 0
fi

# qdf build of a generated 50 MB source: peak memory against the source, and time.
if bash "$here/qdf_build.sh" >"$out.qdf" 2>&1; then
  print_rows qdf "$out.qdf"
else
  echo "qdf: bench/qdf_build.sh failed:" >&2
  tail -5 "$out.qdf" >&2
fi

# Every qdf command on inputs made to hurt it: peak memory against the input, and time.
if bash "$here/qdf_limits.sh" >"$out.qdflimits" 2>&1; then
  print_rows qdf-limits "$out.qdflimits"
else
  echo "qdf-limits: bench/qdf_limits.sh failed:" >&2
  tail -5 "$out.qdflimits" >&2
fi

# The forwarding benchmark prints "ratio library/direct  R median of the
# rounds, ..." (and "#tsv" lines if it ever gets them). Its first argument is
# its build directory: TRAMOLE_WINE_BENCH_BUILD, else its own default.
if [[ -f $here/wine/run.sh ]]; then
  if bash "$here/wine/run.sh" ${TRAMOLE_WINE_BENCH_BUILD:+"$TRAMOLE_WINE_BENCH_BUILD"} >"$out.wine" 2>&1; then
    if grep -q '^#tsv ' "$out.wine"; then
      print_rows wine "$out.wine"
      { grep -E '^(forwarded calls|loads):|^  ' "$out.wine" || true; } | sed 's/^/  /'
    elif grep -q 'ratio library/direct' "$out.wine"; then
      grep 'ratio library/direct' "$out.wine" | head -1 |
        awk '{ printf "%-11s %-32s %9.4gx  %-10s %s\n", "forwarding", "forwarded_call_over_direct", $3, "-", "median of rounds" }'
    else
      echo "forwarding  (bench/wine/run.sh printed no ratio; its output follows)"
      sed 's/^/  /' "$out.wine"
    fi
  else
    echo "forwarding: bench/wine/run.sh failed:" >&2
    tail -20 "$out.wine" >&2
  fi
else
  echo "forwarding  (bench/wine/run.sh not present: no figures)"
fi
if [[ -n $plot_dir ]]; then plot; fi
