# dinvgauss, pinvgauss and qinvgauss: accuracy in both tails and on the log
# scale against high-precision reference values, statmod's conventions at
# the edges of the parameter space, and quantiles to the last digits.

test_that("pinvgauss and dinvgauss match the high-precision reference over 1e-8..1e8, both tails, log.p", {
  r <- gig_reference("ig")
  # x, mean and shape each over 1e-8..1e8 (mean/shape up to 1e12), the body
  # of each law and the issue's reproducers; the log-probabilities reach
  # -5e23, far beyond what 1 - p and log(p) can hold.
  expect_log_prob(pinvgauss(r$x, r$p1, r$p2, log.p = TRUE), r$log_lower)
  expect_log_prob(pinvgauss(r$x, r$p1, r$p2, lower.tail = FALSE, log.p = TRUE), r$log_upper)
  lower_normal <- r$log_lower > log(.Machine$double.xmin)
  upper_normal <- r$log_upper > log(.Machine$double.xmin)
  expect_rel_equal(pinvgauss(r$x, r$p1, r$p2)[lower_normal], exp(r$log_lower[lower_normal]), 1e-10)
  expect_rel_equal(pinvgauss(r$x, r$p1, r$p2, lower.tail = FALSE)[upper_normal],
                   exp(r$log_upper[upper_normal]), 1e-10)
  expect_log_prob(dinvgauss(r$x, r$p1, r$p2, log = TRUE), r$log_density, tol = 1e-13)
  # the grid reaches every regime: tiny tails on both sides
  expect_gt(sum(r$log_upper < -1e3), 50)
  expect_gt(sum(r$log_lower < -1e3), 50)
})

test_that("the upper tail keeps its digits where its two normal tails nearly cancel", {
  # For z1 = sqrt(shape/q) (q/mean - 1) >= -1 the upper tail is a difference
  # of two normal tails, one scaled by e^{2 shape/mean}; rounding that
  # factor apart from z1 and zb would err by up to 5.5e-13 on these points.
  # The rounding of z1 bounds what any method attains beyond |z1| = 20.
  r <- gig_reference("ig")
  z1 <- sqrt(r$p2 / r$x) * (r$x / r$p1 - 1)
  body <- z1 >= -1 & z1 <= 20 & r$log_upper > log(.Machine$double.xmin)
  expect_gt(sum(body), 100)
  expect_rel_equal(pinvgauss(r$x, r$p1, r$p2, lower.tail = FALSE)[body], exp(r$log_upper[body]), 1e-13)
})

test_that("the issue's tail reproducers give the true values", {
  # true values from tools/reference-gig.R; before, 0, 0 and -Inf
  r <- gig_reference("ig")
  at <- function(x, mu, lambda) r[r$x == x & r$p1 == mu & r$p2 == lambda, ]
  expect_rel_equal(pinvgauss(100, 1, 1, lower.tail = FALSE), exp(at(100, 1, 1)$log_upper), 1e-10)
  expect_rel_equal(pinvgauss(1.03, 1, 1e5, lower.tail = FALSE), exp(at(1.03, 1, 1e5)$log_upper), 1e-10)
  expect_rel_equal(pinvgauss(1e-4, 1, 1, log.p = TRUE), at(1e-4, 1, 1)$log_lower, 1e-13)
  # and the values the issue quotes, to its 3 digits
  expect_identical(signif(pinvgauss(c(100, 1.03), 1, c(1, 1e5), lower.tail = FALSE), 3), c(4.04e-25, 4.41e-21))
  expect_identical(round(pinvgauss(1e-4, 1, 1, log.p = TRUE), 2), -5003.83)
})

test_that("log.p is finite and the tails monotone on a 13^3 grid over 1e-6..1e6", {
  # The grid on which 1 - p gave 0 at 100 points and log(p) -Inf at 1197.
  v <- 10^seq(-6, 6)
  g <- expand.grid(x = v, mean = v, shape = v)
  lower <- pinvgauss(g$x, g$mean, g$shape, log.p = TRUE)
  upper <- pinvgauss(g$x, g$mean, g$shape, lower.tail = FALSE, log.p = TRUE)
  expect_true(all(is.finite(lower) & lower <= 0))
  expect_true(all(is.finite(upper) & upper <= 0))
  # within each (mean, shape), x increases fastest in expand.grid's order
  expect_true(all(diff(matrix(lower, 13)) >= 0))
  expect_true(all(diff(matrix(upper, 13)) <= 0))
  # where both are normal doubles they add to 1
  both <- lower > -700 & upper > -700
  expect_lt(max(abs(exp(lower[both]) + exp(upper[both]) - 1)), 4e-16)
})

test_that("dinvgauss is the derivative of pinvgauss: integrate() of the density", {
  cases <- data.frame(mean = c(1, 2, 0.01, 1, 5e3), shape = c(1, 0.3, 100, 1e6, 2),
                      x = c(0.5, 3, 0.01, 0.999, 100))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    lower <- integrate(dinvgauss, 0, cs$x, mean = cs$mean, shape = cs$shape, rel.tol = 1e-12, abs.tol = 0)$value
    expect_rel_equal(lower, pinvgauss(cs$x, cs$mean, cs$shape), 1e-10, info = paste("case", i))
  }
})

test_that("statmod's arguments and edge conventions: mean 0, shape 0 or Inf, mean Inf, q 0 or Inf", {
  skip_if_not_installed("statmod")
  edges <- expand.grid(q = c(0, 0.5, 1, 2, Inf), mean = c(0, 1, Inf), shape = c(0, 2, Inf))
  expect_equal(pinvgauss(edges$q, edges$mean, edges$shape),
               statmod::pinvgauss(edges$q, edges$mean, edges$shape), tolerance = 1e-14)
  expect_equal(pinvgauss(edges$q, edges$mean, edges$shape, log.p = TRUE),
               statmod::pinvgauss(edges$q, edges$mean, edges$shape, log.p = TRUE), tolerance = 1e-14)
  expect_equal(dinvgauss(edges$q, edges$mean, edges$shape),
               statmod::dinvgauss(edges$q, edges$mean, edges$shape), tolerance = 1e-14)
  # statmod gives 1 in both tails at an atom; the upper tail there is 0
  expect_identical(pinvgauss(c(0, 1, 2), c(0, 1, 1), c(2, Inf, Inf), lower.tail = FALSE), c(0, 0, 0))
  expect_identical(pinvgauss(c(0.5, 1), 1, Inf, lower.tail = FALSE), c(1, 0))
  # calls written for statmod, with defaults and dispersion
  calls <- list(
    quote(f(v)), quote(f(v, mean = 2)), quote(f(v, 2, dispersion = 0.5)),
    quote(f(v, mean = 2, shape = 4, dispersion = 100)), quote(f(v[2], mean = c(1, 2, 3), dispersion = 1:3))
  )
  for (cl in calls) {
    at <- function(f, v) eval(cl, list(f = f, v = v))
    expect_equal(at(pinvgauss, c(0.2, 1, 3)), at(statmod::pinvgauss, c(0.2, 1, 3)), tolerance = 1e-14)
    expect_equal(at(dinvgauss, c(0.2, 1, 3)), at(statmod::dinvgauss, c(0.2, 1, 3)), tolerance = 1e-14)
    expect_equal(at(qinvgauss, c(0.1, 0.5, 0.9)), at(statmod::qinvgauss, c(0.1, 0.5, 0.9)), tolerance = 1e-10)
  }
  expect_equal(qinvgauss(c(0.1, 0.9), Inf, 2), statmod::qinvgauss(c(0.1, 0.9), Inf, 2), tolerance = 1e-14)
})

test_that("qinvgauss takes statmod's maxit, tol and trace, and ignores them", {
  skip_if_not_installed("statmod")
  p <- c(1e-10, 0.1, 0.5, 0.9)
  plain <- qinvgauss(p, 2, 3)
  # statmod's own call: every argument by name, and positionally after log.p
  calls <- list(quote(f(p, 2, 3, maxit = 5L, tol = 1e-6, trace = FALSE)),
                quote(f(p, 2, 3, 1, TRUE, FALSE, 200L, 1e-14)),
                quote(f(p, mean = 2, shape = 3, tol = 1e-3)))
  for (cl in calls) expect_identical(eval(cl, list(f = qinvgauss, p = p)), plain)
  # with statmod's defaults, statmod's quantiles (its looser tolerances in
  # the other calls stop it early)
  expect_equal(eval(calls[[2]], list(f = statmod::qinvgauss, p = p)), plain, tolerance = 1e-10)
  # trace = TRUE prints nothing here (statmod prints its iterations)
  expect_silent(expect_identical(qinvgauss(p, 2, 3, trace = TRUE), plain))
})

test_that("the edges where qinvgauss and rinvgauss differ from statmod, as documented", {
  skip_if_not_installed("statmod")
  # point mass at 0 (mean 0 or shape 0): quantile 0 where statmod gives NA
  # (mean 0) or Inf (shape 0, p = 1); point mass at the mean (shape Inf): the
  # mean where statmod gives NA
  cases <- data.frame(p = c(0.5, 1, 0.5, 1, 0.5, 0, 1),
                      mean = c(0, 0, 1, 1, 2, 2, Inf),
                      shape = c(2, 2, 0, 0, Inf, Inf, Inf),
                      zelko = c(0, 0, 0, 0, 2, 2, Inf),
                      statmod = c(NA, NA, 0, Inf, NA, NA, NA))
  expect_identical(qinvgauss(cases$p, cases$mean, cases$shape), cases$zelko)
  expect_identical(statmod::qinvgauss(cases$p, cases$mean, cases$shape), cases$statmod)
  set.seed(1)
  expect_identical(rinvgauss(2, c(0, 3), c(1, Inf)), c(0, 3))
  expect_true(all(is.na(suppressWarnings(statmod::rinvgauss(2, c(0, 3), c(1, Inf))))))
  # invalid parameters and probabilities: NaN with one warning, statmod NA
  expect_warning(got <- qinvgauss(c(0.5, 0.5, 1.5), c(-1, 1, 1), c(1, -1, 1)), "NaNs produced", fixed = TRUE)
  expect_identical(got, c(NaN, NaN, NaN))
  expect_identical(suppressWarnings(statmod::qinvgauss(c(0.5, 0.5, 1.5), c(-1, 1, 1), c(1, -1, 1))),
                   rep(NA_real_, 3))
})

test_that("qinvgauss is accurate to 1e-12 in x in both tails, from 1e-300 and log p = -1e5 up", {
  params <- list(c(1, 1), c(1, 1e-6), c(1, 1e6), c(1e8, 1e-4), c(1e-8, 1e-8), c(3, 1e8), c(1e4, 1))
  log_p <- c(-1e5, -700, -50, -5, log(0.3), log(0.7), -1e-5, -1e-20)
  for (ml in params) {
    for (lower in c(TRUE, FALSE)) {
      x <- qinvgauss(log_p, ml[1], ml[2], lower.tail = lower, log.p = TRUE)
      # the error in x implied by the error in log P: d log P / d log x = x f / P
      logp_at <- pinvgauss(x, ml[1], ml[2], lower.tail = lower, log.p = TRUE)
      slope <- exp(log(x) + dinvgauss(x, ml[1], ml[2], log = TRUE) - logp_at)
      err <- abs(logp_at - log_p) / slope
      label <- sprintf("IG(%g, %g), lower.tail = %s", ml[1], ml[2], lower)
      expect_true(all(is.finite(x) & x > 0), label = label)
      expect_lt(max(err), 1e-12, label = label)
    }
  }
  # non-log probabilities, both tails, against the root found another way
  p <- c(1e-300, 1e-20, 0.01, 0.5, 0.99)
  for (lower in c(TRUE, FALSE)) {
    x <- qinvgauss(p, 2, 3, lower.tail = lower)
    want <- vapply(p, function(pp) {
      uniroot(function(y) pinvgauss(exp(y), 2, 3, lower.tail = lower, log.p = TRUE) - log(pp),
              c(-50, 50), tol = 1e-15)$root
    }, 0)
    expect_rel_equal(log(x), want, 1e-12)
  }
})

test_that("qinvgauss limits: 0 and 1, atoms, invalid probabilities", {
  expect_identical(qinvgauss(c(0, 1), 2, 3), c(0, Inf))
  expect_identical(qinvgauss(c(0, 1), 2, 3, lower.tail = FALSE), c(Inf, 0))
  expect_identical(qinvgauss(c(-Inf, 0), 2, 3, log.p = TRUE), c(0, Inf))
  expect_identical(qinvgauss(0.3, c(0, 2, 2), c(1, 0, Inf)), c(0, 0, 2))
  expect_warning(v <- qinvgauss(c(-0.1, 1.1, 0.5), 1, 1), "NaNs produced")
  expect_identical(is.nan(v), c(TRUE, TRUE, FALSE))
  expect_warning(v <- qinvgauss(0.1, 1, 1, log.p = TRUE), "NaNs produced")
  expect_true(is.nan(v))
})

test_that("quantiles round-trip across mean/shape 1e-8..1e12 where the start is far from the root", {
  # From x = mean at mean/shape 1e4 the solver once stalled on a slope
  # exp(log f - log T) that had lost all its digits far in the lower tail.
  p <- c(1e-300, 1e-10, 0.1, 0.5, 0.9, 1 - 1e-10)
  for (ratio in 10^seq(-8, 12, by = 2)) for (mu in c(1e-3, 10)) for (lower in c(TRUE, FALSE)) {
    lambda <- mu / ratio
    for (lg in c(FALSE, TRUE)) {
      q <- qinvgauss(if (lg) log(p) else p, mu, lambda, lower.tail = lower, log.p = lg)
      # The smaller tail at q, against its target probability.
      small <- p <= 0.5
      got <- ifelse(small, pinvgauss(q, mu, lambda, lower.tail = lower, log.p = TRUE),
                    pinvgauss(q, mu, lambda, lower.tail = !lower, log.p = TRUE))
      want <- ifelse(small, log(p), log1p(-p))
      expect_rel_equal(exp(got - want), rep(1, length(p)), 1e-8,
                       info = sprintf("mean %g, shape %g, lower %s, log.p %s", mu, lambda, lower, lg))
    }
  }
  skip_if_not_installed("statmod")
  expect_rel_equal(qinvgauss(0.5, mean = 10, shape = 1e-3), statmod::qinvgauss(0.5, 10, 1e-3), 1e-9)
  expect_rel_equal(qinvgauss(0.5, 1e4, 1), statmod::qinvgauss(0.5, 1e4, 1), 1e-9)
})
