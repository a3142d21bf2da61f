# Argument fuzzing of zelko's exported distribution functions: rkg, dkg, pkg,
# qkg, the inverse-Gaussian d/p/q/r functions, the GIG(+-3/2) d/p/q/r
# functions and the continuous Bernoulli ones (dcb, pcb, qcb, rcb), and
# through them the compiled routines of the R interface.
#
#   Rscript tools/fuzz-interface.R [calls] [seconds] [seed]   (defaults 3000 110 1)
#
# Each call draws the arguments of one exported function from a grammar of R
# values (numeric, integer and logical vectors of lengths 0 to 5 holding the
# edge values of doubles, with names, dims or a class; compact sequences;
# character, list, NULL, factor, complex and symbol values; counts, flags and
# method strings right and wrong) and judges what happens against a model
# written from the functions' documentation and base R's conventions:
#   - the process survives (a crash ends the script; the progress file names
#     the call, and fuzz_interface(first = i, calls = 1, seed = s) replays it);
#   - an error is a simpleError without a call, raised before any draw
#     (.Random.seed unchanged), whose message names the first offending
#     argument in R's order of evaluation ("'q' must be numeric",
#     "'log.p' must be TRUE or FALSE", "'n' must be a non-negative number",
#     "'n' is too large: at most 2147483647 draws",
#     "'method' should be one of \"default\", \"fast\"");
#   - d/p/q: a double vector as long as the longest numeric argument (0 if
#     one is empty) with the attributes of the first argument of that length;
#     NA in, NA out; NaN exactly where a parameter or probability is
#     invalid, and one "NaNs produced" warning exactly when a NaN came from
#     arguments none of which was NA; densities >= 0, probabilities in
#     [0, 1], log-probabilities <= 0, quantiles >= 0 and never -0; the two
#     tails add to 1, the log scale is the log of the plain one, and a
#     quantile maps back to its probability; .Random.seed untouched;
#   - r*: a double vector without attributes of length n (length(n) for a
#     vector n); NA or NaN exactly at the elements with an NA or invalid
#     parameter (a GIG draw may also be NaN where a or b lies outside
#     [1e-300, 1e300], as documented), and one "NAs produced" warning
#     exactly when there is one;
#     other draws >= 0, a point mass its value; .Random.seed moves exactly
#     when some element draws; the same seed gives the same draws and
#     state, and a call with vector parameters gives the draws and the
#     .Random.seed of n calls with one element each;
#   - no other warning, and no argument object of the caller modified;
#   - once per run, invariants on sorted edge values (fi_invariants): p
#     monotone in q from 1e-320 to 1.7e308 (0 to 1 for the continuous
#     Bernoulli law), the log scale the log of the plain one and the two
#     tails adding to 1 there; q never -0, monotone in log p from -1e300 to
#     -1e-300 and inverting p there, subnormal quantiles included (qcb to 2
#     ulps), a quantile of 0, Inf or 1 only where the root lies beyond the
#     doubles, far quantiles equal to the tails' leading terms down to log p
#     = -1.7e308 (positive wherever the term is a representable double,
#     subnormals included), and kg_mean/kg_var's NaN warning; the parameters
#     include the ends of each law's scale (an inverse-Gaussian mean at the
#     largest double and Inf, GIG(+-3/2) with sqrt(b/a) = 1e100 and sqrt(ab)
#     = 1e200 or 1e-300, continuous Bernoulli sizes 1 to 1e4).  Failures
#     that known faults of the compiled code explain (fi_known_faults, each
#     with its reproducer) are listed apart, and an entry whose failures are
#     gone is a problem.
#
# Sourced (as tests/testthat/test-fuzz-interface.R does), the file only
# defines fuzz_interface(); run as a script it runs it and exits non-zero on
# a failure.

# ---------------------------------------------------------------------------
# The functions and the roles of their arguments.  `default` marks arguments
# that may be left out.

fi_signatures <- list(
  dkg = list(kind = "d", law = "kg", args = list(x = "x", c = "par", log = "flag"), default = c("c", "log")),
  pkg = list(kind = "p", law = "kg", args = list(q = "x", c = "par", lower.tail = "flag", log.p = "flag"),
             default = c("c", "lower.tail", "log.p")),
  qkg = list(kind = "q", law = "kg", args = list(p = "p", c = "par", lower.tail = "flag", log.p = "flag"),
             default = c("c", "lower.tail", "log.p")),
  dinvgauss = list(kind = "d", law = "ig", args = list(x = "x", mean = "par", shape = "shape",
                                                       dispersion = "par", log = "flag"),
                   default = c("mean", "shape", "dispersion", "log")),
  pinvgauss = list(kind = "p", law = "ig", args = list(q = "x", mean = "par", shape = "shape", dispersion = "par",
                                                       lower.tail = "flag", log.p = "flag"),
                   default = c("mean", "shape", "dispersion", "lower.tail", "log.p")),
  qinvgauss = list(kind = "q", law = "ig", args = list(p = "p", mean = "par", shape = "shape", dispersion = "par",
                                                       lower.tail = "flag", log.p = "flag"),
                   default = c("mean", "shape", "dispersion", "lower.tail", "log.p")),
  dgig_onehalf = list(kind = "d", law = "gig", args = list(x = "x", a = "par", b = "par", log = "flag"),
                      default = "log"),
  pgig_onehalf = list(kind = "p", law = "gig", args = list(q = "x", a = "par", b = "par", lower.tail = "flag",
                                                           log.p = "flag"), default = c("lower.tail", "log.p")),
  qgig_onehalf = list(kind = "q", law = "gig", args = list(p = "p", a = "par", b = "par", lower.tail = "flag",
                                                           log.p = "flag"), default = c("lower.tail", "log.p")),
  dgig_negonehalf = list(kind = "d", law = "gig", args = list(x = "x", a = "par", b = "par", log = "flag"),
                         default = "log"),
  pgig_negonehalf = list(kind = "p", law = "gig", args = list(q = "x", a = "par", b = "par", lower.tail = "flag",
                                                              log.p = "flag"), default = c("lower.tail", "log.p")),
  qgig_negonehalf = list(kind = "q", law = "gig", args = list(p = "p", a = "par", b = "par", lower.tail = "flag",
                                                              log.p = "flag"), default = c("lower.tail", "log.p")),
  rkg = list(kind = "r", law = "kg", args = list(n = "n", b = "kgb", c = "par", method = "method"),
             default = c("b", "c", "method")),
  rinvgauss = list(kind = "r", law = "ig", args = list(n = "n", mean = "par", shape = "shape", dispersion = "par"),
                   default = c("mean", "shape", "dispersion")),
  rgig_onehalf = list(kind = "r", law = "gig", args = list(n = "n", a = "par", b = "par"), default = character()),
  rgig_negonehalf = list(kind = "r", law = "gig", args = list(n = "n", a = "par", b = "par"), default = character()),
  dcb = list(kind = "d", law = "cb", args = list(x = "x", eta = "par", size = "cbsize", log = "flag"),
             default = c("eta", "size", "log")),
  pcb = list(kind = "p", law = "cb", args = list(q = "x", eta = "par", size = "cbsize", lower.tail = "flag",
                                                 log.p = "flag"), default = c("eta", "size", "lower.tail", "log.p")),
  qcb = list(kind = "q", law = "cb", args = list(p = "p", eta = "par", size = "cbsize", lower.tail = "flag",
                                                 log.p = "flag"), default = c("eta", "size", "lower.tail", "log.p")),
  rcb = list(kind = "r", law = "cb", args = list(n = "n", eta = "par", size = "cbsize"), default = c("eta", "size"))
)

# The values the functions take for arguments left out.
fi_defaults <- list(c = 0, log = FALSE, lower.tail = TRUE, log.p = FALSE, mean = 1, shape = NULL,
                    dispersion = 1, b = 1, method = c("default", "fast"), eta = 0, size = 1)

# ---------------------------------------------------------------------------
# The grammar.

fi_pick <- function(x, size = 1) x[sample.int(length(x), size, replace = TRUE)]

fi_pools <- list(
  x = c(0, -0, 1, 2, 0.5, 0.05, 0.01, 3, 10, 100, -1, -Inf, Inf, NA, NaN, 1e-300, 5e-324, 1e308, 1e-10, 1e5),
  par = c(0, -0, 1, 2, 0.5, 3, 0.1, 10, 50, 1e4, -1, -2.5, NA, NaN, Inf, -Inf, 1e-300, 5e-324, 1e308, 1e-8, 1e-3),
  p = c(0, -0, 1, 0.5, 0.25, 0.9, 0.999, 1e-300, 5e-324, 1e-10, 1 - 1e-12, -0.5, 1.5, NA, NaN, Inf, -Inf,
        -1, -5, -700, -1e-300, -1e-10),
  kgb = c(0, 1, 1, 2, 3, 1 + 1e-11, 1e-11, 2.5, -1, NA, NaN, Inf, 2147483648, -0),
  # the continuous Bernoulli size: a whole number from 1 to 1e5
  cbsize = c(1, 1, 2, 3, 16, 40, 1 + 1e-11, 2.5, 0, -1, NA, NaN, Inf, 1e5 + 1, -0)
)
fi_pools$shape <- fi_pools$par

# A value that is not a numeric vector, or a number in another type.
fi_other <- function() {
  fi_pick(list("1", c("a", "b"), NA_character_, character(0), list(1), list(), NULL, factor("2"),
               factor(c("a", "b")), 1 + 0i, complex(0), quote(x), as.Date("2020-01-01"), sum))[[1]]
}

fi_dress <- function(x) {
  if (length(x) == 0 || runif(1) > 0.25) return(x)
  switch(fi_pick(c("names", "dim", "matrix", "class", "other")),
    names = names(x) <- paste0("e", seq_along(x)),
    dim = dim(x) <- length(x),
    matrix = {
      dim(x) <- c(1L, length(x))
      dimnames(x) <- list("r", NULL)
    },
    class = class(x) <- "zelko_weight",
    other = attr(x, "note") <- "fuzz")
  x
}

# A numeric argument of the given role.
fi_numeric <- function(role) {
  u <- runif(1)
  if (u < 0.08) return(fi_other())
  if (u < 0.14) return(fi_pick(list(1:5, 0:1, 3:1, as.double(1:5), seq(2, 6), 1:1))[[1]])
  len <- fi_pick(c(0, 1, 1, 1, 1, 2, 2, 5))
  pool <- fi_pools[[role]]
  if (runif(1) < 0.1) pool <- unlist(fi_pools)  # another role's edge values
  x <- switch(fi_pick(c("double", "double", "double", "double", "integer", "logical")),
    double = fi_pick(pool, len),
    integer = fi_pick(c(0L, 1L, 2L, 3L, -1L, NA, 1000L), len),
    logical = fi_pick(c(TRUE, FALSE, NA), len))
  fi_dress(x)
}

fi_flag <- function() {
  if (runif(1) < 0.6) return(runif(1) < 0.5)
  fi_pick(list(TRUE, FALSE, TRUE, FALSE, 0, 1, 2L, NA, "yes", "TRUE", "false", "T", logical(0), NULL,
               c(FALSE, NA), c(NA, TRUE), NaN, NA_character_, list(TRUE), factor("TRUE"), 1 + 0i,
               c(a = TRUE)))[[1]]
}

fi_count <- function() {
  fi_pick(list(0, 1, 2, 3, 5, 8, 20, 2.7, 1L, 4L, TRUE, FALSE, -0, 5e-324, 1e-300, c(1, 2, 3), 1:5,
               c(a = 2), matrix(3), list(1, 2), factor(c("a", "b")), c("a", "b", "c"),
               -1, -0.5, -1L, NA, NA_integer_, NaN, Inf, -Inf, 2147483648, 2147483647.5, 1e10, 1e308,
               1:3e9, "5", NULL, numeric(0), integer(0), 3 + 0i, factor("3"), list(4)))[[1]]
}

fi_method <- function() {
  fi_pick(list("default", "fast", "default", "fast", c("default", "fast"), c("fast", "default"),
               "fa", "def", "Fast", "", NA, NA_character_, 1, TRUE, NULL, character(0),
               list("fast")))[[1]]
}

fi_argument <- function(role) {
  switch(role,
    flag = fi_flag(),
    n = fi_count(),
    method = fi_method(),
    shape = if (runif(1) < 0.35) NULL else fi_numeric("par"),
    fi_numeric(role))
}

# Call i of the run: the function and its named arguments.
fi_case <- function(i, seed) {
  set.seed((seed * 1000003 + i) %% .Machine$integer.max)
  fun <- fi_pick(names(fi_signatures))
  sig <- fi_signatures[[fun]]
  args <- list()
  for (a in names(sig$args)) {
    if (a %in% sig$default && runif(1) < 0.3) next
    v <- fi_argument(sig$args[[a]])
    args[a] <- list(v)
  }
  list(fun = fun, args = args)
}

# ---------------------------------------------------------------------------
# The model.

fi_error <- function(message) list(kind = "error", message = message)

fi_is_numeric <- function(x) is.numeric(x) || is.logical(x)

# The documented rule for a flag: its first element read as a logical
# (numbers: 0 FALSE, others TRUE; strings "TRUE", "false" and the like), not NA.
fi_flag_value <- function(x) {
  if (length(x) == 0 || !(is.logical(x) || is.numeric(x) || is.character(x))) return(NA)
  as.logical(x[[1]])
}

# The number of draws: length(n) for a vector, else n truncated.
fi_count_value <- function(n) {
  if (length(n) > 1) {
    len <- length(n)
  } else {
    if (!fi_is_numeric(n) || length(n) != 1 || is.na(n) || n < 0 || is.infinite(n)) {
      return(fi_error("'n' must be a non-negative number"))
    }
    len <- as.numeric(n)
  }
  if (len > .Machine$integer.max) return(fi_error("'n' is too large: at most 2147483647 draws"))
  list(kind = "value", value = floor(len))
}

# What the call must give: an error, or the coerced numeric arguments, flags
# and the count, from which the judge predicts the result.
fi_model <- function(fun, args) {
  sig <- fi_signatures[[fun]]
  arg <- function(a) if (a %in% names(args)) args[[a]] else fi_defaults[[a]]
  num <- list()
  flags <- list()
  out <- list(kind = "value")
  for (a in names(sig$args)) {
    role <- sig$args[[a]]
    v <- arg(a)
    if (role == "n") {
      cnt <- fi_count_value(v)
      if (cnt$kind == "error") return(cnt)
      out$n <- cnt$value
    } else if (role == "flag") {
      if (is.na(fi_flag_value(v))) return(fi_error(sprintf("'%s' must be TRUE or FALSE", a)))
      flags[[a]] <- fi_flag_value(v)
    } else if (role == "method") {
      ok <- list("default", "fast", c("default", "fast"))
      if (!any(vapply(ok, identical, TRUE, v))) return(fi_error("'method' should be one of \"default\", \"fast\""))
      out$fast <- identical(v, "fast")
    } else if (role == "shape") {
      if (is.null(v)) next
      if (!fi_is_numeric(v)) return(fi_error("'shape' must be numeric"))
      num$shape <- v
    } else if (a == "dispersion") {
      if (!is.null(num$shape)) next  # a given shape wins; dispersion is not looked at
      if (!fi_is_numeric(v)) return(fi_error("'dispersion' must be numeric"))
      num$shape <- 1 / v
    } else {
      if (!fi_is_numeric(v)) return(fi_error(sprintf("'%s' must be numeric", a)))
      num[[a]] <- v
    }
  }
  out$num <- num
  out$flags <- flags
  out
}

# The GIG(+-3/2) parameters for which the functions compute: a and b in
# [1e-300, 1e300] (documented; NaN with a warning outside).
fi_gig_computed <- function(a, b) a >= 1e-300 & a <= 1e300 & b >= 1e-300 & b <= 1e300

# Per element of the recycled arguments: "na" (an NA or NaN argument: the
# result is NA), "nan" (invalid: NaN), "edge" (NaN allowed, with the
# warning), or "ok".
fi_status <- function(law, kind, v, flags) {
  n <- length(v[[1]])
  anyna <- Reduce(`|`, lapply(v, is.na))
  p1 <- v[[2]]
  p2 <- if (length(v) > 2) v[[3]] else NULL
  bad <- switch(law,
    kg = is.infinite(p1),
    ig = p1 < 0 | p2 < 0,
    # d/p/q are computed for a and b in [1e-300, 1e300], NaN outside
    gig = !fi_gig_computed(p1, p2),
    cb = !(p2 >= 1 & p2 <= 1e5 & p2 == round(p2)))
  if (kind == "q") {
    p <- v[[1]]
    bad <- bad | (if (isTRUE(flags$log.p)) p > 0 else p < 0 | p > 1)
  }
  edge <- if (law == "ig") is.infinite(p1) & is.infinite(p2) else rep(FALSE, n)
  status <- rep("ok", n)
  status[edge %in% TRUE] <- "edge"
  status[bad %in% TRUE] <- "nan"
  status[anyna] <- "na"
  status
}

# ---------------------------------------------------------------------------
# Running and judging one call.

# A deep copy of an argument; for a compact sequence of billions, which no
# copy or comparison should materialise, its length and ends.
fi_snapshot <- function(x) {
  if (length(x) > 1e6) return(list(huge = TRUE, length = length(x), ends = x[c(1, length(x))]))
  unserialize(serialize(x, NULL))
}

fi_unchanged <- function(x, snap) {
  if (is.list(snap) && isTRUE(snap$huge)) return(identical(snap$length, length(x)) && identical(snap$ends, x[c(1, length(x))]))
  identical(x, snap)
}

fi_seed <- function() get0(".Random.seed", envir = globalenv())
fi_set_seed <- function(s) assign(".Random.seed", s, envir = globalenv())

# Calls fun with args (quoted, so symbols pass as themselves) and returns the
# result or the error and the warnings raised.
fi_invoke <- function(fun, args) {
  warnings <- character()
  result <- tryCatch(withCallingHandlers(
    do.call(getExportedValue("zelko", fun), args, quote = TRUE),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }), error = function(e) e)
  list(result = result, warnings = warnings)
}

fi_quiet <- function(fun, ...) suppressWarnings(do.call(getExportedValue("zelko", fun), list(...)))

fi_describe <- function(x) {
  if (is.list(x) && isTRUE(x$huge)) return(sprintf("<compact sequence of %.0f>", x$length))
  if (length(x) > 1e6) return(sprintf("<vector of %.0f>", length(x)))
  s <- tryCatch(paste(deparse(x, width.cutoff = 60L), collapse = ""), error = function(e) "<?>")
  substr(s, 1, 80)
}

fi_judge_dpq <- function(fun, sig, model, result, warnings, fail) {
  num <- model$num
  v0 <- unname(num)
  lens <- lengths(v0)
  n <- if (all(lens > 0)) max(lens) else 0
  if (!is.double(result) || length(result) != n) {
    fail("result is ", typeof(result), "[", length(result), "], expected double[", n, "]")
    return()
  }
  # The attributes of the first numeric argument of full length.
  first <- which(lens == n)[1]
  want <- attributes(num[[first]])
  if (!identical(attributes(result), want)) {
    fail("attributes ", fi_describe(attributes(result)), " instead of ", fi_describe(want))
  }
  if (n == 0) {
    if (length(warnings)) fail("warnings '", paste(warnings, collapse = "; "), "' for an empty result")
    return()
  }
  v <- lapply(v0, function(a) rep_len(as.double(a), n))
  r <- as.double(result)
  flags <- model$flags
  st <- fi_status(sig$law, sig$kind, v, flags)
  if (any(!is.na(r[st == "na"]))) fail("an NA argument did not give NA")
  if (any(!is.nan(r[st == "nan"]))) fail("an invalid parameter or probability did not give NaN: ",
                                         fi_describe(r[st == "nan"]))
  if (any(is.na(r[st == "ok"]))) fail("NaN or NA from valid arguments at ", paste(which(st == "ok" & is.na(r)), collapse = ","))
  produced <- any(is.nan(r) & st != "na")
  want_warn <- if (produced) "NaNs produced" else character()
  if (!identical(warnings, want_warn)) {
    fail("warnings '", paste(warnings, collapse = "; "), "' instead of '", paste(want_warn, collapse = "; "), "'")
  }
  ok <- !is.na(r)
  logged <- isTRUE(flags$log) || isTRUE(flags$log.p)
  range_ok <- switch(sig$kind,
    d = if (logged) r[ok] < Inf | r[ok] == Inf else r[ok] >= 0,
    p = if (logged) r[ok] <= 0 else r[ok] >= 0 & r[ok] <= 1,
    q = r[ok] >= 0)
  if (!all(range_ok)) fail("value out of range: ", fi_describe(r[ok][!range_ok]))
  # (deparse shows -0 as 0)
  if (sig$kind == "q" && any(r[ok] == 0 & 1 / r[ok] < 0)) fail("a quantile is -0")

  # Cross-checks on the valid elements, between calls of the same function.
  good <- which(st == "ok")
  if (!length(good)) return()
  parms <- lapply(v[-1], function(p) p[good])
  names(parms) <- names(num)[-1]
  call_with <- function(first, ...) do.call(fi_quiet, c(list(fun, first), parms, list(...)))
  if (sig$kind == "p") {
    q <- v[[1]][good]
    lo <- call_with(q, lower.tail = TRUE)
    up <- call_with(q, lower.tail = FALSE)
    off <- !(abs(lo + up - 1) <= 1e-9)
    if (any(off)) fail("the two tails do not add to 1 at q = ", fi_describe(q[off]), ": ", fi_describe(rbind(lo[off], up[off])))
    llo <- call_with(q, lower.tail = TRUE, log.p = TRUE)
    big <- which(lo > 1e-290 & !off)
    if (!all(abs(exp(llo[big]) - lo[big]) <= 1e-9 * lo[big])) fail("log.p = TRUE is not the log of the probability")
  }
  if (sig$kind == "d") {
    x <- v[[1]][good]
    d <- call_with(x, log = FALSE)
    ld <- call_with(x, log = TRUE)
    big <- which(d > 1e-290 & is.finite(d))
    if (!all(abs(exp(ld[big]) - d[big]) <= 1e-9 * d[big])) fail("log = TRUE is not the log of the density")
  }
  if (sig$kind == "q") {
    # A quantile maps back to its probability where the law is continuous
    # and the probability not too close to 0 or 1.
    p <- if (isTRUE(flags$log.p)) exp(v[[1]][good]) else v[[1]][good]
    lower <- !isFALSE(flags$lower.tail)
    if (!lower) p <- 1 - p
    plain <- Reduce(`&`, lapply(parms, function(a) abs(a) >= 1e-3 & abs(a) <= 1e3 & (sig$law == "kg" | a > 0)))
    keep <- which(plain & p >= 1e-100 & p <= 1 - 1e-6 & is.finite(r[good]) & r[good] > 0)
    if (length(keep)) {
      pf <- sub("^q", "p", fun)
      back <- do.call(fi_quiet, c(list(pf, r[good][keep]), lapply(parms, `[`, keep)))
      if (!all(abs(back - p[keep]) <= 1e-7 * p[keep])) {
        fail("p(q(p)) differs from p: ", fi_describe(rbind(p[keep], back)))
      }
    }
  }
}

# The recycled parameters of an r* call, and which elements must be NA or
# NaN and which draw random numbers.
fi_r_elements <- function(law, num, n) {
  p <- lapply(unname(num), function(a) rep_len(as.double(a), n))
  p1 <- p[[1]]
  p2 <- p[[2]]
  switch(law,
    kg = {
      # every finite b >= 0 is a shape; a b within 1e-10 of a whole number
      # counts as that number (summed, and b within 1e-10 of 0 a point mass
      # at 0), any other is drawn by inversion
      ok <- is.finite(p1) & p1 >= 0 & is.finite(p2)
      zero <- ok & p1 <= 1e-10
      list(p = p, na = !ok, draws = ok & !zero, mass = ifelse(zero, 0, NA))
    },
    ig = {
      na <- is.na(p1) | is.na(p2) | p1 < 0 | p2 < 0
      mass <- ifelse(!na & (p1 == 0 | p2 == 0), 0, ifelse(!na & p2 == Inf, p1, NA))
      list(p = p, na = na, draws = !na & is.na(mass), mass = mass)
    },
    gig = {
      ok <- is.finite(p1) & p1 > 0 & is.finite(p2) & p2 > 0
      # outside [1e-300, 1e300] a draw may not be a number: NaN with the
      # warning, as documented
      edge <- ok & !fi_gig_computed(p1, p2)
      list(p = p, na = !ok, draws = ok, mass = rep(NA, n), edge = edge)
    },
    cb = {
      na <- is.na(p1) | !(p2 >= 1 & p2 <= 1e5 & p2 == round(p2)) %in% TRUE
      mass <- ifelse(!na & is.infinite(p1), as.numeric(p1 > 0), NA)
      list(p = p, na = na, draws = !na & is.na(mass), mass = mass)
    })
}

fi_judge_r <- function(fun, sig, model, args, result, warnings, s0, s1, fail) {
  n <- model$n
  if (!is.double(result) || length(result) != n || !is.null(attributes(result))) {
    fail("result is ", typeof(result), "[", length(result), "] with attributes ",
         paste(names(attributes(result)), collapse = ","), ", expected double[", n, "]")
    return()
  }
  num <- model$num
  if (n == 0) {
    if (length(warnings)) fail("warnings for n = 0")
    if (!identical(s0, s1)) fail(".Random.seed moved for n = 0")
    return()
  }
  if (any(lengths(num) == 0)) {
    if (!identical(result, rep(NA_real_, n))) fail("an empty parameter did not give n NAs")
    if (!identical(warnings, "NAs produced")) fail("warnings '", paste(warnings, collapse = "; "), "' for an empty parameter")
    if (!identical(s0, s1)) fail(".Random.seed moved for an empty parameter")
    return()
  }
  el <- fi_r_elements(sig$law, num, n)
  if (any(!is.na(result[el$na]))) fail("an invalid or NA parameter did not give NA or NaN")
  edge <- if (is.null(el$edge)) rep(FALSE, n) else el$edge
  if (any(is.na(result[!el$na & !edge]))) fail("NA or NaN from valid parameters")
  if (any(result[!el$na] < 0, na.rm = TRUE)) fail("a negative draw")
  m <- !is.na(el$mass)
  if (!identical(result[m], as.double(el$mass[m]))) fail("a point mass drew ", fi_describe(result[m]), " not ", fi_describe(el$mass[m]))
  want_warn <- if (any(el$na) || anyNA(result[edge])) "NAs produced" else character()
  if (!identical(warnings, want_warn)) {
    fail("warnings '", paste(warnings, collapse = "; "), "' instead of '", paste(want_warn, collapse = "; "), "'")
  }
  if (any(el$draws) == identical(s0, s1)) {
    fail(if (any(el$draws)) ".Random.seed did not move although elements drew" else ".Random.seed moved although nothing drew")
  }
  # The same seed gives the same draws and state.
  fi_set_seed(s0)
  again <- suppressWarnings(do.call(getExportedValue("zelko", fun), args, quote = TRUE))
  if (!identical(again, result) || !identical(fi_seed(), s1)) fail("not reproducible from the same seed")
  # n calls with one element each.
  if (n <= 40) {
    fi_set_seed(s0)
    extra <- if (fun == "rkg" && isTRUE(model$fast)) list(method = "fast") else list()
    names(el$p) <- names(num)
    one <- vapply(seq_len(n), function(i) {
      do.call(fi_quiet, c(list(fun, 1), lapply(el$p, `[`, i), extra))
    }, 0)
    if (!identical(one, result) || !identical(fi_seed(), s1)) {
      fail("differs from n calls with one element each",
           if (!identical(one, result)) paste0(" (draws ", fi_describe(one), ")") else " (.Random.seed)")
    }
  }
}

fi_one <- function(i, seed) {
  case <- fi_case(i, seed)
  fun <- case$fun
  args <- case$args
  sig <- fi_signatures[[fun]]
  model <- fi_model(fun, args)
  snaps <- lapply(args, fi_snapshot)
  set.seed(i)
  s0 <- fi_seed()
  got <- fi_invoke(fun, args)
  s1 <- fi_seed()
  result <- got$result
  warnings <- got$warnings
  problems <- character()
  fail <- function(...) problems <<- c(problems, paste0(...))

  if (inherits(result, "error")) {
    if (model$kind != "error") {
      fail("unexpected error: ", conditionMessage(result))
    } else {
      if (!identical(conditionMessage(result), model$message)) {
        fail("error '", conditionMessage(result), "' instead of '", model$message, "'")
      }
      if (!identical(class(result), c("simpleError", "error", "condition")) || !is.null(conditionCall(result))) {
        fail("error of class ", paste(class(result), collapse = "/"), " with call ", fi_describe(conditionCall(result)))
      }
    }
    if (!identical(s0, s1)) fail(".Random.seed moved before an error")
  } else if (model$kind == "error") {
    fail("no error; expected '", model$message, "'")
  } else if (sig$kind == "r") {
    fi_judge_r(fun, sig, model, args, result, warnings, s0, s1, fail)
  } else {
    if (!identical(s0, s1)) fail(".Random.seed moved in a distribution function")
    fi_judge_dpq(fun, sig, model, result, warnings, fail)
  }
  for (a in names(args)) {
    if (!fi_unchanged(args[[a]], snaps[[a]])) fail("argument '", a, "' was modified")
  }
  if (length(problems)) {
    shown <- paste(names(snaps), vapply(snaps, fi_describe, ""), sep = " = ", collapse = ", ")
    problems <- paste0("call ", i, " ", fun, "(", shown, "): ", problems)
  }
  label <- if (inherits(result, "error")) paste("error", conditionMessage(result)) else paste("value", fun)
  list(label = label, problems = problems)
}

# ---------------------------------------------------------------------------
# Invariants over sorted edge values, checked once per run: what the random
# calls above reach only by luck.  For each law at parameters from the edge
# grid (the continuous Bernoulli law at sizes 1 to 1e4 among them):
#   - p monotone in q on sorted q across the support (both tails, plain and
#     log), the log scale the log of the plain one, and the two tails adding
#     to 1 where both are normal doubles;
#   - q never -0 and monotone in p on sorted log-probabilities from -1e300 to
#     -1e-300, and mapping back to its probability wherever it is a positive
#     double short of the support's upper end, subnormals included; q at an
#     end of the support (0, and Inf or 1) only where p at the last double
#     before that end shows the root beyond it;
#   - far in log.p, where the tail's leading term gives the quantile, the
#     quantile agrees with it: positive wherever the term is a representable
#     double, a subnormal one too (a quantile returned as 0 or -0 there is
#     the fault this is here to catch), 0 where it lies below the smallest
#     double, Inf beyond the largest;
# and kg_mean/kg_var warn on an invalid parameter.

fi_tiny <- 4.9406564584124654e-324  # 2^-1074, the smallest positive double
fi_normal_min <- 2.2250738585072014e-308
fi_huge <- 1.7976931348623157e308

fi_q_grid <- c(1e-320, 1e-310, 5e-300, 1e-200, 1e-100, 1e-30, 1e-10, 1e-3, 0.05, 0.5, 1, 3, 30, 1e3,
               1e10, 1e30, 1e100, 1e200, 1e300, 1.7e308)
fi_logp_grid <- -c(1e300, 1e200, 1e100, 1e50, 1e30, 1e20, 1e10, 1e3, 30, 1, 1e-3, 1e-10, 1e-30, 1e-300)
# the continuous Bernoulli law lives on [0, 1]; its lower tail at the
# smallest double is about e^(-745 size), below which the lower quantile is 0
fi_cb_q_grid <- c(0, 1e-320, 1e-310, 1e-300, 1e-100, 1e-30, 1e-10, 1e-3, 0.05, 0.25, 0.5, 0.75, 0.95,
                  1 - 1e-3, 1 - 1e-10, 1 - 2^-52, 1 - 2^-53, 1)
fi_cb_logp_grid <- -c(1e300, 1e10, 1e6, 1e4, 1e3, 700, 100, 30, 1, 0.1, 1e-3, 1e-10, 1e-30, 1e-300)

# The far log-probabilities -L at which the leading terms are checked.
fi_term_L <- c(1e30, 1e100, 1e250, 1e300, 1.7e308)

# The GIG tails' leading terms -b/(2x) and -a x/2 lead only far from the
# bulk, about sqrt(b/a), and where log p is far below -sqrt(ab) (within
# that the law is close to normal about sqrt(b/a), of relative width
# (ab)^(-1/4)): x there, NA elsewhere.  The terms' other parts, sqrt(ab)
# and logarithms of x, a, b and K_3/2(sqrt(ab)), are below 1e-6 L there
# (L is 1e30 or more).
fi_far <- function(x, par, L) {
  eta <- sqrt(par[2]) / sqrt(par[1])
  if ((x < 1e-6 * eta || x > 1e6 * eta) && L > 1e6 * sqrt(par[1]) * sqrt(par[2])) x else NA
}

# log(sinh(|c|/2) / (|c|/2)), the log of the KG(1, c) tilt's normaliser.
fi_kg_log_tilt <- function(c) {
  c <- abs(c)
  if (c == 0) 0 else if (c < 1) log(sinh(c / 2) / (c / 2)) else c / 2 + log1p(-exp(-c)) - log(c)
}

# The continuous Bernoulli cumulant log((e^eta - 1) / eta).
fi_cb_kappa <- function(eta) {
  if (eta == 0) 0 else if (eta > 0) eta + log1p(-exp(-eta)) - log(eta) else log(-expm1(eta)) - log(-eta)
}

# The mean of m CB(eta) variables near 0: for m x <= 1 the density is
# m (m x)^(m-1) / (m-1)! e^(eta m x) (eta / (e^eta - 1))^m, so where
# m x max(1, |eta|) is small P(X <= x) = (m x)^m / m! e^(-m kappa(eta)) to a
# relative m |eta| x: log P = m log(m x) - lgamma(m + 1) - m kappa(eta).
fi_cb_lower_logp <- function(x, eta, m) m * log(m * x) - lgamma(m + 1) - m * fi_cb_kappa(eta)

fi_laws <- list(
  kg = list(p = function(q, par, ...) pkg(q, par[1], ...), q = function(p, par, ...) qkg(p, par[1], ...),
            pars = list(0, 1, 100, 1e34, 1e200, 1.79e308),
            # lower: the small-x form's first term, f(x | c) = e^(t - 1/(8x) -
            # c^2 x / 2) up to powers of x, with t = fi_kg_log_tilt(c) (about
            # |c|/2 for large |c|), so that log P(X <= x) = -L where 1/(8x) +
            # c^2 x / 2 = |c|/2 + L, whose smaller root is 1 / (4 (|c|/2 + L
            # + sqrt(L (|c| + L)))): 1/(8L) at c = 0, and about (1 -
            # 2 sqrt(L/|c|)) / (2|c|), just below the mode, for |c| far above
            # L.  The powers of x and the rest of t, below 1e3 in log p, move
            # x by a relative 1e3/L at most.  Written divided by L, so that
            # neither c^2 nor 2L overflows.
            lower_term = function(L, par) {
              r <- abs(par[1]) / L
              0.25 / L / (1 + r / 2 + sqrt(1 + r))
            },
            # upper: the large-x form's first term, 4 pi^2 e^(-2 pi^2 x) tilted:
            # log P(X > x) = t + log(4 pi^2 / s) - s x, s = 2 pi^2 + c^2/2,
            # where x is far above 1/(4 pi) (for |c| at 1e34 and beyond the
            # whole law lies below that, and the small-x form leads instead)
            upper_term = function(L, par) {
              s <- 2 * pi^2 + par[1]^2 / 2
              if (s == Inf) return(NA)
              x <- (L + fi_kg_log_tilt(par[1]) + log(4 * pi^2 / s)) / s
              if (x > 1) x else NA
            }),
  ig = list(p = function(q, par, ...) pinvgauss(q, par[1], par[2], ...),
            q = function(p, par, ...) qinvgauss(p, par[1], par[2], ...),
            # the mean at the largest double and Inf (the Levy law), and
            # shape 1e-10, whose far lower quantiles are subnormal
            pars = list(c(1, 1), c(1e-3, 1e3), c(1e3, 1e-3), c(1e-300, 1), c(1, 1e300), c(1e300, 1e-300),
                        c(1.79e308, 1000), c(Inf, 1e-300), c(Inf, 1), c(1, 1e-10), c(Inf, 1e-10)),
            # the exponent -lambda (x - mu)^2 / (2 mu^2 x) = -lambda/(2x) +
            # lambda/mu - lambda x / (2 mu^2): log P(X <= x) ~ -lambda/(2x)
            # once x is far below mu and L far above lambda/mu (the Levy law:
            # lambda/mu = 0) ...
            lower_term = function(L, par) {
              x <- par[2] / 2 / L
              if (x < 1e-6 * par[1] && L > 1e6 * (par[2] / par[1])) x else NA
            },
            # ... and log P(X > x) ~ -lambda x / (2 mu^2) once x is far above
            # mu (written so that mu^2 does not overflow where x does not);
            # the Levy upper tail is sqrt(2 lambda / (pi x)), so that at log
            # p = -L the quantile 2 lambda e^(2L) / pi is beyond the doubles
            upper_term = function(L, par) {
              if (is.infinite(par[1])) return(2 * par[2] * exp(2 * L) / pi)
              x <- 2 * par[1] * (par[1] / par[2]) * L
              if (x > 1e6 * par[1]) x else NA
            }),
  gig_onehalf = list(p = function(q, par, ...) pgig_onehalf(q, par[1], par[2], ...),
                     q = function(p, par, ...) qgig_onehalf(p, par[1], par[2], ...),
                     # and the law's scale sqrt(b/a) at 1e100 with omega = 1e200,
                     # omega = 1e-300, a far upper quantile beyond the doubles,
                     # and b = 1e-10, whose far lower quantiles are subnormal
                     pars = list(c(1, 1), c(2, 3), c(1e-3, 1e3), c(1e-300, 1e300), c(1e300, 1e-300),
                                 c(1e100, 1e300), c(1e-300, 1e-300), c(1e-10, 1), c(1, 1e-10)),
                     # (halved and doubled apart from L, which may be near
                     # the largest double)
                     lower_term = function(L, par) fi_far(par[2] / 2 / L, par, L),
                     upper_term = function(L, par) fi_far(2 * (L / par[1]), par, L)),
  gig_negonehalf = list(p = function(q, par, ...) pgig_negonehalf(q, par[1], par[2], ...),
                        q = function(p, par, ...) qgig_negonehalf(p, par[1], par[2], ...),
                        pars = list(c(1, 1), c(2, 3), c(1e-3, 1e3), c(1e-300, 1e300), c(1e300, 1e100),
                                    c(1e-300, 1e-300), c(1, 1e-10)),
                        lower_term = function(L, par) fi_far(par[2] / 2 / L, par, L),
                        upper_term = function(L, par) fi_far(2 * (L / par[1]), par, L)),
  # the mean of `size` CB(eta) variables, at the sizes where its computation
  # changes (closed form at 1, Gauss-Legendre tails below 16, the B-spline
  # density below 64, the inversion integral beyond) up to 1e4, the largest
  # checked to full accuracy; eta from 0 to 1e6, where the law lies within
  # about 1e-6 of 1
  cb = list(p = function(q, par, ...) pcb(q, par[1], par[2], ...),
            q = function(p, par, ...) qcb(p, par[1], par[2], ...),
            pars = unname(as.list(as.data.frame(t(expand.grid(c(0, 1e-8, 3, -30, 200, -700, 1e6),
                                                              c(1, 2, 15, 16, 63, 64, 100, 1e4)))))),
            q_grid = fi_cb_q_grid, logp_grid = fi_cb_logp_grid, top = 1,
            # each tail is computed on its own, in closed form at size 1 and
            # by quadrature or the trapezoid rule beyond, to about 1e-12
            # relative (?dcb); they add to 1 to that, not to rounding (on
            # this grid: 250 eps at size 1, eta = -700; 80 eps at size 1e4,
            # eta = 0)
            sum_tol = 1e-12,
            # q inverts p to within 2 ulps of x: the finer check below
            ulps = 2,
            # log p at which the lower quantile is 1e-200, or subnormal, from
            # the leading term above, where it leads (x m max(1, |eta|) small)
            term_L = function(par, lower) {
              if (!lower) return(numeric(0))
              -fi_cb_lower_logp(c(1e-200, 1e-310, 1e-320), par[1], par[2])
            },
            lower_term = function(L, par) {
              m <- par[2]
              x <- exp((lgamma(m + 1) - L) / m + fi_cb_kappa(par[1])) / m
              if (x * m * max(1, abs(par[1])) < 1e-6) x else NA
            }))

# The continuous Bernoulli quantile against its distribution function, to a
# few ulps: the distribution function's log, in the tail that holds the
# probability's digits (the smaller one: a tail near 1 is 1 minus the
# other, and its log near 0 carries the other's digits), evaluated at the
# doubles within `ulps` of q either side, reaches the target on both sides
# (up to the target's own rounding).  Evaluated at single doubles, p
# wanders by its own error (a few times 1e-14 relative at sizes below 64)
# over a few ulps where the law is wide: within the window p crosses the
# target somewhere, not necessarily at q itself.  Returns the targets
# missed.
fi_cb_inverts <- function(f, par, qs, target, lower, log_p, ulps) {
  lt <- if (log_p) target else log(target)
  big <- lt > log(0.5)
  side <- ifelse(big, !lower, lower)
  small <- ifelse(big, if (log_p) log(-expm1(target)) else log1p(-target), lt)
  j <- seq(-ulps, ulps)
  missed <- logical(length(qs))
  for (i in which(qs > 0 & qs < 1 & is.finite(small))) {
    u <- max(2^(floor(log2(qs[i])) - 52), fi_tiny)
    v <- suppressWarnings(f$p(qs[i] + j * u, par, lower.tail = side[i], log.p = TRUE))
    d <- 2 * .Machine$double.eps * abs(small[i])
    missed[i] <- !(min(v) <= small[i] + d && max(v) >= small[i] - d)
  }
  target[missed]
}

fi_invariants <- function() {
  problems <- character()
  fail <- function(...) problems <<- c(problems, paste0("invariant: ", ...))
  quiet <- function(expr) suppressWarnings(expr)
  show <- function(x) paste(format(x), collapse = " ")
  for (law in names(fi_laws)) {
    f <- fi_laws[[law]]
    q_grid <- if (is.null(f$q_grid)) fi_q_grid else f$q_grid
    logp_grid <- if (is.null(f$logp_grid)) fi_logp_grid else f$logp_grid
    top <- if (is.null(f$top)) Inf else f$top
    # the last double below the support's upper end
    below_top <- if (top == 1) 1 - 2^-53 else fi_huge
    sum_tol <- if (is.null(f$sum_tol)) 4 * .Machine$double.eps else f$sum_tol
    for (par in f$pars) {
      at <- sprintf("%s(%s)", law, paste(format(par), collapse = ", "))
      for (lower in c(TRUE, FALSE)) {
        sgn <- if (lower) 1 else -1
        pr <- quiet(f$p(q_grid, par, lower.tail = lower, log.p = TRUE))
        # (equal infinities differ by 0, not NaN)
        d <- ifelse(pr[-1] == pr[-length(pr)], 0, diff(pr)) * sgn
        if (anyNA(pr) || any(d < -1e-12 * pmax(1, abs(pr[-1])))) fail(at, ": log p not monotone in q, lower.tail = ", lower)
        pl <- quiet(f$p(q_grid, par, lower.tail = lower))
        if (anyNA(pl) || any(diff(pl) * sgn < -1e-12)) fail(at, ": p not monotone in q, lower.tail = ", lower)
        # the log scale is the log of the plain one (relative where the
        # plain value is a normal double, and 0 only below the smallest
        # double), and the two tails add to 1 where both are normal doubles
        normal <- pl >= fi_normal_min
        logged <- ifelse(normal, abs(exp(pr) / pl - 1) <= 1e-13, pl > 0 | pr < -744.4)
        if (!isTRUE(all(logged))) fail(at, ": log.p is not the log of p at q = ", show(q_grid[!logged]),
                                       ", lower.tail = ", lower)
        if (lower) {
          pu <- quiet(f$p(q_grid, par, lower.tail = FALSE))
          both <- pl >= fi_normal_min & pu >= fi_normal_min
          sums <- !both | abs(pl + pu - 1) <= sum_tol
          if (!isTRUE(all(sums))) fail(at, ": the tails do not add to 1 at q = ", show(q_grid[!sums]))
        }
        qs <- quiet(f$q(logp_grid, par, lower.tail = lower, log.p = TRUE))
        if (any(qs == 0 & 1 / qs < 0, na.rm = TRUE)) fail(at, ": q is -0 at log p = ", show(logp_grid[qs == 0 & 1 / qs < 0]),
                                                          ", lower.tail = ", lower)
        # within the solver's few ulps: where the law is narrower than an ulp
        # (a KG law at |c| from 1e32 up) the quantiles of the bulk coincide
        dq <- ifelse(qs[-1] == qs[-length(qs)], 0, diff(qs))
        if (anyNA(qs) || any(dq * sgn < -8 * .Machine$double.eps * pmax(qs[-1], qs[-length(qs)]))) {
          fail(at, ": q not monotone in log p, lower.tail = ", lower)
          next
        }
        # q inverts p: the log-probability lies between p's values 8 ulps
        # either side of q (free of the conditioning, which is extreme where
        # the law is narrower than an ulp; among the subnormals, whose ulp is
        # the smallest double, 8 of those), up to p's own accuracy: relative
        # in the small tail, and absolute, an ulp of 1, for the log of a tail
        # near 1 (whose digits live in the other tail, checked there)
        inside <- which(qs > 0 & qs < below_top)
        lp <- logp_grid[inside]
        step <- pmax(8 * .Machine$double.eps * qs[inside], 8 * fi_tiny)
        below <- quiet(f$p(qs[inside] - sgn * step, par, lower.tail = lower, log.p = TRUE))
        above <- quiet(f$p(qs[inside] + sgn * step, par, lower.tail = lower, log.p = TRUE))
        slack <- 1e-12 * abs(lp) + 4 * .Machine$double.eps
        off <- !(below <= lp + slack & lp - slack <= above)
        if (any(off)) fail(at, ": p(q(log p)) does not bracket log p at ", show(lp[off]), ", lower.tail = ", lower)
        if (!is.null(f$ulps)) {
          for (log_p in c(TRUE, FALSE)) {
            target <- if (log_p) logp_grid else exp(logp_grid)
            qt <- if (log_p) qs else quiet(f$q(target, par, lower.tail = lower))
            missed <- fi_cb_inverts(f, par, qt, target, lower, log_p, f$ulps)
            if (length(missed)) fail(at, ": p within ", f$ulps, " ulps of q(p) does not reach p = ", show(missed),
                                     ", lower.tail = ", lower, ", log.p = ", log_p)
          }
        }
        # q at an end of the support: the root lies beyond the last double
        # before it (0: p at the smallest double already reaches the target;
        # Inf, or 1: p at the last double short of it does not)
        eps_lp <- 1e-12 * abs(logp_grid) + 4 * .Machine$double.eps
        ends <- list(list(qs == 0, fi_tiny, sgn), list(qs == top, below_top, -sgn))
        for (e in ends) {
          if (!any(e[[1]])) next
          edge <- quiet(f$p(e[[2]], par, lower.tail = lower, log.p = TRUE))
          ok <- (edge - logp_grid[e[[1]]]) * e[[3]] >= -eps_lp[e[[1]]]
          if (!all(ok)) fail(at, ": q is ", format(if (e[[2]] == fi_tiny) 0 else top), " where the root is a double, log p = ",
                             show(logp_grid[e[[1]]][!ok]), ", lower.tail = ", lower)
        }
        term <- if (lower) f$lower_term else f$upper_term
        if (!is.null(term)) {
          Ls <- if (is.null(f$term_L)) fi_term_L else f$term_L(par, lower)
          for (L in Ls) {
            want <- term(L, par)
            if (is.na(want)) next
            got <- quiet(f$q(-L, par, lower.tail = lower, log.p = TRUE))
            ok <- if (want >= 1e-321 && want < fi_huge) {
              # a representable quantile: positive and, among the subnormals,
              # within their fixed spacing
              isTRUE(got > 0 && abs(got - want) <= max(1e-6 * want, 2 * fi_tiny))
            } else if (want <= fi_tiny / 4) {
              identical(got, 0)  # below the smallest double: 0 (not -0)
            } else if (want > fi_huge) {
              identical(got, Inf)
            } else TRUE  # within a few subnormal spacings of 0: either
            if (!ok) fail(at, ": q at log p = ", -L, " is ", format(got), ", the tail's leading term ", format(want),
                          ", lower.tail = ", lower)
          }
        }
      }
    }
  }
  for (fun in c("kg_mean", "kg_var")) {
    w <- NULL
    v <- withCallingHandlers(get(fun)(c(Inf, 1, -1), c(-Inf, Inf, 1)),
                             warning = function(cond) { w <<- c(w, conditionMessage(cond)); invokeRestart("muffleWarning") })
    if (!identical(w, "NaNs produced") || !all(is.nan(v))) fail(fun, ": invalid parameters without NaN and one warning")
    if (!identical(get(fun)(Inf, 1e200), Inf)) fail(fun, "(Inf, 1e200) is not Inf")
  }
  problems
}

# Faults of the compiled code that the invariants find and that are not yet
# mended, each with its reproducer: `match` holds fixed parts of the
# message of every failure it explains.  They are reported as known rather
# than as problems; one whose failures no longer appear is itself a problem,
# so that an entry goes when its fault is mended.
fi_known_faults <- list()

# Splits the invariants' failures into the known faults' and the others.
fi_sort_known <- function(problems) {
  known <- rep(FALSE, length(problems))
  met <- character()
  for (k in fi_known_faults) {
    hit <- Reduce(`&`, lapply(k$match, grepl, problems, fixed = TRUE))
    if (any(hit)) met <- c(met, k$reproducer) else {
      problems <- c(problems, paste0("invariant: a known fault no longer fails (remove it from fi_known_faults): ", k$reproducer))
      known <- c(known, FALSE)
    }
    known <- known | c(hit, rep(FALSE, length(known) - length(hit)))
  }
  list(problems = problems[!known], known = met, known_failures = sum(known))
}

# Runs calls first, first + 1, ... until `calls` are made or `seconds` have
# passed; returns the counts of outcomes, the problems found and the known
# faults met.
fuzz_interface <- function(calls = 3000, seconds = 110, seed = 1, first = 1, progress = NULL) {
  old_seed <- fi_seed()
  on.exit(if (is.null(old_seed)) rm(".Random.seed", envir = globalenv()) else fi_set_seed(old_seed), add = TRUE)
  made <- 0
  invariants <- fi_sort_known(fi_invariants())
  problems <- invariants$problems
  labels <- character()
  started <- proc.time()[["elapsed"]]
  i <- first
  while (made < calls && proc.time()[["elapsed"]] - started < seconds) {
    if (!is.null(progress)) writeLines(as.character(i), progress)
    # A fault of the judge itself is reported with the call, not fatal.
    p <- tryCatch(fi_one(i, seed), error = function(e) {
      list(label = "judge failed", problems = paste0("call ", i, ": the judge failed: ", conditionMessage(e)))
    })
    made <- made + 1
    labels <- c(labels, p$label)
    problems <- c(problems, p$problems)
    i <- i + 1
  }
  list(calls = made, seconds = proc.time()[["elapsed"]] - started, last = i - 1,
       outcomes = sort(table(labels), decreasing = TRUE), problems = problems, known = invariants$known,
       known_failures = invariants$known_failures)
}

if (sys.nframe() == 0L) {
  a <- as.numeric(commandArgs(TRUE))
  calls <- if (length(a) >= 1) a[1] else 3000
  seconds <- if (length(a) >= 2) a[2] else 110
  seed <- if (length(a) >= 3) a[3] else 1
  suppressPackageStartupMessages(library(zelko))
  res <- fuzz_interface(calls, seconds, seed, progress = file.path(tempdir(), "fuzz-interface-progress"))
  cat(sprintf("fuzz-interface: %d calls (seed %g, calls 1 to %g), %.1f s, %d problems\n",
              res$calls, seed, res$last, res$seconds, length(res$problems)))
  print(as.data.frame(res$outcomes, responseName = "calls"), row.names = FALSE)
  if (length(res$known)) {
    cat(sprintf("known faults (%d invariant failures, not counted as problems):\n", res$known_failures))
    writeLines(paste(" -", res$known))
  }
  if (length(res$problems)) {
    writeLines(head(res$problems, 60))
    quit(status = 1)
  }
}
