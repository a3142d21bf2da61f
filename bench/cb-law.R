# The continuous Bernoulli law's d/p/r functions at size 1 against a compiled
# floor (bench/cb-floor.cpp: a loop of the one or two exp/expm1/log1p calls
# the size-1 forms need), the time per value at sizes 10, 100 and 1e4, and
# dcb's log density per value at sizes 1 to 1e4 against an earlier version.
# Run from the package root, against the installed zelko:
#   Rscript bench/cb-law.R
# Results go to stdout as markdown tables, which bench/README.md records.
# Method: bench/common.R (interleaved rounds in one process, medians).
#   ZELKO_BENCH_REPS     rounds per comparison (default 11)
#   ZELKO_BENCH_OLD_LIB  a library holding an earlier zelko (for instance
#                        main built with R CMD INSTALL --library=/tmp/lib-main):
#                        dcb is then timed in two R processes, one per
#                        version, each round asking both in a random order
source("bench/common.R")
reps <- bench_reps(11)
Rcpp::sourceCpp("bench/cb-floor.cpp")
set.seed(20261217)

cat("## Continuous Bernoulli law (bench/cb-law.R)\n\n")
cat("Rounds per comparison:", reps, "\n\n")

n <- 1e5
eta <- runif(n, -20, 20)
x <- runif(n)
per_value <- function(t, n, what) {
  data.frame(call = what, case = colnames(t), ns_per_value = round(1e9 * apply(t, 2, stats::median) / n, 1),
             ratio_to_floor = round(apply(t / t[, "floor"], 2, stats::median), 2), row.names = NULL)
}
size1 <- rbind(
  per_value(interleaved(list(zelko = quote(zelko::dcb(x, eta)), floor = quote(floor_density(x, eta))), reps),
            n, "dcb, size 1"),
  per_value(interleaved(list(zelko = quote(zelko::pcb(x, eta)), floor = quote(floor_cdf(x, eta))), reps),
            n, "pcb, size 1"),
  per_value(interleaved(list(zelko = quote(zelko::rcb(n, eta)), floor = quote(floor_draws(n, eta))), reps),
            n, "rcb, size 1")
)
cat("### Size 1: ns per value against the compiled floor\n\n")
cat("eta uniform on (-20, 20) per element, x uniform on (0, 1); n =", n, "\n\n")
md_table(size1)

sizes <- c(10, 100, 1e4)
rows <- lapply(sizes, function(m) {
  k <- if (m >= 1e4) 2000 else 1e4
  xs <- cb_mean_draws <- zelko::rcb(k, 0.5, m)
  t <- interleaved(list(
    dcb = quote(zelko::dcb(xs, 0.5, m, log = TRUE)),
    dcb_eta0 = quote(zelko::dcb(xs, 0, m, log = TRUE)),
    pcb = quote(zelko::pcb(xs, 0.5, m, log.p = TRUE)),
    qcb = quote(zelko::qcb(seq(0.001, 0.999, length.out = 200), 0.5, m)),
    rcb = quote(zelko::rcb(k, 0.5, m))), max(3L, reps %/% 3L))
  data.frame(size = m,
             dcb_ns = ns(t[, "dcb"], k), dcb_eta0_ns = ns(t[, "dcb_eta0"], k), pcb_ns = ns(t[, "pcb"], k),
             qcb_ns = ns(t[, "qcb"], 200), rcb_ns = ns(t[, "rcb"], k))
})
cat("\n### Larger sizes: ns per value (eta = 0.5; x drawn from the law)\n\n")
md_table(do.call(rbind, rows))

# dcb(log = TRUE) per value, the current version against the one in
# ZELKO_BENCH_OLD_LIB: x drawn from the law at eta in {0, 2, -30} (a third
# each), the same values in both processes.
old_lib <- Sys.getenv("ZELKO_BENCH_OLD_LIB")
if (nzchar(old_lib)) {
  stopifnot(requireNamespace("callr", quietly = TRUE))
  new_lib <- dirname(find.package("zelko"))
  sessions <- list(before = callr::r_session$new(), after = callr::r_session$new())
  for (v in names(sessions)) {
    lib <- if (v == "before") old_lib else new_lib
    sessions[[v]]$run(function(lib) {
      library(zelko, lib.loc = lib)
      # CPU seconds (user + system): the other jobs on a shared machine
      # inflate them much less than the wall time
      time_dcb <<- function(x, eta, m) {
        t0 <- proc.time()
        dcb(x, eta, m, log = TRUE)
        t1 <- proc.time() - t0
        t1[["user.self"]] + t1[["sys.self"]]
      }
    }, list(lib))
  }
  sizes <- c(1, 16, 30, 100, 1e3, 1e4)
  eta3 <- c(0, 2, -30)
  # the same number of values at every size, enough for some tens of
  # milliseconds at the cheapest
  k <- 6e4
  cases <- lapply(sizes, function(m) {
    eta <- rep(eta3, each = k / 3)
    list(m = m, eta = eta, x = zelko::rcb(k, eta, m))
  })
  rounds <- max(3L, reps %/% 2L)
  t <- array(NA_real_, c(rounds, length(sizes), 2), dimnames = list(NULL, sizes, names(sessions)))
  for (r in seq_len(rounds)) {
    for (i in sample(length(sizes))) {
      for (v in sample(names(sessions))) {
        cs <- cases[[i]]
        t[r, i, v] <- sessions[[v]]$run(function(x, eta, m) time_dcb(x, eta, m), list(cs$x, cs$eta, cs$m))
      }
    }
  }
  for (s in sessions) s$close()
  cat("\n### dcb(log = TRUE) per value, before and after (eta 0, 2, -30; x drawn from the law)\n\n")
  cat("before:", old_lib, "\n\n")
  md_table(data.frame(size = sizes,
                      before_us = round(1e6 * apply(t[, , "before", drop = FALSE], 2, stats::median) / k, 2),
                      after_us = round(1e6 * apply(t[, , "after", drop = FALSE], 2, stats::median) / k, 2),
                      speed_up = round(apply(t[, , "before", drop = FALSE] / t[, , "after", drop = FALSE], 2, stats::median), 1)))
}
