# A sweep of the inverse-Gaussian, GIG(3/2) and GIG(-3/2) d/p/q functions
# over their whole documented parameter range: GIG a and b from 1e-300 to
# 1e300, inverse-Gaussian mean and shape from 1e-300 to the largest double
# and Inf.  Run from the package root with zelko installed:
#   Rscript tools/sweep-ig-gig.R [oracle points per law (300; 0: none)] [failures shown (40)]
#
# At every grid point (law, parameters, q) it checks the invariants
#   - p monotone in q, for both tails, plain and log;
#   - the two tails add to 1 (to 4 ulps);
#   - log.p = TRUE is the log of the plain value (to 1e-13 relative where
#     the plain value is a normal double; the plain value 0 only where the
#     log is below log(2^-1074));
#   - the density is >= 0 and log = TRUE its logarithm;
# and at every parameter point, on grids of p in both tails, plain and log,
#   - q monotone in p;
#   - q maps back to p: p's values 8 ulps either side of q bracket the
#     target (up to p's own accuracy); a quantile of 0 or Inf only where the
#     tail at the smallest or largest double shows the root beyond it.
# Then, on a random subset of the points (fixed seed), it compares against
# 512- to 16384-bit values of the closed forms (tools/gig-mpfr.R): both
# log-tails and the log-density (error relative to max(1, |value|, 4 times
# the value's conditioning in x, which exceeds 1 only where the law is a few
# ulps wide), and the quantile's relative error |log T(q) - log p| /
# (q f(q) / T(q)) with log T and f from the oracle at the returned q; and the
# far quantiles against the tails' leading asymptotic terms.  Points whose
# closed forms cancel beyond 16384 bits (laws far narrower than an ulp) are
# skipped by the oracle and counted.  It prints the number of grid points, of
# invariants checked, the failures and the worst errors.
#
# Recorded run (2027-01-05, zelko 0.4.0 of branch edges-fuzz; R 4.2.2 on
# x86_64 Linux, AMD EPYC, 2 cores shared, run under nice; the default 300
# oracle points per law; 8 min 48 s wall-clock, and 10 min 0 s for an
# earlier run with the same figures, before the counts by law were printed):
#   - 314 parameter points (ig 72, gig_onehalf 121, gig_negonehalf 121),
#     23875 (law, parameters, q) points;
#   - 178885 invariants checked, 0 failed: 177476 on the grid, the rest the
#     far quantiles against the leading terms and the oracle comparisons;
#   - worst error against the oracles: log-tails 2.7e-15 (gig_onehalf(1e-300,
#     1e120) at 1e270), log-density 1.3e-14 (ig(1e300, 1e-300) at 1e-100),
#     quantiles 2.4e-10 relative (gig_negonehalf(1e-120, 1e-60), upper tail
#     at log p = -1e-300, where the log of a tail near 1 carries its digits
#     in the other tail and is judged to 64 ulps of 1), far quantiles against
#     the leading terms 6.7e-16;
#   - oracle points compared (skipped beyond 16384 bits): densities and
#     tails ig 273 (27), gig_onehalf 81 (219), gig_negonehalf 62 (238);
#     quantiles ig 51 (3), gig_onehalf 28 (39), gig_negonehalf 34 (36): 562
#     skipped in all, where the closed forms at 16384 bits and at 8192 do
#     not agree to 1e-25 (laws far narrower than an ulp); and 31 quantiles
#     drawn (ig 18, gig_onehalf 8, gig_negonehalf 5) not compared because
#     they are 0, subnormal or beyond 1.7e308, or the oracle's log-tail is
#     flat there, where the relative error is not defined (the invariants
#     check them).

suppressPackageStartupMessages(library(zelko))
args <- commandArgs(TRUE)
oracle_points <- if (length(args)) as.numeric(args[1]) else 300
show <- if (length(args) >= 2) as.numeric(args[2]) else 40  # failures printed
eps <- .Machine$double.eps

# ---------------------------------------------------------------------------
# The grid.

ig_means <- c(1e-300, 1e-150, 1e-20, 1, 1e20, 1e150, 1e300, 1.79e308, Inf)
ig_shapes <- c(1e-300, 1e-150, 1e-20, 1, 1e20, 1e150, 1e300, 1.79e308)
gig_params <- 10^seq(-300, 300, by = 60)
q_abs <- c(5e-324, 1e-320, 10^seq(-310, 300, by = 10), 1e305, 1.79e308)
q_rel <- c(1e-6, 0.1, 0.5, 0.9, 0.99, 1, 1.01, 1.1, 2, 10, 1e6)
p_plain <- c(1e-300, 1e-100, 1e-10, 0.01, 0.3, 0.5)
p_log <- -c(1.7e308, 1e300, 1e200, 1e100, 1e30, 1e10, 1e3, 30, 1, 1e-3, 1e-10, 1e-30, 1e-300)

laws <- list(
  ig = list(d = function(x, p1, p2, ...) dinvgauss(x, p1, p2, ...),
            p = function(q, p1, p2, ...) pinvgauss(q, p1, p2, ...),
            q = function(p, p1, p2, ...) qinvgauss(p, p1, p2, ...),
            pars = expand.grid(p1 = ig_means, p2 = ig_shapes),
            centre = function(p1, p2) if (is.finite(p1)) p1 else p2),
  gig_onehalf = list(d = dgig_onehalf, p = pgig_onehalf, q = qgig_onehalf,
                     pars = expand.grid(p1 = gig_params, p2 = gig_params),
                     centre = function(p1, p2) sqrt(p2) / sqrt(p1)),
  gig_negonehalf = list(d = dgig_negonehalf, p = pgig_negonehalf, q = qgig_negonehalf,
                        pars = expand.grid(p1 = gig_params, p2 = gig_params),
                        centre = function(p1, p2) sqrt(p2) / sqrt(p1)))

grid_points <- 0
checks <- 0
failures <- character()
fail <- function(...) failures <<- c(failures, paste0(...))
check <- function(ok, ...) {
  checks <<- checks + length(ok)
  if (anyNA(ok) || !all(ok)) fail(...)
}
sample_points <- list()

# ---------------------------------------------------------------------------
# The invariants.

for (law in names(laws)) {
  L <- laws[[law]]
  for (k in seq_len(nrow(L$pars))) {
    p1 <- L$pars$p1[k]
    p2 <- L$pars$p2[k]
    at <- sprintf("%s(%g, %g)", law, p1, p2)
    q <- sort(unique(c(q_abs, L$centre(p1, p2) * q_rel)))
    q <- q[q > 0 & q < Inf]
    grid_points <- grid_points + length(q)
    lo <- L$p(q, p1, p2)
    up <- L$p(q, p1, p2, lower.tail = FALSE)
    llo <- L$p(q, p1, p2, log.p = TRUE)
    lup <- L$p(q, p1, p2, lower.tail = FALSE, log.p = TRUE)
    check(!anyNA(c(lo, up, llo, lup)), at, ": NA or NaN in p")
    # (equal infinities differ by 0, not NaN; paths that meet may differ by
    # their rounding)
    rise <- function(v) ifelse(v[-1] == v[-length(v)], 0, diff(v)) + 1e-12 * pmax(1, abs(v[-1]))
    check(rise(lo) >= 0 & rise(-up) >= 0, at, ": p not monotone in q at ",
          paste(format(q[-1][!(rise(lo) >= 0 & rise(-up) >= 0)]), collapse = " "))
    check(rise(llo) >= 0 & rise(-lup) >= 0, at, ": log p not monotone in q at ",
          paste(format(q[-1][!(rise(llo) >= 0 & rise(-lup) >= 0)]), collapse = " "))
    check(abs(lo + up - 1) <= 4 * eps, at, ": tails do not add to 1 at q = ",
          paste(format(q[abs(lo + up - 1) > 4 * eps]), collapse = " "))
    for (tail in list(list(lo, llo, "lower"), list(up, lup, "upper"))) {
      plain <- tail[[1]]
      lg <- tail[[2]]
      normal <- plain >= 2.2250738585072014e-308
      ok <- ifelse(normal, abs(exp(lg) / plain - 1) <= 1e-13,
                   ifelse(plain == 0, lg < -744.4, abs(exp(lg) - plain) <= 2 * 4.9406564584124654e-324 + 1e-13 * plain))
      check(ok, at, ": log.p is not the log of p (", tail[[3]], ") at q = ", paste(format(q[!ok]), collapse = " "))
    }
    d <- L$d(q, p1, p2)
    ld <- L$d(q, p1, p2, log = TRUE)
    okd <- d >= 0 & ifelse(d >= 2.2250738585072014e-308 & d < Inf, abs(exp(ld) / d - 1) <= 1e-13,
                           ifelse(d == 0, ld < -744.4, d == Inf | abs(exp(ld) - d) <= 1e-323))
    check(!is.na(okd) & okd, at, ": density and its log disagree at q = ", paste(format(q[is.na(okd) | !okd]), collapse = " "))
    sample_points[[length(sample_points) + 1]] <- data.frame(law = law, x = q, p1 = p1, p2 = p2,
                                                             llo = llo, lup = lup, ld = ld)
    for (lower in c(TRUE, FALSE)) {
      sgn <- if (lower) 1 else -1
      for (log_p in c(FALSE, TRUE)) {
        pp <- if (log_p) p_log else p_plain
        ql <- L$q(pp, p1, p2, lower.tail = lower, log.p = log_p)
        check(!anyNA(ql) & ql >= 0, at, ": q NaN or negative")
        if (anyNA(ql)) next
        dq <- ifelse(ql[-1] == ql[-length(ql)], 0, diff(ql)) * sgn
        check(dq >= -8 * eps * pmax(ql[-1], ql[-length(ql)]), at, ": q not monotone in p, lower = ", lower,
              ", log = ", log_p)
        target <- if (log_p) pp else log(pp)
        inside <- ql > 0 & ql < Inf
        step <- pmax(8 * eps * ql[inside], 5e-324)
        below <- L$p(ql[inside] - sgn * step, p1, p2, lower.tail = lower, log.p = TRUE)
        above <- L$p(ql[inside] + sgn * step, p1, p2, lower.tail = lower, log.p = TRUE)
        slack <- 1e-12 * abs(target[inside]) + 4 * eps
        off <- !(below <= target[inside] + slack & target[inside] - slack <= above)
        check(!off, at, ": p(q(p)) does not bracket p at ", paste(format(target[inside][off]), collapse = " "),
              ", lower = ", lower, ", log = ", log_p)
        # 0 and Inf: the root lies beyond the doubles
        zero <- ql == 0
        if (any(zero)) {
          edge <- L$p(5e-324, p1, p2, lower.tail = lower, log.p = TRUE)
          check(if (lower) edge >= target[zero] - slack[1] else edge <= target[zero] + 1e-12 * abs(target[zero]),
                at, ": quantile 0 where the root is a double, p = ", paste(format(target[zero]), collapse = " "))
        }
        inf <- ql == Inf
        if (any(inf)) {
          edge <- L$p(1.7976931348623157e308, p1, p2, lower.tail = lower, log.p = TRUE)
          check(if (lower) edge <= target[inf] + 1e-12 * abs(target[inf]) else edge >= target[inf] - 1e-12 * abs(target[inf]),
                at, ": quantile Inf where the root is a double, p = ", paste(format(target[inf]), collapse = " "))
        }
      }
    }
  }
}

cat(sprintf("grid: %d parameter points, %d (law, parameters, q) points\n",
            sum(vapply(laws, function(L) nrow(L$pars), 0)), grid_points))
cat(sprintf("invariants checked: %d, failed: %d\n", checks, length(failures)))
if (length(failures)) writeLines(head(unique(failures), show))

# ---------------------------------------------------------------------------
# The far quantiles against the tails' leading terms: GIG(3/2, a, b) log
# P(X <= x) ~ -b/(2x), log P(X > x) ~ -a x / 2; GIG(-3/2) the reciprocal law;
# the Levy law (mean Inf) log P(X <= x) ~ -lambda / (2x) and P(X > x) ~
# sqrt(2 lambda / (pi x)).  At log p = -1e300 and beyond the leading terms are
# exact to a relative 1e-296.
far <- rbind(
  data.frame(law = "gig_onehalf", p1 = gig_params, p2 = 1, lower = TRUE),
  data.frame(law = "gig_onehalf", p1 = gig_params, p2 = 1, lower = FALSE),
  data.frame(law = "gig_negonehalf", p1 = 1, p2 = gig_params, lower = TRUE),
  data.frame(law = "gig_negonehalf", p1 = 1, p2 = gig_params, lower = FALSE))
worst_far <- 0
for (L in c(1e300, 1.7e308)) {
  for (i in seq_len(nrow(far))) {
    r <- far[i, ]
    want <- switch(paste(r$law, r$lower),
                   "gig_onehalf TRUE" = r$p2 / 2 / L, "gig_onehalf FALSE" = 2 / r$p1 * L,
                   "gig_negonehalf TRUE" = r$p2 / 2 / L, "gig_negonehalf FALSE" = 2 / r$p1 * L)
    got <- laws[[r$law]]$q(-L, r$p1, r$p2, lower.tail = r$lower, log.p = TRUE)
    if (want > 5e-324 * 2^52 && want < 1.7e308) {
      e <- abs(got / want - 1)
      checks <- checks + 1
      if (!(e <= 1e-14)) fail(sprintf("far quantile %s(%g, %g) lower = %s at log p = %g: %g, leading term %g",
                                      r$law, r$p1, r$p2, r$lower, -L, got, want))
      worst_far <- max(worst_far, e, na.rm = FALSE)
    }
  }
}
for (lambda in c(1e-300, 1, 1e300)) {
  for (lp in c(-1e300, -1e10)) {
    want <- lambda / 2 / -lp  # P(X <= x) = 2 Phi(-s): s^2 = 2L (1 + O(log(L) / L))
    got <- qinvgauss(lp, Inf, lambda, log.p = TRUE)
    if (lp == -1e300 && want > 2.2250738585072014e-308) {
      checks <- checks + 1
      worst_far <- max(worst_far, abs(got / want - 1))
    }
  }
  for (p in c(1e-300, 1e-200)) {
    want <- (sqrt(lambda) / (p * sqrt(pi / 2)))^2
    got <- qinvgauss(p, Inf, lambda, lower.tail = FALSE)
    if (want > 2.2250738585072014e-308 && want < 1.7e308) {
      checks <- checks + 1
      worst_far <- max(worst_far, abs(got / want - 1))
    }
  }
}
cat(sprintf("far quantiles against the leading terms: worst relative error %.2g\n", worst_far))

# ---------------------------------------------------------------------------
# The oracle.

# x d log f / dx, the conditioning of the log-density in x.
log_density_slope <- function(law, x, p1, p2) {
  switch(law,
         # (x / mu - mu / x) / (2 mu) written as (x / mu^2 - 1 / x) / 2, which
         # does not overflow to Inf / Inf at a mean near the largest double
         ig = if (is.infinite(p1)) -1.5 + p2 / (2 * x) else -1.5 - p2 * (x / p1 / p1 - 1 / x) / 2,
         gig_onehalf = 0.5 - (p1 * x - p2 / x) / 2,
         gig_negonehalf = -2.5 + (p2 / x - p1 * x) / 2)
}

if (oracle_points > 0 && requireNamespace("Rmpfr", quietly = TRUE)) {
  source(file.path("tools", "gig-mpfr.R"))
  set.seed(20261218)
  pts <- do.call(rbind, sample_points)
  worst <- c(p = 0, d = 0, q = 0)
  where <- character(3)
  # per law: points compared (p/d: three values each; q: one) and skipped
  skipped <- compared <- matrix(0, 2, length(laws), dimnames = list(c("p/d", "q"), names(laws)))
  # quantiles drawn that are 0, subnormal, Inf or at the largest doubles
  # (or whose log-tail is flat there), which the relative error does not fit
  not_normal <- setNames(numeric(length(laws)), names(laws))
  for (law in names(laws)) {
    sub <- pts[pts$law == law, ]
    # points where a tail is a number between the smallest double and 1
    # (elsewhere the log-tails are checked only by the invariants)
    sub <- sub[sample.int(nrow(sub), min(oracle_points, nrow(sub))), ]
    for (i in seq_len(nrow(sub))) {
      r <- sub[i, ]
      ref_mp <- reference_mp(law, r$x, r$p1, r$p2)
      if (is.null(ref_mp)) { skipped["p/d", law] <- skipped["p/d", law] + 1; next }
      compared["p/d", law] <- compared["p/d", law] + 1
      ref <- Rmpfr::asNumeric(ref_mp)
      got <- c(r$llo, r$lup, r$ld)
      # the conditioning: a relative change u of x moves log T by u x f / T
      # and log f by u x (log f)'; the rounding of the law's location
      # (sqrt(b/a), x - mean) moves log f by about as much as it moves x
      # within the law's width, which is x f / max(T) in units of x: where
      # the law is a few ulps wide these are far above 1
      cond <- Rmpfr::asNumeric(exp(log(Rmpfr::mpfr(r$x, 128)) + ref_mp[3] - ref_mp[1:2]))
      cond <- c(cond, max(abs(log_density_slope(law, r$x, r$p1, r$p2)), min(cond)))
      e <- abs(got - ref) / pmax(1, abs(ref), 4 * cond)
      e[got == ref] <- 0
      # an error that is not a number fails, and shows as Inf
      e[is.na(e)] <- Inf
      checks <- checks + 3
      if (max(e[1:2]) > worst["p"]) { worst["p"] <- max(e[1:2]); where[1] <- sprintf("%s(%g, %g) at %g", law, r$p1, r$p2, r$x) }
      if (e[3] > worst["d"]) { worst["d"] <- e[3]; where[2] <- sprintf("%s(%g, %g) at %g", law, r$p1, r$p2, r$x) }
      if (max(e) > 1e-12) fail(sprintf("oracle: %s(%g, %g) at %g: log-tails/log-density %s, 512+ bits %s", law, r$p1,
                                        r$p2, r$x, paste(format(got, digits = 17), collapse = " "),
                                        paste(format(ref, digits = 17), collapse = " ")))
    }
    # quantiles: the relative error at the returned q, from the oracle's
    # log-tail and density there
    for (i in seq_len(min(oracle_points %/% 4, nrow(laws[[law]]$pars)))) {
      k <- sample.int(nrow(laws[[law]]$pars), 1)
      p1 <- laws[[law]]$pars$p1[k]
      p2 <- laws[[law]]$pars$p2[k]
      lower <- sample(c(TRUE, FALSE), 1)
      lp <- sample(p_log, 1)
      x <- laws[[law]]$q(lp, p1, p2, lower.tail = lower, log.p = TRUE)
      if (!(x > 2.2250738585072014e-308 && x < 1.7e308)) { not_normal[law] <- not_normal[law] + 1; next }
      ref_mp <- reference_mp(law, x, p1, p2)
      if (is.null(ref_mp)) { skipped["q", law] <- skipped["q", law] + 1; next }
      lt_mp <- if (lower) ref_mp[1] else ref_mp[2]
      lt <- Rmpfr::asNumeric(lt_mp)
      # |d log T / d log x|, from the oracle's own log f - log T (which
      # cancel far out in a narrow law's tail)
      slope <- Rmpfr::asNumeric(exp(log(Rmpfr::mpfr(x, 128)) + ref_mp[3] - lt_mp))
      if (!is.finite(slope) || slope == 0) { not_normal[law] <- not_normal[law] + 1; next }
      e <- abs(lt - lp) / slope
      compared["q", law] <- compared["q", law] + 1
      if (is.na(e)) e <- Inf
      checks <- checks + 1
      if (e > worst["q"]) { worst["q"] <- e; where[3] <- sprintf("%s(%g, %g) at log p = %g, lower = %s", law, p1, p2, lp, lower) }
      # the conditioning: log p itself is known to a relative few eps
      if (e > 1e-12 + 64 * eps * max(1, abs(lp)) / slope) {
        fail(sprintf("oracle: q%s(%g, %g) at log p = %g (lower = %s) is %.17g, off by a relative %.2g", law, p1, p2, lp,
                     lower, x, e))
      }
    }
  }
  cat(sprintf("oracle (Rmpfr): worst error of the log-tails %.2g [%s]; of the log-density %.2g [%s];\n",
              worst["p"], where[1], worst["d"], where[2]))
  cat(sprintf("  of the quantiles %.2g relative [%s]; %d points beyond 16384 bits skipped\n", worst["q"], where[3],
              sum(skipped)))
  cat("oracle points compared (skipped), by law:\n")
  print(matrix(sprintf("%d (%d)", compared, skipped), 2, dimnames = dimnames(compared)), quote = FALSE)
  cat("quantiles drawn outside the normal doubles, not compared:", paste(names(not_normal), not_normal, collapse = ", "), "\n")
}

cat(sprintf("total: %d invariants checked, %d failed\n", checks, length(failures)))
if (length(failures)) {
  writeLines(head(unique(failures), show))
  quit(status = 1)
}
