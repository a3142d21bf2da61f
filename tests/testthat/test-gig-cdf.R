# Distribution functions of GIG(-1/2, a, b) = IG(sqrt(b/a), b), GIG(3/2, a, b)
# and GIG(-3/2, a, b), through their registered routines.

pig <- function(x, a, b) call_routine("_zelko_pinvgauss_export", x, a, b)
p_onehalf <- function(x, a, b) call_routine("_zelko_pgig_onehalf_export", x, a, b)
p_negonehalf <- function(x, a, b) call_routine("_zelko_pgig_negonehalf_export", x, a, b)

# P(X <= x) and P(X > x) for X ~ GIG(p, a, b), by integrate() of the density
# x^(p-1) e^{-(a x + b/x)/2} / (2 (b/a)^(p/2) K_p(sqrt(ab))).  The Bessel
# function is taken exponentially scaled and the density in log space, so
# large a*b neither overflows nor underflows.  The smaller tail is integrated
# (left of the mode from 0, right of it to Inf) and the other is 1 minus it.
gig_cdf_by_quadrature <- function(x, p, a, b) {
  omega <- sqrt(a * b)
  log_norm <- log(2) + (p / 2) * log(b / a) + log(besselK(omega, p, expon.scaled = TRUE)) - omega
  density <- function(y) exp((p - 1) * log(y) - (a * y + b / y) / 2 - log_norm)
  mode <- ((p - 1) + sqrt((p - 1)^2 + a * b)) / a
  integral <- function(lo, hi) integrate(density, lo, hi, rel.tol = 1e-12, abs.tol = 0, subdivisions = 1000L)$value
  if (x <= mode) {
    lower <- integral(0, x)
    c(lower = lower, upper = 1 - lower)
  } else {
    upper <- integral(x, Inf)
    c(lower = 1 - upper, upper = upper)
  }
}

test_that("reference values", {
  expect_identical(signif(pig(1, 1, 1), 3), 0.668)
  expect_identical(signif(pig(0.5, 1, 1), 3), 0.365)
  expect_identical(signif(p_onehalf(1, 1, 1), 3), 0.101)
  expect_identical(signif(p_onehalf(2, 1, 1), 3), 0.321)
  expect_identical(signif(p_negonehalf(1, 1, 1), 3), 0.899)
})

test_that("large inverse-Gaussian shapes keep their accuracy (e^{2 sqrt(ab)} Phi(z2) in log space)", {
  # IG(1, 354) at 0.9 and IG(1, 1000) at 1, against integrate() of the IG
  # density: a product formed after Phi(z2) underflows gives 0.023669 and NaN.
  ig_cdf <- function(q, mu, lambda) {
    integrate(function(x) sqrt(lambda / (2 * pi * x^3)) * exp(-lambda * (x - mu)^2 / (2 * mu^2 * x)),
              0, q, rel.tol = 1e-12)$value
  }
  expect_equal(pig(0.9, 354, 354), ig_cdf(0.9, 1, 354), tolerance = 1e-9)
  expect_equal(round(pig(0.9, 354, 354), 6), 0.025149)
  expect_equal(pig(1, 1000, 1000), ig_cdf(1, 1, 1000), tolerance = 1e-9)
  expect_equal(round(pig(1, 1000, 1000), 4), 0.5063)
})

test_that("pinvgauss agrees with statmod over means, shapes up to 1e6 and both tails", {
  skip_if_not_installed("statmod")
  grid <- expand.grid(mu = c(1e-3, 0.5, 1, 3, 100), lambda = c(1e-3, 0.1, 1, 10, 354, 1000, 1e4, 1e6),
                      ratio = c(0.01, 0.1, 0.5, 0.9, 0.99, 1, 1.01, 1.1, 2, 5, 20))
  grid$q <- grid$mu * grid$ratio
  ours <- mapply(function(q, mu, lambda) pig(q, lambda / mu^2, lambda), grid$q, grid$mu, grid$lambda)
  theirs <- statmod::pinvgauss(grid$q, grid$mu, grid$lambda)
  expect_false(anyNA(ours))
  # Both are sums of positive terms in the lower tail, so they agree in
  # relative terms down to the smallest values (observed: 4e-11); near the
  # median of the most concentrated laws the two differ by up to 1.5e-12.
  expect_lt(max(abs(ours - theirs)), 1e-11)
  relevant <- theirs > 1e-300
  expect_lt(max(abs(ours - theirs)[relevant] / theirs[relevant]), 1e-9)
  expect_true(all(ours[!relevant] < 1e-290))
})

test_that("pgig_onehalf and pgig_negonehalf agree with integrate() of the GIG density, large a*b included", {
  # (0.25, c^2) are the parameters the KG sampler weighs its pieces with; a*b
  # up to 1e6 puts sqrt(ab) beyond the overflow of e^{2 sqrt(ab)} and the
  # underflow of K_{1/2}(sqrt(ab)).
  params <- list(c(1, 1), c(0.25, 0.01), c(0.25, 4), c(0.25, 2500), c(0.25, 640000), c(0.25, 4e6),
                 c(1000, 1000), c(0.01, 100), c(400, 0.25), c(3, 1e-4))
  for (ab in params) {
    for (p in c(1.5, -1.5)) {
      mode <- ((p - 1) + sqrt((p - 1)^2 + ab[1] * ab[2])) / ab[1]
      for (x in mode * c(0.05, 0.2, 0.5, 0.8, 0.95, 1, 1.05, 1.25, 2, 5, 20)) {
        want <- gig_cdf_by_quadrature(x, p, ab[1], ab[2])
        got <- if (p > 0) p_onehalf(x, ab[1], ab[2]) else p_negonehalf(x, ab[1], ab[2])
        label <- sprintf("GIG(%g, %g, %g) at %g", p, ab[1], ab[2], x)
        # Absolute agreement everywhere (observed error at most 2e-14); in the
        # far tails the formulas are differences of nearly equal terms and
        # carry no relative accuracy, so relative agreement is asked only
        # where the smaller tail is at least 1e-4.
        expect_lt(abs(got - want[["lower"]]), 1e-12, label = label)
        if (min(want) >= 1e-4) expect_lt(abs(got - want[["lower"]]) / min(want), 1e-10, label = label)
      }
    }
  }
})

test_that("pgig_onehalf where the KG sampler calls it: the kept form is accurate, large c is finite", {
  # At x = 1/t and (a, b) = (1/4, c^2) the form computed with erfc agrees with
  # the erfc-free one, (1 - h)(1 - w) + h v - h sqrt(2x/(pi b)) e^{omega - ax/2 - b/(2x)},
  # to rounding: the piece weights computed from it are exact to the last bits.
  x <- 19.904854794084276
  erfc_free <- function(x, a, b) {
    omega <- sqrt(a * b)
    h <- omega / (1 + omega)
    (1 - h) * (1 - pig(1 / x, b, a)) + h * pig(x, a, b) -
      h * sqrt(2 * x / (pi * b)) * exp(omega - a * x / 2 - b / (2 * x))
  }
  for (c in c(0.01, 0.5, 1, 2, 5, 10, 20, 30)) {
    expect_equal(p_onehalf(x, 0.25, c^2), erfc_free(x, 0.25, c^2), tolerance = 1e-14, label = paste("c =", c))
  }
  # Beyond c = 709.78, e^{2 sqrt(ab)} = e^c overflows, and beyond c = 1410 the
  # Bessel factor underflows; the probability of the left piece is still 1.
  for (c in c(300, 709, 710, 1000, 1420, 5000)) {
    value <- p_onehalf(x, 0.25, c^2)
    expect_true(is.finite(value) && abs(value) < 1e-300, label = paste("c =", c))
  }
})

test_that("pgig_negonehalf(x, a, b) is 1 - pgig_onehalf(1/x, b, a)", {
  for (x in c(1e-3, 0.05, 0.3, 1, 4, 50)) {
    for (ab in list(c(1, 1), c(0.25, 9), c(100, 0.25), c(0.25, 1e6))) {
      expect_equal(p_negonehalf(x, ab[1], ab[2]) + p_onehalf(1 / x, ab[2], ab[1]), 1, tolerance = 2e-16)
    }
  }
  # Reciprocal law, not the inverse-Gaussian one.
  expect_gt(abs(p_negonehalf(1, 1, 1) - pig(1, 1, 1)), 0.2)
})

test_that("edges of the domain give 0, NaN or the Levy law as IEEE arithmetic does", {
  levy <- 2 * pnorm(-1)
  cases <- data.frame(
    x = c(0, -0, -1, NaN, Inf, 1, 1, 1, 1, 1, 1, 1, 2^1023, 2^-1023, 1e300),
    a = c(1, 1, 1, 1, 1, 0, 1, -1, -1, Inf, NaN, 1, 1, 1, 1),
    b = c(1, 1, 1, 1, 1, 1, 0, 1, -1, 1, 1, NaN, 1, 1, 1)
  )
  # NA marks NaN; columns are pinvgauss, pgig_onehalf, pgig_negonehalf.
  expected <- rbind(
    c(0, NA, 0),       # x = +0: w evaluates pinvgauss at +Inf
    c(NA, NA, 0),      # x = -0: b/x = -Inf
    c(NA, NA, NA),     # x < 0
    c(NA, NA, NA),     # x NaN
    c(NA, NA, NA),     # x = Inf: z1 = (k Inf - 1) 0
    c(levy, NA, NA),   # a = 0: GIG(-1/2, 0, b) is the Levy law of scale b
    c(NA, NA, NA),     # b = 0
    c(NA, NA, NA),     # a < 0
    c(NA, NA, NA),     # a < 0, b < 0
    c(NA, NA, NA),     # a = Inf
    c(NA, NA, NA),     # a NaN
    c(NA, NA, NA),     # b NaN
    c(1, NA, 1),       # 2x overflows: e^{-ax/2} = 0 multiplies an infinite Q
    c(0, 0, NA),       # the same, through pgig_negonehalf's call at 1/x
    c(1, 1, 1)
  )
  for (i in seq_len(nrow(cases))) {
    got <- c(pig(cases$x[i], cases$a[i], cases$b[i]), p_onehalf(cases$x[i], cases$a[i], cases$b[i]),
             p_negonehalf(cases$x[i], cases$a[i], cases$b[i]))
    label <- sprintf("(x, a, b) = (%g, %g, %g)", cases$x[i], cases$a[i], cases$b[i])
    expect_identical(is.na(got), is.na(expected[i, ]), label = label)
    expect_equal(got[!is.na(got)], expected[i, !is.na(expected[i, ])], tolerance = 1e-15, label = label)
  }
  # The zero that pgig_negonehalf returns at x = +-0 is +0.
  expect_identical(1 / p_negonehalf(-0, 1, 1), Inf)
  expect_identical(1 / p_negonehalf(0, 1, 1), Inf)
})
