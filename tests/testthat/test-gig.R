# dgig_*, pgig_* and qgig_* for GIG(3/2) and GIG(-3/2): accuracy in both
# tails and on the log scale against high-precision reference values, the
# density against integrate(), quantiles to the last digits.

gig_functions <- list(
  gig_onehalf = list(d = dgig_onehalf, p = pgig_onehalf, q = qgig_onehalf),
  gig_negonehalf = list(d = dgig_negonehalf, p = pgig_negonehalf, q = qgig_negonehalf)
)

test_that("pgig_* and dgig_* match the high-precision reference over x, a, b in 1e-8..1e8, both tails, log.p", {
  for (law in names(gig_functions)) {
    r <- gig_reference(law)
    f <- gig_functions[[law]]
    expect_log_prob(f$p(r$x, r$p1, r$p2, log.p = TRUE), r$log_lower, info = law)
    expect_log_prob(f$p(r$x, r$p1, r$p2, lower.tail = FALSE, log.p = TRUE), r$log_upper, info = law)
    lower_normal <- r$log_lower > log(.Machine$double.xmin)
    upper_normal <- r$log_upper > log(.Machine$double.xmin)
    expect_rel_equal(f$p(r$x, r$p1, r$p2)[lower_normal], exp(r$log_lower[lower_normal]), 1e-10, info = law)
    expect_rel_equal(f$p(r$x, r$p1, r$p2, lower.tail = FALSE)[upper_normal],
                     exp(r$log_upper[upper_normal]), 1e-10, info = law)
    expect_log_prob(f$d(r$x, r$p1, r$p2, log = TRUE), r$log_density, tol = 1e-13, info = law)
  }
})

test_that("the issue's GIG(3/2) reproducers give the true values", {
  # true values from tools/reference-gig.R; before, 7.46e-16 (3% off), 0, 0, 0
  r <- gig_reference("gig_onehalf")
  cases <- data.frame(x = c(0.02, 0.0085357, 100, 1), a = c(1, 1, 1, 0.01), b = c(1, 1, 1, 100),
                      lower = c(TRUE, TRUE, FALSE, TRUE))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    ref <- r[r$x == cs$x & r$p1 == cs$a & r$p2 == cs$b, ]
    want <- exp(if (cs$lower) ref$log_lower else ref$log_upper)
    expect_rel_equal(pgig_onehalf(cs$x, cs$a, cs$b, lower.tail = cs$lower), want, 1e-10, info = paste("case", i))
  }
  expect_rel_equal(pgig_onehalf(0.0085357, 1, 1), 2.53e-31, 2e-3)
})

test_that("the densities integrate to the distribution functions", {
  cases <- data.frame(a = c(1, 0.25, 100, 1e-4, 3), b = c(1, 4, 0.01, 1, 1e4))
  for (law in names(gig_functions)) {
    f <- gig_functions[[law]]
    for (i in seq_len(nrow(cases))) {
      a <- cases$a[i]
      b <- cases$b[i]
      x <- f$q(c(0.001, 0.3, 0.8), a, b)
      lower <- vapply(x, function(xx) integrate(f$d, 0, xx, a = a, b = b, rel.tol = 1e-12, abs.tol = 0)$value, 0)
      expect_rel_equal(lower, f$p(x, a, b), 1e-9, info = sprintf("%s(%g, %g)", law, a, b))
    }
  }
})

test_that("GIG quantiles are accurate to 1e-12 in x in both tails", {
  params <- list(c(1, 1), c(0.25, 1e-6), c(1e-8, 1e-8), c(1e8, 1e-8), c(1e4, 1e4), c(1e-6, 100))
  log_p <- c(-1e4, -700, -40, -3, log(0.4), log(0.6), -1e-6, -1e-18)
  for (law in names(gig_functions)) {
    f <- gig_functions[[law]]
    for (ab in params) {
      for (lower in c(TRUE, FALSE)) {
        x <- f$q(log_p, ab[1], ab[2], lower.tail = lower, log.p = TRUE)
        logp_at <- f$p(x, ab[1], ab[2], lower.tail = lower, log.p = TRUE)
        slope <- exp(log(x) + f$d(x, ab[1], ab[2], log = TRUE) - logp_at)
        label <- sprintf("%s(%g, %g), lower.tail = %s", law, ab[1], ab[2], lower)
        expect_true(all(is.finite(x) & x > 0), label = label)
        expect_lt(max(abs(logp_at - log_p) / slope), 1e-12, label = label)
      }
    }
  }
  expect_identical(qgig_onehalf(c(0, 1), 1, 2), c(0, Inf))
  expect_identical(qgig_negonehalf(c(0, 1), 1, 2, lower.tail = FALSE), c(Inf, 0))
  expect_identical(qgig_negonehalf(c(-Inf, 0), 1, 2, log.p = TRUE), c(0, Inf))
})

test_that("GIG(-3/2) is the reciprocal of GIG(3/2) with a and b exchanged", {
  # an identity of the laws, checked through the integrals of the densities
  x <- c(0.05, 0.4, 2)
  for (ab in list(c(1, 1), c(0.25, 9), c(40, 0.5))) {
    upper <- vapply(1 / x, function(y) integrate(dgig_onehalf, y, Inf, a = ab[2], b = ab[1], rel.tol = 1e-12, abs.tol = 0)$value, 0)
    expect_rel_equal(pgig_negonehalf(x, ab[1], ab[2]), upper, 1e-9)
  }
})

test_that("pgig_onehalf has no step where its fast and careful forms meet", {
  # The fast form holds for |A| <= 36, A = sqrt(a/x) (eta - x), and for tails
  # above 1e-280; each tail is taken directly below 1/2 and as the
  # complement above.  Across each seam, from x0 (1 - 1e-9) to x0 (1 + 1e-9),
  # log P must move by the integral of its slope x f(x) / P(x) over log x,
  # here by the trapezoid rule (error below 1e-15 relative at these
  # slopes).  A step from two forms that disagree by more than 1e-11
  # relative fails it.
  seam_at_A <- function(A, a, b) ((-A + sqrt(A^2 + 4 * sqrt(a * b))) / (2 * sqrt(a)))^2
  slope <- function(x, a, b, lower) {
    exp(log(x) + dgig_onehalf(x, a, b, log = TRUE) - pgig_onehalf(x, a, b, lower.tail = lower, log.p = TRUE))
  }
  for (ab in list(c(1, 1), c(0.01, 4), c(30, 50), c(1e-4, 1e4))) {
    a <- ab[1]
    b <- ab[2]
    seams <- c(seam_at_A(36, a, b), seam_at_A(-36, a, b), qgig_onehalf(0.5, a, b),
               qgig_onehalf(1e-280, a, b), qgig_onehalf(1e-280, a, b, lower.tail = FALSE))
    for (x0 in seams) {
      x <- x0 * (1 + c(-1e-9, 1e-9))
      for (lower in c(TRUE, FALSE)) {
        step <- diff(pgig_onehalf(x, a, b, lower.tail = lower, log.p = TRUE))
        expected <- (if (lower) 1 else -1) * sum(slope(x, a, b, lower)) * 1e-9
        expect_lt(abs(step - expected), 1e-11 + 1e-6 * abs(expected),
                  label = sprintf("step at x = %.17g, a = %g, b = %g, lower = %s", x0, a, b, lower))
        plain <- pgig_onehalf(x, a, b, lower.tail = lower)
        expect_lt(abs(log(plain[2] / plain[1]) - expected), 1e-11 + 1e-6 * abs(expected))
      }
    }
  }
})
