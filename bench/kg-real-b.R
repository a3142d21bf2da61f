# rkg at large and non-whole b: nanoseconds per variate of method "fast"
# (summation below b = 5000, inversion of one uniform from there and at
# every non-whole b), against BayesLogit::rpg (whose Polya-Gamma draws at
# large b are approximations), with c ~ U(0, 5) per element.  Run from the
# package root against the installed zelko; medians of interleaved rounds
# (bench/common.R), printed as a markdown table for bench/README.md.
#
#   ZELKO_BENCH_REPS   rounds per comparison (default 5)
source("bench/common.R")

reps <- bench_reps(5)
set.seed(20261218)
have_rpg <- peers_available("BayesLogit")[["BayesLogit"]]

cat("## rkg at large and non-whole b (bench/kg-real-b.R)\n\n")
cat("Rounds per comparison:", reps, "\n\n")
rows <- list()
for (b in c(1, 10, 100, 1000, 4999, 5000, 10000, 1e5, 1e6, 0.3, 7.25, 250.5)) {
  # fewer draws where each costs milliseconds
  n <- if (b >= 5000 || b != round(b)) 40 else max(40, round(2e5 / b))
  cv <- runif(n, 0, 5)
  exprs <- alist(fast = rkg(n, b, cv, method = "fast"))
  if (have_rpg && b == round(b)) exprs$rpg <- bquote(BayesLogit::rpg(.(n), .(b), cv))
  t <- interleaved(exprs, reps)
  row <- data.frame(b = b, n = n, fast_ns = ns(t[, "fast"], n))
  row$rpg_ns <- if ("rpg" %in% colnames(t)) ns(t[, "rpg"], n) else NA
  rows[[length(rows) + 1L]] <- row
}
md_table(do.call(rbind, rows))
