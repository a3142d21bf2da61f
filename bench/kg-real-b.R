# rkg at large and non-whole b, c ~ U(0, 5) per element: nanoseconds per
# variate of method "fast" (summation of KG(1, c) draws for whole b below
# 50, inversion of one uniform from there and at every non-whole b), beside
# what 0.4.0's development version before this change cost, and beside
# BayesLogit::rpg (whose Polya-Gamma draws at large b are approximations).
# All in one process, interleaved (bench/common.R):
#   fast      rkg(n, b, c, method = "fast")
#   summed    rkg(n * b, 1, rep(c, each = b), method = "fast") / n: the sum
#             of b KG(1, c) draws with the envelope weighed once per element,
#             which is what whole b below 5000 cost before
#   qkg       qkg(u, c, b = b): the inversion through qkg that non-whole b,
#             and whole b from 5000 on, cost before
#   rpg       BayesLogit::rpg(n, b, c)
# Ratios are medians of per-round ratios.  Run from the package root against
# the installed zelko; markdown on stdout for bench/README.md.
#
#   ZELKO_BENCH_REPS   rounds per comparison (default 5)
source("bench/common.R")

reps <- bench_reps(5)
set.seed(20270105)
have_rpg <- peers_available("BayesLogit")[["BayesLogit"]]

cat("## rkg at large and non-whole b (bench/kg-real-b.R)\n\n")
cat("Rounds per comparison:", reps, "\n\n")

# Draws per case: about 20 ms of work each.
draws <- function(ns_each) max(20L, as.integer(2e7 / ns_each))

rows <- list()
times <- list()
for (b in c(1, 10, 49, 50, 100, 1000, 1e4, 1e5, 1e6, 0.3, 7.25, 19.5, 20.5, 250.5)) {
  n <- draws(if (b < 20 && b != round(b)) 1e6 else if (b < 50 && b == round(b)) 60 * b else 2500)
  cv <- runif(n, 0, 5)
  u <- runif(n)
  exprs <- alist(fast = rkg(n, b, cv, method = "fast"))
  whole <- b == round(b)
  if (whole && b <= 1000) exprs$summed <- quote(rkg(n * b, 1, rep(cv, each = b), method = "fast"))
  if (!whole || b >= 5000) exprs$qkg <- quote(qkg(u, cv, b = b))
  if (have_rpg && whole) exprs$rpg <- quote(BayesLogit::rpg(n, b, cv))
  t <- interleaved(exprs, reps)
  times[[format(b)]] <- t[, "fast"] / n
  before <- if ("summed" %in% colnames(t)) "summed" else if ("qkg" %in% colnames(t)) "qkg" else NA
  rows[[length(rows) + 1L]] <- data.frame(
    b = b, n = n, fast_ns = ns(t[, "fast"], n),
    before_ns = if (is.na(before)) NA else ns(t[, before], n),
    before_over_fast = if (is.na(before)) NA else round(median_ratio(t, before, "fast"), 2),
    rpg_ns = if ("rpg" %in% colnames(t)) ns(t[, "rpg"], n) else NA,
    fast_over_rpg = if ("rpg" %in% colnames(t)) round(median_ratio(t, "fast", "rpg"), 2) else NA)
}
md_table(do.call(rbind, rows))

# Flatness in b: b = 1e4 against b = 100, interleaved in the same rounds.
cv <- runif(5000, 0, 5)
t <- interleaved(alist(b100 = rkg(5000, 100, cv, method = "fast"),
                       b1e4 = rkg(5000, 1e4, cv, method = "fast"),
                       b1e6 = rkg(5000, 1e6, cv, method = "fast")), reps)
cat(sprintf("Per-draw time at b = 1e4 over b = 100: %.2f; b = 1e6 over b = 100: %.2f\n\n",
            median_ratio(t, "b1e4", "b100"), median_ratio(t, "b1e6", "b100")))
