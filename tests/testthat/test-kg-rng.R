# The KG(b, c) sampler behind _zelko_rkgcpp: its stream against the plain-R
# transcription (helper-transcription-kg.R), its law against mathematics it
# does not use, and its argument checks.

rkgcpp <- function(n, b, c) call_routine("_zelko_rkgcpp", n, b, c)

# ---- Laws the sampler must reproduce ----------------------------------------
#
# KG(1, c) has Laplace transform E[e^{-sX}] = phi(s + c^2/2) / phi(c^2/2) with
# phi(s) = y / sinh(y), y = sqrt(s/2).  By the product sinh(y)/y =
# prod_k (1 + y^2/(pi^2 k^2)), KG(1, c) is the law of sum_k E_k / lambda_k,
# E_k iid standard exponential, lambda_k = 2 pi^2 k^2 + c^2/2, so the r-th
# cumulant of KG(b, c) is b (r - 1)! sum_k lambda_k^{-r}.  In closed form,
# with u = |c|/2, differentiating log phi once and twice:
#   mean     b (coth(u) - 1/u) / (4u)                                 (b/12 at c = 0)
#   variance b (coth(u)/(16u^3) + 1/(16u^2 sinh(u)^2) - 1/(8u^4))     (b/360 at c = 0)
# Below u = 0.05 the closed forms cancel badly and their expansions in u^2
# (from the cumulant series and zeta(4), zeta(6), zeta(8)) are used.
log_laplace <- function(s, c) {
  log_phi <- function(s) {
    y <- sqrt(s / 2)
    log(y) - (y - log(2) + log1p(-exp(-2 * y)))  # log(y / sinh(y))
  }
  log_phi(s + c * c / 2) - log_phi(c * c / 2)
}

laplace_mean <- function(b, c) {
  u <- abs(c) / 2
  if (u < 0.05) return(b * (1 / 12 - u^2 / 180 + u^4 / 1890))
  b * (1 / tanh(u) - 1 / u) / (4 * u)
}

laplace_var <- function(b, c) {
  u <- abs(c) / 2
  if (u < 0.05) return(b * (1 / 360 - u^2 / 1890 + u^4 / 12600))
  b * (1 / (16 * u^3 * tanh(u)) + 1 / (16 * u^2 * sinh(u)^2) - 1 / (8 * u^4))
}

cumulant_series <- function(r, b, c) {
  k <- seq_len(1e5)
  b * factorial(r - 1) * sum((2 * pi^2 * k^2 + c * c / 2)^-r)
}

# P(X <= x) for X = (V/pi)^2, by series in j e^{-2 j^2 pi^2 x}:
#   KG(1, 0): V Kolmogorov's limit law, 1 - 2 sum (-1)^(j-1) e^{-2 j^2 pi^2 x};
#   KG(2, 0): V Kuiper's limit law (the range of the Brownian bridge, whose
#             square is the sum of two independent squared Kolmogorov variables),
#             1 - 2 sum (4 j^2 pi^2 x - 1) e^{-2 j^2 pi^2 x}.
# Terms are summed until e^{-2 j^2 pi^2 x} < e^{-45}; below x = 0.004 both
# probabilities are under 1e-12 and are taken as 0.
zero_c_cdf <- function(x, b) {
  out <- numeric(length(x))
  keep <- x >= 0.004
  j <- seq_len(ceiling(sqrt(45 / (2 * pi^2 * 0.004))))
  e <- exp(-2 * pi^2 * outer(x[keep], j^2))
  out[keep] <- if (b == 1) {
    1 - 2 * drop(e %*% ((-1)^(j - 1)))
  } else {
    1 - 2 * rowSums((4 * pi^2 * outer(x[keep], j^2) - 1) * e)
  }
  out
}

test_that("the moment formulas are the Laplace transform's derivatives and the cumulant series", {
  for (c in c(0.099, 0.101, 0.3, 1, 2.5, 10, 30, 250, 3000)) {
    h <- 1e-3 * c * c / 2
    fd_mean <- -(log_laplace(h, c) - log_laplace(-h, c)) / (2 * h)
    fd_var <- (log_laplace(h, c) + log_laplace(-h, c)) / h^2  # log L(0) = 0
    expect_equal(laplace_mean(1, c), fd_mean, tolerance = 1e-5, info = c)
    # (h is too small for a second difference at c ~ 0.1)
    if (c > 0.2) expect_equal(laplace_var(1, c), fd_var, tolerance = 1e-4, info = c)
    expect_equal(laplace_var(2, c), cumulant_series(2, 2, c), tolerance = 1e-10, info = c)
  }
  # The cumulant series on both sides of the switch to the expansions, and at c = 0.
  for (c in c(0, 0.099, 0.101)) {
    expect_equal(laplace_var(1, c), cumulant_series(2, 1, c), tolerance = 1e-8, info = c)
  }
  # The two CDFs have the means 1/12 and 1/6 and integrate to the formulas above.
  expect_equal(integrate(function(x) 1 - zero_c_cdf(x, 1), 0, Inf)$value, 1 / 12, tolerance = 1e-8)
  expect_equal(integrate(function(x) 1 - zero_c_cdf(x, 2), 0, Inf)$value, 1 / 6, tolerance = 1e-8)
  expect_equal(integrate(function(x) 2 * x * (1 - zero_c_cdf(x, 2)), 0, Inf)$value,
               1 / 36 + 2 / 360, tolerance = 1e-8)
})

# ---- The transcription's own pieces ------------------------------------------

test_that("the transcribed series terms have their reference values and sum to one density", {
  ref <- data.frame(
    n = c(0, 1, 0, 1, 2, 3),
    x = c(0.1, 0.1, 0.03, 0.03, 0.03, 0.03),
    value = c(5.48, 0.0588, 9.92, 1.19, 3e-13, 4e-15)
  )
  for (i in seq_len(nrow(ref))) {
    expect_equal(ref_a_coef(ref$n[i], ref$x[i]), ref$value[i], tolerance = 5e-3, info = i)
  }
  # x = t takes the small-x forms, the next double above it the large-x ones;
  # a single term jumps there by about 1e-4 while the sums agree.
  above_t <- kg_t * (1 + .Machine$double.eps)
  expect_equal(ref_a_coef(0, kg_t), 14.6, tolerance = 5e-3)
  expect_equal(ref_a_coef(0, above_t) - ref_a_coef(0, kg_t), 1e-4, tolerance = 0.5)
  # Each odd m gives the pair (a_{m-1}, a_m) the same exponent -m^2/(8x).
  x <- 0.02
  expect_equal(ref_a_coef(1, x) / ref_a_coef(0, x), 4 * x)
  expect_equal(ref_a_coef(3, x) / ref_a_coef(2, x), 4 * x / 9)
  expect_true(is.nan(ref_a_coef(0, NaN)) && is.nan(ref_a_coef(1, NaN)))

  # Summed, the terms give the density f, which both expansions written out
  # here give on either side of t.
  series_sum <- function(x) sum(vapply(0:40, function(n) (-1)^n * ref_a_coef(n, x), 0))
  k <- 1:41
  m <- seq(1, 81, by = 2)
  large_x_form <- function(x) sum((-1)^(k - 1) * 4 * pi^2 * k^2 * exp(-2 * pi^2 * k^2 * x))
  small_x_form <- function(x) sum((m^2 * x^-2.5 / 4 - x^-1.5) * exp(-m^2 / (8 * x))) / sqrt(2 * pi)
  for (x in c(0.01, 0.03, kg_t, 0.1, 0.4)) {
    expect_equal(series_sum(x), large_x_form(x), tolerance = 1e-12, info = x)
    expect_equal(series_sum(x), small_x_form(x), tolerance = 1e-12, info = x)
  }
  expect_equal(c(series_sum(0.03), series_sum(kg_t), series_sum(0.1)), c(8.73, 11.7, 5.43),
               tolerance = 5e-3)
})

test_that("the series test accepts with the exact ratio f(x)/a_0(x), also where a_0(x) underflows", {
  # The scaled terms are the terms divided by their form's common factor.
  for (x in c(0.002, 0.03, kg_t, 0.1, 0.4)) {
    factor <- if (x > kg_t) 4 * pi^2 * exp(-2 * pi^2 * x) else x^-2.5 * exp(-1 / (8 * x))
    for (n in 0:5) {
      expect_equal(ref_a_coef_scaled(n, x) * factor, ref_a_coef(n, x), tolerance = 1e-13,
                   info = sprintf("n = %d, x = %g", n, x))
    }
  }
  # r(x) = f(x)/a_0(x), from the small-x form divided out by hand.
  m <- seq(1, 41, by = 2)
  ratio <- function(x) sum((m^2 - 4 * x) * exp(-(m^2 - 1) / (8 * x)))
  # Both tests, on a grid of u away from r(x): where a_0(x) is a normal
  # double (from x = 1.7176e-4 up; below it only the scaled test runs), the
  # two decide alike and accept exactly when u <= r(x).
  u <- seq(0.0005, 0.9995, by = 0.001)
  for (x in c(1.7177e-4, 0.002, 0.03, kg_t)) {
    r <- ratio(x)
    grid <- c(u[abs(u - r) > 1e-9], r * (1 - 1e-12), r * (1 + 1e-12))
    plain <- vapply(grid, function(v) ref_alternating_series(x, ref_a_coef, ref_a_coef(0, x), v), NA)
    scaled <- vapply(grid, function(v) ref_alternating_series(x, ref_a_coef_scaled, ref_a_coef_scaled(0, x), v), NA)
    expect_identical(plain, grid <= r, info = x)
    expect_identical(scaled, grid <= r, info = x)
  }
  # Where a_0(x) is subnormal (from x = 1.7175e-4 down), 0 (from 1.6775e-4
  # down) or inf * 0 = NaN (below 5e-124), the test rejects with probability
  # 1 - r(x) = 4x: it accepts u just below 1 - 4x and rejects u just above.
  # The test on the unscaled terms lost digits where a_0(x) is subnormal and
  # accepted every x where it is 0 or NaN.
  xs <- c(1.7175e-4, 1.7e-4, 1.6776e-4, 1.6775e-4, 1e-5, 1e-9, 1e-130)
  a0 <- vapply(xs, function(x) ref_a_coef(0, x), 0)
  expect_true(all(a0[1:3] > 0 & a0[1:3] < .Machine$double.xmin))
  expect_identical(a0[4:6], c(0, 0, 0))
  expect_true(is.nan(a0[7]))
  for (x in xs[1:6]) {
    r <- 1 - 4 * x
    expect_true(ref_series_decides(x, r * (1 - 1e-13)), info = x)
    expect_false(ref_series_decides(x, r * (1 + 1e-13)), info = x)
    expect_false(ref_series_decides(x, r + (1 - r) / 2), info = x)
  }
  # For x = 1e-130, 1 - 4x rounds to 1: every uniform in (0, 1) accepts.
  expect_true(ref_series_decides(1e-130, 1 - .Machine$double.eps))
  expect_true(ref_series_decides(1e-9, 1 - 5e-9))
  expect_false(ref_series_decides(1e-9, 1 - 3e-9))
})

test_that("the transcribed right-piece probability is the envelope's mass share", {
  # Masses of a_0(x) e^{-c^2 x/2} above t (closed form) and below t (integrate).
  envelope_share <- function(c) {
    z <- c * c / 2 + 2 * pi^2
    right <- 4 * pi^2 * exp(-z * kg_t) / z
    left <- integrate(function(x) x^-2.5 * exp(-1 / (8 * x) - c * c * x / 2) / (4 * sqrt(2 * pi)),
                      0, kg_t, rel.tol = 1e-12)$value
    right / (right + left)
  }
  for (c in c(1e-6, 1, -2.5, 10, 20, 30)) {
    expect_equal(ref_kg_right_prob(c), envelope_share(c), tolerance = 1e-7, info = c)
  }
  expect_equal(envelope_share(0), kg_p0, tolerance = 1e-12)
  expect_equal(vapply(c(1, 10, 20), ref_kg_right_prob, 0), c(0.674, 0.22, 0.003), tolerance = 0.02)
  expect_lt(ref_kg_right_prob(50), 1e-20)
  expect_lt(ref_kg_right_prob(100), 1e-90)
  expect_identical(c(ref_kg_right_prob(200), ref_kg_right_prob(-200), ref_kg_right_prob(NaN)), c(0, 0, 0))
})

# ---- Exactness of the stream ---------------------------------------------------

test_that("rkgcpp's draws and the generator state it leaves match the transcription", {
  cases <- list(
    list(n = 6, b = 1, c = 0),
    list(n = 4, b = 2, c = 5e-7),        # below 1e-6: the c = 0 sampler
    list(n = 4, b = 1, c = -0.0),
    list(n = 4, b = 1, c = 1e-6),        # at 1e-6: the general sampler
    list(n = 4, b = 1, c = -1e-6),
    # small |c|: the left piece's inverse-Gaussian roots are mostly (1e-5)
    # or sometimes (1e-3) taken in the cancellation-free form
    list(n = 40, b = 1, c = 1e-5),
    list(n = 60, b = 1, c = -1e-3),
    list(n = 6, b = 1, c = 1),
    list(n = 4, b = 2, c = -1),
    list(n = 4, b = 1, c = 10),
    list(n = 4, b = 3, c = -50),
    list(n = 4, b = 1, c = 199.9),       # just below the bound: p tiny but used
    list(n = 4, b = 1, c = 200),         # at the bound: p = 0
    list(n = 4, b = 2, c = -500),
    list(n = 4, b = 1, c = 3000),        # most left proposals underflow every term
    # a_0 of the left proposals is sometimes (2800) or always (-1e6) below
    # the normal range: those are decided on scaled terms
    list(n = 200, b = 1, c = 2800),
    list(n = 40, b = 3, c = -1e6),
    list(n = 3, b = 1e-11, c = 1),       # count 0: zeros, nothing drawn
    list(n = 0, b = 1, c = 1),
    list(n = 3L, b = 2L, c = 1L),        # integer arguments are coerced
    list(n = 5, b = c(1, 2, 1e-11, 3 - 1e-11, 1), c = 2),
    list(n = 5, b = 2, c = c(0, 1e-6, -1e-6, 7, -7)),
    # runs of equal c, a change of sign, a count 0 inside a run, both samplers
    list(n = 12, b = c(1, 2, 1, 1e-11, 1, 3, 1, 1, 2, 1, 1, 1),
         c = c(2.5, 2.5, 2.5, 2.5, -2.5, -2.5, 0, 0, 250, 250, 30, 2.5)),
    list(n = 150, b = 1, c = rep(c(0, 0.5, 4, 15, 60), each = 30)),
    # a_0 of the left proposals is inf * 0 from |c| ~ 1e123; c^2 overflows
    # from 1.34e154, where the left piece is drawn in scaled units
    list(n = 6, b = 2, c = c(1e125, -1e150, 1.3407807929942596e154, 1.3407807929942597e154, 1e200, 2)),
    list(n = 3, b = 1, c = c(-.Machine$double.xmax, 1e300, 1e-300))
  )
  for (i in seq_along(cases)) {
    k <- cases[[i]]
    compiled <- run_from_seed(100 + i, function() rkgcpp(k$n, k$b, k$c))
    oracle <- run_from_seed(100 + i, function() ref_rkgcpp(k$n, k$b, k$c))
    if (nzchar(Sys.getenv("ZELKO_VALGRIND"))) {
      # valgrind's synthetic CPU rounds some libm results differently in the
      # last bit; the decisions, and so the stream, are still the same
      expect_equal(compiled$value, oracle$value, tolerance = 1e-14, info = i)
    } else {
      expect_identical(compiled$value, oracle$value, info = i)
    }
    expect_identical(compiled$seed, oracle$seed, info = i)
  }
})

test_that("where a_0 underflows, the draws match the transcription and reject at the exact rate", {
  skip_if_memcheck()
  # At c = 3000, 89% of the left proposals (x near 1/6000) have a_0(x)
  # subnormal or 0; each is rejected with probability 4x = 6.7e-4 (the test
  # on the unscaled terms never rejected them).  3e4 draws make about 2.7e4
  # such tests and 18 expected rejections: the count of rejections lies
  # outside the central 1 - 2e-5 of a Poisson law with the summed
  # probabilities as mean (this count is a sum of independent Bernoulli
  # trials, less spread than Poisson) in fewer than 2e-5 of seeds, and the
  # fault's count of 0 lies outside it for certain.  The draws themselves
  # are the compiled sampler's, to the last bit.  The law's change is far
  # too small to see in the draws: 4x varies by 1.7e-5 across the spread of
  # KG(1, 3000), a shift of the mean by 2e-5 standard deviations.
  kg_series_tally$on <- TRUE
  kg_series_tally$tests <- kg_series_tally$rejections <- kg_series_tally$expected <- 0
  on.exit(kg_series_tally$on <- FALSE)
  compiled <- run_from_seed(31, function() rkgcpp(3e4, 1, 3000))
  oracle <- run_from_seed(31, function() ref_rkgcpp(3e4, 1, 3000))
  kg_series_tally$on <- FALSE
  expect_identical(compiled$value, oracle$value)
  expect_identical(compiled$seed, oracle$seed)
  expect_gt(kg_series_tally$tests, 2.5e4)
  mu <- kg_series_tally$expected
  expect_gt(mu, 15)
  expect_gte(kg_series_tally$rejections, qpois(1e-5, mu))
  expect_lte(kg_series_tally$rejections, qpois(1 - 1e-5, mu))
})

test_that("c and -c, and every |c| below 1e-6, give identical draws", {
  same_draws <- function(c1, c2, n = 50, seed = 7) {
    set.seed(seed)
    x1 <- rkgcpp(n, 1, c1)
    s1 <- .Random.seed
    set.seed(seed)
    x2 <- rkgcpp(n, 1, c2)
    identical(x1, x2) && identical(s1, .Random.seed)
  }
  for (c in c(1e-6, 0.7, 3, 20, 150, 200, 1000)) expect_true(same_draws(c, -c), info = c)
  for (c in c(5e-7, -9.99e-7, -0.0, 1e-300)) expect_true(same_draws(c, 0), info = c)
  expect_false(same_draws(1e-6, 0))
})

test_that("a sampler failure leaves the draws made before it consumed", {
  # NaN or infinite c: p = 0, so one piece-choice uniform and one GIG(-3/2)
  # draw (gamma, uniform, normal, uniform), which is NaN.
  cases <- list(
    list(b = c(2, 1), c = c(1, NaN)),
    list(b = 1, c = c(0, Inf)),
    list(b = 1, c = c(3, 3, -Inf)),
    list(b = 1, c = c(1e155, 1, -Inf)),
    list(b = c(1e-11, 2, 1), c = c(NaN, 250, NA))
  )
  for (i in seq_along(cases)) {
    k <- cases[[i]]
    n <- length(k$c)
    set.seed(200 + i)
    expect_error(rkgcpp(n, k$b, k$c), "Invalid propval in rkg_one (left branch)",
                 fixed = TRUE, class = "Rcpp::exception")
    compiled_seed <- .Random.seed
    oracle <- run_from_seed(200 + i, function() ref_rkgcpp(n, k$b, k$c))
    expect_identical(oracle$value, "Invalid propval in rkg_one (left branch)", info = i)
    expect_identical(compiled_seed, oracle$seed, info = i)
  }
  # Element 0's draws, then exactly the five generator calls of the failing attempt.
  set.seed(1)
  x <- rkgcpp(1, 2, 1)
  runif(1); rgamma(1, shape = 1, scale = 8); runif(1); rnorm(1); runif(1)
  after <- .Random.seed
  set.seed(1)
  expect_error(rkgcpp(2, 2, c(1, NaN)), "left branch", fixed = TRUE)
  expect_identical(.Random.seed, after)
  # A count of 0 draws nothing, so a NaN c there raises nothing.
  set.seed(3)
  before <- .Random.seed
  expect_identical(rkgcpp(2, 1e-11, c(NaN, Inf)), c(0, 0))
  expect_identical(.Random.seed, before)
})

# ---- Argument checks -------------------------------------------------------------

test_that("rkgcpp checks its arguments in order, before any draw", {
  msg <- function(what) paste("rkgcpp error:", what)
  b_length <- msg("Length of b must equal 1 or n.")
  c_length <- msg("Length of c must equal 1 or n.")
  positive <- msg("All elements of b must be positive.")
  non_integer <- msg("Non-integer value found in b.")
  too_large <- msg("Elements of b must not exceed 2147483647.")
  bad_n <- msg("n must be a non-negative number of draws, not NA or negative.")
  cases <- list(
    list(3, c(1, 2), c(1, 2), b_length),          # b's length first, though c is wrong too
    list(3, c(1, 2), c(1, 2, 3, 4), b_length),
    list(3, 1, c(1, 2), c_length),
    list(2, c(1, 1), numeric(0), c_length),
    list(1, numeric(0), 1, b_length),
    list(2, c(2.5, -1), 1, non_integer),          # element 0 fails first
    list(2, c(-1, 2.5), 1, positive),
    list(1, 0, 1, positive),
    list(1, -0.0, 1, positive),
    list(1, NaN, 1, positive),
    list(1, NA, 1, positive),
    list(1, -Inf, 1, positive),
    list(1, 3 + 1e-10, 1, non_integer),
    list(1, 3 - 1e-7, 1, non_integer),
    list(1, 0.5, 1, non_integer),
    list(1, 2^31, 1, too_large),
    list(1, Inf, 1, too_large),
    list(1, 2^31 + 0.5, 1, non_integer),          # per element: tolerance before size
    list(3, c(1, 2, 2^31), NaN, too_large),
    list(3, c(1, 1, -1), 1, positive),            # a bad last element still comes first
    list(3, -1, c(1, 2, 3), positive),            # a length-1 b stands for n copies
    list(4, 2^31, 1, too_large),
    list(3, c(1, 1, 1.5), c(NaN, 1, 1), non_integer),
    list(-1, 1, 1, bad_n),
    list(NA_integer_, 1, 1, bad_n),
    list(-1, c(1, 2), 1, bad_n),
    list(-1, c(1, 2), c(1, 2), b_length),         # no length-1 argument: b's length fails
    list(-5, numeric(0), numeric(0), b_length)
  )
  for (i in seq_along(cases)) {
    k <- cases[[i]]
    set.seed(300 + i)
    before <- .Random.seed
    expect_error(rkgcpp(k[[1]], k[[2]], k[[3]]), k[[4]], fixed = TRUE,
                 class = "Rcpp::exception", info = i)
    expect_identical(.Random.seed, before, info = i)
    expect_identical(run_from_seed(300 + i, function() ref_rkgcpp(k[[1]], k[[2]], k[[3]]))$value,
                     k[[4]], info = i)
  }
})

test_that("rkgcpp accepts what its checks let through", {
  # n = 0: a length-1 b or c is recycled to length 0 and never looked at.
  for (args in list(list(-5, 1), list(1, NaN), list(numeric(0), numeric(0)), list(numeric(0), 2))) {
    set.seed(4)
    before <- .Random.seed
    expect_identical(rkgcpp(0, args[[1]], args[[2]]), numeric(0))
    expect_identical(.Random.seed, before)
  }
  # Within 1e-10 of a whole number the count is that number.
  set.seed(5)
  x <- rkgcpp(4, c(3 - 1e-11, 3 + 5e-11, 1e-11, 2 - 1e-11), 1.5)
  set.seed(5)
  expect_identical(x, c(rkgcpp(2, 3, 1.5), 0, rkgcpp(1, 2, 1.5)))
  # The largest count passes validation: the NaN c then fails at its first draw.
  expect_error(rkgcpp(1, 2147483647, NaN), "Invalid propval in rkg_one (left branch)",
               fixed = TRUE, class = "Rcpp::exception")
})

# ---- The law ------------------------------------------------------------------------

test_that("KG(1, 0) and KG(2, 0) follow the squared Kolmogorov and Kuiper laws", {
  # A wrong c = 0 sampler moves the CDF far: p0 = 0.65 instead of 0.681 by
  # 0.030, the right piece at rate pi^2 by 0.18, 2 KG(1, 0) in place of
  # KG(2, 0) by 0.12.  With 1e5 and 5e4 draws the KS statistic sqrt(n) D is
  # then above 6, while p < 1e-4 needs only 2.23: such faults fail for
  # certain, a right law fails once in 10^4 seeds.
  set.seed(20240601)
  expect_gt(ks.test(rkgcpp(1e5, 1, 0), zero_c_cdf, b = 1)$p.value, 1e-4)
  expect_gt(ks.test(rkgcpp(5e4, 2, 0), zero_c_cdf, b = 2)$p.value, 1e-4)
  expect_gt(ks.test(rkgcpp(5e4, 2, -9e-7), zero_c_cdf, b = 2)$p.value, 1e-4)
  # At c = 1e-4 the general sampler's left piece takes most inverse-Gaussian
  # roots in the cancellation-free form; KG(1, 1e-4) is KG(1, 0) to within
  # 1e-8 in its CDF.  A root off by the factor 2 in t (a p-value of 0 with
  # 6000 draws of the transcription so altered) fails for certain.
  expect_gt(ks.test(rkgcpp(5e4, 1, 1e-4), zero_c_cdf, b = 1)$p.value, 1e-4)
})

test_that("KG(b, c) has the mean and variance of its Laplace transform", {
  # z-tests of the sample mean and variance, |z| < 4.5 (a right law fails
  # once in 10^5 per test).  The variance's standard error comes from the
  # fourth cumulant: Var(s^2) ~ (k4 + 2 k2^2) / N.  Each fault below shifts
  # z by at least 17 in some case (shifts computed by integrating the density
  # that the faulty sampler accepts), so it fails for certain:
  #   KG(b, c/2) drawn: (1, 1) 20, (3, 2.5) 92; KG(b, c^2): (3, 2.5) 355;
  #   piece weights for c/2: (3, 2.5) 31, (1, 10) 258; p0 for every c: (3, 2.5) 41;
  #   weights without the 1 - F factor: (1, 1) 500; no right piece: (1, 1) 880;
  #   right-piece rate c^2 + 2 pi^2: (1, 1) 17, (3, 2.5) 61; rate 2 pi^2: (3, 2.5) 80;
  #   left proposal GIG(-3/2, |c|, 1/4): (1, 10) 75, (2, -30) 3100.
  cases <- data.frame(
    b = c(1, 1, 3, 1, 2, 1, 1),
    c = c(0, 1, 2.5, 10, -30, 250, 3000),
    N = c(2e5, 1e6, 2e5, 2e5, 2e5, 2e5, 2e5)
  )
  set.seed(20240602)
  for (i in seq_len(nrow(cases))) {
    b <- cases$b[i]; c <- cases$c[i]; N <- cases$N[i]
    x <- rkgcpp(N, b, c)
    k2 <- laplace_var(b, c)
    z_mean <- (mean(x) - laplace_mean(b, c)) / sqrt(k2 / N)
    z_var <- (var(x) - k2) / sqrt((cumulant_series(4, b, c) + 2 * k2^2) / N)
    expect_lt(abs(z_mean), 4.5, label = sprintf("z of the mean, b = %g, c = %g", b, c))
    expect_lt(abs(z_var), 4.5, label = sprintf("z of the variance, b = %g, c = %g", b, c))
  }
})

test_that("at large c the draws follow pkg, in units of 1 / (2|c|)", {
  skip_if_memcheck()
  # 2|c| X has mean near 1 and standard deviation (|c|/2)^(-1/2): 0.045 at
  # |c| = 1e3, 1.4e-3 at 1e6, 1.4e-5 at 1e10.  A law off by a tenth of that
  # spread moves the CDF by 0.04, a KS statistic sqrt(n) D of 5.6 with n = 2e4
  # (p < 1e-4 needs 2.2): a wrong scale or left-piece law fails for certain,
  # the right law once in 10^4 seeds per case.
  set.seed(20261217)
  for (c in c(-1e3, 1e6, 1e10)) {
    x <- rkgcpp(2e4, 1, c)
    expect_gt(ks.test(x, pkg, c = c)$p.value, 1e-4, label = sprintf("KS p-value at c = %g", c))
  }
})

test_that("every finite c draws from its law, in scaled units where c^2 overflows", {
  # For |c| >= 1e100, 2|c| X follows GIG(-3/2, |c|/2, |c|/2) to far below
  # double precision (the right piece and the series test's rejections have
  # probability below 1e-100), a law with mean |c| / (|c| + 2) and relative
  # spread (|c|/2)^(-1/2) < 1e-50: every draw is 1 / (2|c|) up to its own
  # rounding.  The faults this catches are gross: draws of the wrong law for
  # (4 mu) lambda overflowing (0.04 in place of 5e-104 at c = 1e103), a NaN
  # error from a_0 = inf * 0 (|c| >= 1e123) or from c^2 = inf (1.34e154), or
  # a scale off by a factor of 2.
  cs <- c(1e100, 1e103, -1e103, 1e124, 1e153, 1.3407807929942596e154, -1.3407807929942597e154,
          1e200, 1e300, .Machine$double.xmax, -.Machine$double.xmax)
  set.seed(17)
  for (c in cs) {
    x <- rkgcpp(100, 1, c)
    expect_true(all(is.finite(x) & x > 0), info = c)
    expect_lt(max(abs(x * abs(c) * 2 - 1)), 1e-13, label = sprintf("relative spread at c = %g", c))
    # KG(3, c): the sum of three draws.
    expect_lt(max(abs(rkgcpp(20, 3, c) * abs(c) * 2 / 3 - 1)), 1e-13, label = sprintf("KG(3, %g)", c))
  }
  # The reproducers: the mean at 1e103, and no failure after drawing has begun.
  set.seed(1)
  expect_equal(mean(rkg(3, 1, 1e103)), 5e-104, tolerance = 1e-12)
  set.seed(1)
  x <- rkg(4, 1, c(1e154, 2, 2, 2))
  expect_equal(x[1], 5e-155, tolerance = 1e-12)
  expect_true(all(x[2:4] > 0))
})
