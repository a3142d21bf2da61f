# zelko's inverse-Gaussian and GIG(+-3/2) distribution functions against
# statmod and actuar: nanoseconds per value and ratios of medians, and the
# accuracy of the quantile functions.  Run from the package root, against the
# installed zelko:
#   Rscript bench/dist.R
# Results go to stdout as markdown tables, which bench/README.md records.
# Method: bench/common.R.
#   ZELKO_BENCH_REPS   rounds per comparison (default 11)
source("bench/common.R")
reps <- bench_reps(11)
set.seed(20261216)
have <- peers_available(c("statmod", "actuar"))

# ns per value of each case, and each case's time over zelko's (median of
# the per-round ratios)
summarise <- function(t, n, what) {
  data.frame(call = what, case = colnames(t), ns_per_value = round(1e9 * apply(t, 2, stats::median) / n, 1),
             ratio_to_zelko = round(apply(t / t[, "zelko"], 2, stats::median), 2), row.names = NULL)
}
peers <- function(zelko, statmod, actuar) {
  c(list(zelko = zelko), if (have[["statmod"]]) list(statmod = statmod), if (have[["actuar"]]) list(actuar = actuar))
}

cat("## Distribution functions (bench/dist.R)\n\n")
cat("Rounds per comparison:", reps, "\n\n")

n <- 1e5
mu <- exp(runif(n, log(0.1), log(10)))
lambda <- exp(runif(n, log(0.1), log(100)))
q <- mu * exp(rnorm(n, 0, 0.7))
p <- runif(n)
m <- 1e4  # quantiles: statmod's and actuar's iterations are slow
pm <- p[1:m]
mum <- mu[1:m]
lambdam <- lambda[1:m]

# The compiled floor of a distribution function of these laws: the cost (not
# the value) of two normal distribution functions on the log scale and one
# exponential per value, exp(log Phi(z1) + log Phi(-zb)), in vectorised base
# R, with z1 and zb computed beforehand (not timed).  A case's time over the
# floor's is 1 / ratio_to_zelko of the floor's row.
z1 <- sqrt(lambda / q) * (q / mu - 1)
zb <- sqrt(lambda / q) * (q / mu + 1)
ig_floor <- quote(exp(pnorm(z1, log.p = TRUE) + pnorm(-zb, log.p = TRUE)))
with_floor <- function(cases) c(cases, list(floor = ig_floor))

results <- rbind(
  summarise(interleaved(with_floor(peers(
    quote(zelko::pinvgauss(q, mu, lambda)), quote(statmod::pinvgauss(q, mu, lambda)),
    quote(actuar::pinvgauss(q, mu, lambda)))), reps), n, "pinvgauss, per-element mean and shape"),
  summarise(interleaved(peers(
    quote(zelko::pinvgauss(q, 1.5, 2)), quote(statmod::pinvgauss(q, 1.5, 2)),
    quote(actuar::pinvgauss(q, 1.5, 2))), reps), n, "pinvgauss, scalar mean and shape"),
  summarise(interleaved(peers(
    quote(zelko::pinvgauss(q, mu, lambda, lower.tail = FALSE, log.p = TRUE)),
    quote(statmod::pinvgauss(q, mu, lambda, lower.tail = FALSE, log.p = TRUE)),
    quote(actuar::pinvgauss(q, mu, lambda, lower.tail = FALSE, log.p = TRUE))), reps), n,
    "pinvgauss, upper tail, log.p, per-element"),
  summarise(interleaved(peers(
    quote(zelko::dinvgauss(q, mu, lambda)), quote(statmod::dinvgauss(q, mu, lambda)),
    quote(actuar::dinvgauss(q, mu, lambda))), reps), n, "dinvgauss, per-element"),
  summarise(interleaved(peers(
    quote(zelko::qinvgauss(pm, mum, lambdam)), quote(statmod::qinvgauss(pm, mum, lambdam)),
    quote(actuar::qinvgauss(pm, mum, lambdam))), reps), m, "qinvgauss, per-element"),
  summarise(interleaved(peers(
    quote(zelko::qinvgauss(pm, 1.5, 2)), quote(statmod::qinvgauss(pm, 1.5, 2)),
    quote(actuar::qinvgauss(pm, 1.5, 2))), reps), m, "qinvgauss, scalar mean and shape")
)
cat("### Inverse-Gaussian d/p/q: ns per value, and time relative to zelko's\n\n")
cat("q: mean x lognormal(0, 0.7); mean in 0.1..10 and shape in 0.1..100 log-uniform;",
    "1e5 values (quantiles: 1e4 uniform probabilities).\n\n")
md_table(results)

gig <- rbind(
  summarise(interleaved(list(zelko = quote(pgig_onehalf(q, 1 / mu, lambda)), floor = ig_floor), reps), n,
            "pgig_onehalf, per-element"),
  summarise(interleaved(list(zelko = quote(pgig_onehalf(q, 1 / mu, lambda, lower.tail = FALSE, log.p = TRUE)),
                             floor = ig_floor), reps), n, "pgig_onehalf, upper tail, log.p, per-element"),
  summarise(interleaved(list(zelko = quote(pgig_negonehalf(q, 1 / mu, lambda)), floor = ig_floor), reps), n,
            "pgig_negonehalf, per-element"),
  summarise(interleaved(list(zelko = quote(dgig_onehalf(q, 1 / mu, lambda))), reps), n, "dgig_onehalf, per-element"),
  summarise(interleaved(list(zelko = quote(qgig_onehalf(pm, 1 / mum, lambdam))), reps), m, "qgig_onehalf, per-element"),
  summarise(interleaved(list(zelko = quote(pgig_onehalf(1e-3 * q, 1, 1))), reps), n, "pgig_onehalf far lower tail (quadrature)")
)
cat("### GIG(+-3/2) d/p/q: ns per value (no peer evaluates these laws' distribution functions);",
    "floor: the compiled floor above\n\n")
md_table(gig)

# Accuracy of the quantiles in x: the error implied by each package's
# quantile x for probability p is |log P(x) - log p| / (d log P / d log x),
# P and its slope x f(x) / P(x) from zelko's distribution function (accurate
# to 1e-10 against 256-bit references, see tests/testthat/fixtures).
accuracy_case <- function(name, fun, log_p, mu, lambda, lower) {
  x <- tryCatch(suppressWarnings(fun(log_p, mu, lambda, lower)), error = function(e) rep(NA_real_, length(log_p)))
  logp_at <- pinvgauss(x, mu, lambda, lower.tail = lower, log.p = TRUE)
  slope <- exp(log(x) + dinvgauss(x, mu, lambda, log = TRUE) - logp_at)
  err <- abs(logp_at - log_p) / slope
  err[!(is.finite(x) & x > 0)] <- Inf
  err
}
q_funs <- c(list(zelko = function(lp, mu, lambda, lower) zelko::qinvgauss(lp, mu, lambda, lower.tail = lower, log.p = TRUE)),
            if (have[["statmod"]]) list(statmod = function(lp, mu, lambda, lower) {
              statmod::qinvgauss(lp, mu, lambda, lower.tail = lower, log.p = TRUE)
            }),
            if (have[["actuar"]]) list(actuar = function(lp, mu, lambda, lower) {
              actuar::qinvgauss(lp, mu, lambda, lower.tail = lower, log.p = TRUE)
            }))
settings <- list(body = log(c(0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99)),
                 tails = c(-700, -200, -50, -20, -1e-10, -1e-14))
params <- list(c(1, 1), c(1, 0.01), c(1, 100), c(1, 1e4), c(100, 1e-3))
acc <- do.call(rbind, lapply(names(settings), function(s) {
  do.call(rbind, lapply(names(q_funs), function(pkg) {
    err <- unlist(lapply(params, function(ml) unlist(lapply(c(TRUE, FALSE), function(lower) {
      accuracy_case(pkg, q_funs[[pkg]], settings[[s]], ml[1], ml[2], lower)
    }))))
    data.frame(probabilities = s, package = pkg, max_rel_error_x = signif(max(err), 3),
               failures = sum(!is.finite(err) | err > 1e-6))
  }))
}))
cat("### qinvgauss accuracy: largest relative error in x\n\n")
cat("IG(mean, shape) for (1, 1), (1, 0.01), (1, 100), (1, 1e4), (100, 1e-3), both tails;",
    "body: p in 0.01..0.99; tails: log p in -700..-20 and 1 - p down to 1e-14.",
    "failures: error above 1e-6, a non-finite quantile or an error.\n\n")
md_table(acc)
