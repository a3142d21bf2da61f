# .Call of a registered routine by its registered name.
call_routine <- function(name, ...) .Call(name, ..., PACKAGE = "zelko")

# Statistical tests that draw millions of variates take seconds natively and
# many minutes under valgrind's memcheck or hours under gctorture (the memory
# checks set ZELKO_VALGRIND or ZELKO_GCTORTURE); they add nothing to a memory
# check, so they skip there.
skip_if_memcheck <- function() {
  skip_if(nzchar(Sys.getenv("ZELKO_VALGRIND")) || nzchar(Sys.getenv("ZELKO_GCTORTURE")),
          "large statistical test: skipped under a memory check")
}

# Relative-error expectation for probabilities, densities and quantiles that
# may be far below 1: expect_equal(tolerance = t) compares absolutely once
# the expected value is below t, so it cannot see a wrong 1e-20.  Both must
# be finite or equal; zeros must match exactly.
expect_rel_equal <- function(object, expected, tol, info = NULL) {
  act <- list(val = object, lab = paste(deparse(substitute(object)), collapse = ""))
  ok_inf <- is.infinite(expected) & act$val == expected
  rel <- abs(act$val - expected) / abs(expected)
  rel[expected == 0 & act$val == 0] <- 0
  rel[ok_inf] <- 0
  worst <- if (length(rel)) max(rel) else 0
  expect(!is.na(worst) && worst <= tol,
         sprintf("%s: largest relative error %.3g (tolerance %.3g) at element %d%s",
                 act$lab, worst, tol, if (length(rel)) which.max(replace(rel, is.na(rel), Inf)) else 0L,
                 if (is.null(info)) "" else paste0("; ", info)))
  invisible(act$val)
}

# Draws of the compiled samplers against their plain-R transcriptions:
# identical, except under valgrind, whose synthetic CPU rounds some libm
# results differently in the last bit (the decisions, and so the stream,
# stay the same; the generator states are compared exactly elsewhere).
expect_same_draws <- function(object, expected, ...) {
  if (nzchar(Sys.getenv("ZELKO_VALGRIND"))) {
    expect_equal(object, expected, tolerance = 1e-14, ...)
  } else {
    expect_identical(object, expected, ...)
  }
}
