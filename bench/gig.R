# Inverse-Gaussian and GIG(+-3/2) samplers of the R interface with
# per-element parameters, against their scalar calls and against peers.
# Run from the package root by `make bench-gig` (against the installed
# zelko); results go to stdout as markdown tables, which bench/README.md
# records.
#
# Method: bench/common.R.
#
#   ZELKO_BENCH_REPS   rounds per comparison (default 15)
source("bench/common.R")

reps <- bench_reps(15)
set.seed(20261216)
have <- peers_available(c("statmod", "actuar", "GIGrvg"))

# One markdown row: median ns per variate of each case, and for each pair
# (num, den) in `ratios` the median of the per-round ratios.
report <- function(label, t, n, ratios) {
  med <- apply(t, 2, stats::median)
  cells <- c(label, format(round(1e9 * med / n, 1)),
             vapply(ratios, function(r) format(round(median_ratio(t, r[1], r[2]), 2)), ""))
  cat("|", paste(cells, collapse = " | "), "|\n")
}
header <- function(cols) {
  cat("|", paste(cols, collapse = " | "), "|\n")
  cat("|", paste(rep("---", length(cols)), collapse = " | "), "|\n")
}

n <- 1e5
cat("## Inverse-Gaussian and GIG(+-3/2) draws with per-element parameters (bench/gig.R)\n\n")
cat(sprintf("n = %g draws per call, %d rounds; ns per variate (median), ratios: medians of per-round ratios.\n\n", n, reps))

cat("### rinvgauss(n, mean, shape)\n\n")
peers_ig <- c("statmod", "actuar")[have[c("statmod", "actuar")]]
header(c("parameters", "zelko_ns", paste0(peers_ig, "_ns"), paste0("zelko/", peers_ig)))
ig_cases <- list(
  "mean, shape vectors (mean in 0.1..10, shape in 0.1..10)" =
    list(mean = exp(runif(n, log(0.1), log(10))), shape = exp(runif(n, log(0.1), log(10)))),
  "mean vector, shape = 2" = list(mean = exp(runif(n, log(0.1), log(10))), shape = 2),
  "mean = 1, shape = 1" = list(mean = 1, shape = 1),
  "mean = 1e6, shape = 1 (most roots cancellation-free)" = list(mean = 1e6, shape = 1)
)
for (nm in names(ig_cases)) {
  p <- ig_cases[[nm]]
  exprs <- c(alist(zelko = zelko::rinvgauss(n, p$mean, p$shape)),
             if (have[["statmod"]]) alist(statmod = statmod::rinvgauss(n, p$mean, p$shape)),
             if (have[["actuar"]]) alist(actuar = actuar::rinvgauss(n, p$mean, p$shape)))
  report(nm, interleaved(exprs, reps), n, lapply(peers_ig, function(q) c("zelko", q)))
}
cat("\n")

cat("### rgig_negonehalf(n, a, b) and rgig_onehalf(n, a, b): per-element a against scalar a\n\n")
cat("GIGrvg: rgig(n, -1.5 or 1.5, chi = b, psi = a), scalar parameters only.\n\n")
header(c("sampler, b", "vector_a_ns", "scalar_a_ns", if (have[["GIGrvg"]]) "GIGrvg_scalar_ns",
         "vector/scalar", if (have[["GIGrvg"]]) "vector/GIGrvg"))
a_i <- exp(runif(n, log(1e-4), log(1e4)))
for (lambda in c(-1.5, 1.5)) {
  f <- if (lambda < 0) zelko::rgig_negonehalf else zelko::rgig_onehalf
  for (b in c(0.25, 4)) {
    exprs <- c(alist(vector = f(n, a_i, b), scalar = f(n, 1, b)),
               if (have[["GIGrvg"]]) alist(GIGrvg = GIGrvg::rgig(n, lambda, b, 1)))
    report(sprintf("%s, b = %g", if (lambda < 0) "rgig_negonehalf" else "rgig_onehalf", b),
           interleaved(exprs, reps), n,
           c(list(c("vector", "scalar")), if (have[["GIGrvg"]]) list(c("vector", "GIGrvg"))))
  }
}
cat("\n")
