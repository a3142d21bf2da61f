# What every benchmark script shares: the package, the peers, the timing
# method and the markdown output.  Sourced first by each bench/*.R script,
# run from the package root against the installed zelko.
#
# The method: the cases of a comparison run in one R process, interleaved
# in a fresh random order each round (a load that comes and goes falls on
# every case alike), and a ratio is the median over rounds of the per-round
# ratio of two cases' times.
#
#   ZELKO_BENCH_REPS   rounds per comparison (each script has its default)
#   ZELKO_BENCH_ALL    set by `make bench`: the machine is described once,
#                      by the Makefile, not by every script
suppressPackageStartupMessages(library(zelko))
stopifnot(requireNamespace("bench", quietly = TRUE))

# Rounds per comparison: ZELKO_BENCH_REPS, else the script's default.
bench_reps <- function(default) as.integer(Sys.getenv("ZELKO_BENCH_REPS", default))

# TRUE for each peer package that is installed; a missing peer is skipped
# with a message (peers are never a dependency, and nothing is installed
# here: install them with install.packages() from getOption("repos")).
peers_available <- function(pkgs) {
  ok <- vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)
  for (pkg in pkgs[!ok]) message("skipping ", pkg, ": not installed")
  ok
}

# Seconds per evaluation of each expression, rounds x cases, the cases
# interleaved in a fresh random order each round.  The process's CPU time
# (user + system), which other jobs on the machine inflate much less than
# the wall time, is kept as attribute "cpu".
interleaved <- function(exprs, rounds, env = parent.frame()) {
  t <- cpu <- matrix(NA_real_, rounds, length(exprs), dimnames = list(NULL, names(exprs)))
  for (r in seq_len(rounds)) {
    for (j in sample(length(exprs))) {
      invisible(gc(FALSE))
      c0 <- proc.time()
      t0 <- bench::hires_time()
      eval(exprs[[j]], env)
      t[r, j] <- bench::hires_time() - t0
      c1 <- proc.time() - c0
      cpu[r, j] <- c1[["user.self"]] + c1[["sys.self"]]
    }
  }
  attr(t, "cpu") <- cpu
  t
}

# Median over rounds of the per-round ratio of case `num`'s time to `den`'s.
median_ratio <- function(t, num, den) stats::median(t[, num] / t[, den])
# Median nanoseconds per unit (variate, value) of a column of times.
ns <- function(seconds, n) round(1e9 * stats::median(seconds) / n, 1)

md_table <- function(df) {
  cat("|", paste(names(df), collapse = " | "), "|\n")
  cat("|", paste(rep("---", ncol(df)), collapse = " | "), "|\n")
  for (i in seq_len(nrow(df))) cat("|", paste(format(df[i, ]), collapse = " | "), "|\n")
  cat("\n")
}

# The machine, R, the time and the load, as markdown lines.
bench_header <- function(rounds = NULL) {
  cpu <- grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)
  cat("Date:", format(Sys.time(), "%Y-%m-%d %H:%M %Z", tz = "UTC"), " \n")
  cat("R:", R.version.string, "; zelko", format(utils::packageVersion("zelko")), " \n")
  cat("CPU:", sub(".*: ", "", cpu[1]), "x", length(cpu), "cores; load average",
      paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " "), " \n")
  if (!is.null(rounds)) cat("Rounds per comparison:", rounds, " \n")
  cat("\n")
}
if (!nzchar(Sys.getenv("ZELKO_BENCH_ALL"))) bench_header()
