# Argument handling shared by the r* and p* functions, following base R's
# conventions for its own distributions.

# The number of draws: length(n) when n is a vector, otherwise n truncated
# to a whole number; NA, negative, infinite or non-numeric n is an error.
# rkg's compiled entry reads common values of n itself and hands the others
# here (src/kg_vector_rng.cpp).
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

# The same, keeping the attributes (names, dim, dimnames) that the
# distribution functions pass on to their result as base R's do.
as_real_keeping <- function(x, name) {
  if (!(is.numeric(x) || is.logical(x))) {
    stop(sprintf("'%s' must be numeric", name), call. = FALSE)
  }
  if (!is.double(x)) storage.mode(x) <- "double"
  x
}

# A logical flag: its first element, coerced as base R coerces lower.tail
# (0 is FALSE, other numbers TRUE, "TRUE"/"false" and the like read as
# logicals); it must not be NA.
as_flag <- function(x, name) {
  value <- if (length(x) >= 1L && (is.logical(x) || is.numeric(x) || is.character(x))) {
    as.logical(x[[1L]])
  } else {
    NA
  }
  if (is.na(value)) stop(sprintf("'%s' must be TRUE or FALSE", name), call. = FALSE)
  value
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

# n draws by draw(n, p1, p2), a .Call of a compiled routine that recycles p1
# and p2 by index and draws element by element, as n calls with one element
# each would.  (The caller writes the .Call with the routine's registered
# symbol, so that R CMD check sees which routine each function calls.)
# Elements with an NA, NaN or invalid parameter are NA or NaN and draw
# nothing; one warning for the call, as base R gives.  An empty parameter
# gives n NAs.
draw_elementwise <- function(draw, n, p1, p2) {
  if (n == 0L) return(numeric(0))
  if (length(p1) == 0L || length(p2) == 0L) {
    warning("NAs produced", call. = FALSE)
    return(rep(NA_real_, n))
  }
  x <- draw(n, p1, p2)
  if (anyNA(x)) warning("NAs produced", call. = FALSE)
  x
}
