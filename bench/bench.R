# zelko's benchmarks: nanoseconds per variate against the floor set by the
# variates a draw consumes, against peer packages, and a Gibbs-style loop
# through the C++ interface.  Run from the package root by `make bench`
# (against the installed zelko); results go to stdout as markdown tables,
# which bench/README.md records.
#
# Honest timing on a shared 2-core machine: the cases of a comparison run in
# one process, interleaved in a fresh random order each round, and a ratio
# is the median over rounds of the per-round ratio.  The first touch of a
# fresh page costs about as much per double as a uniform draw, so a floor and
# a sampler write the same one fresh vector of n doubles: the floor draws its
# variates in chunks of 8192, whose memory R reuses, into a fresh numeric(n).
#
#   ZELKO_BENCH_REPS   rounds per comparison (default 5)
source("bench/common.R")
source("bench/kg-draw-counts.R")

reps <- bench_reps(5)
set.seed(20240501)
have <- peers_available(c("statmod", "actuar", "SuppDists", "GIGrvg", "BayesLogit", "pgdraw", "Rcpp"))

# Draws the variates counted in `per` (per draw, see kg-draw-counts.R) for n
# draws with R's vectorised generators, in chunks, into one fresh vector.
chunked <- function(total, draw, chunk = 8192) {
  total <- round(total)
  while (total > 0) {
    m <- min(total, chunk)
    draw(m)
    total <- total - m
  }
}
kg_floor <- function(n, per) {
  out <- numeric(n)
  chunked(per[["unif"]] * n, runif)
  chunked(per[["norm"]] * n, rnorm)
  chunked(per[["gamma1"]] * n, function(m) rgamma(m, 1, scale = 8))
  chunked(per[["gamma15"]] * n, function(m) rgamma(m, 1.5, scale = 8))
  out
}

# The truncated-series approximation a user would otherwise write:
# (1 / (2 pi^2)) sum_{k <= 200} g_k / (k^2 + c^2 / (4 pi^2)), g_k ~ Gamma(b, 1).
kg_series_approx <- function(n, b, c, terms = 200, chunk = 5000) {
  out <- numeric(n)
  c <- rep_len(c, n)
  for (s in seq(1, n, by = chunk)) {
    i <- s:min(n, s + chunk - 1)
    g <- matrix(rgamma(terms * length(i), b), terms)
    out[i] <- colSums(g / outer((1:terms)^2, c[i]^2 / (4 * pi^2), "+")) / (2 * pi^2)
  }
  out
}

cat("Rounds per comparison (bench/bench.R):", reps, "\n\n")

source("bench/headline.R", local = TRUE)

## 1. rkg against its floor and the Polya-Gamma peers -------------------------
cat("## rkg(n, b, c): ns per variate, and ratio to its floor\n\n")
n <- 1e6
n_peer <- 1e5
rows <- list()
for (b in c(1, 10)) {
  rounds <- if (b == 1) reps else max(3L, reps %/% 2L)
  for (c in c(0, 1, 10, 100)) {
    # Distinct c: c (1 + 1e-3 u), the same law to a tenth of a percent, so the
    # same draws per variate; at c = 0 distinct values below 1e-6.
    cv <- if (c == 0) runif(n, 0, 1e-6) else c * (1 + 1e-3 * runif(n))
    per <- kg_draw_counts(if (b == 1) 20000 else 4000, b, c)
    per_v <- kg_draw_counts(if (b == 1) 20000 else 4000, b, cv[1:20000])
    exprs <- alist(rkg = rkg(n, b, c), floor = kg_floor(n, per),
                   rkg_vec = rkg(n, b, cv), floor_vec = kg_floor(n, per_v))
    t <- interleaved(exprs, rounds)
    tp <- interleaved(c(
      alist(rkg = rkg(n_peer, b, c)),
      if (have[["pgdraw"]]) alist(pgdraw = pgdraw::pgdraw(b, rep(c, n_peer))),
      if (have[["BayesLogit"]]) alist(rpg = BayesLogit::rpg(n_peer, b, c)),
      alist(series200 = kg_series_approx(n_peer, b, c))), rounds)
    rows[[length(rows) + 1]] <- data.frame(
      b = b, c = c,
      draws = sprintf("%.2fu %.2fn %.2fg", per[["unif"]], per[["norm"]],
                      per[["gamma1"]] + per[["gamma15"]]),
      rkg_ns = ns(t[, "rkg"], n), floor_ns = ns(t[, "floor"], n),
      ratio = round(median_ratio(t, "rkg", "floor"), 2),
      vec_c_ns = ns(t[, "rkg_vec"], n),
      vec_ratio = round(median_ratio(t, "rkg_vec", "floor_vec"), 2),
      weights_ns = round(1e9 * stats::median(t[, "rkg_vec"] - t[, "rkg"]) / n, 1),
      pgdraw_x = if ("pgdraw" %in% colnames(tp)) round(median_ratio(tp, "rkg", "pgdraw"), 2) else NA,
      rpg_x = if ("rpg" %in% colnames(tp)) round(median_ratio(tp, "rkg", "rpg"), 2) else NA,
      series200_x = round(median_ratio(tp, "rkg", "series200"), 3))
    message(sprintf("rkg b = %g, c = %g done", b, c))
  }
}
md_table(do.call(rbind, rows))
cat("draws: mean uniform (u), normal (n) and gamma (g) variates per KG(b, c) variate;",
    "ratio: rkg / floor; vec_c: c a vector of distinct values; weights_ns: what the",
    "per-element weights add per variate (vector c minus scalar c); pgdraw_x, rpg_x,",
    "series200_x: rkg's time / the peer's at the same (b, c), n = 1e5.\n\n")

## 2. Inverse-Gaussian --------------------------------------------------------
cat("## rinvgauss(1e6, mean, shape): ns per variate\n\n")
ig_floor <- function(n) {
  out <- numeric(n)
  chunked(n, rnorm)
  chunked(n, runif)
  out
}
rows <- list()
for (p in list(c(1, 1), c(2, 0.5), c(0.1, 10))) {
  exprs <- c(alist(zelko = zelko::rinvgauss(n, p[1], p[2]), floor = ig_floor(n)),
             if (have[["statmod"]]) alist(statmod = statmod::rinvgauss(n, p[1], p[2])),
             if (have[["actuar"]]) alist(actuar = actuar::rinvgauss(n, p[1], p[2])),
             if (have[["SuppDists"]]) alist(SuppDists = SuppDists::rinvGauss(n, p[1], p[2])))
  t <- interleaved(exprs, reps)
  row <- data.frame(mean = p[1], shape = p[2], zelko_ns = ns(t[, "zelko"], n),
                    floor_ns = ns(t[, "floor"], n),
                    ratio = round(median_ratio(t, "zelko", "floor"), 2))
  for (q in setdiff(colnames(t), c("zelko", "floor"))) {
    row[[paste0(q, "_ns")]] <- ns(t[, q], n)
  }
  rows[[length(rows) + 1]] <- row
}
md_table(do.call(rbind, rows))
message("rinvgauss done")

## 3. GIG(-3/2) ---------------------------------------------------------------
cat("## rgig_negonehalf(1e6, a, b): ns per variate (GIGrvg: rgig(n, -1.5, chi = b, psi = a))\n\n")
gig_floor <- function(n) {
  out <- numeric(n)
  chunked(n, function(m) rgamma(m, 1, scale = 8))
  chunked(2 * n, runif)
  chunked(n, rnorm)
  out
}
rows <- list()
for (p in list(c(1, 0.25), c(100, 0.25), c(1e-4, 0.25))) {
  exprs <- c(alist(zelko = zelko::rgig_negonehalf(n, p[1], p[2]), floor = gig_floor(n)),
             if (have[["GIGrvg"]]) alist(GIGrvg = GIGrvg::rgig(n, -1.5, p[2], p[1])))
  t <- interleaved(exprs, reps)
  rows[[length(rows) + 1]] <- data.frame(
    a = p[1], b = p[2], zelko_ns = ns(t[, "zelko"], n), floor_ns = ns(t[, "floor"], n),
    ratio = round(median_ratio(t, "zelko", "floor"), 2),
    GIGrvg_ns = if ("GIGrvg" %in% colnames(t)) ns(t[, "GIGrvg"], n) else NA)
}
md_table(do.call(rbind, rows))

cat("### Parameters that change from draw to draw (m = 1e4, a_i = c_i^2, b = 1/4)\n\n")
m <- 1e4
a_i <- runif(m, 0, 30)^2
gig_api <- NULL  # the C++-interface functions, compiled once
if (have[["Rcpp"]]) {
  gig_api <- new.env()
  Rcpp::sourceCpp(code = '
    // [[Rcpp::depends(zelko)]]
    #include <Rcpp.h>
    #include <zelko.h>
    // [[Rcpp::export]]
    Rcpp::NumericVector gig_each(Rcpp::NumericVector a, double b) {
      Rcpp::NumericVector x(a.size());
      for (R_xlen_t i = 0; i < a.size(); ++i) x[i] = zelko::rgig_negonehalf(a[i], b);
      return x;
    }
    // [[Rcpp::export]]
    Rcpp::NumericVector kg_gibbs(int iterations, double c0) {
      Rcpp::NumericVector x(iterations);
      double c = c0;
      for (int i = 0; i < iterations; ++i) {
        x[i] = zelko::rkg_one(c);
        c = 1.0 / (x[i] + 0.1);
      }
      return x;
    }', env = gig_api)
}
exprs <- c(alist(zelko = zelko::rgig_negonehalf(m, a_i, 0.25)),
           if (!is.null(gig_api)) alist(zelko_cpp_api = gig_api$gig_each(a_i, 0.25)),
           if (have[["GIGrvg"]]) alist(GIGrvg_loop = vapply(a_i, function(a) GIGrvg::rgig(1, -1.5, 0.25, a), 0)))
t <- interleaved(exprs, reps)
md_table(data.frame(case = colnames(t), ns_per_variate = vapply(colnames(t), function(j) ns(t[, j], m), 0),
                    row.names = NULL))
message("GIG done")

## 4. pinvgauss ---------------------------------------------------------------
cat("## pinvgauss(q, mean, shape), q a vector of 1e5: ns per value\n\n")
q <- rexp(1e5)
exprs <- c(alist(zelko = zelko::pinvgauss(q, 1.5, 2)),
           if (have[["statmod"]]) alist(statmod = statmod::pinvgauss(q, 1.5, 2)))
t <- interleaved(exprs, reps)
md_table(data.frame(case = colnames(t), ns_per_value = vapply(colnames(t), function(j) ns(t[, j], 1e5), 0),
                    row.names = NULL))

## 5. Memory --------------------------------------------------------------------
cat("## Memory of rkg(1e7, 1, 1)\n\n")
mem <- bench::mark(rkg(1e7, 1, 1), iterations = 1)$mem_alloc
hwm <- callr::r(function() {
  suppressMessages(library(zelko))
  peak <- function() as.numeric(sub("[^0-9]*([0-9]+).*", "\\1",
                                    grep("VmHWM", readLines("/proc/self/status"), value = TRUE))) / 1024
  invisible(rkg(10, 1, 1))
  gc(reset = TRUE)
  before <- peak()
  x <- rkg(1e7, 1, 1)
  c(before = before, after = peak())
})
cat(sprintf("R allocations (bench::mark mem_alloc): %s; peak resident set %.0f MB -> %.0f MB (+%.0f MB; the result is 76 MB).\n\n",
            format(mem), hwm[["before"]], hwm[["after"]], hwm[["after"]] - hwm[["before"]]))

## 6. Gibbs-style loop: rkg from R per iteration vs the C++ interface ----------
if (!is.null(gig_api)) {
  cat("## Gibbs-style loop, one KG(1, c) draw per iteration, c from the last draw\n\n")
  iterations <- 1e5
  gibbs_r <- function(iterations, c) {
    x <- numeric(iterations)
    for (i in seq_len(iterations)) {
      x[i] <- rkg(1, 1, c)
      c <- 1 / (x[i] + 0.1)
    }
    x
  }
  set.seed(3); a <- gibbs_r(1e3, 1); sa <- .Random.seed
  set.seed(3); b <- gig_api$kg_gibbs(1e3, 1)
  stopifnot(identical(a, b), identical(sa, .Random.seed))
  t <- interleaved(alist(R_loop = gibbs_r(iterations, 1), cpp_api = gig_api$kg_gibbs(iterations, 1)), reps)
  md_table(data.frame(case = colnames(t), ns_per_iteration = vapply(colnames(t), function(j) ns(t[, j], iterations), 0),
                      row.names = NULL))
  cat(sprintf("Speed-up of the C++ loop: %.1fx (same draws, checked).\n", median_ratio(t, "R_loop", "cpp_api")))
}
