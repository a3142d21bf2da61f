#!/bin/sh
# Instruction profile of one rkg call, by callgrind: instruction counts do
# not depend on the load of the machine, so they compare before and after a
# change where wall times cannot.  Only the inside of the .Call is counted.
#   bench/profile.sh [b] [c] [n]     (default 1 0 200000; zelko from R_LIBS)
# Prints instructions per variate, the share of R's generators, of libm and
# of zelko's own code, and the top functions.
set -e
b=${1:-1}; c=${2:-0}; n=${3:-200000}
out=$(mktemp /tmp/zelko-callgrind.XXXXXX)
R -d "valgrind --tool=callgrind --collect-atstart=no --toggle-collect=_zelko_rkgcpp --callgrind-out-file=$out" \
  --vanilla --slave -e "suppressMessages(library(zelko)); set.seed(1); x <- rkg($n, $b, $c)" >/dev/null 2>&1
callgrind_annotate --auto=no "$out" 2>/dev/null | awk -v n="$n" -v b="$b" -v c="$c" '
  /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
  /^ *[0-9,]+ \( *[0-9.]+%\)  / && !/PROGRAM TOTALS/ {
    ir = $1; gsub(",", "", ir)
    if ($0 ~ /libR\.so/) r += ir; else if ($0 ~ /zelko\.so/) z += ir; else if ($0 ~ /libm\.so|\/math\//) m += ir; else o += ir
    if (++k <= 15) top = top sprintf("  %6.1f  %s\n", ir / n, $0)
  }
  END {
    printf "rkg(%d, %s, %s): %.0f instructions per variate\n", n, b, c, total / n
    printf "  R (generators: unif_rand, rgamma, qnorm, ...) %5.1f%%\n", 100 * r / total
    printf "  libm (exp, pow, log, expm1)                   %5.1f%%\n", 100 * m / total
    printf "  zelko                                         %5.1f%%\n", 100 * z / total
    printf "  other (memset, ...)                           %5.1f%%\n", 100 * o / total
    printf "top functions (instructions per variate, then callgrind_annotate line):\n%s", top
  }'
rm -f "$out"
