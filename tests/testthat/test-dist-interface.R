# Base R's conventions for the d/p/q functions of the inverse-Gaussian and
# GIG(+-3/2) laws, property by property over all nine.

dist_functions <- list(
  dinvgauss = dinvgauss, pinvgauss = pinvgauss, qinvgauss = qinvgauss,
  dgig_onehalf = dgig_onehalf, pgig_onehalf = pgig_onehalf, qgig_onehalf = qgig_onehalf,
  dgig_negonehalf = dgig_negonehalf, pgig_negonehalf = pgig_negonehalf, qgig_negonehalf = qgig_negonehalf
)
# a valid first argument for each: quantiles for d and p, probabilities for q
first_arg <- function(name, n = 3) if (startsWith(name, "q")) seq(0.2, 0.8, length.out = n) else seq(0.5, 3, length.out = n)

test_that("arguments are recycled by index, one value per element, as elementwise calls give", {
  for (name in names(dist_functions)) {
    f <- dist_functions[[name]]
    x <- first_arg(name, 6)
    p1 <- c(0.5, 2)
    p2 <- c(1, 3, 0.2)
    one_by_one <- vapply(seq_along(x), function(i) f(x[i], p1[(i - 1) %% 2 + 1], p2[(i - 1) %% 3 + 1]), 0)
    expect_identical(f(x, p1, p2), one_by_one, label = name)
    expect_identical(f(x[1], p1, p2), f(rep(x[1], 3), c(p1, p1[1]), p2), label = name)
    expect_identical(f(as.integer(1), 1L, 2L), f(1, 1, 2), label = name)
  }
})

test_that("zero-length, NA and NaN arguments", {
  for (name in names(dist_functions)) {
    f <- dist_functions[[name]]
    x <- first_arg(name)
    expect_identical(f(numeric(0), 1, 2), numeric(0), label = name)
    expect_identical(f(x, numeric(0), 2), numeric(0), label = name)
    expect_silent(v <- f(c(x[1], NA, NaN), 1, 2))
    expect_identical(is.na(v), c(FALSE, TRUE, TRUE), label = name)
    expect_true(is.nan(v[3]), label = name)
    expect_silent(v <- f(x[1], c(NA, 1), c(2, NaN)))
    expect_true(all(is.na(v)), label = name)
  }
})

test_that("names and dims of the first argument are kept, as pgamma keeps them", {
  m <- matrix(c(0.25, 0.5, 0.75, 0.9), 2, dimnames = list(c("a", "b"), c("u", "v")))
  for (name in names(dist_functions)) {
    f <- dist_functions[[name]]
    expect_identical(attributes(f(m, 1, 2)), attributes(m), label = name)
    expect_identical(names(f(c(lo = 0.3, hi = 0.6), 1, 2)), c("lo", "hi"), label = name)
    # as in base R, a longer parameter gives the attributes when the first
    # argument is shorter
    expect_identical(names(f(0.3, c(x = 1, y = 2), 2)), c("x", "y"), label = name)
  }
})

test_that("flags are coerced like base R's: first element, 0 is FALSE, NA an error naming the flag", {
  for (name in setdiff(names(dist_functions), c("dinvgauss", "dgig_onehalf", "dgig_negonehalf"))) {
    f <- dist_functions[[name]]
    x <- first_arg(name)
    expect_identical(f(x, 1, 2, lower.tail = 0), f(x, 1, 2, lower.tail = FALSE), label = name)
    expect_identical(f(x, 1, 2, lower.tail = c(FALSE, TRUE)), f(x, 1, 2, lower.tail = FALSE), label = name)
    expect_identical(f(log(x), 1, 2, log.p = 1L), f(log(x), 1, 2, log.p = TRUE), label = name)
    expect_error(f(x, 1, 2, lower.tail = NA), "'lower.tail' must be TRUE or FALSE", fixed = TRUE)
    expect_error(f(x, 1, 2, log.p = logical(0)), "'log.p' must be TRUE or FALSE", fixed = TRUE)
  }
  for (f in list(dinvgauss, dgig_onehalf, dgig_negonehalf)) {
    expect_equal(f(1, 1, 2, log = 1), log(f(1, 1, 2)), tolerance = 1e-15)
    expect_error(f(1, 1, 2, log = NA), "'log' must be TRUE or FALSE", fixed = TRUE)
  }
  expect_error(qinvgauss("0.5"), "'p' must be numeric", fixed = TRUE)
  expect_error(dgig_onehalf(list(1), 1, 1), "'x' must be numeric", fixed = TRUE)
  expect_error(pinvgauss(1, dispersion = "2"), "'dispersion' must be numeric", fixed = TRUE)
  # the routines behind them refuse anything but doubles
  expect_error(.Call("_zelko_call_pinvgauss", 1L, 1, 1, TRUE, FALSE, PACKAGE = "zelko"),
               "the numeric arguments must be double vectors", fixed = TRUE)
  expect_error(.Call("_zelko_call_qgig_onehalf", 0.5, "1", 1, TRUE, FALSE, PACKAGE = "zelko"),
               "the numeric arguments must be double vectors", fixed = TRUE)
})

test_that("invalid parameters and probabilities give NaN with one warning per call", {
  bad <- list(
    dinvgauss = list(1, c(-1, 1, -1), c(1, -2, 1)), pinvgauss = list(1, c(-1, 1, -1), c(1, -2, 1)),
    qinvgauss = list(c(0.5, 0.5, 2), c(-1, 1, 1), c(1, -1, 1))
  )
  for (name in c("dgig_onehalf", "pgig_onehalf", "dgig_negonehalf", "pgig_negonehalf")) {
    bad[[name]] <- list(1, c(0, -1, Inf), c(1, 1, 1))
  }
  bad$qgig_onehalf <- bad$qgig_negonehalf <- list(c(0.5, -0.1, 0.5), c(0, 1, 1), c(1, 1, Inf))
  for (name in names(bad)) {
    args <- bad[[name]]
    warnings <- character(0)
    v <- withCallingHandlers(do.call(dist_functions[[name]], args), warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_identical(warnings, "NaNs produced", label = name)
    expect_true(all(is.nan(v)), label = name)
  }
})

test_that("the distribution functions do not touch the random-number state", {
  env <- globalenv()
  saved <- get0(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (!is.null(saved)) assign(".Random.seed", saved, envir = env))
  if (exists(".Random.seed", envir = env, inherits = FALSE)) rm(".Random.seed", envir = env)
  for (name in names(dist_functions)) dist_functions[[name]](first_arg(name), 1, 2)
  expect_false(exists(".Random.seed", envir = env, inherits = FALSE))
})

test_that("the far edges of the doubles give the limits, not NaN", {
  # 1/x overflows below 1/DBL_MAX: the GIG(-3/2) density there is 0 in law
  # and continues the values just above
  expect_identical(dgig_negonehalf(c(5e-324, 1e-310, 1e-300), 2, 1), c(0, 0, 0))
  expect_identical(dgig_negonehalf(c(5e-324, 1e-310), 1, 1, log = TRUE), c(-Inf, -Inf))
  # subnormal parameters, which carry a bit or two (sqrt(ab) rounds by up to
  # a half), are outside the documented range [1e-300, 1e300]: NaN, warned
  expect_warning(out <- dgig_negonehalf(5e-324, 5e-324, 5e-324), "NaNs produced", fixed = TRUE)
  expect_identical(out, NaN)
  # sqrt(shape/q) |q/mean - 1| overflows: q infinitely many standard
  # deviations from the mean
  expect_identical(pinvgauss(5e-324, 50, 1e308), 0)
  expect_identical(pinvgauss(5e-324, 50, 1e308, lower.tail = FALSE), 1)
  expect_identical(pinvgauss(5e-324, 50, 1e308, log.p = TRUE), -Inf)
  expect_identical(pinvgauss(1e308, 1e-300, 1e308, lower.tail = FALSE), 0)
})

test_that("r* check their parameters also for n = 0, before drawing, as base R does", {
  set.seed(1)
  before <- .Random.seed
  expect_error(rinvgauss(0, "a"), "'mean' must be numeric", fixed = TRUE)
  expect_error(rinvgauss(0, 1, dispersion = list(1)), "'dispersion' must be numeric", fixed = TRUE)
  expect_error(rgig_onehalf(0, 1, NULL), "'b' must be numeric", fixed = TRUE)
  expect_error(rgig_negonehalf(FALSE, "1", 1), "'a' must be numeric", fixed = TRUE)
  expect_identical(.Random.seed, before)
})
