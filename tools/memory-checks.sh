#!/bin/sh
# Memory and protection checks of the compiled code, each on a private copy
# of the package installed into its own library (never built in the work
# tree).  Run from the package root; `make asan`, `make valgrind` and
# `make gctorture` call it.  The README's section "Development: memory and
# sanitizer checks" records what each does and what it found.
#
#   tools/memory-checks.sh asan       test suite (short fuzz included) under
#                                     AddressSanitizer + UndefinedBehaviorSanitizer
#   tools/memory-checks.sh valgrind   test suite under valgrind's memcheck
#   tools/memory-checks.sh gctorture  bridge, sampler, robustness, R-interface
#                                     and distribution tests, and fuzzed
#                                     calls, with gctorture(TRUE) around the
#                                     first call of each kind to a routine
#                                     (call_routine()) or to an exported
#                                     function that calls one
#
# WORK (default: a fresh temporary directory) holds the copy, the libraries
# and the logs; LIB is the library with the test dependencies (make's .lib).
set -eu
check=${1:?usage: tools/memory-checks.sh asan|valgrind|gctorture}
ROOT=$(pwd)
WORK=${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/zelko-$check.XXXXXX")}
LIB=${LIB:-$ROOT/.lib}
R=${R:-R}
mkdir -p "$WORK"
echo "$check: work directory $WORK"

# A copy of the sources without the git data and the make library.
rm -rf "$WORK/zelko"
mkdir -p "$WORK/zelko" "$WORK/lib"
tar --exclude=./.git --exclude=./.lib -cf - . | tar -C "$WORK/zelko" -xf -
rm -f "$WORK/zelko/src/"*.o "$WORK/zelko/src/"*.so

# Installs the copy with the compiler flags of the given Makevars file.
install_with() {
  R_MAKEVARS_USER="$1" "$R" CMD INSTALL --no-test-load --library="$WORK/lib" "$WORK/zelko" \
    >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; exit 1; }
}

export R_LIBS="$WORK/lib:$LIB${R_LIBS:+:$R_LIBS}"

# The test suite as tools/run-tests.R runs it, except that testthat's
# progress reporter does not stop after ten failed expectations (the files
# after them would go unchecked).
printf 'options(testthat.progress.max_fails = Inf)\nsource("tools/run-tests.R")\n' >"$WORK/run-tests.R"

case "$check" in
asan)
  # The package is compiled with both sanitizers and made to stop at the
  # first report; R itself is not instrumented, so the sanitizer runtimes are
  # preloaded into it.  detect_leaks=0: R frees much of its memory only at
  # exit, which LeakSanitizer would report as R's own leaks.
  # allocator_may_return_null=1: a request of impossible size (the tests ask
  # for compact sequences of 1e11 doubles) gets NULL, and R its ordinary
  # "cannot allocate" error, instead of the sanitizer stopping the process.
  san="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
  cat >"$WORK/Makevars" <<EOF
CC = gcc $san
CXX = g++ -std=gnu++14 $san
CXX14 = g++ $san
CXX17 = g++ $san
CFLAGS = -g -O1
CXXFLAGS = -g -O1
CXX14FLAGS = -g -O1
CXX17FLAGS = -g -O1
EOF
  install_with "$WORK/Makevars"
  grep -q -- "-fsanitize=address" "$WORK/install.log"
  LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
  ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:abort_on_error=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ZELKO_SANITIZED=1 \
    Rscript "$WORK/run-tests.R" >"$WORK/tests.log" 2>&1 && status=0 || status=$?
  # (reworded, so that only the main test run prints a closing tally)
  tail -n 1 "$WORK/tests.log" | sed -E 's/^([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped$/tests under the sanitizers: \1 expectations met, \2 not met, \3 skipped/'
  if grep -E "ERROR: AddressSanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior)Sanitizer" \
       "$WORK/tests.log"; then
    echo "asan: sanitizer report in $WORK/tests.log"
    exit 1
  fi
  [ "$status" = 0 ] || { echo "asan: tests failed, see $WORK/tests.log"; exit 1; }
  echo "asan: no sanitizer report"
  ;;

valgrind)
  # Unoptimised enough for exact lines; memcheck writes one log per process.
  printf 'CFLAGS = -g -O1\nCXXFLAGS = -g -O1\nCXX14FLAGS = -g -O1\nCXX17FLAGS = -g -O1\n' >"$WORK/Makevars"
  install_with "$WORK/Makevars"
  rm -f "$WORK"/memcheck.*.log
  ZELKO_VALGRIND=1 "$R" --vanilla -d "valgrind --tool=memcheck --leak-check=full --num-callers=30 --log-file=$WORK/memcheck.%p.log" \
    -f "$WORK/run-tests.R" >"$WORK/tests.log" 2>&1 && status=0 || status=$?
  # (reworded, so that only the main test run prints a closing tally)
  tail -n 1 "$WORK/tests.log" | sed -E 's/^([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped$/tests under valgrind: \1 expectations met, \2 not met, \3 skipped/'
  # An error record is the run of lines between two blank "==pid== " lines;
  # only records whose stack passes through the package count.
  awk '
    /^==[0-9]+== *$/ { if (rec ~ /zelko/ && rec ~ /(Invalid (read|write|free)|uninitialised|definitely lost|Mismatched free|overlap)/) { print rec; n++ } rec = ""; next }
    { rec = rec $0 "\n" }
    END { if (rec ~ /zelko/ && rec ~ /(Invalid (read|write|free)|uninitialised|definitely lost|Mismatched free|overlap)/) { print rec; n++ }
          exit n > 0 }' "$WORK"/memcheck.*.log && found=0 || found=1
  grep -h "ERROR SUMMARY\|definitely lost:" "$WORK"/memcheck.*.log | sort | uniq -c
  [ "$found" = 0 ] || { echo "valgrind: memcheck errors in the package, see above"; exit 1; }
  # The suite must run to its end; failed expectations are listed but do not
  # fail this check: on valgrind's synthetic CPU some KG draws differ in the
  # last bit from R's transcription, which the exact comparisons report.
  grep -q "passed, .* failed" "$WORK/tests.log" || { echo "valgrind: the test run did not finish, see $WORK/tests.log"; exit 1; }
  [ "$status" = 0 ] || grep -E "^(Failure|Error) \(" "$WORK/tests.log" | sort | uniq -c
  echo "valgrind: no memcheck error from the package"
  ;;

gctorture)
  install_with /dev/null
  # The test files run from a copy of the test directory, with one more
  # helper, sourced last, that runs call_routine() under gctorture: each
  # allocation inside the routine collects garbage first, so an object the
  # routine has not protected is freed at once and its next use fails.  A
  # full collection per allocation is slow, and the statistical tests call
  # the same routine with the same kind of arguments thousands of times, so
  # each kind of call (routine; type, length and sign class of each
  # argument) is tortured the first time it comes.
  cp -R tests/testthat "$WORK/testthat"
  cat >"$WORK/testthat/helper-zz-gctorture.R" <<'EOF'
if (!exists("torture_seen", envir = globalenv())) assign("torture_seen", new.env(), envir = globalenv())
torture_seen <- get("torture_seen", envir = globalenv())
argument_kind <- function(a) {
  len <- length(a)
  x <- if (is.atomic(a) && len > 0 && !is.character(a) && !is.raw(a)) suppressWarnings(as.double(a[[1]])) else NA
  paste(typeof(a), if (len > 3) "long" else len,
        if (is.na(x)) "na" else if (is.infinite(x)) "inf" else sign(x), sep = ".")
}
# Whether this is the first call of its kind (a routine or function, and the
# type, length and sign class of each argument), counting it.
first_of_kind <- function(name, args) {
  kind <- paste(c(name, vapply(args, argument_kind, "")), collapse = "/")
  times <- get0(kind, envir = torture_seen, inherits = FALSE, ifnotfound = 0)
  assign(kind, times + 1, envir = torture_seen)
  times < 1
}
call_routine <- function(name, ...) {
  args <- lapply(list(...), function(a) if (is.language(a)) call("quote", a) else a)
  cl <- as.call(c(list(as.name(".Call"), name), args, list(PACKAGE = "zelko")))
  if (first_of_kind(name, list(...))) {
    gctorture(TRUE)
    on.exit(gctorture(FALSE))
  }
  eval(cl)
}
# The exported functions that enter the compiled code themselves (.Call in
# their bodies: the d/p/q/r families) are tortured the same way, the first
# call of each kind of arguments: these wrappers, defined in the tests'
# environment, stand in for them in every test file.
torture_first_call <- function(name, f) {
  force(name)
  force(f)
  function(...) {
    if (first_of_kind(name, list(...))) {
      gctorture(TRUE)
      on.exit(gctorture(FALSE))
    }
    f(...)
  }
}
for (export in getNamespaceExports("zelko")) {
  f <- getExportedValue("zelko", export)
  if (is.function(f) && any(grepl(".Call", deparse(f), fixed = TRUE))) assign(export, torture_first_call(export, f))
}
rm(export, f)
EOF
  cat >"$WORK/run.R" <<EOF
library(testthat)
# TORTURE_FILTER: the test files to run (a regular expression on their
# names).  Not by default: cb-gibbs-chain, whose many error tests would take
# hours (an Rcpp exception raised under gctorture after an earlier one in the
# session takes minutes: 276 s against 3 s for the first, measured).
filter <- Sys.getenv("TORTURE_FILTER",
                     "^(bridge|gig-rng|kg-rng|robustness|r-interface|dist-interface|invgauss|gig|gig-vector-rng|kg-density|extremes|cb-law|kolmogorov)\$")
res <- as.data.frame(test_dir("$WORK/testthat", filter = filter,
                              package = "zelko", load_package = "installed",
                              reporter = ProgressReporter\$new(show_praise = FALSE),
                              stop_on_failure = FALSE))
failed <- sum(res\$failed) + sum(res\$error)
source("tools/fuzz.R")
for (f in c("helper-call.R", list.files("tests/testthat", "^helper-transcription-.*[.]R\$")))
  sys.source(file.path("tests/testthat", f), envir = globalenv())
fuzz <- fuzz_zelko(calls = as.numeric(Sys.getenv("TORTURE_CALLS", "300")), seconds = 1200,
                   seed = 5, torture = TRUE)
cat(sprintf("tests: %d passed, %d failed, %d kinds of call tortured; fuzz under gctorture: %d calls in %.0f s, %d problems\n",
            sum(res\$passed), failed, length(ls(torture_seen)), fuzz\$calls, fuzz\$seconds, length(fuzz\$problems)))
writeLines(head(fuzz\$problems, 20))
quit(status = if (failed > 0 || length(fuzz\$problems) > 0) 1 else 0)
EOF
  ZELKO_GCTORTURE=1 Rscript "$WORK/run.R" >"$WORK/tests.log" 2>&1 && status=0 || status=$?
  tail -n 25 "$WORK/tests.log"
  [ "$status" = 0 ] || { echo "gctorture: failures, see $WORK/tests.log"; exit 1; }
  echo "gctorture: no failure"
  ;;

*)
  echo "unknown check: $check" >&2
  exit 2
  ;;
esac
