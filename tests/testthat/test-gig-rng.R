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
