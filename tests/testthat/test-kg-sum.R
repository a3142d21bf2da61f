# KG(b, c) at real b: the density, both tails and the quantile function
# against 128-bit inversion integrals (tools/kg-sum-reference.R), the
# convolution of two KG(1, c) densities, the b = 1 kernels, and the draws of
# rkg at real b against pkg.

reference <- read.csv(test_path("fixtures", "kg-sum-reference.csv"))

# Plain-R transcription of the inversion path: u = runif(1), the quantile of
# u in the tail holding at most 1/2.
inverted <- function(u, b, c) {
  ifelse(u <= 0.5, qkg(log(u), c, log.p = TRUE, b = b),
         qkg(log1p(-u), c, lower.tail = FALSE, log.p = TRUE, b = b))
}

test_that("density and tails match the high-precision inversion integrals", {
  # Every value, in both tails and on the log scale, to 1e-12 relative (of
  # the value, i.e. 1e-12 absolute on the log scale).  A wrong branch of the
  # transform's logarithm, a step too coarse for the singularities or a
  # cancelled exponent is off by far more (1e-3 to 1e-1 at the points that
  # found them).
  for (i in seq_len(nrow(reference))) {
    r <- reference[i, ]
    lower <- r$tail == "lower"
    lp <- pkg(r$x, r$c, lower.tail = lower, log.p = TRUE, b = r$b)
    ld <- dkg(r$x, r$c, log = TRUE, b = r$b)
    info <- sprintf("b = %g, c = %g, x = %g", r$b, r$c, r$x)
    expect_lt(abs(lp - r$log_p), 1e-12 * max(1, abs(r$log_p)), label = info)
    expect_lt(abs(ld - r$log_d), 1e-12 * max(1, abs(r$log_d)), label = info)
    # the other tail, where it is not within rounding of 1
    if (r$log_p < -1e-3) {
      other <- pkg(r$x, r$c, lower.tail = !lower, b = r$b)
      expect_lt(abs(other / -expm1(r$log_p) - 1), 1e-12, label = info)
    }
  }
})

test_that("KG(2, c) is the convolution of two KG(1, c) densities", {
  # integrate() of the b = 1 density (tested on its own) against itself; its
  # own accuracy, 1e-11, bounds the comparison.
  for (c in c(0, 2, 40)) {
    m <- kg_mean(2, c)
    for (x in m * c(0.3, 1, 2.5)) {
      conv <- integrate(function(u) dkg(u, c) * dkg(x - u, c), 0, x, rel.tol = 1e-13,
                        subdivisions = 1000L)$value
      expect_lt(abs(dkg(x, c, b = 2) / conv - 1), 1e-10, label = sprintf("c = %g, x = %g", c, x))
    }
  }
})

test_that("b = 1 is the KG(1, c) code, and b near 1 is continuous with it", {
  x <- c(0.01, 0.05, 0.2, 1)
  expect_identical(dkg(x, 3, b = 1), dkg(x, 3))
  expect_identical(pkg(x, 3, lower.tail = FALSE, log.p = TRUE, b = 1),
                   pkg(x, 3, lower.tail = FALSE, log.p = TRUE))
  expect_identical(qkg(c(0.1, 0.9), 3, b = 1), qkg(c(0.1, 0.9), 3))
  # d log f / db is of order 1 here: b = 1 + 1e-9 moves the values by ~1e-9,
  # a wrong law or normalisation by far more.
  expect_lt(max(abs(dkg(x, 3, log = TRUE, b = 1 + 1e-9) - dkg(x, 3, log = TRUE))), 1e-7)
  expect_lt(max(abs(pkg(x, 3, log.p = TRUE, b = 1 + 1e-9) / pkg(x, 3, log.p = TRUE) - 1)), 1e-7)
})

test_that("qkg inverts pkg at real b in both tails and on the log scale", {
  # 72 quantile solves in long double: minutes each on valgrind's CPU, which
  # carries long double in double (the trapezoid sums, run to 1e-19, may
  # never get there); the density and tail routines they call are under the
  # memory check in the test above
  skip_if_memcheck()
  cases <- expand.grid(b = c(0.01, 2.5, 1e3, 1e6), c = c(0, 4, 1e4))
  for (i in seq_len(nrow(cases))) {
    b <- cases$b[i]; c <- cases$c[i]
    for (lp in c(-600, -20, -1)) {
      for (lower in c(TRUE, FALSE)) {
        q <- qkg(lp, c, lower.tail = lower, log.p = TRUE, b = b)
        back <- pkg(q, c, lower.tail = lower, log.p = TRUE, b = b)
        expect_lt(abs(back - lp), 1e-10 * abs(lp), label = sprintf("b = %g, c = %g, %g %s", b, c, lp, lower))
      }
    }
  }
})

test_that("d/p/q follow base R's conventions for b", {
  expect_warning(v <- dkg(0.1, 1, b = c(-1, 0, NaN, Inf, 2)), "NaNs produced")
  expect_true(all(is.nan(v[1:4])) && is.finite(v[5]))
  expect_warning(v <- pkg(0.1, c(Inf, 1), b = 2), "NaNs produced")
  expect_true(is.nan(v[1]) && is.finite(v[2]))
  expect_warning(v <- qkg(0.1, 1, b = -2), "NaNs produced")
  expect_true(is.nan(v))
  expect_identical(dkg(0.1, 1, b = NA_real_), NA_real_)
  expect_identical(pkg(c(a = 0.1, b = 0.2), 1, b = c(2, 3)) > 0, c(a = TRUE, b = TRUE))
  expect_identical(pkg(c(0, Inf), 1, b = 2.5), c(0, 1))
  expect_identical(qkg(c(0, 1), 1, b = 2.5), c(0, Inf))
  expect_identical(dkg(c(-1, 0, Inf), 1, b = 2.5), c(0, 0, 0))
  # recycling over b
  expect_identical(pkg(0.3, 1, b = c(2, 3)), c(pkg(0.3, 1, b = 2), pkg(0.3, 1, b = 3)))
  # an old positional call keeps its meaning: the fourth argument of pkg is log.p
  expect_identical(pkg(0.1, 1, TRUE, TRUE), pkg(0.1, 1, log.p = TRUE))
  expect_error(dkg(0.1, 1, b = "2"), "'b' must be numeric", fixed = TRUE)
})

test_that("rkg below b = 20 is qkg's quantile of one uniform per draw", {
  # eight long-double quantile solves, each with its own trapezoid sums run
  # to 1e-19, which valgrind's double-width long double may never reach
  skip_if_memcheck()
  # Below b = 20, each draw is qkg's quantile of its uniform exactly.
  for (method in c("default", "fast")) {
    set.seed(11)
    x <- rkg(4, c(0.3, 7.25), c(1, 0, 30, 2), method = method)
    seed <- .Random.seed
    set.seed(11)
    u <- runif(4)
    expect_identical(x, inverted(u, c(0.3, 7.25, 0.3, 7.25), c(1, 0, 30, 2)))
    expect_identical(seed, .Random.seed)
  }
})

test_that("from b = 20 the quantile of each uniform is qkg's to 1e-12", {
  # qkg at real b works in long double, which valgrind's CPU carries in
  # double: the reference itself would be off by far more than 1e-12 there
  skip_if_memcheck()
  # The sampler solves the quantile by a trapezoid rule of its own; qkg
  # (long double, another contour) is the reference.  Non-whole b from 20
  # on with either method, whole b from 50 on with method fast; c from 0 to
  # beyond the polynomial's range of the node exponent (|w| = c^2/2 > 400).
  # 2000 draws per case reach u within about 5e-4 of 0 and 1; the 24 most
  # extreme and 8 central ones are compared.
  cases <- expand.grid(b = c(20.5, 50, 250.5, 1e4, 1e6 + 0.5, 1e12), c = c(0, 1.7, 40, 1e3))
  for (i in seq_len(nrow(cases))) {
    b <- cases$b[i]
    c <- cases$c[i]
    set.seed(i)
    x <- rkg(2000, b, c, method = "fast")
    seed <- .Random.seed
    set.seed(i)
    u <- runif(2000)
    expect_identical(.Random.seed, seed)
    o <- order(u)
    pick <- c(head(o, 12), tail(o, 12), o[seq(200, 1800, by = 200)])
    err <- max(abs(x[pick] / inverted(u[pick], b, c) - 1))
    expect_lt(err, 1e-12, label = sprintf("b = %g, c = %g: largest relative error %.2e", b, c, err))
  }
  # below the switch a whole b is summed: more than one uniform per draw
  set.seed(3)
  rkg(1, 49, 1, method = "fast")
  seed <- .Random.seed
  set.seed(3)
  runif(1)
  expect_false(identical(seed, .Random.seed))
})

test_that("draws at real b follow pkg (KS), add up, and have the mean and variance", {
  skip_on_cran()
  skip_if_memcheck()
  # KS at n = 600 rejects a law whose CDF is 0.08 off anywhere with power
  # above 0.99 (a KG(b + 0.5) for KG(b) at these b is further off); the
  # p-value threshold 1e-4 fails a right law once in 1e4 seeds, and the
  # seed is fixed.
  set.seed(20261218)
  for (b in c(0.3, 1.5, 7.25, 250.5)) {
    c <- 1.7
    x <- rkg(600, b, c, method = "fast")
    expect_gt(ks.test(x, function(q) pkg(q, c, b = b))$p.value, 1e-4, label = paste("b =", b))
  }
  # whole b on either side of the switch to inversion: same law
  x <- rkg(300, 50, 0.5, method = "fast")
  y <- rkg(300, 49, 0.5, method = "fast") + rkg(300, 1, 0.5, method = "fast")
  expect_gt(ks.test(x, y)$p.value, 1e-4)
  expect_gt(ks.test(x, function(q) pkg(q, 0.5, b = 50))$p.value, 1e-4)
  # the two ways of drawing agree in law on both sides of b = 20, where the
  # quantile solver changes
  x <- rkg(600, 19.5, 0.5)
  y <- rkg(600, 20.5, 0.5) - rkg(600, 1, 0.5)
  expect_gt(ks.test(x, y)$p.value, 1e-4)
  # additivity: KG(0.3) + KG(1.2) is KG(1.5)
  z <- rkg(600, 0.3, 2) + rkg(600, 1.2, 2)
  expect_gt(ks.test(z, function(q) pkg(q, 2, b = 1.5))$p.value, 1e-4)
  # mean within 5 standard errors
  w <- rkg(600, 7.25, 3)
  expect_lt(abs(mean(w) - kg_mean(7.25, 3)) / sqrt(kg_var(7.25, 3) / 600), 5)
  expect_lt(abs(var(w) / kg_var(7.25, 3) - 1), 0.3)
})
