# Far tails, far quantiles and extreme parameters of every law: each case a
# value whose truth comes from the leading asymptotic term of the tail (exact
# to a relative O(log L / L) at L = -log p, below the tolerance given), from
# a closed form, or, where stated, from an exact evaluation at high precision.

# KG(1, 0) lower tail: log P(X <= q) = -1/(8q) - log(q)/2 + log(sqrt(2/pi)) +
# O(q), so q = 1/(8 L') with L' = L + log(q)/2 - log(sqrt(2/pi)).
kg_lower_quantile <- function(L) {
  q <- 1 / (8 * L)
  for (i in 1:3) q <- 1 / (8 * (L + log(q) / 2 - log(sqrt(2 / pi))))
  q
}
# KG(1, c) upper tail above 1/(4 pi): the k = 1 term of the large-x series,
# log P(X > q) = log(4 pi^2 / r1) - r1 q + a/2 + log((1 - e^-a)/a), exactly
# up to terms below e^{-6 pi^2 q}.
kg_upper_quantile <- function(L, a) {
  r1 <- 2 * pi^2 + a^2 / 2
  (log(4 * pi^2 / r1) + a / 2 + log(-expm1(-a) / a) + L) / r1
}

test_that("quantiles far out in log.p are the tails' leading terms", {
  cases <- list(
    list(qkg(-1e30, c = 1, log.p = TRUE), 1.25e-31, 1e-12),
    list(qkg(-1e300, 0, log.p = TRUE), 1.25e-301, 1e-12),
    list(qkg(-1e200, 1, log.p = TRUE), 1.25e-201, 1e-12),
    list(qkg(-1e21, 0, log.p = TRUE), kg_lower_quantile(1e21), 1e-13),
    list(qkg(-1e17, 0, log.p = TRUE), kg_lower_quantile(1e17), 1e-13),
    list(qkg(-1e50, 100, log.p = TRUE), 1.25e-51, 1e-12),
    list(qkg(-1e18, 100, lower.tail = FALSE, log.p = TRUE), kg_upper_quantile(1e18, 100), 1e-13),
    list(qkg(-5000, 3, lower.tail = FALSE, log.p = TRUE), kg_upper_quantile(5000, 3), 1e-12),
    # GIG(3/2, a, b): log P(X <= x) ~ -b/(2x), log P(X > x) ~ -a x/2;
    # GIG(-3/2, a, b) the reciprocal law; IG(mu, lambda): log P(X > x) ~
    # -lambda x / (2 mu^2).
    list(qgig_onehalf(-1e294, 2, 3, log.p = TRUE), 1.5e-294, 1e-12),
    list(qgig_negonehalf(-1e300, 1, 1, log.p = TRUE), 5e-301, 1e-12),
    list(qgig_onehalf(-1e300, 1, 1, lower.tail = FALSE, log.p = TRUE), 2e300, 1e-12),
    list(qinvgauss(-1e300, 1, 1, lower.tail = FALSE, log.p = TRUE), 2e300, 1e-12),
    list(qinvgauss(-1e216, 1, 1, lower.tail = FALSE, log.p = TRUE), 2e216, 1e-12)
  )
  for (i in seq_along(cases)) {
    expect_rel_equal(cases[[i]][[1]], cases[[i]][[2]], tol = cases[[i]][[3]], info = paste("case", i))
  }
})

test_that("qkg at huge |c| is 1/(2|c|) to the law's relative width sqrt(2/|c|)", {
  cases <- data.frame(p = c(0.5, 0.9, 0.3, 0.01, 0.5, 0.5, 0.99),
                      c = c(1e45, 1e38, -1e60, 1e34, 1e300, 1e308, 1.79e308))
  for (i in seq_len(nrow(cases))) {
    c <- cases$c[i]
    # the quantile of the normal law of width sqrt(2/|c|) about 1, plus the
    # rounding of a subnormal result
    tol <- 3 * sqrt(2 / abs(c)) + 8 * 5e-324 * 2 * abs(c) + 2e-15
    # 2 (|c| q): 2|c| itself overflows from |c| = 9e307
    expect_rel_equal(2 * (abs(c) * qkg(cases$p[i], c)), 1, tol = tol, info = paste("case", i))
    expect_rel_equal(2 * (abs(c) * qkg(cases$p[i], c, lower.tail = FALSE)), 1, tol = tol, info = paste("case", i))
  }
  expect_rel_equal(qkg(0.5, 1e200, lower.tail = FALSE), 5e-201, tol = 1e-14)
})

test_that("qkg far out in the lower log tail at huge |c| returns the subnormal root", {
  # Near the mode 1/(2a) of KG(1, a) at huge a, log P(X <= q) is
  # -(a/4) (1 - y)^2 / y to a relative O(1/a), y = 2 a q: the smaller root of
  # (1 - y)^2 / y = 4 L / a, written without cancellation.  At L = 1e300 and
  # a = 1.79e308 the quantile is about 2.8e-309, a subnormal double; its
  # start once overflowed in 2a and the result was 0.
  for (L in c(1e300, 1e305)) {
    a <- 1.79e308
    t <- 4 * L / a
    y <- 2 / ((2 + t) + sqrt(t * (4 + t)))
    x <- qkg(-L, c = a, log.p = TRUE)
    expect_gt(x, 0)
    expect_lt(x, .Machine$double.xmin)
    # the subnormals' spacing 5e-324 is 1.8e-15 of x
    expect_rel_equal(x, 0.5 * y / a, tol = 1e-12, info = paste("L =", L))
  }
})

test_that("pkg and dkg resolve the mode of KG(1, c) for |c| up to the largest double", {
  # q = 0.5/1e300 lies above the mode: 2cq - 1 = 7.7564e-17 exactly (Rmpfr,
  # 2000 bits), 1e133 standard deviations; the upper tail's log is then
  # -(2cq - 1)^2 / (8q) to a relative 1e-260.
  q <- 0.5 / 1e300
  expect_identical(pkg(q, 1e300), 1)
  expect_rel_equal(pkg(q, 1e300, lower.tail = FALSE, log.p = TRUE), -1.5040377877758733e+267, tol = 1e-12)
  # The law's width, a relative sqrt(2/|c|), is far below an ulp here: the
  # distribution function steps from 0 to 1 between two doubles about
  # 1/(2|c|), the mode, and the quantile lies within a few ulps of that step
  # (among the subnormals, within a few multiples of the smallest double).
  for (c in c(1e299, 1e305, 1.79e308)) {
    q <- qkg(0.5, c)
    ulps <- 8 * max(q * 2^-52, 5e-324)
    expect_identical(pkg(c(q - ulps, q + ulps), c), c(0, 1), info = format(c))
  }
})

test_that("pgig_onehalf keeps its tails below x = b / DBL_MAX", {
  # log P(X <= x) ~ -b/(2x) = -1.5e310: -Inf; the upper tail is 1.
  expect_identical(pgig_onehalf(1e-310, 2, 3), 0)
  expect_identical(pgig_onehalf(1e-310, 2, 3, log.p = TRUE), -Inf)
  expect_identical(pgig_onehalf(1e-310, 2, 3, lower.tail = FALSE), 1)
})

test_that("pinvgauss keeps the upper tail where lambda / x or the tail underflows", {
  # Levy: P(X > x) = P(|Z| < s) = s sqrt(2/pi) (1 - s^2/6 + ...), s = sqrt(lambda/x).
  s <- 1e-200
  expect_rel_equal(pinvgauss(1e300, Inf, 1e-100, lower.tail = FALSE), s * sqrt(2 / pi), tol = 1e-14)
  expect_rel_equal(pinvgauss(1e300, Inf, 1e-100, lower.tail = FALSE, log.p = TRUE), log(s * sqrt(2 / pi)), tol = 1e-14)
  expect_identical(pinvgauss(1e300, Inf, 1e-100), 1)
  # IG(1, 1): log P(X > x) = -(x - 1)^2 / (2x) - log(sqrt(x) ...) ~ -x/2 + 1.
  for (x in c(1e215, 1e216, 1e300)) {
    expect_rel_equal(pinvgauss(x, 1, 1, lower.tail = FALSE, log.p = TRUE), -x / 2, tol = 1e-12, info = format(x))
  }
})

test_that("kg_mean and kg_var at b = Inf and c = +-Inf", {
  expect_identical(kg_var(Inf, 1e200), Inf)
  expect_identical(kg_mean(Inf, 3), Inf)
  expect_warning(out <- kg_mean(Inf, -Inf), "NaNs produced", fixed = TRUE)
  expect_identical(out, NaN)
  expect_warning(out <- kg_var(c(1, Inf), Inf), "NaNs produced", fixed = TRUE)
  expect_identical(out, c(NaN, NaN))
})

test_that("GIG(+-3/2) d/p/q give NaN with a warning for a or b outside [1e-300, 1e300]", {
  calls <- list(
    quote(pgig_onehalf(1e-200, 1e300, 5e-324)),
    quote(pgig_negonehalf(1e100, 5e-324, 1e300)),
    quote(qgig_onehalf(0.25, 0.001, 5e-324)),
    quote(qgig_negonehalf(0.9, 5e-324, 1)),
    quote(dgig_onehalf(1, 1e301, 1)),
    quote(pgig_negonehalf(c(0.01, 0.1), 5e-324, 5e-324, lower.tail = FALSE))
  )
  for (cl in calls) {
    expect_warning(out <- eval(cl), "NaNs produced", fixed = TRUE)
    expect_true(all(is.nan(out)), info = deparse(cl))
  }
  # The ends of the range are computed.
  expect_equal(pgig_onehalf(qgig_onehalf(0.3, 1e-300, 1e300), 1e-300, 1e300), 0.3, tolerance = 1e-10)
})

test_that("qinvgauss with a subnormal shape is monotone and inverts pinvgauss", {
  p <- c(0.1, 0.3, 0.5, 0.9)
  q <- qinvgauss(p, 0.001, 1e-310)
  expect_false(is.unsorted(q, strictly = TRUE))
  expect_rel_equal(pinvgauss(q, 0.001, 1e-310), p, tol = 1e-8)
})

# The ends of the documented ranges, where the law's own scale (the mean, or
# sqrt(b/a)) leaves [1e-300, 1e300] while the parameters are in range.  Each
# truth is a leading asymptotic term whose neglected terms are far below the
# tolerance:
#  - IG(mu, lambda) with x << mu or x = mu and s = sqrt(lambda/x) tiny:
#    P(X > x) = Phi(s (1 - x/mu)) - e^{2 lambda/mu} Phi(-s (1 + x/mu)) =
#    2 s phi(0) (1 + O(s^2 + lambda/(mu s))); Levy law (mean Inf): P(X > x) =
#    sqrt(2/pi) s (1 + O(s^2)), log P(X <= x) = -lambda/(2x) (1 + O(log(L)/L));
#  - GIG(3/2, a, b) far below its scale: P(X <= x) = (2/3) x^{3/2} / N
#    (1 + O(b/x + a x)), N = 2 (b/a)^{3/4} K_{3/2}(omega); far above it
#    log P(X > x) = log((2/a)^{3/2} Gamma(3/2, a x / 2)) - log N (1 + O(b/x));
#  - GIG(+-3/2) with omega = sqrt(ab) = 1e200: a law of relative width
#    omega^{-1/2} = 1e-100 about sqrt(b/a), so every quantile is sqrt(b/a) to
#    an ulp.
gig32_log_norm <- function(a, b) {
  omega <- sqrt(a) * sqrt(b)
  log(2) + 0.75 * (log(b) - log(a)) + 0.5 * log(pi / (2 * omega)) - omega + log1p(1 / omega)
}

test_that("IG and GIG(+-3/2) at the ends of the law's scale: tails, log scale and quantiles", {
  s <- sqrt(1000 / c(1e300, 1.79e308))
  up <- sqrt(2 / pi) * s
  expect_identical(pinvgauss(c(1e300, 1.79e308), 1.79e308, 1000), c(1, 1))  # was c(1, 0.5)
  expect_rel_equal(pinvgauss(c(1e300, 1.79e308), 1.79e308, 1000, lower.tail = FALSE), up, tol = 1e-14)
  expect_rel_equal(pinvgauss(c(1e300, 1.79e308), 1.79e308, 1000, log.p = TRUE), -up, tol = 1e-14)
  expect_rel_equal(pinvgauss(c(1e300, 1.79e308), 1.79e308, 1000, lower.tail = FALSE, log.p = TRUE), log(up),
                   tol = 1e-14)
  x1 <- 1e-20
  x2 <- 1e-100
  lower32 <- log(2 / 3) + 1.5 * log(c(x1, x2)) - gig32_log_norm(1e-300, 1e-300)  # -1106.6, -1382.9
  cases <- list(
    # Levy upper tail sqrt(2 lambda / (pi x)) = 1e-300 at x = 6.4e299 (was Inf)
    list(qinvgauss(1e-300, Inf, 1e-300, lower.tail = FALSE), (sqrt(1e-300) / (1e-300 * sqrt(pi / 2)))^2, 1e-14),
    # Levy lower tail: x = lambda / (2L) (was -0)
    list(qinvgauss(-1e300, Inf, 1, log.p = TRUE), 5e-301, 1e-14),
    list(qinvgauss(-1e300, Inf, 1e300, log.p = TRUE), 0.5, 1e-14),
    # omega = 1e200 (were 4.6e12 and 2.2e-13)
    list(qgig_negonehalf(c(1e-10, 0.5, 0.9), 1e300, 1e100), rep(1e-100, 3), 4e-16),
    list(qgig_onehalf(1e-300, 1e100, 1e300), 1e100, 4e-16),
    list(qgig_onehalf(-50, 1e100, 1e300, log.p = TRUE), 1e100, 4e-16),
    # omega = 1e-300 far below the scale: were 7.98e-201 and -460.7 at 1e-100
    list(pgig_onehalf(c(x1, x2), 1e-300, 1e-300, log.p = TRUE), lower32, 1e-13),
    list(pgig_negonehalf(1 / c(x1, x2), 1e-300, 1e-300, lower.tail = FALSE, log.p = TRUE), lower32, 1e-13),
    # the GIG(3/2, 1e-10, 1) quantile 2e310 is beyond the doubles, its
    # reciprocal 5e-311 (a subnormal with 43 bits) is not (was 0)
    list(qgig_negonehalf(-1e300, 1, 1e-10, log.p = TRUE), 5e-311, 1e-12),
    # x below 1/DBL_MAX: the far upper tail of GIG(3/2, 1e-300, 1) at 1/x
    # (was -Inf)
    list(pgig_negonehalf(1e-310, 1, 1e-300, log.p = TRUE),
         pgamma(1e-300 / 2e-310, 1.5, lower.tail = FALSE, log.p = TRUE) + lgamma(1.5) + 1.5 * log(2e300) -
           gig32_log_norm(1e-300, 1), 1e-14),
    # x subnormal with a = 1e300: sqrt(a/x) overflows, A = sqrt(b/x) does
    # not; log P(X <= x) = -b/(2x) (1 + O(log(x)/(b/x))) (was -Inf)
    list(pgig_onehalf(5e-324, 1e300, 1e-300, log.p = TRUE), -1e-300 / (2 * 5e-324), 1e-18 * 1e5)
  )
  for (i in seq_along(cases)) {
    expect_rel_equal(cases[[i]][[1]], cases[[i]][[2]], tol = cases[[i]][[3]], info = paste("case", i))
  }
  # Quantiles against independent distribution functions: the Levy lower tail
  # 2 Phi(-sqrt(lambda/x)) from pnorm (R's qchisq left it 5e-12 off on the
  # log scale), and GIG(3/2) at omega = 1e-300 near its median, where the
  # solver's lower tail was 4e-13 off (checked against Rmpfr by
  # tools/sweep-ig-gig.R): pgig's direct sum there is good to 1e-15.
  for (lp in c(-30, -1e-3, -1e5)) {
    q <- qinvgauss(lp, Inf, 1, log.p = TRUE)
    expect_rel_equal(log(2) + pnorm(-1 / sqrt(q), log.p = TRUE), lp, tol = 1e-14, info = format(lp))
  }
  lp <- log(-expm1(-1e-3))
  q <- qgig_onehalf(lp, 1e-300, 1e-300, log.p = TRUE)
  expect_rel_equal(pgig_onehalf(q, 1e-300, 1e-300, log.p = TRUE), lp, tol = 1e-13)
  expect_identical(pgig_onehalf(c(x1, x2), 1e-300, 1e-300), c(0, 0))
  expect_identical(pgig_negonehalf(1 / c(x1, x2), 1e-300, 1e-300, lower.tail = FALSE), c(0, 0))
  # omega = 1e200: the distribution function steps from 0 to 1 within a few
  # ulps of the quantile
  q <- qgig_negonehalf(0.9, 1e300, 1e100)
  expect_identical(pgig_negonehalf(q * (1 + c(-8, 8) * 2^-52), 1e300, 1e100), c(0, 1))
})

test_that("far lower-tail quantiles down to log p = -DBL_MAX are the subnormal roots", {
  # Leading terms, each good far below the spacing of the subnormals:
  # KG(1, c): log P = -(1 - 2aq)^2/(8q) + O(log q), a = |c|, whose root is
  #   q = 1/(2 (a + 2L + 2 sqrt(L (a + L)))), L = -log p (1/(8L) at a = 0);
  # IG(mu, lambda) and Levy: log P = -lambda/(2x) - log(lambda/x)/2 + O(1).
  skip_if_not_installed("Rmpfr")
  mp <- function(v) Rmpfr::mpfr(v, 200)
  kg_root <- function(L, a) as.numeric(1 / (2 * (mp(a) + 2 * mp(L) + 2 * sqrt(mp(L) * (mp(a) + mp(L))))))
  ig_root <- function(L, lambda, k) lambda / (2 * (L - 0.5 * (log(2) + log(L)) + k))
  cases <- list(
    list(qkg(-5e307, 0, log.p = TRUE), kg_root(5e307, 0)),
    list(qkg(-1.7e308, 0, log.p = TRUE), kg_root(1.7e308, 0)),
    list(qkg(-1.7e308, 1, log.p = TRUE), kg_root(1.7e308, 1)),
    list(qkg(-1.7e308, 100, log.p = TRUE), kg_root(1.7e308, 100)),
    list(qkg(-1.7e308, 1.79e308, log.p = TRUE), kg_root(1.7e308, 1.79e308)),
    # log P = log phi(z1) - log|z1|: k = log sqrt(2 pi)
    list(qinvgauss(-1e20, 1, 1e-300, log.p = TRUE), ig_root(1e20, 1e-300, -log(sqrt(2 * pi)))),
    # Levy: log 2 Phi(-s) = -s^2/2 - log s + log sqrt(2/pi)
    list(qinvgauss(-1e308, Inf, 1, log.p = TRUE), ig_root(1e308, 1, 0.5 * log(pi / 2)))
  )
  for (i in seq_along(cases)) {
    x <- cases[[i]][[1]]
    y <- cases[[i]][[2]]
    # within one spacing of the subnormals (2^-1074) of the root, or 1e-14
    expect_lte(abs(x / y - 1), max(1e-14, 2^-1074 / y), label = paste("case", i))
  }
  # the Levy lower tail where shape/x overflows (was -Inf), and its density
  lx <- log(mp(5e-309))
  oracle_p <- -1 / (2 * mp(5e-309)) + 0.5 * lx + 0.5 * log(2 / Rmpfr::Const("pi", 200))
  expect_rel_equal(pinvgauss(5e-309, Inf, 1, log.p = TRUE), as.numeric(oracle_p), tol = 1e-15)
  expect_identical(pinvgauss(5e-309, Inf, 1, lower.tail = FALSE), 1)
  oracle_d <- -log(sqrt(2 * Rmpfr::Const("pi", 200))) - 1.5 * lx - 1 / (2 * mp(5e-309))
  expect_rel_equal(dinvgauss(5e-309, Inf, 1, log = TRUE), as.numeric(oracle_d), tol = 1e-15)
})
