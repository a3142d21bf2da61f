# rkg(method = "fast"): its stream against the plain-R transcription
# (helper-transcription-kg-fast.R), its envelope against the density, its law
# against laws computed without it (pkg, kg_mean and kg_var, the default
# sampler), and planted faults that those checks catch.

fast <- function(n, b, c) rkg(n, b, c, method = "fast")

# ---- Stream ------------------------------------------------------------------

test_that("fast draws are the transcription's, draw for draw, with the same .Random.seed", {
  cases <- list(
    list(n = 40, b = 1, c = 0),
    list(n = 40, b = 2, c = -1.5),
    list(n = 30, b = 1, c = 10.999),    # last two-piece envelope
    list(n = 30, b = 1, c = -11),       # first inverse-Gaussian envelope
    list(n = 20, b = 3, c = 250),
    list(n = 20, b = 1, c = 1e4),
    list(n = 5, b = 1, c = 1e150),      # c^2 overflows; the proposal does not need it
    list(n = 5, b = 2, c = -1e300),     # mu^2 underflows
    list(n = 3, b = 1, c = 1.79e308),   # 2|c| overflows
    list(n = 6, b = c(0, 1, 2), c = c(0.5, 0.5, 40)),
    list(n = 60, b = 1, c = rep(c(0, 3, 3, 20), 15))
  )
  for (i in seq_along(cases)) {
    k <- cases[[i]]
    compiled <- run_from_seed(200 + i, function() fast(k$n, k$b, k$c))
    oracle <- run_from_seed(200 + i, function() ref_rkg_fast(k$n, k$b, k$c))
    if (nzchar(Sys.getenv("ZELKO_VALGRIND"))) {
      # valgrind's synthetic CPU may round a libm result differently in the
      # last bit; the decisions, and so the stream, stay the same
      expect_equal(compiled$value, oracle$value, tolerance = 1e-14, info = i)
    } else {
      expect_identical(compiled$value, oracle$value, info = i)
    }
    expect_identical(compiled$seed, oracle$seed, info = i)
  }
})

test_that("fast draws stay exact out to the largest finite c", {
  # KG(b, c) has mean b (coth(u) - 1/u)/(4u) -> b/(2|c|) and relative
  # standard deviation sqrt(2/(b|c|)): at these c every draw is the mean to
  # the precision of a double (a subnormal one at 1.79e308).
  for (c in c(1e200, -1e300, 1.79e308)) {
    expect_equal(fast(4, 2, c), rep(2 / (2 * abs(c)), 4), tolerance = 1e-9, info = c)
  }
})

test_that("fast draws follow the other generators too, and c and -c draw alike", {
  kinds <- list(c("Wichmann-Hill", "Box-Muller"), c("L'Ecuyer-CMRG", "Ahrens-Dieter"))
  for (kind in kinds) {
    old <- RNGkind()
    RNGkind(kind[1], kind[2])
    compiled <- run_from_seed(9, function() fast(30, 2, c(0, 4, 30)))
    oracle <- run_from_seed(9, function() ref_rkg_fast(30, 2, c(0, 4, 30)))
    RNGkind(old[1], old[2])
    expect_equal(compiled, oracle, tolerance = 1e-14, info = kind[1])
  }
  for (c in c(0.7, 11, 300)) {
    expect_identical(run_from_seed(4, function() fast(20, 1, c)),
                     run_from_seed(4, function() fast(20, 1, -c)), info = c)
  }
})

test_that("bad input gets the default method's validation, messages and NaN rules", {
  b <- c(1, 0, -1, Inf, 2, 1, NA, 1)
  c <- c(1, 1, 1, 1, 3, Inf, 1, NaN)
  expected <- run_from_seed(5, function() ref_rkg_fast(2, b[c(1, 5)], c[c(1, 5)]))
  set.seed(5)
  expect_warning(x <- fast(8, b, c), "NAs produced")
  expect_identical(.Random.seed, expected$seed)
  expect_same_draws(x[c(1, 5)], expected$value)
  expect_identical(x[2], 0)
  expect_true(all(is.nan(x[-c(1, 2, 5)])))
  expect_identical(fast(0, 1, 1), numeric(0))
  expect_identical(fast(3, 0, 5), c(0, 0, 0))
  expect_length(fast(c(7, 7), 1, 1), 2)
  expect_warning(expect_identical(fast(2, numeric(0), 1), c(NA_real_, NA_real_)), "NAs produced")
  for (bad in list(NA, -1, "3")) {
    expect_error(fast(bad, 1, 1), "'n' must be a non-negative number", fixed = TRUE)
  }
  expect_error(fast(1, "a", 1), "'b' must be numeric", fixed = TRUE)
  expect_error(fast(1, 1, list(1)), "'c' must be numeric", fixed = TRUE)
  for (method in list("Fast", "f", c("fast", "default"), NA, 1, NULL)) {
    expect_error(rkg(1, 1, 1, method = method), "'method' should be one of \"default\", \"fast\"",
                 fixed = TRUE)
  }
  # the default method, by name or left out, is the documented stream
  expect_identical(run_from_seed(3, function() rkg(10, 1, 2, method = "default")),
                   run_from_seed(3, function() rkg(10, 1, 2)))
})

# ---- The envelope dominates the density ---------------------------------------

# log D(x) - log f_c(x), f_c(x) = f(x) e^{-c^2 x/2} the unnormalised KG(1, c)
# density (from dkg and the normalising constant sinh(u)/u, u = |c|/2), D the
# envelope of the transcription.  Accept/reject draws exactly from f_c only if
# this is >= 0 everywhere.
envelope_margin <- function(x, c, fault = "none") {
  e <- kgf_envelope(c, fault)
  u <- abs(c) / 2
  log_norm <- if (u == 0) 0 else log(u) - u - log1p(-exp(-2 * u)) + log(2)  # log(u / sinh u)
  log_f <- dkg(x, c, log = TRUE) + log_norm
  log_a <- -2.5 * log(x) - 1 / (8 * x) - log(4 * sqrt(2 * pi)) - c * c * x / 2
  if (e$one_piece) {
    log_D <- log(kgf_eight_over_e / e$delta / (4 * sqrt(2 * pi))) - 1.5 * log(x) -
      e$alpha_8 / x - c * c * x / 2
  } else {
    y <- 1 / (8 * x)
    log_T <- function(y) 0.5 * log(y) - y - e$k / y
    log_D <- ifelse(x > e$t, log(4 * pi^2) - e$z * x,
                    log_a + log_T(e$y1) - e$rho * (y - e$y1) - log_T(y))
  }
  log_D - log_f
}

test_that("the envelope lies above the density for every c, and a wrong tangent does not", {
  # x on a log grid around the bulk of the law (mean 1/(2|c|) for large |c|),
  # out to where the density is below 1e-30 of its mode.
  for (c in c(0, 0.3, 1, 2.5, 5, 8, 10.5, 10.999, 11, 15, 40, 200, 1e4)) {
    centre <- if (c < 2) 0.08 else 1 / (2 * c)
    x <- centre * exp(seq(-log(60), log(60), length.out = 400))
    x <- x[dkg(x, c, log = TRUE) > dkg(centre, c, log = TRUE) - 70]
    expect_gte(min(envelope_margin(x, c)), -1e-12)
  }
  x <- exp(seq(log(0.005), log(0.3), length.out = 400))
  expect_lt(min(envelope_margin(x, 0, fault = "tangent")), -0.05)
})

# ---- The law ---------------------------------------------------------------------

# The Kolmogorov-Smirnov p-value of draws x against KG(1, c) by pkg.  R's
# uniforms have 32 bits, so a million draws hold a few ties; they change the
# statistic by about 1e-6 and the warning about them is muffled.
ks_p <- function(x, c) suppressWarnings(ks.test(x, function(q) pkg(q, c = c))$p.value)

# Power: with 1e6 draws the test at level 1e-3 rejects a law whose
# distribution function is off by 0.0019 anywhere; a correct sampler passes
# with probability 0.999 at a random seed, and the fixed seeds make the
# outcome repeatable.
test_that("fast KG(1, c) draws follow pkg (Kolmogorov-Smirnov, 1e6 draws per c)", {
  skip_if_memcheck()
  set.seed(1201)
  for (c in c(0, 0.5, 2, 10, 100, 1e4)) {
    expect_gt(ks_p(fast(1e6, 1, c), c), 1e-3)
  }
})

test_that("fast draws with a c per observation follow pkg (probability integral transform)", {
  skip_if_memcheck()
  set.seed(1202)
  c <- c(runif(5e5, 0, 5), runif(5e5, 0, 40))  # both envelopes, every c distinct
  x <- fast(1e6, 1, c)
  expect_gt(suppressWarnings(ks.test(pkg(x, c), "punif")$p.value), 1e-3)
})

test_that("fast KG(b, c) means and variances are kg_mean and kg_var", {
  skip_if_memcheck()
  # 4.5 standard errors: a correct sampler fails one of these 18 checks with
  # probability 1e-4; the standard error of the variance uses the fourth
  # cumulant, b 3! sum_k (2 pi^2 k^2 + c^2/2)^-4.
  set.seed(1203)
  k <- seq_len(2000)
  for (b in c(1, 2, 10)) {
    for (c in c(0, 3, 30)) {
      n <- 2e5
      x <- fast(n, b, c)
      kappa4 <- b * 6 * sum((2 * pi^2 * k^2 + c * c / 2)^-4)
      v <- kg_var(b, c)
      expect_lt(abs(mean(x) - kg_mean(b, c)) / sqrt(v / n), 4.5)
      expect_lt(abs(var(x) - v) / sqrt((kappa4 + 2 * v^2) / n), 4.5)
    }
  }
})

test_that("fast and default draws are the same law (two-sample Kolmogorov-Smirnov)", {
  skip_if_memcheck()
  # 2e5 draws each: a difference of 0.0062 between the distribution functions
  # is rejected at level 1e-3.
  set.seed(1204)
  for (k in list(c(1, 0), c(1, 1.5), c(1, 11), c(1, 60), c(3, 2), c(10, 20))) {
    x <- fast(2e5, k[1], k[2])
    y <- rkg(2e5, k[1], k[2])
    expect_gt(suppressWarnings(ks.test(x, y)$p.value), 1e-3, label = paste(k, collapse = ", "))
  }
})

test_that("the law checks catch planted faults", {
  skip_if_memcheck()
  # The transcription with a fault, run as the tests above run the sampler.
  # Measured over seeds 1 to 4: a right-piece weight off by 2 gives p < 1e-16
  # with 2e4 draws, a left tangent 25% too steep p < 1e-4 with 2e4 draws, so
  # p < 1e-8 with the 6e4 drawn here.
  set.seed(1205)
  expect_lt(ks_p(ref_rkg_fast(2e4, 1, 3, fault = "weight"), 3), 1e-8)
  expect_lt(ks_p(ref_rkg_fast(6e4, 1, 0, fault = "tangent"), 0), 1e-8)
  x <- ref_rkg_fast(2e4, 2, 3, fault = "weight")
  expect_gt(abs(mean(x) - kg_mean(2, 3)) / sqrt(kg_var(2, 3) / 2e4), 4.5)
})
