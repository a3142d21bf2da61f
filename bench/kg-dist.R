# dkg, pkg and qkg on vectors of 1e5 values: ns per value of the compiled
# functions, against the R implementation they replaced (the plain-R
# transcription kept as the tests' oracle, tests/testthat/helper-kg-oracle.R,
# called the way the R functions called it).  Run from the package root
# against the installed zelko: `Rscript bench/kg-dist.R`.  Output: a
# markdown table for bench/README.md.
#
#   ZELKO_BENCH_REPS   rounds (default 5); method: bench/common.R
source("bench/common.R")
source("tests/testthat/helper-kg-oracle.R")

reps <- bench_reps(5)
set.seed(20261216)
n <- 1e5

# The same points for every case: quantiles spread over the bulk and both
# tails of KG(1, c), c ~ U(0, 5) per element; probabilities ~ U(0, 1), and
# log-probabilities down to -400 for the tails.
c_vec <- runif(n, 0, 5)
q <- qkg(runif(n), c_vec)
p <- runif(n)
log_p <- -rexp(n, 1 / 50)

exprs <- alist(
  dkg_before = exp(kg_log_density_oracle(q, c_vec)),
  dkg_after = dkg(q, c_vec),
  pkg_before = exp(kg_log_cdf_oracle(q, c_vec)),
  pkg_after = pkg(q, c_vec),
  pkg_upper_before = exp(kg_log_cdf_oracle(q, c_vec, lower.tail = FALSE)),
  pkg_upper_after = pkg(q, c_vec, lower.tail = FALSE),
  qkg_after = qkg(p, c_vec),
  qkg_scalar_c_after = qkg(p, 2),
  qkg_log_tail_after = qkg(log_p, c_vec, lower.tail = FALSE, log.p = TRUE),
  qkg_c1e4_after = qkg(p, 1e4)
)

# Wall time, and the process's CPU time, which a machine loaded by other
# jobs inflates much less.
t <- interleaved(exprs, reps)
cpu <- attr(t, "cpu")

ns_kg <- function(j, m = t) round(1e9 * stats::median(m[, j]) / n, 1)
cases <- c("dkg", "pkg", "pkg_upper")
cat("## dkg, pkg and qkg (bench/kg-dist.R)\n\n")
cat("Rounds:", reps, "\n\n")
cat("| function | before_ns | after_ns | speed-up | before_cpu_ns | after_cpu_ns | cpu speed-up |\n")
cat("| --- | --- | --- | --- | --- | --- | --- |\n")
for (f in cases) {
  b <- paste0(f, "_before")
  a <- paste0(f, "_after")
  cat("|", f, "|", ns_kg(b), "|", ns_kg(a), "|", round(stats::median(t[, b] / t[, a]), 1), "|",
      ns_kg(b, cpu), "|", ns_kg(a, cpu), "|", round(stats::median(cpu[, b] / cpu[, a]), 1), "|\n")
}
for (f in c("qkg", "qkg_scalar_c", "qkg_log_tail", "qkg_c1e4")) {
  a <- paste0(f, "_after")
  cat("|", f, "| (none) |", ns_kg(a), "| | (none) |", ns_kg(a, cpu), "| |\n")
}
