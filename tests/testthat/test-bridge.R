# The .Call bridge: registration, argument conversion, failure mapping and the
# bracket around R's random-number state.

routine_names <- c(
  "_zelko_pinvgauss_export", "_zelko_pgig_onehalf_export", "_zelko_pgig_negonehalf_export",
  "_zelko_rkgcpp", "_zelko_rinvgauss_mulambda_export", "_zelko_rgig_negonehalf_export"
)

# The condition raised by evaluating `expr`, or NULL when it succeeds.
error_of <- function(expr) tryCatch({ expr; NULL }, error = identity)

# Whether evaluating `expr` (allowed to fail) leaves a .Random.seed behind when
# there was none before.  R's GetRNGstate() seeds a missing state from the
# clock and PutRNGstate() writes it back, so a new .Random.seed shows that the
# call opened and closed the random-number scope.  The caller's seed is restored.
creates_seed <- function(expr) {
  env <- globalenv()
  saved <- get0(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (is.null(saved)) {
    if (exists(".Random.seed", envir = env, inherits = FALSE)) rm(".Random.seed", envir = env)
  } else {
    assign(".Random.seed", saved, envir = env)
  })
  if (exists(".Random.seed", envir = env, inherits = FALSE)) rm(".Random.seed", envir = env)
  try(expr, silent = TRUE)
  exists(".Random.seed", envir = env, inherits = FALSE)
}

not_compatible <- c("Rcpp::not_compatible", "C++Error", "error", "condition")
rcpp_exception <- c("Rcpp::exception", "C++Error", "error", "condition")

test_that("the six routines are registered first, in order, with three arguments each", {
  registered <- getDLLRegisteredRoutines("zelko")
  expect_identical(names(registered$.Call)[1:6], routine_names)
  expect_identical(unname(vapply(registered$.Call[1:6], function(r) as.integer(r$numParameters), 0L)), rep(3L, 6))
  # The routines of the R interface come after them.
  expect_true(all(c("_zelko_call_rkg", "_zelko_call_dkg", "_zelko_call_pkg", "_zelko_call_qkg") %in%
                    names(registered$.Call)[-(1:6)]))
  expect_length(registered$.C, 0)
  expect_length(registered$.Fortran, 0)
  expect_length(registered$.External, 0)
  # The registered symbol object reaches the same routine as the name.
  symbol <- getNativeSymbolInfo("_zelko_pinvgauss_export", "zelko")
  expect_identical(.Call(symbol, 0.5, 1, 1), call_routine("_zelko_pinvgauss_export", 0.5, 1, 1))
})

test_that("R refuses a call with other than three arguments before the routine runs", {
  expect_error(.Call("_zelko_pinvgauss_export", 1, 1, PACKAGE = "zelko"),
               "Incorrect number of arguments (2), expecting 3 for '_zelko_pinvgauss_export'", fixed = TRUE)
  expect_error(.Call("_zelko_rgig_negonehalf_export", 1, 1, 1, 1, PACKAGE = "zelko"),
               "Incorrect number of arguments (4), expecting 3 for '_zelko_rgig_negonehalf_export'", fixed = TRUE)
  # Not run at all: the routine never opened its random-number scope.
  expect_false(creates_seed(.Call("_zelko_rinvgauss_mulambda_export", 1, 1, PACKAGE = "zelko")))
})

test_that("with dynamic lookup off, no other symbol of the library can be called", {
  # Workers are exported C++ symbols (mangled under the Itanium ABI), yet none
  # is reachable by .Call, by its plain or its mangled name.
  for (name in c("pinvgauss_export", "rkgcpp", "rinvgauss", "R_init_zelko",
                 "_Z16pinvgauss_exportddd", "_Z9pinvgaussddd", "_Z15rgig_negonehalfdd")) {
    expect_error(.Call(name, 1, 1, 1, PACKAGE = "zelko"),
                 sprintf('"%s" not available for .Call() for package "zelko"', name), fixed = TRUE)
  }
})

test_that("failed conversions raise Rcpp::not_compatible with Rcpp's messages, last bad argument first", {
  cases <- list(
    list("_zelko_pinvgauss_export", list(c(1, 2), 1, 1), "Expecting a single value: [extent=2]."),
    list("_zelko_pgig_onehalf_export", list(1, NULL, 1), "Expecting a single value: [extent=0]."),
    list("_zelko_pgig_negonehalf_export", list(1, 1, "2"), "Not compatible with requested type: [type=character; target=double]."),
    list("_zelko_pinvgauss_export", list(list(1), 1, 1), "Not compatible with requested type: [type=list; target=double]."),
    list("_zelko_rinvgauss_mulambda_export", list("2", 1, 1), "Not compatible with requested type: [type=character; target=integer]."),
    # The length test comes before the type test.
    list("_zelko_rgig_negonehalf_export", list(c("1", "2"), 1, 1), "Expecting a single value: [extent=2]."),
    list("_zelko_rkgcpp", list(integer(0), 1, 1), "Expecting a single value: [extent=0]."),
    list("_zelko_rkgcpp", list(1, NULL, 1), "Not compatible with requested type: [type=NULL; target=double]."),
    list("_zelko_rkgcpp", list(1, 1, "1"), "Not compatible with requested type: [type=character; target=double]."),
    # Several bad arguments: the third is converted first, the first last.
    list("_zelko_rkgcpp", list("2", 1, list(1)), "Not compatible with requested type: [type=list; target=double]."),
    list("_zelko_rkgcpp", list("2", list(1), 1), "Not compatible with requested type: [type=list; target=double]."),
    list("_zelko_rinvgauss_mulambda_export", list("2", 1, "x"), "Not compatible with requested type: [type=character; target=double]."),
    list("_zelko_pinvgauss_export", list("a", NULL, c(1, 2)), "Expecting a single value: [extent=2]."),
    list("_zelko_pgig_onehalf_export", list(c(1, 2), "a", 1), "Not compatible with requested type: [type=character; target=double].")
  )
  for (case in cases) {
    err <- error_of(do.call(call_routine, c(case[[1]], case[[2]])))
    label <- paste(case[[1]], deparse(case[[2]]))
    expect_identical(conditionMessage(err), case[[3]], label = label)
    expect_identical(class(err), not_compatible, label = label)
  }
})

test_that("a worker's Rcpp::stop reaches R with its text unchanged and Rcpp::exception's class vector", {
  cases <- list(
    list("_zelko_rinvgauss_mulambda_export", list(-1, 1, 1), "n must be a non-negative number of draws, not NA or negative"),
    list("_zelko_rgig_negonehalf_export", list(NA, 1, 1), "n must be a non-negative number of draws, not NA or negative"),
    list("_zelko_rkgcpp", list(2, c(1, 1, 1), 1), "rkgcpp error: Length of b must equal 1 or n.")
  )
  for (case in cases) {
    err <- error_of(do.call(call_routine, c(case[[1]], case[[2]])))
    expect_identical(conditionMessage(err), case[[3]])
    expect_identical(class(err), rcpp_exception)
  }
  # The condition is raised through base R's stop, not one the caller defines.
  stop <- function(...) "a caller's stop"
  expect_error(call_routine("_zelko_rinvgauss_mulambda_export", -1, 1, 1),
               "n must be a non-negative number of draws, not NA or negative", fixed = TRUE,
               class = "Rcpp::exception")
})

test_that("logical, integer, complex and raw arguments are coerced like R coerces them", {
  # Each pair of calls must agree: the coerced argument reaches the worker as
  # the double (or int) on the right.
  p <- "_zelko_pinvgauss_export"
  expect_identical(call_routine(p, 1, TRUE, 2), call_routine(p, 1, 1, 2))
  expect_identical(call_routine("_zelko_pgig_onehalf_export", 3L, 1, 1), call_routine("_zelko_pgig_onehalf_export", 3, 1, 1))
  expect_identical(call_routine("_zelko_pgig_negonehalf_export", 1, 2 + 0i, as.raw(3)),
                   call_routine("_zelko_pgig_negonehalf_export", 1, 2, 3))
  # n is truncated toward zero; any type of length 1 is accepted.
  draws <- function(n) {
    set.seed(42)
    call_routine("_zelko_rinvgauss_mulambda_export", n, 1, 2)
  }
  for (n in list(3.9, 3L, 3 + 0i, as.raw(3))) expect_identical(draws(n), draws(3), label = deparse(n))
  expect_identical(draws(TRUE), draws(1))
  expect_identical(draws(-0.5), numeric(0))
  expect_length(draws(3.9), 3)
})

test_that("a scalar routine returns a plain double of length 1, whatever the worker's value", {
  for (x in list(1, c(q = 2), -1, NaN)) {
    value <- call_routine("_zelko_pinvgauss_export", x, 1, 1)
    expect_identical(typeof(value), "double")
    expect_length(value, 1)
    expect_null(attributes(value))
  }
  expect_true(is.nan(call_routine("_zelko_pinvgauss_export", -1, 1, 1)))
})

test_that("vector arguments are only read: the caller's double vectors are unchanged", {
  b <- c(1, 2, 3)
  c_ <- c(0.5, 1.5, 2.5)
  b_copy <- b + 0
  c_copy <- c_ + 0
  set.seed(3)
  from_double <- call_routine("_zelko_rkgcpp", 3, b, c_)
  expect_identical(b, b_copy)
  expect_identical(c_, c_copy)
  # An integer b is coerced to a new double vector with the same values.
  set.seed(3)
  expect_identical(call_routine("_zelko_rkgcpp", 3, c(1L, 2L, 3L), c_), from_double)
  # A length-1 argument recycled by the worker stays the caller's length-1 vector.
  one <- 2
  call_routine("_zelko_rkgcpp", 4, one, c(0.1, 0.2, 0.3, 0.4))
  expect_identical(one, 2)
})

test_that("every routine loads and stores R's generator state, on success and on failure", {
  # Distribution functions draw nothing but still bracket the generator state.
  expect_true(creates_seed(call_routine("_zelko_pinvgauss_export", 1, 1, 1)))
  expect_true(creates_seed(call_routine("_zelko_pgig_negonehalf_export", 1, 1, 1)))
  # A failed conversion happens inside the scope.
  expect_true(creates_seed(call_routine("_zelko_pgig_onehalf_export", 1, 1, c(1, 2))))
  expect_true(creates_seed(call_routine("_zelko_rkgcpp", 1, 1, list())))

  # A failed call draws nothing, and a later call still reads the state that
  # R holds (a scope left open would keep a stale copy of it).
  set.seed(17)
  before <- .Random.seed
  try(call_routine("_zelko_rgig_negonehalf_export", 2, "a", 1), silent = TRUE)
  try(call_routine("_zelko_rinvgauss_mulambda_export", -3, 1, 1), silent = TRUE)
  expect_identical(.Random.seed, before)

  # Draws interleaved with R's own continue one stream.
  set.seed(99)
  got <- c(call_routine("_zelko_rinvgauss_mulambda_export", 2, 1, 3), runif(1),
           call_routine("_zelko_rgig_negonehalf_export", 2, 1, 0.25), rnorm(1))
  got_seed <- .Random.seed
  set.seed(99)
  want <- c(ref_rinvgauss(1, 3), ref_rinvgauss(1, 3), runif(1),
            ref_rgig_negonehalf(1, 0.25), ref_rgig_negonehalf(1, 0.25), rnorm(1))
  expect_identical(got, want)
  expect_identical(got_seed, .Random.seed)
})
