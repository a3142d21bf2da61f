# rinvgauss, rgig_negonehalf and rgig_onehalf of the R interface: one
# compiled call, parameters recycled by index and drawn element by element;
# statmod's edge conventions and arguments for rinvgauss; the GIG(3/2) law.

# The draws and the generator state that `f()` leaves after set.seed(seed).
seeded <- function(seed, f) {
  set.seed(seed)
  x <- f()
  list(x = x, seed = .Random.seed)
}

# One element of rinvgauss by its documented table: point masses and NA or
# invalid parameters draw nothing, mean = Inf draws shape / Z^2.
ref_rinvgauss_element <- function(mu, lambda) {
  if (is.na(mu) || is.na(lambda)) return(mu + lambda)
  if (mu < 0 || lambda < 0) return(NaN)
  if (mu == 0 || lambda == 0) return(0)
  if (lambda == Inf) return(mu)
  if (mu == Inf) {
    z <- rnorm(1)
    return(lambda / (z * z))
  }
  ref_rinvgauss(mu, lambda)
}

# n elements of a per-element transcription, parameters recycled by index.
ref_elementwise <- function(ref, n, p1, p2) {
  vapply(seq_len(n), function(i) ref(p1[(i - 1) %% length(p1) + 1], p2[(i - 1) %% length(p2) + 1]), 0)
}

test_that("per-element parameters draw element by element, recycled by index, as the transcriptions do", {
  ig <- list(
    list(n = 9, mean = c(1, 1e10, 2, 0.5), shape = c(0.25, 3, 1e-3)),
    list(n = 12, mean = c(1, Inf, 0, 2, NA, -1, 3, NaN, 1e-200), shape = c(1, 2, 1, Inf, 1, 1, 0, 1, 1e-200, -2, 5)),
    list(n = 6, mean = Inf, shape = c(1, 4)),
    list(n = 5, mean = c(2, 3), shape = 7)
  )
  for (i in seq_along(ig)) {
    k <- ig[[i]]
    got <- suppressWarnings(seeded(i, function() rinvgauss(k$n, k$mean, k$shape)))
    want <- seeded(i, function() ref_elementwise(ref_rinvgauss_element, k$n, k$mean, k$shape))
    expect_identical(got, want, info = i)
  }
  gig <- list(
    list(n = 10, a = c(1, 1e-12, 25, 1e206), b = c(0.25, 1e-12, 4)),
    list(n = 8, a = c(1, NA, -1, 2, Inf, NaN, 0, 3), b = 0.5),
    list(n = 4, a = 2, b = c(1e300, 1e-300))
  )
  for (i in seq_along(gig)) {
    k <- gig[[i]]
    got <- suppressWarnings(seeded(i, function() rgig_negonehalf(k$n, k$a, k$b)))
    want <- seeded(i, function() {
      ref_elementwise(function(a, b) if (is.na(a) || is.na(b)) a + b else if (finite_pos(a, b))
        ref_rgig_negonehalf(a, b) else NaN, k$n, k$a, k$b)
    })
    expect_identical(got, want, info = i)
    # GIG(3/2, b, a) draws the same variates; its draws are their reciprocals
    got_3_2 <- suppressWarnings(seeded(i, function() rgig_onehalf(k$n, k$b, k$a)))
    expect_identical(got_3_2$seed, got$seed, info = i)
    expect_identical(1 / got_3_2$x[!is.na(got$x)], got$x[!is.na(got$x)], info = i)
  }
})

test_that("n calls of length 1, one call with vectors and one with scalars give the same draws and state", {
  mean <- c(1, 1e10, 2, 0.5, Inf)
  shape <- c(0.25, 3, 1e-3, 9, 2)
  expect_identical(seeded(3, function() rinvgauss(5, mean, shape)),
                   seeded(3, function() vapply(1:5, function(i) rinvgauss(1, mean[i], shape[i]), 0)))
  a <- c(1, 1e-12, 25, 1e206, 0.3)
  b <- c(0.25, 1e-12, 4, 0.25, 1e300)
  for (f in list(rgig_negonehalf, rgig_onehalf)) {
    expect_identical(seeded(4, function() f(5, a, b)),
                     seeded(4, function() vapply(1:5, function(i) f(1, a[i], b[i]), 0)))
    # scalar parameters are worked out once, vectors per element: same draws
    for (i in c(1, 2, 4)) {
      expect_identical(seeded(5, function() f(50, a[i], b[i])),
                       seeded(5, function() f(50, rep(a[i], 50), rep(b[i], 50))))
    }
  }
})

test_that("invalid or NA parameters give NaN or NA with one warning and draw nothing", {
  cases <- list(
    list(f = rinvgauss, p1 = c(1, -1, NA, 1, NaN), p2 = c(1, 1, 1, -2, 1), want = c(NA, NaN, NA, NaN, NaN)),
    list(f = rgig_negonehalf, p1 = c(1, 0, NA, Inf, 1), p2 = c(1, 1, 1, 1, -1), want = c(NA, NaN, NA, NaN, NaN)),
    list(f = rgig_onehalf, p1 = c(1, 1, 1), p2 = c(1, NA, 0), want = c(NA, NA, NaN))
  )
  for (cs in cases) {
    set.seed(6)
    first <- cs$f(1, cs$p1[1], cs$p2[1])
    after_one <- .Random.seed
    set.seed(6)
    expect_warning(x <- cs$f(length(cs$p1), cs$p1, cs$p2), "NAs produced")
    expect_identical(.Random.seed, after_one)  # only the valid first element drew
    expect_identical(x, c(first, cs$want[-1]))
    # no warning without an invalid element
    expect_no_warning(cs$f(3, cs$p1[1], cs$p2[1]))
  }
  # an empty parameter gives n NAs with a warning, n = 0 gives numeric(0); neither draws
  set.seed(2)
  before <- .Random.seed
  expect_warning(x <- rinvgauss(3, numeric(0), 1), "NAs produced")
  expect_identical(x, rep(NA_real_, 3))
  expect_warning(x <- rgig_onehalf(2, 1, numeric(0)), "NAs produced")
  expect_identical(rgig_negonehalf(0, 1, 1), numeric(0))
  expect_identical(.Random.seed, before)
})

test_that("rinvgauss takes statmod's arguments and follows its edge conventions", {
  # shape defaults to 1 / dispersion; a given shape wins
  expect_identical(seeded(1, function() rinvgauss(4, 2, dispersion = 0.5)),
                   seeded(1, function() rinvgauss(4, 2, 2)))
  expect_identical(seeded(1, function() rinvgauss(4, 2, shape = 3, dispersion = 0.5)),
                   seeded(1, function() rinvgauss(4, 2, 3)))
  expect_identical(seeded(1, function() rinvgauss(3)), seeded(1, function() rinvgauss(3, 1, 1)))
  # point masses, drawn without a variate
  set.seed(3)
  before <- .Random.seed
  expect_identical(rinvgauss(6, mean = c(0, 1, 2, 0, Inf, 5), shape = c(1, 0, Inf, Inf, 0, Inf)),
                   c(0, 0, 2, 0, 0, 5))
  expect_identical(rinvgauss(2, 3, dispersion = c(Inf, 0)), c(0, 3))
  expect_identical(.Random.seed, before)
  # mean = Inf: the Levy law with scale shape, shape / Z^2 from one normal,
  # as statmod draws it
  skip_if_not_installed("statmod")
  expect_equal(seeded(4, function() rinvgauss(20, Inf, 3)),
               seeded(4, function() statmod::rinvgauss(20, Inf, 3)), tolerance = 1e-15)
  expect_equal(seeded(4, function() rinvgauss(20, Inf, dispersion = 0.25)),
               seeded(4, function() statmod::rinvgauss(20, Inf, dispersion = 0.25)), tolerance = 1e-15)
})

test_that("code written for statmod draws the same laws with zelko", {
  skip_if_not_installed("statmod")
  # KS tests, n = 5000 each: the shape taken as the dispersion, or mean and
  # shape swapped, give p-values below 1e-10 (in a trial run) in every row
  # where they change the law; a right law passes each with probability
  # 0.999, and the seed is fixed.
  set.seed(17)
  calls <- list(
    list(quote(rinvgauss(5000, mean = 2)), list(mean = 2)),
    list(quote(rinvgauss(5000, 0.5, dispersion = 4)), list(mean = 0.5, dispersion = 4)),
    list(quote(rinvgauss(5000, 3, shape = 0.2)), list(mean = 3, shape = 0.2)),
    list(quote(rinvgauss(5000, mean = Inf, shape = 2)), list(mean = Inf, shape = 2))
  )
  for (cl in calls) {
    x <- eval(cl[[1]])
    p <- do.call(ks.test, c(list(x, statmod::pinvgauss), cl[[2]]))$p.value
    expect_gt(p, 1e-3, label = deparse(cl[[1]]))
  }
})

test_that("rgig_onehalf draws GIG(3/2, a, b): KS against the integrated besselK density, and the mean", {
  skip_if_memcheck()
  # CDF of GIG(3/2, a, b) by integrate() of the density
  # (a/b)^(3/4) / (2 K_{3/2}(sqrt(ab))) x^(1/2) exp(-(a x + b / x) / 2),
  # accumulated over the sorted sample.
  gig_cdf <- function(a, b) {
    omega <- sqrt(a * b)
    dens <- function(x) (a / b)^0.75 / (2 * besselK(omega, 1.5)) * sqrt(x) * exp(-(a * x + b / x) / 2)
    function(q) {
      o <- order(q)
      knots <- c(0, q[o])
      pieces <- vapply(seq_along(o), function(i) {
        integrate(dens, knots[i], knots[i + 1], rel.tol = 1e-10, abs.tol = 0)$value
      }, 0)
      out <- numeric(length(q))
      out[o] <- cumsum(pieces)
      out
    }
  }
  # n = 4000 per row.  Wrong laws each give a KS p-value below 1e-8 in at
  # least two rows (in a trial run): a and b swapped, the exponential of rate
  # b/2 instead of a/2, no exponential, the branch probability 1 - p (which
  # differs only where sqrt(ab) is far from 1: the last two rows).  A right
  # law passes each row with probability 0.999 (KS) and 0.99994 (|z| < 4);
  # the seed is fixed.
  set.seed(303)
  for (ab in list(c(1, 1), c(0.25, 4), c(4, 25), c(0.01, 0.01))) {
    a <- ab[1]
    b <- ab[2]
    x <- rgig_onehalf(4000, a, b)
    expect_gt(ks.test(x, gig_cdf(a, b))$p.value, 1e-3, label = sprintf("KS p-value at (%g, %g)", a, b))
    # E X = sqrt(b/a) K_{5/2} / K_{3/2} = sqrt(b/a) (w^2 + 3w + 3) / (w (w + 1)),
    # E X^2 = (b/a) K_{7/2} / K_{3/2} = (b/a) (w^3 + 6w^2 + 15w + 15) / (w^2 (w + 1))
    w <- sqrt(a * b)
    m1 <- sqrt(b / a) * (w^2 + 3 * w + 3) / (w * (w + 1))
    m2 <- (b / a) * (w^3 + 6 * w^2 + 15 * w + 15) / (w^2 * (w + 1))
    z <- (mean(x) - m1) / sqrt((m2 - m1^2) / length(x))
    expect_lt(abs(z), 4, label = sprintf("z for (a, b) = (%g, %g)", a, b))
  }
})

test_that("rgig_onehalf draws are finite and positive for a and b from 1e-300 to 1e300", {
  grid <- 10^seq(-300, 300, by = 100)
  set.seed(12)
  x <- rgig_onehalf(length(grid)^2 * 10, rep(grid, each = length(grid)), grid)
  expect_true(all(is.finite(x) & x > 0))
})
