# dcb, pcb, qcb, rcb, cb_mean and cb_var: the continuous Bernoulli law and
# the mean of `size` such variables, against high-precision references,
# closed forms, integrals of the density and a convolution, and base R's
# conventions.

cb_reference <- function() {
  utils::read.csv(test_path("fixtures", "cb-reference.csv"))
}

test_that("density and both tails match the high-precision reference, log and plain scales", {
  r <- cb_reference()
  # eta from -300 to 50 (and +-1e-8, 1e-300, 0), size 1 to 40 and 1000, x
  # within 1e-300 of 0 and 1e-3 of 1: the B-spline forms (size < 16), the
  # inversion integral (size >= 16) and the single-power ends.
  expect_log_prob(dcb(r$x, r$eta, r$size, log = TRUE), r$log_density, tol = 1e-12)
  expect_log_prob(pcb(r$x, r$eta, r$size, log.p = TRUE), r$log_lower, tol = 1e-12)
  expect_log_prob(pcb(r$x, r$eta, r$size, lower.tail = FALSE, log.p = TRUE), r$log_upper, tol = 1e-12)
  normal <- function(l) is.finite(l) & l > log(.Machine$double.xmin)
  d_ok <- normal(r$log_density)
  lo_ok <- normal(r$log_lower)
  up_ok <- normal(r$log_upper)
  expect_rel_equal(dcb(r$x, r$eta, r$size)[d_ok], exp(r$log_density[d_ok]), 1e-12)
  expect_rel_equal(pcb(r$x, r$eta, r$size)[lo_ok], exp(r$log_lower[lo_ok]), 1e-12)
  expect_rel_equal(pcb(r$x, r$eta, r$size, lower.tail = FALSE)[up_ok], exp(r$log_upper[up_ok]), 1e-12)
  # the grid reaches tiny tails on both sides
  expect_gt(sum(r$log_lower < -700), 20)
  expect_gt(sum(r$log_upper < -200), 10)
})

test_that("size 1 is the tilted uniform law in closed form", {
  # plain transcriptions, valid where exp(eta) neither overflows nor the
  # differences cancel
  x <- c(0.001, 0.2, 0.5, 0.77, 0.999)
  for (eta in c(-30, -2, -0.1, 0.3, 4, 25)) {
    expect_rel_equal(dcb(x, eta), eta * exp(eta * x) / (exp(eta) - 1), 1e-13, info = eta)
    expect_rel_equal(pcb(x, eta), (exp(eta * x) - 1) / (exp(eta) - 1), 1e-13, info = eta)
    expect_rel_equal(pcb(x, eta, lower.tail = FALSE), (exp(eta) - exp(eta * x)) / (exp(eta) - 1), 1e-12,
                     info = eta)
  }
  expect_identical(dcb(x, 0), rep(1, 5))
  expect_rel_equal(pcb(x, 0), x, 1e-15)
  # eta far beyond what exp() holds: e^{-eta (1 - x)} eta / (1 - e^{-eta})
  near_one <- 1 - 1e-4
  expect_rel_equal(dcb(near_one, 1e6, log = TRUE), log(1e6) - 1e6 * (1 - near_one), 1e-15)
  expect_rel_equal(pcb(0.5, -1e6, lower.tail = FALSE, log.p = TRUE), -5e5, 1e-15)
  expect_rel_equal(pcb(1e-300, 1e-300), 1e-300, 1e-15)
  expect_rel_equal(dcb(0.3, .Machine$double.xmax, log = TRUE), -0.7 * .Machine$double.xmax, 1e-15)
})

test_that("the density integrates to the distribution function in both tails", {
  cases <- expand.grid(eta = c(-40, -1e-8, 0, 2.5), size = c(1, 3, 15, 16, 60, 2000))
  for (i in seq_len(nrow(cases))) {
    eta <- cases$eta[i]
    m <- cases$size[i]
    q <- qcb(c(0.01, 0.4), eta, m)
    lo <- integrate(dcb, 0, q[1], eta = eta, size = m, rel.tol = 1e-13)$value
    up <- integrate(dcb, q[2], 1, eta = eta, size = m, rel.tol = 1e-13, subdivisions = 500L)$value
    info <- sprintf("eta = %g, size = %g", eta, m)
    expect_rel_equal(pcb(q[1], eta, m), lo, 1e-10, info = info)
    expect_rel_equal(pcb(q[2], eta, m, lower.tail = FALSE), up, 1e-10, info = info)
  }
})

test_that("the mean of two is the convolution of two size-1 laws", {
  # f_2(x) = 2 int f_1(t) f_1(2x - t) dt: the B-spline and single-power forms
  # against the size-1 closed form
  for (eta in c(-7, 0.5)) {
    for (x in c(0.05, 0.3, 0.5, 0.81)) {
      s <- 2 * x
      conv <- integrate(function(t) dcb(t, eta) * dcb(s - t, eta), max(0, s - 1), min(1, s),
                        rel.tol = 1e-13)$value
      expect_rel_equal(dcb(x, eta, 2), 2 * conv, 1e-11, info = sprintf("eta %g x %g", eta, x))
    }
  }
})

test_that("extreme parameters give finite logs and the single-power ends", {
  # At s = m x <= 1 the density of the mean is m (m x)^(m-1)/(m-1)! e^{eta m x} (eta/(e^eta - 1))^m
  m <- 20
  x <- 1e-300
  expect_rel_equal(dcb(x, 0, m, log = TRUE), log(m) + (m - 1) * log(m * x) - lgamma(m), 1e-14)
  g <- expand.grid(x = c(1e-300, 1e-8, 0.5, 1 - 1e-9), eta = c(-1e6, -1e-300, 1e-8, 1e6), size = c(1, 5, 16, 1e4))
  d <- dcb(g$x, g$eta, g$size, log = TRUE)
  lo <- pcb(g$x, g$eta, g$size, log.p = TRUE)
  up <- pcb(g$x, g$eta, g$size, lower.tail = FALSE, log.p = TRUE)
  expect_true(all(is.finite(d)))
  expect_true(all(is.finite(lo) & lo <= 0))
  expect_true(all(is.finite(up) & up <= 0))
  # the two tails are complementary where neither is tiny
  both <- lo > -30 & up > -30
  expect_equal(exp(lo[both]) + exp(up[both]), rep(1, sum(both)), tolerance = 1e-13)
})

test_that("the far tail of a law squeezed against an end is its leading term, at any |eta|", {
  # At eta >= 1e20 and s = m x > 1 the mass below x is e^{-m G(eta)} times
  # int IH_m(t) e^{-eta (s - t)} dt = IH_m(s) / eta (1 + O(1/eta)), so
  #   log P(X <= x) = log IH_m(s) + (m - 1) log eta - m eta (1 - x),
  # exact to a relative 1e-18; the quadrature once took pieces 8/eta wide,
  # which vanish against s there (and never finished).  eta = -a is the
  # mirror: the upper tail at 1 - x.
  log_ih <- function(m, s) {
    k <- 0:floor(s)
    log(sum((-1)^k * choose(m, k) * (s - k)^(m - 1))) - lgamma(m)
  }
  cases <- expand.grid(x = c(0.3, 0.5, 0.9), size = c(2, 3, 7, 15), eta = c(1e20, 1e100, 1e300))
  cases <- cases[cases$size * cases$x > 1, ]
  want <- with(cases, mapply(log_ih, size, size * x) + (size - 1) * log(eta) - size * eta * (1 - x))
  want[want < -.Machine$double.xmax] <- -Inf
  expect_rel_equal(with(cases, pcb(x, eta, size, log.p = TRUE)), want, 1e-12)
  expect_rel_equal(with(cases, pcb(1 - x, -eta, size, lower.tail = FALSE, log.p = TRUE)), want, 1e-12)
  expect_identical(with(cases, pcb(x, eta, size, lower.tail = FALSE)), rep(1, nrow(cases)))
  # everywhere out there (x = 1e-300 is the mean at eta = -1e300): the two
  # tails add to 1, and d/p/q give no NaN
  g <- expand.grid(x = c(1e-300, 1e-10, 0.1, 0.5, 1 - 1e-10), eta = c(-1, 1) * rep(c(1e100, 1e300, 1.79e308), each = 2),
                   size = c(2, 15, 16, 30, 1e3))
  lo <- with(g, pcb(x, eta, size))
  up <- with(g, pcb(x, eta, size, lower.tail = FALSE))
  expect_equal(lo + up, rep(1, nrow(g)), tolerance = 1e-12)
  expect_false(anyNA(with(g, c(dcb(x, eta, size, log = TRUE), qcb(0.3, eta, size), qcb(-1e3, eta, size, log.p = TRUE)))))
})

test_that("quantiles invert the distribution function in both tails", {
  cases <- expand.grid(eta = c(-1e6, -30, -1e-8, 0, 1e-300, 2, 800), size = c(1, 4, 16, 500))
  p <- c(1e-300, 1e-20, 1e-5, 0.3, 0.5)
  for (i in seq_len(nrow(cases))) {
    eta <- cases$eta[i]
    m <- cases$size[i]
    info <- sprintf("eta = %g, size = %g", eta, m)
    lo <- qcb(log(p), eta, m, log.p = TRUE)
    expect_log_prob(pcb(lo, eta, m, log.p = TRUE), log(p), tol = 1e-10, info = info)
    up <- qcb(p, eta, m, lower.tail = FALSE)
    expect_true(all(diff(lo) >= 0) && all(diff(up) <= 0), info = info)
    # x back from its probability in the smaller tail.  A log-probability
    # good to 1e-12 max(1, |log p|) moves x by that over d log T / d log x,
    # which far in the tails of eta = -1e6 is of order 1: there x comes back
    # to that bound
    x <- c(lo, up)
    x <- x[x > 0 & x < 1]
    small_lower <- pcb(x, eta, m) <= 0.5
    lp <- ifelse(small_lower, pcb(x, eta, m, log.p = TRUE), pcb(x, eta, m, lower.tail = FALSE, log.p = TRUE))
    back <- ifelse(small_lower, qcb(lp, eta, m, log.p = TRUE), qcb(lp, eta, m, lower.tail = FALSE, log.p = TRUE))
    if (abs(eta) < 1e3) {
      expect_rel_equal(back, x, 1e-12, info = info)
    } else {
      expect_true(all(abs(back / x - 1) <= 1e-12 * pmax(1, abs(lp))), info = info)
    }
  }
  expect_identical(qcb(c(0, 1), 1, 3), c(0, 1))
  expect_identical(qcb(c(0, 1), 1, 3, lower.tail = FALSE), c(1, 0))
})

# x moved by k of its ulps (x a normal number in (0, 1)).
ulps_from <- function(x, k) x + k * 2^(floor(log2(x)) - 52)

test_that("qcb returns the double at which the log tail crosses its target", {
  # The root of log T(x) = log p lies within 2 ulps of x when log T - log p
  # has its two signs (or 0) 2 ulps either side.  Where the upper tail is
  # solved as the lower tail of 1 - X, whose ulps near 1 are up to 2^52 of
  # those of a small x, the quantile once stopped up to a hundred ulps short:
  # 12 of these cases (the first among them) were off by more than 2.
  cases <- expand.grid(lp = c(-700, -100, -10, -0.3), eta = c(-200, -5, 0, 50),
                       size = c(1, 2, 16, 100, 1e4), lower = c(TRUE, FALSE))
  cases <- rbind(data.frame(lp = -700, eta = -200, size = 1e4, lower = FALSE), cases)
  for (i in seq_len(nrow(cases))) {
    lp <- cases$lp[i]
    eta <- cases$eta[i]
    m <- cases$size[i]
    lower <- cases$lower[i]
    x <- qcb(lp, eta, m, lower.tail = lower, log.p = TRUE)
    if (!(x > 0 && x < 1)) next  # beyond the doubles of (0, 1): 0 or 1
    side <- (pcb(ulps_from(x, c(-2, 2)), eta, m, lower.tail = lower, log.p = TRUE) - lp) * (if (lower) 1 else -1)
    expect_true(side[1] <= 0 && side[2] >= 0,
                info = sprintf("log p = %g, eta = %g, size = %g, lower = %s", lp, eta, m, lower))
  }
  # the upper tail at log p = -700 changes by about 1e-12 per ulp of x there
  x <- qcb(-700, -200, 1e4, lower.tail = FALSE, log.p = TRUE)
  expect_lt(abs(pcb(x, -200, 1e4, lower.tail = FALSE, log.p = TRUE) + 700), 2e-12)
})

test_that("the log tails are monotone over neighbouring doubles in steep tails", {
  # 61 neighbouring doubles around quantiles far in the tails, where one ulp
  # of x moves log p by up to 1e-12: the tilt of the tails was a quadrature
  # whose nodes, taken through exp(log t), jittered log p by up to 5e-12
  # (40 ulps of 700) from one double to the next.  The first table is
  # strictly monotone; over the second log p may step back by rounding
  # alone, a few ulps of itself.
  steep <- data.frame(lp = c(-700, -700, -300, -300), eta = c(-200, 50, -200, 40),
                      size = c(1e4, 1e4, 1e3, 1e4), lower = c(FALSE, TRUE, FALSE, TRUE))
  grid <- expand.grid(lp = c(-700, -100, -10), eta = c(-200, -5, 0, 50), size = c(16, 100, 1e3, 1e4),
                      lower = c(TRUE, FALSE))
  for (tab in list(list(steep, 0), list(grid, 8))) {
    cases <- tab[[1]]
    for (i in seq_len(nrow(cases))) {
      lower <- cases$lower[i]
      x <- qcb(cases$lp[i], cases$eta[i], cases$size[i], lower.tail = lower, log.p = TRUE)
      if (!(x > 0 && x < 1)) next
      v <- pcb(ulps_from(x, -30:30), cases$eta[i], cases$size[i], lower.tail = lower, log.p = TRUE)
      step <- diff(v) * (if (lower) 1 else -1)
      expect_gte(min(step), -tab[[2]] * .Machine$double.eps * abs(cases$lp[i]),
                 label = sprintf("log p = %g, eta = %g, size = %g, lower = %s: smallest step",
                                 cases$lp[i], cases$eta[i], cases$size[i], lower))
    }
  }
})

test_that("the density at sizes 100 and 2000 matches the high-precision reference at any eta", {
  # The Irwin-Hall sum at eta = 0 in Rmpfr and the exact tilt to the other
  # eta (tools/reference-cb.R): x from 0.02 (the far left) to 0.61 (15
  # standard deviations right of the centre at size 2000), eta from -1e4 to
  # 200.  The B-spline recursion serves size < 64, the inversion integral
  # these.
  r <- utils::read.csv(test_path("fixtures", "cb-density-reference.csv"))
  expect_log_prob(dcb(r$x, r$eta, r$size, log = TRUE), r$log_density, tol = 1e-13)
  # on the plain scale the error of the log is the relative error
  ok <- abs(r$log_density) < 50
  expect_rel_equal(dcb(r$x, r$eta, r$size)[ok], exp(r$log_density[ok]), 1e-12)
  # the eta-free part: log f(x; eta) = log f(x; 0) + m (eta x + log C(eta)),
  # C(eta) = eta / (e^eta - 1), as the help page gives it for a likelihood
  # over many eta
  split <- dcb(r$x, 0, r$size, log = TRUE) + r$size * cb_loglik(r$eta, r$x)
  expect_log_prob(split, r$log_density, tol = 1e-13)
})

test_that("at |eta| >= 1e3 the law is a scaled gamma law to double accuracy, in both tails", {
  # At eta = -a, a >= 1e3, each variable is an exponential of rate a
  # truncated to [0, 1]; the truncation moves every probability and density
  # by a relative m e^{-a} < 1e-430, so a m X ~ Gamma(m, 1) and pgamma,
  # dgamma are the reference (they agree with Rmpfr's incomplete gamma to
  # 5e-13 on the log scale here).  eta = +a is the mirror, the law of 1 - X.
  # The points are gamma quantiles from 1e-300 in the lower tail to 1e-300
  # in the upper, where the law is concentrated at 1/a with relative width
  # 1/sqrt(m): the bulk at |eta| >= size lies wholly below s = size x = 1.
  # Size 4 takes the B-spline forms, 16 and up the inversion integral.
  cases <- expand.grid(a = c(1e3, 1e4, 1e6), size = c(4, 16, 40, 500, 1e4))
  p <- c(1e-300, 1e-20, 1e-5, 0.3, 0.5)
  for (i in seq_len(nrow(cases))) {
    a <- cases$a[i]
    m <- cases$size[i]
    s <- c(qgamma(p, m), qgamma(rev(p), m, lower.tail = FALSE))
    x <- s / (a * m)
    for (side in c(-1, 1)) {
      info <- sprintf("eta = %g, size = %g", side * a, m)
      # eta = +a: the law of 1 - X at 1 - x, with 1 - (1 - x) taken as the
      # point the reference is at
      q <- if (side < 0) x else 1 - x
      at <- a * m * (if (side < 0) q else 1 - q)
      lo <- if (side < 0) pgamma(at, m, log.p = TRUE) else pgamma(at, m, lower.tail = FALSE, log.p = TRUE)
      up <- if (side < 0) pgamma(at, m, lower.tail = FALSE, log.p = TRUE) else pgamma(at, m, log.p = TRUE)
      d <- dgamma(at, m, log = TRUE) + log(a * m)
      eta <- side * a
      expect_log_prob(pcb(q, eta, m, log.p = TRUE), lo, tol = 1e-12, info = info)
      expect_log_prob(pcb(q, eta, m, lower.tail = FALSE, log.p = TRUE), up, tol = 1e-12, info = info)
      expect_log_prob(dcb(q, eta, m, log = TRUE), d, tol = 1e-12, info = info)
      # plain scale: relative error 1e-12 max(1, |log p|) per element
      got <- cbind(pcb(q, eta, m), pcb(q, eta, m, lower.tail = FALSE), dcb(q, eta, m))
      want <- cbind(lo, up, d)
      for (k in which(want > log(.Machine$double.xmin))) {
        expect_rel_equal(got[k], exp(want[k]), 1e-12 * max(1, abs(want[k])), info = info)
      }
    }
  }
})

test_that("cb_mean and cb_var: the series near 0, large |eta| and the limits", {
  eta <- c(-50, -3, -0.7, 0.4, 2, 30)
  expect_rel_equal(cb_mean(eta), 1 / (1 - exp(-eta)) - 1 / eta, 1e-14)
  expect_rel_equal(cb_var(eta), 1 / eta^2 - exp(eta) / (exp(eta) - 1)^2, 1e-11)
  # near 0: 1/2 + eta/12 - eta^3/720 and 1/12 - eta^2/240
  small <- c(-1e-8, -1e-300, 0, 1e-300, 1e-8, 1e-3)
  expect_rel_equal(cb_mean(small), 0.5 + small / 12 - small^3 / 720, 1e-15)
  expect_rel_equal(cb_var(small), 1 / 12 - small^2 / 240 + small^4 / 6048, 1e-15)
  expect_identical(cb_mean(c(-Inf, Inf, NA)), c(0, 1, NA))
  expect_identical(cb_var(c(-Inf, Inf), 3), c(0, 0))
  expect_rel_equal(cb_mean(c(-1e6, 1e300)), c(1e-6, 1 - 1e-300), 1e-15)
  expect_rel_equal(cb_var(1e6, 10), 1e-13, 1e-15)
  # the moments of the law the other functions compute
  for (eta in c(-4, 0.5)) {
    m1 <- integrate(function(x) x * dcb(x, eta, 5), 0, 1, rel.tol = 1e-13)$value
    m2 <- integrate(function(x) (x - m1)^2 * dcb(x, eta, 5), 0, 1, rel.tol = 1e-13)$value
    expect_rel_equal(cb_mean(eta), m1, 1e-11)
    expect_rel_equal(cb_var(eta, 5), m2, 1e-10)
  }
})

# rcb's order of draws, written out in plain R.
rcb_transcription <- function(n, eta, size) {
  eta <- rep_len(eta, n)
  size <- rep_len(size, n)
  vapply(seq_len(n), function(i) {
    if (is.infinite(eta[i])) return(as.numeric(eta[i] > 0))
    u <- runif(size[i])
    x <- if (eta[i] == 0) u else if (eta[i] <= 700) log1p(u * expm1(eta[i])) / eta[i] else
      1 + log(u + (1 - u) * exp(-eta[i])) / eta[i]
    mean(x)
  }, 0)
}

test_that("rcb draws by inversion in the documented order, as n calls of one element", {
  eta <- c(-3, 0, 1e-8, 2, 1e4, Inf, -Inf)
  size <- c(1, 3, 1, 2)
  set.seed(11)
  got <- rcb(28, eta, size)
  seed_got <- .Random.seed
  set.seed(11)
  want <- rcb_transcription(28, eta, size)
  expect_equal(got, want, tolerance = 1e-15)
  expect_identical(seed_got, .Random.seed)
  set.seed(11)
  one_by_one <- vapply(seq_len(28), function(i) rcb(1, eta[(i - 1) %% 7 + 1], size[(i - 1) %% 4 + 1]), 0)
  expect_identical(got, one_by_one)
  expect_identical(seed_got, .Random.seed)
  # no overflow at the largest double
  big <- rcb(100, c(-1, 1) * .Machine$double.xmax)
  expect_true(all(big >= 0 & big <= 1))
  expect_true(all(big[c(TRUE, FALSE)] < 1e-300) && all(big[c(FALSE, TRUE)] == 1))
})

test_that("rcb draws follow pcb (KS)", {
  skip_if_memcheck()
  # n = 2e4 per case: the KS critical value at level 1e-3 is
  # 1.95 / sqrt(n) = 0.0138, so a law whose distribution function is off by
  # 0.025 anywhere (a slip of a tenth of a standard deviation in the mean)
  # fails with probability above 0.999; the right law passes with
  # probability 0.999 per case, and the seed is fixed.
  set.seed(2026)
  for (case in list(c(-2, 1), c(0.5, 1), c(3, 4), c(-1, 20))) {
    x <- rcb(2e4, case[1], case[2])
    p <- suppressWarnings(ks.test(x, pcb, eta = case[1], size = case[2])$p.value)
    expect_gt(p, 1e-3)
  }
})

test_that("base R's conventions: recycling, attributes, NA, NaN with one warning", {
  x <- matrix(c(0.1, 0.5, 0.9, 0.3), 2, dimnames = list(c("a", "b"), NULL))
  d <- dcb(x, 2)
  expect_identical(dim(d), dim(x))
  expect_identical(dimnames(d), dimnames(x))
  expect_identical(names(pcb(c(u = 0.2, v = 0.7), 1)), c("u", "v"))
  expect_identical(dcb(c(0.2, NA), 1), c(dcb(0.2, 1), NA))
  expect_identical(pcb(0.2, c(1, NaN)), c(pcb(0.2, 1), NaN))
  expect_identical(dcb(numeric(0), 1), numeric(0))
  expect_identical(pcb(0.5, 1, numeric(0)), numeric(0))
  for (bad in list(0, 2.5, -1, Inf, 1e5 + 1)) {
    expect_warning(out <- dcb(c(0.2, 0.4), 1, bad), "NaNs produced", fixed = TRUE)
    expect_identical(out, c(NaN, NaN))
  }
  expect_warning(expect_identical(qcb(c(-0.1, 1.1, 0.5), 0), c(NaN, NaN, 0.5)), "NaNs produced", fixed = TRUE)
  expect_warning(expect_identical(cb_var(1, 0.5), NaN), "NaNs produced", fixed = TRUE)
  # the point masses at eta = +-Inf
  expect_identical(pcb(c(0, 0.5, 1), Inf), c(0, 0, 1))
  expect_identical(pcb(c(0, 0.5, 1), -Inf), c(1, 1, 1))
  expect_identical(dcb(c(0, 0.5, 1), Inf), c(0, 0, Inf))
  expect_identical(qcb(0.3, c(-Inf, Inf)), c(0, 1))
  # outside the support
  expect_identical(dcb(c(-1, 2), 1, 3), c(0, 0))
  expect_identical(pcb(c(-1, 2), 1, 3, lower.tail = FALSE, log.p = TRUE), c(0, -Inf))
  # flags coerced like base R's, errors naming the argument
  expect_identical(pcb(0.3, 1, lower.tail = 0), pcb(0.3, 1, lower.tail = FALSE))
  expect_error(dcb("a"), "'x' must be numeric", fixed = TRUE)
  expect_error(pcb(0.5, eta = "a"), "'eta' must be numeric", fixed = TRUE)
  expect_error(qcb(0.5, size = list(1)), "'size' must be numeric", fixed = TRUE)
  expect_error(pcb(0.5, log.p = NA), "'log.p' must be TRUE or FALSE", fixed = TRUE)
  expect_error(rcb(-1), "'n' must be a non-negative number", fixed = TRUE)
  # rcb: NA with one warning, nothing drawn for it
  set.seed(3)
  expect_warning(r <- rcb(3, c(1, NA, 1), c(1, 1, 0.5)), "NAs produced", fixed = TRUE)
  expect_true(is.na(r[2]) && is.nan(r[3]))
  set.seed(3)
  expect_identical(r[1], rcb(1, 1))
  expect_length(rcb(c(9, 9, 9, 9)), 4L)
})

test_that("the size-1 upper quantile of a law near 0 is solved for x itself", {
  # with e^eta = 0 in double, P(X > x) = e^{eta x}: x = log(p) / eta exactly
  # (taken through 1 - x it came back to only an absolute 1e-16)
  p <- c(1e-300, 1e-5, 0.3, 0.9)
  expect_rel_equal(qcb(p, -1e6, 1, lower.tail = FALSE), log(p) / -1e6, 1e-15)
  expect_rel_equal(qcb(log(p), -2000, 1, lower.tail = FALSE, log.p = TRUE), log(p) / -2000, 1e-15)
})

test_that("size 1: the log of a tail near 1 keeps its relative accuracy", {
  # log(1 - F(q)), F(q) = expm1(eta q) / expm1(eta), in 200-bit arithmetic
  # for the upper tail at q near 0, and log F(q) for the lower at q near 1
  # (q = 1 - 2^-40 is a double: 1 - q is exact).  The difference of the
  # logs of 1 - e^{-|eta| x} and 1 - e^{-|eta|} had cancelled here.
  skip_if_not_installed("Rmpfr")
  log_f <- function(q, eta) {
    q <- Rmpfr::mpfr(q, 200)
    if (eta == 0) return(log(q))
    e <- Rmpfr::mpfr(eta, 200)
    log(expm1(e * q) / expm1(e))
  }
  cases <- data.frame(q = c(1e-10, 1e-20, 1e-20, 1e-12, 1e-8, 1 - 2^-40, 1 - 2^-40),
                      eta = c(1e-8, 3, 0, -5, 1, -1e-8, 2),
                      lower = c(FALSE, FALSE, FALSE, FALSE, FALSE, TRUE, TRUE))
  for (i in seq_len(nrow(cases))) {
    q <- cases$q[i]
    eta <- cases$eta[i]
    got <- pcb(q, eta, 1, lower.tail = cases$lower[i], log.p = TRUE)
    want <- if (cases$lower[i]) log_f(q, eta) else log(1 - exp(log_f(q, eta)))
    expect_rel_equal(got, as.numeric(want), tol = 1e-13, info = paste("case", i))
  }
})
