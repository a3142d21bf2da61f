# Reference values of the inverse-Gaussian and GIG(+-3/2) laws computed at
# high precision by tools/reference-gig.R (Rmpfr): the natural logarithms of
# P(X <= x), P(X > x) and f(x), read as doubles.
gig_reference <- function(law = NULL) {
  ref <- utils::read.csv(test_path("fixtures", "gig-reference.csv"), stringsAsFactors = FALSE,
                         colClasses = c("character", rep("numeric", 6)))
  if (is.null(law)) ref else ref[ref$law == law, ]
}

# The tolerance the distribution functions promise on the log scale:
# 1e-10 max(1, |log p|) absolute.
expect_log_prob <- function(object, expected, tol = 1e-10, info = NULL) {
  act <- list(val = object, lab = paste(deparse(substitute(object)), collapse = ""))
  same_inf <- is.infinite(expected) & act$val == expected
  err <- abs(act$val - expected) / pmax(1, abs(expected))
  err[same_inf] <- 0
  worst <- if (length(err)) max(err) else 0
  expect(!is.na(worst) && worst <= tol,
         sprintf("%s: largest scaled error %.3g (tolerance %.3g) at element %d%s",
                 act$lab, worst, tol, if (length(err)) which.max(replace(err, is.na(err), Inf)) else 0L,
                 if (is.null(info)) "" else paste0("; ", info)))
  invisible(act$val)
}
