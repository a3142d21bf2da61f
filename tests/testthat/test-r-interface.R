# The exported R functions: base-R conventions around the compiled routines.

routine_draws <- function(seed, name, ...) {
  set.seed(seed)
  x <- call_routine(name, ...)
  list(x = x, seed = .Random.seed)
}

r_draws <- function(seed, f, ...) {
  set.seed(seed)
  x <- f(...)
  list(x = x, seed = .Random.seed)
}

test_that("rkg is the compiled routine's draw under the same seed", {
  cases <- list(
    list(n = 50, b = 1, c = 0),
    list(n = 50, b = 3, c = -2.5),
    list(n = 3, b = c(1, 2, 3), c = c(0, 1, 250)),
    list(n = 5, b = 2, c = c(0.5, 0.5, 7, 7, 7))
  )
  for (cs in cases) {
    expect_identical(r_draws(11, rkg, cs$n, cs$b, cs$c),
                     routine_draws(11, "_zelko_rkgcpp", as.integer(cs$n), cs$b, cs$c))
  }
  # b and c of a length other than 1 and n are recycled like base R's
  expect_identical(r_draws(2, rkg, 4, c(1, 2), c(0, 3)),
                   routine_draws(2, "_zelko_rkgcpp", 4L, c(1, 2, 1, 2), c(0, 3, 0, 3)))
})

test_that("rkg gives 0 for b = 0 and NaN for invalid elements, drawing only the valid ones", {
  b <- c(1, 0, -1, Inf, 2, 1, NA)
  c <- c(1, 1, 1, 1, 3, Inf, 1)
  draws <- c(1, 5)
  expected <- routine_draws(5, "_zelko_rkgcpp", 2L, b[draws], c[draws])
  set.seed(5)
  expect_warning(x <- rkg(7, b, c), "NAs produced")
  expect_identical(.Random.seed, expected$seed)
  expect_identical(x[draws], expected$x)
  expect_identical(x[2], 0)
  expect_true(all(is.nan(x[-c(draws, 2)])))
  expect_identical(rkg(3, 0, 5), c(0, 0, 0))
})

test_that("n follows base R: length(n) for vectors, truncation, clear errors", {
  set.seed(1)
  expect_length(rkg(c(9, 9, 9)), 3)
  expect_length(rinvgauss(2.9, 1, 1), 2)
  expect_length(rgig_negonehalf(1:4, 1, 1), 4)
  expect_identical(rkg(0), numeric(0))
  expect_identical(rinvgauss(0, 1, 1), numeric(0))
  for (bad in list(-1, NA, NA_integer_, Inf, "3", NULL, list(2))) {
    expect_error(rkg(bad), "'n' must be a non-negative number", fixed = TRUE)
    expect_error(rinvgauss(bad, 1, 1), "'n' must be a non-negative number", fixed = TRUE)
    expect_error(rgig_negonehalf(bad, 1, 1), "'n' must be a non-negative number", fixed = TRUE)
  }
  expect_error(rkg(3e9), "'n' is too large", fixed = TRUE)
})

test_that("wrong-typed or missing arguments are errors that name the argument", {
  cases <- list(
    list(quote(rkg(2, "1")), "'b' must be numeric"),
    list(quote(rkg(2, 1, list(1))), "'c' must be numeric"),
    list(quote(rinvgauss(2, "1", 1)), "'mean' must be numeric"),
    list(quote(rinvgauss(2, 1, "1")), "'shape' must be numeric"),
    list(quote(rgig_negonehalf(2, 1, "1")), "'b' must be numeric"),
    list(quote(pinvgauss("1", 1, 1)), "'q' must be numeric"),
    list(quote(pgig_onehalf(1, "1", 1)), "'a' must be numeric"),
    list(quote(pgig_negonehalf(1, 1, 1, lower.tail = NA)), "'lower.tail' must be TRUE or FALSE"),
    list(quote(pinvgauss(1, 1, 1, log.p = "yes")), "'log.p' must be TRUE or FALSE"),
    list(quote(rinvgauss(2, 1, dispersion = "1")), "'dispersion' must be numeric"),
    list(quote(rgig_onehalf(2, "1", 1)), "'a' must be numeric"),
    list(quote(pgig_onehalf(1, 1)), "\"b\" is missing")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE)
})

test_that("rkg handles every kind of argument as R's own checks do, in one compiled call", {
  # The compiled entry reads plain logical, integer and double vectors itself
  # and hands every other value to draw_count or as_real; either way the
  # result, the message and the condition's class are those of the R rules.
  errors <- list(
    list(quote(rkg(-0.5)), "'n' must be a non-negative number"),
    list(quote(rkg(NaN)), "'n' must be a non-negative number"),
    list(quote(rkg(numeric(0))), "'n' must be a non-negative number"),
    list(quote(rkg(NA)), "'n' must be a non-negative number"),
    list(quote(rkg(-Inf)), "'n' must be a non-negative number"),
    list(quote(rkg(factor(1))), "'n' must be a non-negative number"),
    list(quote(rkg(2147483648)), "'n' is too large: at most 2147483647 draws"),
    list(quote(rkg(2, factor(1))), "'b' must be numeric"),
    list(quote(rkg(2, quote(b))), "'b' must be numeric"),    # a symbol is not looked up
    list(quote(rkg(2, 1, Sys.Date())), "'c' must be numeric"),
    list(quote(rkg(2, 1, 1i)), "'c' must be numeric"),
    list(quote(rkg(2, 1, NULL)), "'c' must be numeric"),
    list(quote(rkg(-1, "1", "1")), "'n' must be a non-negative number"),  # n first, then b, then c
    list(quote(rkg(1, "1", "1")), "'b' must be numeric")
  )
  for (e in errors) {
    set.seed(1)
    before <- .Random.seed
    cnd <- tryCatch(eval(e[[1]]), error = identity)
    expect_identical(conditionMessage(cnd), e[[2]], info = deparse(e[[1]]))
    expect_identical(class(cnd), c("simpleError", "error", "condition"), info = deparse(e[[1]]))
    expect_null(conditionCall(cnd))
    expect_identical(.Random.seed, before, info = deparse(e[[1]]))
  }
  # Values that pass: the draws are the routine's for the same counts and c.
  same <- list(
    list(quote(rkg(c("a", "b"), 2)), 2L, 2, 0),          # length(n) of any vector
    list(quote(rkg(list(1, 2, 3))), 3L, 1, 0),
    list(quote(rkg(factor(c("a", "b")))), 2L, 1, 0),
    list(quote(rkg(3.9, TRUE, 2L)), 3L, 1, 2),           # truncation; logical and integer
    list(quote(rkg(2, structure(2, class = "weight"))), 2L, 2, 0),  # numeric with a class
    list(quote(rkg(2, 1, matrix(c(1, -2)))), 2L, 1, c(1, -2)),
    list(quote(rkg(5, c(1, 2), c(0, 3, 1))), 5L, c(1, 2, 1, 2, 1), c(0, 3, 1, 0, 3))  # by index
  )
  for (e in same) {
    expect_identical(r_draws(9, function() eval(e[[1]])),
                     routine_draws(9, "_zelko_rkgcpp", e[[2]], e[[3]], e[[4]]), info = deparse(e[[1]]))
  }
  # n = 0 and empty b or c draw nothing; an empty b or c gives NA, as rep_len would.
  set.seed(2)
  before <- .Random.seed
  expect_identical(rkg(0, -5, NaN), numeric(0))
  expect_warning(x <- rkg(2, numeric(0)), "NAs produced")
  expect_identical(x, c(NA_real_, NA_real_))
  expect_warning(expect_identical(rkg(1, 1, integer(0)), NA_real_), "NAs produced")
  expect_identical(.Random.seed, before)
})

test_that("rkg's b is whole up to 1e-10 (summed) or real (inverted), c finite; other elements are NaN", {
  b <- c(1 + 1e-11, 1 - 1e-11, 1 + 1e-9, -0.0, 1e-11, -1e-11, 2^31, 2147483647.5, Inf, NaN, NA, 2)
  c <- c(rep(1, 11), Inf)
  drawn <- c(1, 2)
  inverted <- c(3, 7, 8)
  expected <- routine_draws(4, "_zelko_rkgcpp", 2L, 1, 1)
  set.seed(4)
  expect_warning(x <- rkg(12, b, c), "NAs produced")
  after <- .Random.seed
  expect_identical(x[drawn], expected$x)
  expect_identical(x[4:5], c(0, 0))
  expect_true(all(is.nan(x[-c(drawn, inverted, 4:5)])))
  # the non-whole b and those beyond 2147483647: one uniform each, in order,
  # after the summed draws, and its quantile (to 1e-12 from b = 20 on, where
  # the sampler solves it by its own trapezoid rule)
  assign(".Random.seed", expected$seed, envir = globalenv())
  u <- runif(3)
  q <- ifelse(u <= 0.5, qkg(log(u), 1, log.p = TRUE, b = b[inverted]),
              qkg(log1p(-u), 1, lower.tail = FALSE, log.p = TRUE, b = b[inverted]))
  expect_identical(x[inverted[1]], q[1])
  expect_lt(max(abs(x[inverted[-1]] / q[-1] - 1)), 1e-12)
  expect_identical(after, .Random.seed)
  for (c in c(NA, NaN, Inf, -Inf)) {
    expect_warning(expect_identical(rkg(1, 1, c), NaN), "NAs produced")
  }
})

test_that("rkg's warning comes after the draws, with the generator state stored", {
  expected <- routine_draws(6, "_zelko_rkgcpp", 2L, 1, 2)
  # As an error under options(warn = 2): the draws were made and stored.
  old <- options(warn = 2)
  set.seed(6)
  expect_error(rkg(3, c(1, -1, 1), 2), "(converted from warning) NAs produced", fixed = TRUE)
  options(old)
  expect_identical(.Random.seed, expected$seed)
  # A handler that draws continues the stream after rkg's draws.
  set.seed(6)
  x <- withCallingHandlers(rkg(3, c(1, -1, 1), 2), warning = function(w) {
    runif(1)
    invokeRestart("muffleWarning")
  })
  expect_identical(x[c(1, 3)], expected$x)
  after <- .Random.seed
  assign(".Random.seed", expected$seed, envir = globalenv())
  runif(1)
  expect_identical(after, .Random.seed)
})

test_that("vectorised samplers draw element by element like scalar calls", {
  mu <- c(1, 1, 2, 0.5, 0.5)
  lambda <- c(3, 3, 3, 1, 2)
  set.seed(8)
  expected <- unlist(Map(function(m, l) call_routine("_zelko_rinvgauss_mulambda_export", 1L, m, l), mu, lambda))
  expected_seed <- .Random.seed
  expect_identical(r_draws(8, rinvgauss, 5, mu, lambda), list(x = expected, seed = expected_seed))

  set.seed(8)
  expected <- unlist(Map(function(a, b) call_routine("_zelko_rgig_negonehalf_export", 1L, a, b), 1:4, 0.25))
  expect_identical(r_draws(8, rgig_negonehalf, 4, 1:4, 0.25)$x, expected)

  # invalid parameters: NaN (NA for NA), a warning, and no draw for those elements
  set.seed(8)
  expected <- call_routine("_zelko_rinvgauss_mulambda_export", 2L, 1, 1)
  set.seed(8)
  expect_warning(x <- rinvgauss(4, c(1, -1, 1, NA), 1), "NAs produced")
  expect_identical(x[c(1, 3)], expected)
  expect_identical(x[c(2, 4)], c(NaN, NA))
})

test_that("distribution functions agree with the kept closed forms in the body, with CDF edges", {
  # The R functions are new vectorised code; the registered closed forms that
  # the KG sampler weighs with stay as they were.  In the body, where those
  # are accurate, the two agree to rounding.
  q <- c(0.01, 0.3, 1, 2.5, 40)
  grid <- expand.grid(q = q, p1 = c(0.5, 2), p2 = c(0.25, 3))
  elementwise <- function(name, p1, p2) unlist(Map(function(x, a, b) call_routine(name, x, a, b), grid$q, p1, p2))
  expect_equal(pinvgauss(grid$q, grid$p1, grid$p2),
               elementwise("_zelko_pinvgauss_export", grid$p2 / grid$p1^2, grid$p2), tolerance = 1e-13)
  expect_equal(pgig_onehalf(grid$q, grid$p1, grid$p2),
               elementwise("_zelko_pgig_onehalf_export", grid$p1, grid$p2), tolerance = 1e-12)
  expect_equal(pgig_negonehalf(grid$q, grid$p1, grid$p2),
               elementwise("_zelko_pgig_negonehalf_export", grid$p1, grid$p2), tolerance = 1e-12)
  expect_gte(min(pgig_onehalf(10^-(1:4), 1, 1)), 0)

  for (f in list(pinvgauss, pgig_onehalf, pgig_negonehalf)) {
    expect_identical(f(c(-1, 0, Inf, NA), 1, 2), c(0, 0, 1, NA))
    expect_identical(f(c(-1, 0, Inf), 1, 2, lower.tail = FALSE), c(1, 1, 0))
    expect_identical(f(numeric(0), 1, 2), numeric(0))
    expect_identical(is.na(f(c(1, NA), 1, 2)), c(FALSE, TRUE))
    # the tails add to 1 (1 - p itself is only absolutely accurate)
    expect_lt(max(abs(f(q, 1, 2, lower.tail = FALSE) + f(q, 1, 2) - 1)), 4e-16)
    expect_equal(f(q[-1], 1, 2, log.p = TRUE), log(f(q[-1], 1, 2)))
  }
  # GIG parameters must be positive and finite; mean = 0 is statmod's point
  # mass at 0 for the inverse-Gaussian law
  for (f in list(pgig_onehalf, pgig_negonehalf)) {
    expect_warning(v <- f(1, c(1, -1, 0, Inf), 2), "NaNs produced")
    expect_identical(is.nan(v), c(FALSE, TRUE, TRUE, TRUE))
  }
  expect_warning(v <- pinvgauss(1, c(1, -1, 0), 2), "NaNs produced")
  expect_identical(v[2:3], c(NaN, 1))
})

test_that("upper tails are computed directly where a direct form exists", {
  # P(X > 40) for X ~ GIG(-3/2, 1, 1) is about 1.95e-13: as 1 - F it keeps
  # only about 3 digits, as the closed form of P(GIG(3/2, 1, 1) < 1/40) about
  # 5; computed without cancellation it keeps them all.
  density <- function(x) x^(-5/2) * exp(-(x + 1 / x) / 2)
  total <- integrate(density, 0, Inf, rel.tol = 1e-13)$value
  truth <- integrate(density, 40, Inf, rel.tol = 1e-13, abs.tol = 0)$value / total
  expect_rel_equal(pgig_negonehalf(40, 1, 1, lower.tail = FALSE), truth, 1e-10)
  # mean = Inf in pinvgauss is the Levy law with scale shape
  expect_equal(pinvgauss(c(0.5, 1, 4), Inf, 2), 2 * pnorm(-sqrt(2 / c(0.5, 1, 4))))
})
