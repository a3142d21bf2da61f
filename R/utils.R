# Argument handling shared by the r* and p* functions, following base R's
# conventions for its own distributions.

# The number of draws: length(n) when n is a vector, otherwise n truncated
# to a whole number; NA, negative, infinite or non-numeric n is an error.
# rkg's compiled entry reads common values of n itself and hands the others
# here (src/init.cpp).
draw_count <- function(n) {
  if (length(n) > 1L) n <- length(n)
  if (!(is.numeric(n) || is.logical(n)) || length(n) != 1L || is.na(n) || n < 0 || is.infinite(n)) {
    stop("'n' must be a non-negative number", call. = FALSE)
  }
  if (n > .Machine$integer.max) stop("'n' is too large: at most 2147483647 draws", call. = FALSE)
  as.integer(n)
}

# A numeric parameter or quantile vector, coerced to double like base R does
# for logical and integer arguments.  rkg's compiled entry hands b and c here
# unless they are plain logical, integer or double vectors.
as_real <- function(x, name) {
  if (!(is.numeric(x) || is.logical(x))) {
    stop(sprintf("'%s' must be numeric", name), call. = FALSE)
  }
  as.double(x)
}

# A logical flag: its first element, which must be TRUE or FALSE.
as_flag <- function(x, name) {
  if (length(x) < 1L || !is.logical(x) || is.na(x[1L])) {
    stop(sprintf("'%s' must be TRUE or FALSE", name), call. = FALSE)
  }
  x[1L]
}

warn_if_nan <- function(any_nan, what = "NaNs produced") {
  if (any_nan) warning(what, call. = FALSE)
}

# Recycles numeric arguments to their common length (0 if any is empty).
recycle_args <- function(...) {
  args <- list(...)
  lengths <- lengths(args)
  n <- if (all(lengths > 0L)) max(lengths) else 0L
  lapply(args, rep_len, length.out = n)
}

# n draws by a compiled routine that recycles p1 and p2 by index and draws
# element by element, as n calls with one element each would.  Elements
# with an NA, NaN or invalid parameter are NA or NaN and draw nothing; one
# warning for the call, as base R gives.  An empty parameter gives n NAs.
draw_elementwise <- function(routine, n, p1, p2) {
  if (n == 0L) return(numeric(0))
  if (length(p1) == 0L || length(p2) == 0L) {
    warning("NAs produced", call. = FALSE)
    return(rep(NA_real_, n))
  }
  x <- .Call(routine, n, p1, p2)
  if (anyNA(x)) warning("NAs produced", call. = FALSE)
  x
}

# Evaluates a scalar distribution-function routine elementwise over q and two
# parameters, recycled to the longest.  `upper` gives the upper tail where a
# direct form exists (otherwise 1 - p).  q <= 0 gives 0 and q = Inf gives 1
# (the compiled formulas return NaN there); NA or NaN in q or a parameter
# propagates as in base R's p* functions; other invalid parameters give NaN
# with one warning.  The closed forms are differences of nearly equal terms
# far in the lower tail and may round to tiny negative values there: a
# probability is kept within [0, 1].
cdf_elementwise <- function(q, p1, p2, lower.tail, log.p, valid, lower, upper = NULL) {
  args <- recycle_args(q, p1, p2)
  q <- args[[1L]]
  p1 <- args[[2L]]
  p2 <- args[[3L]]
  if (length(q) == 0L) return(numeric(0))
  out <- q + p1 + p2  # NA and NaN propagate as in base R
  missing_value <- is.na(out)
  ok <- valid(p1, p2) & !missing_value
  bad <- !ok & !missing_value
  out[bad] <- NaN
  out[ok & q <= 0] <- if (lower.tail) 0 else 1
  out[ok & q == Inf] <- if (lower.tail) 1 else 0
  inside <- which(ok & q > 0 & q < Inf)
  f <- if (lower.tail || is.null(upper)) lower else upper
  p <- vapply(inside, function(i) f(q[i], p1[i], p2[i]), numeric(1))
  if (!lower.tail && is.null(upper)) p <- 1 - p
  out[inside] <- pmin(pmax(p, 0), 1)
  warn_if_nan(any(bad))
  if (log.p) log(out) else out
}
