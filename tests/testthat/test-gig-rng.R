# Inverse-Gaussian and GIG(-3/2) samplers: the stream contract against the
# plain-R transcriptions in helper-transcription-gig.R, and the laws.

rig <- function(n, mu, lambda) call_routine("_zelko_rinvgauss_mulambda_export", n, mu, lambda)
rgig <- function(n, a, b) call_routine("_zelko_rgig_negonehalf_export", n, a, b)

# The draws and the generator state left behind by `draw(n, p1, p2)` and by n
# calls of the scalar transcription `ref(p1, p2)`, each after set.seed(seed).
compiled_and_reference <- function(draw, ref, n, p1, p2, seed) {
  set.seed(seed)
  got <- draw(n, p1, p2)
  got_seed <- .Random.seed
  set.seed(seed)
  want <- vapply(seq_len(n), function(i) ref(p1, p2), 0)
  list(got = got, got_seed = got_seed, want = want, want_seed = .Random.seed)
}

expect_same_stream <- function(draw, ref, params, n = 200, seed = 1) {
  for (i in seq_len(nrow(params))) {
    r <- compiled_and_reference(draw, ref, n, params[i, 1], params[i, 2], seed + i)
    label <- sprintf("parameters (%g, %g)", params[i, 1], params[i, 2])
    expect_identical(r$got, r$want, label = label)
    expect_identical(r$got_seed, r$want_seed, label = label)
  }
}

# In-domain parameters, then the out-of-domain rows of each sampler's table:
# every row still makes the full sequence of generator calls.
ig_params <- matrix(c(
  1, 1,   0.5, 3,   2, 0.01,   1e-3, 1e3,   100, 0.1,   1, 1e8,
  0, 1,   1, 0,   -1, 0,   1, -1,   -1, 1,   -1, -2,   NaN, 1,   1, NaN,   Inf, 1,   1, Inf
), ncol = 2, byrow = TRUE)
gig_params <- matrix(c(
  1, 0.25,   0.01, 0.25,   25, 0.25,   1e4, 0.25,   0.25, 1,   1e6, 3,
  0, 1,   1, 0,   -1, 1,   1, -1,   -1, -1,   NaN, 1,   1, NaN,   Inf, 1,   1, Inf
), ncol = 2, byrow = TRUE)

test_that("draws and the generator state equal the transcription's, in and out of the domain", {
  expect_same_stream(rig, ref_rinvgauss, ig_params)
  expect_same_stream(rgig, ref_rgig_negonehalf, gig_params)
  # Out of the domain the values follow IEEE arithmetic: spot checks of the tables.
  set.seed(5)
  expect_true(all(is.nan(rig(20, 0, 1))))
  expect_true(all(is.nan(rgig(20, 1, 0))))
  expect_true(all(rig(20, -1, 0) == 0))
  expect_true(all(rig(50, -1, -2) < 0))
})

test_that("the stream contract holds under other generators, including one that draws normals by rejection", {
  old <- RNGkind()
  on.exit(RNGkind(kind = old[1], normal.kind = old[2]))
  RNGkind(kind = "Knuth-TAOCP-2002", normal.kind = "Ahrens-Dieter")
  expect_same_stream(rig, ref_rinvgauss, ig_params[1:3, ], n = 100, seed = 10)
  expect_same_stream(rgig, ref_rgig_negonehalf, gig_params[1:3, ], n = 100, seed = 10)
  RNGkind(kind = "L'Ecuyer-CMRG", normal.kind = "Box-Muller")
  expect_same_stream(rig, ref_rinvgauss, ig_params[1:3, ], n = 100, seed = 20)
  expect_same_stream(rgig, ref_rgig_negonehalf, gig_params[1:3, ], n = 100, seed = 20)
})

test_that("n = 0 draws nothing, and two calls of k continue one call of 2k", {
  for (draw in list(function(n) rig(n, 0.7, 2), function(n) rgig(n, 4, 0.25))) {
    set.seed(8)
    before <- .Random.seed
    expect_identical(draw(0), numeric(0))
    expect_identical(.Random.seed, before)

    set.seed(8)
    halves <- c(draw(25), draw(25))
    halves_seed <- .Random.seed
    set.seed(8)
    expect_identical(draw(50), halves)
    expect_identical(.Random.seed, halves_seed)
  }
})

test_that("a negative or NA n is refused before anything is drawn, and the stream goes on", {
  for (n in list(-1L, -1e6, NA, NA_integer_, NaN, -Inf)) {
    for (draw in list(rig, rgig)) {
      set.seed(31)
      runif(1)
      before <- .Random.seed
      # -Inf becomes NA with R's coercion warning.
      expect_error(suppressWarnings(draw(n, 1, 1)), "n must be a non-negative number of draws, not NA or negative",
                   fixed = TRUE, class = "Rcpp::exception")
      expect_identical(.Random.seed, before)
    }
  }
})

test_that("after a refused n, the next call reads the generator state R holds", {
  # The failed calls leave nothing behind: the next calls load the state
  # that set.seed made and store what they drew.
  set.seed(1)
  try(rig(-1, 1, 1), silent = TRUE)
  try(rgig(NA, 1, 1), silent = TRUE)
  set.seed(77)
  got <- c(rig(3, 1, 2), rgig(3, 1, 0.25))
  got_seed <- .Random.seed
  set.seed(77)
  expect_identical(got, c(replicate(3, ref_rinvgauss(1, 2)), replicate(3, ref_rgig_negonehalf(1, 0.25))))
  expect_identical(got_seed, .Random.seed)
})

test_that("rinvgauss draws follow IG(mu, lambda): KS tests against statmod::pinvgauss", {
  skip_if_not_installed("statmod")
  # n = 10000: the KS test then rejects (p < 1e-3) the laws of returning
  # always the smaller root, of the root choice reversed, of mu and lambda
  # swapped, and of twice the shape, each with p-value below 1e-6 in at least
  # one row (most below 1e-15); a correct law passes with probability 0.999
  # per row, and the seed is fixed.
  set.seed(2024)
  for (ml in list(c(1, 1), c(0.5, 3), c(2, 0.05), c(1, 1000), c(100, 1))) {
    x <- rig(10000, ml[1], ml[2])
    expect_gt(ks.test(x, statmod::pinvgauss, mean = ml[1], shape = ml[2])$p.value, 1e-3)
  }
})

test_that("rgig_negonehalf draws follow GIG(-3/2, a, b): KS tests against pgig_negonehalf, and the mean", {
  # n = 10000 per row.  Checked against plausible mistakes (GIG(-1/2, a, b)
  # instead, a and b swapped, the branch probability 1 - p, a gamma of scale
  # b/2, no gamma at all): every one gives a KS p-value below 1e-11 in at
  # least three rows, and a mean off by 8 or more standard errors (in a trial
  # run) in every row where the mistake changes the law; a correct law passes each check
  # with probability 0.999 (KS) and 0.99994 (|z| < 4), and the seed is fixed.
  p_negonehalf <- function(x, a, b) {
    vapply(x, function(xi) call_routine("_zelko_pgig_negonehalf_export", xi, a, b), 0)
  }
  set.seed(606)
  for (ab in list(c(1, 0.25), c(0.01, 0.25), c(100, 0.25), c(0.25, 4), c(1e4, 1))) {
    a <- ab[1]
    b <- ab[2]
    x <- rgig(10000, a, b)
    expect_gt(ks.test(x, p_negonehalf, a = a, b = b)$p.value, 1e-3)
    # E X = b / (1 + omega) and E X^2 = (b/a) omega / (1 + omega), omega = sqrt(ab).
    omega <- sqrt(a * b)
    mean_x <- b / (1 + omega)
    var_x <- (b / a) * omega / (1 + omega) - mean_x^2
    z <- (mean(x) - mean_x) / sqrt(var_x / length(x))
    expect_lt(abs(z), 4, label = sprintf("z for (a, b) = (%g, %g)", a, b))
  }
})

# ---- The cancellation-free root ------------------------------------------------

# The normal and uniform of n IG draws made from `seed`, in the order drawn.
ig_variates <- function(n, seed) {
  set.seed(seed)
  v <- matrix(0, n, 2, dimnames = list(NULL, c("z", "u")))
  for (i in seq_len(n)) v[i, ] <- c(rnorm(1), runif(1))
  v
}

# The exact IG draw for the variates z, u, at 256 bits: the larger root
# mu + mu^2 y / (2 lambda) + (mu / (2 lambda)) sqrt(4 mu lambda y + mu^2 y^2)
# has no cancellation, the smaller is mu^2 over it, and u <= mu / (mu + x)
# takes the smaller.
exact_ig <- function(mu, lambda, z, u) {
  m <- Rmpfr::mpfr(mu, 256)
  l <- Rmpfr::mpfr(lambda, 256)
  y <- Rmpfr::mpfr(z, 256)^2
  large <- m + m^2 * y / (2 * l) + (m / (2 * l)) * sqrt(4 * m * l * y + m^2 * y^2)
  small <- m^2 / large
  take_small <- as.logical(Rmpfr::mpfr(u, 256) <= m / (m + small))
  ifelse(take_small, as.numeric(small), as.numeric(large))
}

test_that("each IG draw is within 1e-12 of the exact transform where the root is mended, 5e-9 elsewhere", {
  skip_if_memcheck()
  skip_if_not_installed("Rmpfr")
  # mean/shape from 1e-600 to 1e600, the issue's reproducers among them; rows
  # with mean/shape near 1 and 1e3 take the written root for (nearly) every
  # draw, which is then held to 5e-9.
  cases <- rbind(c(1, 1), c(1e3, 1), c(0.37, 1.9e-4), c(1e10, 0.25), c(1, 1e-12), c(1e-200, 1e-200),
                 c(1e200, 1e200), c(1e300, 1e-300), c(1e-300, 1e300), c(1e-300, 1e-300),
                 c(1e300, 1e300), c(2e103, 1e206), c(1e-150, 1e-160), c(1e154, 1))
  n <- 400
  for (i in seq_len(nrow(cases))) {
    mu <- cases[i, 1]
    lambda <- cases[i, 2]
    v <- ig_variates(n, 50 + i)
    set.seed(50 + i)
    x <- rig(n, mu, lambda)
    mended <- vapply(v[, "z"], function(z) ref_ig_written(mu, lambda, z)$mended, NA)
    want <- exact_ig(mu, lambda, v[, "z"], v[, "u"])
    expect_true(all(is.finite(x) & x > 0), label = sprintf("IG(%g, %g) finite and positive", mu, lambda))
    label <- sprintf("IG(%g, %g)", mu, lambda)
    if (any(mended)) expect_rel_equal(x[mended], want[mended], 1e-12, info = label)
    if (any(!mended)) expect_rel_equal(x[!mended], want[!mended], 5e-9, info = label)
  }
})

test_that("the written root is kept bit for bit below the switch, and the switch is where it is wrong", {
  # The written form alone, as the sampler was before the cancellation-free
  # root: its draws are the compiled draws wherever the root is not mended.
  written_only <- function(mu, lambda) {
    z <- rnorm(1)
    x <- ref_ig_written(mu, lambda, z)$x
    u <- runif(1)
    if (isTRUE(u <= mu / (mu + x))) x else (mu * mu) / x
  }
  for (ml in list(c(1, 1), c(1e3, 1), c(5, 0.01), c(1e-3, 1e3), c(1e150, 1e150), c(NaN, 1), c(-1, 2))) {
    set.seed(9)
    old <- vapply(1:500, function(i) written_only(ml[1], ml[2]), 0)
    old_seed <- .Random.seed
    v <- ig_variates(500, 9)
    mended <- vapply(v[, "z"], function(z) ref_ig_written(ml[1], ml[2], z)$mended, NA)
    set.seed(9)
    x <- rig(500, ml[1], ml[2])
    expect_identical(.Random.seed, old_seed)
    expect_identical(x[!mended], old[!mended], label = sprintf("IG(%g, %g)", ml[1], ml[2]))
    # the rows where mu y > 4e3 lambda is likely (5 / 0.01: P = 2e-4 per draw;
    # 1e3 / 1: |z| > 2, 4.6 %) switch for those draws alone
    if (identical(ml, c(1e3, 1))) expect_true(any(mended) && mean(mended) < 0.1)
  }
  # the written root is wrong where it switches: at mean/shape 1e10 it is
  # often negative, and at 1e-200 it returns the mean itself or 0
  set.seed(1)
  old <- vapply(1:1000, function(i) written_only(1e10, 0.25), 0)
  expect_gt(mean(old <= 0), 0.5)
  set.seed(1)
  expect_true(all(rig(1000, 1e10, 0.25) > 0))
  set.seed(2)
  expect_true(all(vapply(1:20, function(i) written_only(1e-200, 1e-200), 0) %in% c(0, 1e-200)))
})

test_that("the mended draws keep the stream contract, for IG and GIG(-3/2)", {
  # (the KG left piece: the small-c rows of the KG stream test)
  expect_same_stream(rig, ref_rinvgauss, rbind(c(1e10, 0.25), c(1e3, 1), c(1e-200, 1e-200),
                                               c(1e200, 1e200), c(1e300, 1e-300), c(1e-300, 1e-300)))
  expect_same_stream(rgig, ref_rgig_negonehalf, rbind(c(1e-12, 1e-12), c(1e206, 0.25), c(1e300, 1e-300),
                                                      c(1e-300, 1e-300), c(1e300, 1e300), c(1e-6, 0.25)))
})

test_that("the issue's reproducers: every draw finite and positive, of the right size", {
  set.seed(1)
  x <- rinvgauss(1e5, 1e10, 0.25)
  expect_true(all(x > 0 & is.finite(x)))
  set.seed(1)
  expect_true(all(rgig_negonehalf(1e5, 1e-12, 1e-12) > 0))
  x <- rinvgauss(3, 1e200, 1e200)
  expect_true(all(is.finite(x) & x > 0))
  x <- rinvgauss(3, 1e-200, 1e-200)
  expect_true(all(x > 0) && !any(x == 1e-200))
  # GIG(-3/2, 1e206, 1/4) has mean b / (1 + sqrt(ab)) = 4.99...e-104 and a
  # coefficient of variation about 1e-51
  set.seed(1)
  expect_equal(rgig_negonehalf(3, 1e206, 0.25), rep(0.25 / (1 + sqrt(1e206 * 0.25)), 3), tolerance = 1e-12)
})

test_that("IG and GIG(-3/2) draws are finite and positive for parameters from 1e-300 to 1e300", {
  grid <- 10^seq(-300, 300, by = 50)
  set.seed(11)
  for (p1 in grid) for (p2 in grid) {
    x <- c(rig(20, p1, p2), rgig(20, p1, p2))
    expect_true(all(is.finite(x) & x > 0), label = sprintf("draws at (%g, %g)", p1, p2))
  }
})
