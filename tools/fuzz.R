# Argument fuzzing of zelko's six registered routines.
#
#   Rscript tools/fuzz.R [calls] [seconds] [seed]       (defaults 20000 300 1)
#
# Each call draws three arguments (occasionally two or four) from a grammar of
# R values and calls a registered routine through .Call.  Every call is
# judged against a model of what must happen, worked out beforehand in plain
# R from the conversion rules of the call bridge and the checks of the
# workers; R's own coercion (as.double, as.integer) supplies the coerced
# values and the exact warnings:
#   - the process survives (a crash ends the script; the progress file names
#     the call, and fuzz_zelko(first = i, calls = 1, seed = s) replays it);
#   - the result is a double vector of the expected length without
#     attributes, or an error whose class vector and message are the ones
#     the model predicts (Rcpp::not_compatible with Rcpp's two conversion
#     messages, Rcpp::exception with the workers' messages, R's own errors:
#     arity, long vectors, warnings turned into errors by options(warn = 2),
#     allocation refused); under options(warn = 0), the coercion warnings
#     are exactly R's;
#   - the distribution-function routines give what they give for the same
#     arguments coerced by R beforehand, and draw nothing;
#   - the samplers' draws and the stored .Random.seed equal those of the
#     plain-R transcriptions in tests/testthat/helper-transcription-*.R
#     (small n), and an error before the first draw leaves .Random.seed as
#     it was;
#   - after every call, a routine started from a .Random.seed assigned at R
#     level continues that stream exactly as the transcription does, so no
#     call has left R's generator state unloaded or unstored;
#   - no argument object of the caller is modified.
# The vector heap is capped (mem.maxVSize) for the run, so requests of
# impossible size (n near 2^31, compact sequences of 1e10 elements) end in
# R's allocation error instead of taking the machine's memory, and calls the
# model prices above `max_draws` KG(1, c) draws are not made.
#
# Sourced (as tests/testthat/test-fuzz.R does), the file only defines
# fuzz_zelko(); run as a script it runs it and exits non-zero on a failure.

fuzz_routines <- c("_zelko_pinvgauss_export", "_zelko_pgig_onehalf_export",
                   "_zelko_pgig_negonehalf_export", "_zelko_rkgcpp",
                   "_zelko_rinvgauss_mulambda_export", "_zelko_rgig_negonehalf_export")

fuzz_classes <- list(
  not_compatible = c("Rcpp::not_compatible", "C++Error", "error", "condition"),
  rcpp = c("Rcpp::exception", "C++Error", "error", "condition"),
  bad_alloc = c("std::bad_alloc", "C++Error", "error", "condition"),
  r = c("simpleError", "error", "condition"))

# ---------------------------------------------------------------------------
# The grammar of R values.

fuzz_doubles <- c(0, -0, 1, 2, 3, 0.5, 2.5, 3.9, -0.5, -1, -5, NA, NaN, Inf, -Inf,
                  1e-11, 3 - 1e-11, 3 + 1e-10, 3 - 1e-7, 1e-300, 5e-324, 1e-6, 9e-7,
                  1e308, .Machine$double.xmax, 2147483647, 2147483648, 3e9, -3e9,
                  1e10, 199.999, 200, 1e155, 0.25, 4)
fuzz_integers <- c(0L, 1L, 2L, 3L, -1L, NA, .Machine$integer.max, -.Machine$integer.max, 7L)

# A closure whose environment is the base environment, so that a serialized
# copy of it is identical to it.
fuzz_closure <- eval(quote(function(x) x), baseenv())

pick <- function(x, size = 1) x[sample.int(length(x), size, replace = TRUE)]

fuzz_length <- function() pick(c(0, 1, 1, 1, 1, 1, 2, 3, sample(1000:20000, 1)))

# A plain value of the given kind and length.
fuzz_atomic <- function(kind, len) {
  switch(kind,
    logical = pick(c(TRUE, FALSE, NA), len),
    integer = if (len > 3) sample.int(5L, len, replace = TRUE) else pick(fuzz_integers, len),
    double = if (len > 3) pick(c(1, 2, 0.5, rexp(3)), len) else pick(c(fuzz_doubles, rexp(2), rnorm(2)), len),
    complex = complex(real = pick(fuzz_doubles, len), imaginary = pick(c(0, 0, 1, NA), len)),
    character = pick(c("2", "a", NA, ""), len),
    raw = as.raw(sample(0:255, len, replace = TRUE)))
}

# One R value of any kind: atomic vectors of every basic type and length, and
# the other types R can hand to .Call.
fuzz_any <- function() {
  kind <- pick(c("NULL", "logical", "integer", "double", "double", "complex", "character",
                 "raw", "list", "closure", "builtin", "special", "environment", "symbol",
                 "S4", "compact", "long_compact", "factor", "language", "expression",
                 "pairlist", "externalptr"))
  switch(kind,
    "NULL" = NULL,
    list = lapply(seq_len(pick(0:3)), function(i) fuzz_atomic("double", 1)),
    closure = fuzz_closure,
    builtin = sum,
    special = quote,
    environment = {
      e <- new.env()
      for (i in seq_len(pick(0:2))) assign(paste0("v", i), i, envir = e)
      e
    },
    symbol = as.name("x"),
    S4 = methods::getClass("numeric"),
    compact = pick(list(1:10, 1:1, 3:1, as.double(1:10), 0:2))[[1]],
    # Sequences whose materialisation the capped heap refuses; below 2^31
    # elements and above, where R's length for scalars refuses them too.
    long_compact = pick(list(1:3e9, 1:1e10, 1:2e9))[[1]],
    factor = factor(pick(c("a", "b"), pick(1:3))),
    language = pick(list(quote(a + b), quote(f(x))))[[1]],
    expression = expression(1),
    pairlist = pairlist(a = 1),
    externalptr = methods::new("externalptr"),
    fuzz_atomic(kind, fuzz_length()))
}

# Attributes on a vector: names, a dim, a class without methods, any other.
fuzz_dress <- function(x) {
  if (!is.atomic(x) || is.null(x) || length(x) > 1e6 || runif(1) > 0.2) return(x)
  switch(pick(c("names", "dim", "class", "other")),
    names = names(x) <- rep("nm", length(x)),
    dim = if (length(x) > 0) dim(x) <- c(length(x), 1L),
    class = class(x) <- "zelko_fuzz",
    other = attr(x, "note") <- "fuzz")
  x
}

# Arguments of the routine: mostly values that pass the bridge, so that the
# workers run, with the problem values of each argument mixed in.
fuzz_count <- function() {
  if (runif(1) < 0.2) return(fuzz_dress(fuzz_any()))
  pick(list(0, 1, 2, 3, 3L, 1L, 2.9, 3.9, -0.5, -1, -1L, NA, NA_integer_, NaN, Inf, -Inf,
            2147483647, 2147483648, 3e9, 1e308, sample(1000:20000, 1), TRUE, 3 + 0i,
            as.raw(2)))[[1]]
}

fuzz_parameter <- function() {
  if (runif(1) < 0.3) return(fuzz_dress(fuzz_any()))
  pick(c(as.list(c(fuzz_doubles, rexp(4), 1e-7)), list(1L, TRUE, 2 + 0i, as.raw(1))))[[1]]
}

fuzz_kg_b <- function(n) {
  u <- runif(1)
  if (u < 0.15) return(fuzz_dress(fuzz_any()))
  len <- if (u < 0.5) 1 else if (u < 0.9 && is.numeric(n) && length(n) == 1 &&
                                 isTRUE(n >= 0 && n <= 3e4)) trunc(n) else fuzz_length()
  good <- c(1, 2, 3, 1L, 2L, 3 - 1e-11, 1e-11, 5)
  bad <- c(0, -1, NaN, NA, 2.5, 3 + 1e-10, 3 - 1e-7, Inf, 2147483648, 3e9, 1e308)
  x <- pick(good, len)
  if (len > 0 && runif(1) < 0.3) x[sample.int(len, 1)] <- pick(bad)
  if (len > 0 && runif(1) < 0.05) x[sample.int(len, 1)] <- 2147483647  # valid, but too long to draw
  fuzz_dress(x)
}

fuzz_kg_c <- function(n) {
  u <- runif(1)
  if (u < 0.15) return(fuzz_dress(fuzz_any()))
  len <- if (u < 0.5) 1 else if (u < 0.9 && is.numeric(n) && length(n) == 1 &&
                                 isTRUE(n >= 0 && n <= 3e4)) trunc(n) else fuzz_length()
  x <- pick(c(0, 1, 2, -1, 0.5, 1e-7, 1e-6, 5, 50, 199.999, 200, 1e4, rnorm(2)), len)
  if (len > 0 && runif(1) < 0.3) {
    x[sample.int(len, 1)] <- pick(c(NaN, NA, Inf, -Inf, 1e155, 1e308, 1e-300))
  }
  fuzz_dress(x)
}

fuzz_arguments <- function(routine) {
  if (routine == "_zelko_rkgcpp") {
    n <- fuzz_count()
    args <- list(n, fuzz_kg_b(n), fuzz_kg_c(n))
  } else if (routine %in% fuzz_routines[5:6]) {
    args <- list(fuzz_count(), fuzz_parameter(), fuzz_parameter())
  } else {
    args <- list(fuzz_parameter(), fuzz_parameter(), fuzz_parameter())
  }
  arity <- pick(c(3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 4))
  if (arity == 2) args <- args[1:2]
  if (arity == 4) args <- c(args, list(1))
  args
}

# ---------------------------------------------------------------------------
# The model: what the bridge and the worker must do with these arguments.

# R's length of a value as the C API's Rf_length sees it.
model_length <- function(x) {
  if (is.environment(x)) return(length(ls(x, all.names = TRUE, sorted = FALSE)))
  if (typeof(x) %in% c("closure", "builtin", "special", "symbol", "S4", "externalptr")) return(1)
  length(unclass(x))
}

coercible <- function(x) typeof(x) %in% c("logical", "integer", "double", "complex", "raw")

outcome_error <- function(class, message, fixed = TRUE) {
  list(kind = "error", class = fuzz_classes[[class]], message = message, fixed = fixed)
}

# R's own coercion to double or integer, with the warnings it raises.
r_coercion <- function(x, target) {
  warnings <- character()
  value <- withCallingHandlers(
    if (target == "double") as.double(unclass(x)) else as.integer(unclass(x)),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(value = value, warnings = warnings)
}

# Outcome of one conversion: a value and its warnings, or an error.
# `budget` is the number of bytes the capped heap still grants.
model_conversion <- function(x, target, warn, budget) {
  not_compatible <- function() {
    outcome_error("not_compatible", sprintf("Not compatible with requested type: [type=%s; target=%s].",
                                            typeof(x), if (target == "int") "integer" else "double"))
  }
  if (target == "vector") {
    if (!coercible(x)) return(not_compatible())
    # A vector that is not a plain double is coerced into a new one, and a
    # compact sequence is materialised: both need length * 8 bytes.
    if (length(x) * 8 > budget) return(outcome_error("r", "cannot allocate|memory exhausted", fixed = FALSE))
    conv <- r_coercion(x, "double")
  } else {
    len <- model_length(x)
    if (len > .Machine$integer.max) return(outcome_error("r", "long vectors not supported yet", fixed = TRUE))
    if (len != 1) return(outcome_error("not_compatible", sprintf("Expecting a single value: [extent=%.0f].", len)))
    if (!coercible(x)) return(not_compatible())
    conv <- r_coercion(x, if (target == "int") "integer" else "double")
  }
  if (warn >= 2 && length(conv$warnings)) {
    return(outcome_error("r", paste("(converted from warning)", conv$warnings[1])))
  }
  list(kind = "value", value = conv$value, warnings = conv$warnings)
}

# The KG(1, c) draws of a checked rkgcpp call: the elements' counts up to
# and including the first element whose c the sampler refuses (NaN or
# infinite), and whether there is one.
kg_draws <- function(n, b, c) {
  counts <- rep_len(round(b), n)
  c <- rep_len(c, n)
  refused <- which(counts > 0 & !is.finite(c))
  last <- if (length(refused)) refused[1] else n
  list(draws = sum(counts[seq_len(last)]), refused = length(refused) > 0)
}

# rkgcpp's own checks, in its order; NULL when it goes on to draw.
model_rkgcpp_checks <- function(n, b, c) {
  stop_kg <- function(what) outcome_error("rcpp", paste("rkgcpp error:", what))
  n_bad <- is.na(n) || n < 0
  if (n_bad && (length(b) == 1 || length(c) == 1)) {
    return(stop_kg("n must be a non-negative number of draws, not NA or negative."))
  }
  if (n_bad || !(length(b) %in% c(1, n))) return(stop_kg("Length of b must equal 1 or n."))
  if (!(length(c) %in% c(1, n))) return(stop_kg("Length of c must equal 1 or n."))
  if (n == 0) return(NULL)
  for (bi in b) {
    if (!isTRUE(bi > 0)) return(stop_kg("All elements of b must be positive."))
    r <- round(bi)
    if (isTRUE(abs(bi - r) > 1e-10)) return(stop_kg("Non-integer value found in b."))
    if (!isTRUE(r <= 2147483647)) return(stop_kg("Elements of b must not exceed 2147483647."))
  }
  NULL
}

# The whole prediction for one call: an error, or success with the length of
# the result; plus the warnings R must raise and the coerced arguments.
model_call <- function(routine, args, warn, budget, max_draws) {
  if (length(args) != 3) {
    return(list(outcome = outcome_error("r", sprintf("Incorrect number of arguments (%d), expecting 3 for '%s'",
                                                     length(args), routine)),
                warnings = character(), draws = 0))
  }
  targets <- switch(routine,
    "_zelko_rkgcpp" = c("int", "vector", "vector"),
    "_zelko_rinvgauss_mulambda_export" = , "_zelko_rgig_negonehalf_export" = c("int", "double", "double"),
    c("double", "double", "double"))
  warnings <- character()
  values <- vector("list", 3)
  for (k in 3:1) {  # the third argument is converted first
    conv <- model_conversion(args[[k]], targets[k], warn, budget)
    if (conv$kind == "error") return(list(outcome = conv, warnings = warnings, draws = 0))
    warnings <- c(warnings, conv$warnings)
    values[[k]] <- conv$value
  }
  n <- values[[1]]
  outcome <- list(kind = "value", length = 1)
  draws <- 0
  if (routine == "_zelko_rkgcpp") {
    checked <- model_rkgcpp_checks(n, values[[2]], values[[3]])
    if (!is.null(checked)) return(list(outcome = checked, warnings = warnings, draws = 0))
    if (n * 8 > budget) {
      return(list(outcome = outcome_error("r", "cannot allocate|memory exhausted", fixed = FALSE),
                  warnings = warnings, draws = 0))
    }
    outcome$length <- n
    kg <- kg_draws(n, values[[2]], values[[3]])
    draws <- kg$draws
    # A refused c ends the call with the sampler's message after the draws of
    # the earlier elements.
    if (kg$refused) outcome <- outcome_error("rcpp", "Invalid propval in rkg_one (left branch)")
  } else if (routine %in% fuzz_routines[5:6]) {
    if (is.na(n) || n < 0) {
      return(list(outcome = outcome_error("rcpp", "n must be a non-negative number of draws, not NA or negative"),
                  warnings = warnings, draws = 0))
    }
    if (n * 8 > budget) {
      return(list(outcome = outcome_error("r", "cannot allocate|memory exhausted", fixed = FALSE),
                  warnings = warnings, draws = 0))
    }
    outcome$length <- n
    draws <- n / 10  # an IG or GIG draw costs about a tenth of a KG(1, c) draw
  }
  list(outcome = outcome, warnings = warnings, values = values, draws = draws)
}

# ---------------------------------------------------------------------------
# Running and judging one call.

# What can be kept of an argument to compare with after the call: a deep
# copy, or for an environment its bindings, for an external pointer the
# pointer itself, for a compact sequence of millions its length and ends.
snapshot <- function(x) {
  if (is.environment(x)) {
    return(list(env = x, contents = as.list(x, all.names = TRUE, sorted = TRUE), attributes = attributes(x)))
  }
  if (typeof(x) == "externalptr") return(list(ptr = x))
  if (length(x) > 1e6) return(list(length = length(x), ends = x[c(1, length(x))], attributes = attributes(x)))
  list(copy = unserialize(serialize(x, NULL)))
}

unchanged <- function(x, snap) {
  if (!is.null(snap$env)) {
    return(identical(snap$env, x) && identical(snap$attributes, attributes(x)) &&
           identical(snap$contents, as.list(x, all.names = TRUE, sorted = TRUE)))
  }
  if (!is.null(snap$ptr)) return(identical(snap$ptr, x))
  if (!is.null(snap$length)) {
    return(identical(snap, list(length = length(x), ends = x[c(1, length(x))], attributes = attributes(x))))
  }
  identical(x, snap$copy, num.eq = FALSE, single.NA = FALSE, attrib.as.set = FALSE,
            ignore.bytecode = FALSE, ignore.environment = FALSE, ignore.srcref = FALSE)
}

vcells_in_use <- function() {
  gc()
  gc()[2, 1]
}

set_seed_vector <- function(s) assign(".Random.seed", s, envir = globalenv())

# The draws (or the error message) of the plain-R transcription of a sampler,
# and the generator state it leaves, started from the state s.
transcribed <- function(routine, values, s) {
  set_seed_vector(s)
  value <- tryCatch(
    switch(routine,
      "_zelko_rinvgauss_mulambda_export" =
        vapply(seq_len(values[[1]]), function(i) ref_rinvgauss(values[[2]], values[[3]]), 0),
      "_zelko_rgig_negonehalf_export" =
        vapply(seq_len(values[[1]]), function(i) ref_rgig_negonehalf(values[[2]], values[[3]]), 0),
      "_zelko_rkgcpp" = ref_rkgcpp(values[[1]], values[[2]], values[[3]])),
    error = function(e) conditionMessage(e))
  list(value = value, seed = get(".Random.seed", envir = globalenv()))
}

describe <- function(x) {
  s <- tryCatch(paste(deparse(x, nlines = 1, width.cutoff = 60L), collapse = ""),
                error = function(e) "<?>")
  paste0(typeof(x), "[", if (is.environment(x)) "env" else length(x), "] ", substr(s, 1, 60))
}

# Call i of the run with the given seed: the routine, its arguments and the
# warn option it runs under.
fuzz_case <- function(i, seed) {
  set.seed((seed * 1000003 + i) %% .Machine$integer.max)
  routine <- pick(fuzz_routines[c(1:6, 4)])  # rkgcpp, with two vector arguments, twice
  list(routine = routine, args = fuzz_arguments(routine), warn = pick(c(0, 0, 2)))
}

# Runs call i and returns the outcome it had (a short label) and the
# problems found, or NULL when the model prices the call above max_draws.
fuzz_one <- function(i, seed, budget, max_draws, probe, call_seconds, torture) {
  case <- fuzz_case(i, seed)
  routine <- case$routine
  args <- case$args
  warn <- case$warn
  model <- model_call(routine, args, warn, budget, max_draws)
  if (model$draws > max_draws) return(NULL)
  snaps <- lapply(args, snapshot)

  set.seed(i)
  s0 <- .Random.seed
  raised <- character()
  # Symbols and calls are handed over as values, unevaluated.  Under
  # `torture`, every allocation during the call collects garbage first.
  quoted <- lapply(args, function(a) if (is.language(a)) call("quote", a) else a)
  cl <- as.call(c(list(as.name(".Call"), routine), quoted, list(PACKAGE = "zelko")))
  invoke <- function() {
    if (torture) {
      gctorture(TRUE)
      on.exit(gctorture(FALSE))
    }
    eval(cl)
  }
  old <- options(warn = warn)
  # Under warn = 2 no handler may see the warnings: R turns them into errors
  # only when no calling handler muffles them.  A call that runs far longer
  # than its modelled draws allow is stopped through the samplers' interrupt
  # polling, which answers R's elapsed-time limit as an interrupt.
  setTimeLimit(elapsed = call_seconds, transient = TRUE)
  result <- tryCatch(
    if (warn >= 2) invoke() else withCallingHandlers(invoke(), warning = function(w) {
      raised <<- c(raised, conditionMessage(w))
      invokeRestart("muffleWarning")
    }),
    error = function(e) e,
    interrupt = function(e) structure(list(), class = "fuzz_overtime"))
  setTimeLimit()
  options(old)
  s1 <- .Random.seed

  problems <- character()
  fail <- function(...) problems <<- c(problems, paste0(...))
  expected <- model$outcome
  if (inherits(result, "fuzz_overtime")) {
    fail("the call ran over ", call_seconds, " s; the model allows ", model$draws, " KG(1, c) draws")
  } else if (inherits(result, "error")) {
    if (expected$kind != "error") {
      fail("unexpected error: ", paste(class(result), collapse = "/"), ": ", conditionMessage(result))
    } else {
      if (!identical(class(result), expected$class)) {
        fail("error class ", paste(class(result), collapse = "/"), " instead of ",
             paste(expected$class, collapse = "/"), " (", conditionMessage(result), ")")
      }
      if (!grepl(expected$message, conditionMessage(result), fixed = expected$fixed)) {
        fail("error message '", conditionMessage(result), "' instead of '", expected$message, "'")
      }
    }
  } else if (expected$kind == "error") {
    fail("no error; expected ", expected$message)
  } else {
    if (!is.double(result) || !is.null(attributes(result)) || length(result) != expected$length) {
      fail("result is ", typeof(result), "[", length(result), "] with attributes ",
           paste(names(attributes(result)), collapse = ","), "; expected double[", expected$length, "]")
    } else if (routine == "_zelko_rkgcpp" && !all(result >= 0)) {
      fail("a KG draw is negative or NaN")
    }
  }
  if (!identical(raised, model$warnings)) {
    fail("warnings '", paste(raised, collapse = "; "), "' instead of '", paste(model$warnings, collapse = "; "), "'")
  }

  values <- model$values
  drew <- !is.null(values) && routine %in% fuzz_routines[4:6]
  if (!drew || (expected$kind == "error" && !grepl("^Invalid propval", expected$message))) {
    # Nothing may have been drawn.
    if (!identical(s0, s1)) fail(".Random.seed moved although nothing was to be drawn")
    if (!is.null(values) && routine %in% fuzz_routines[1:3] && !inherits(result, "error")) {
      again <- .Call(routine, values[[1]], values[[2]], values[[3]], PACKAGE = "zelko")
      if (!identical(result, again)) fail("value differs from the call on R-coerced arguments")
    }
  } else if (values[[1]] <= 64 && model$draws <= 300 &&
             (routine != "_zelko_rkgcpp" || exists("ref_rkgcpp"))) {
    ref <- transcribed(routine, values, s0)
    got <- if (inherits(result, "error")) conditionMessage(result) else result
    # Under valgrind's synthetic CPU (ZELKO_VALGRIND set by `make valgrind`)
    # a KG draw of the compiled code and of R can differ in the last bit.
    near <- nzchar(Sys.getenv("ZELKO_VALGRIND")) && is.double(got) && is.double(ref$value) &&
      isTRUE(all.equal(got, ref$value, tolerance = 1e-14))
    if (!identical(got, ref$value) && !near) fail("draws differ from the transcription")
    if (!identical(s1, ref$seed)) fail(".Random.seed differs from the transcription's")
  } else if (model$draws > 0 && identical(s0, s1)) {
    fail(".Random.seed not stored after drawing")
  }

  for (k in seq_along(args)) {
    if (!unchanged(args[[k]], snaps[[k]])) fail("argument ", k, " was modified")
  }

  # R's generator state must be loaded and stored by the next call.
  set_seed_vector(probe$seed)
  x <- .Call("_zelko_rinvgauss_mulambda_export", 3L, 1, 2, PACKAGE = "zelko")
  if (!identical(x, probe$value) || !identical(.Random.seed, probe$after)) {
    fail("a later call no longer continues R's stream")
  }

  if (length(problems)) {
    shown <- lapply(seq_along(args), function(k) if ("copy" %in% names(snaps[[k]])) snaps[[k]]$copy else args[[k]])
    problems <- paste0("call ", i, " ", routine, "(", paste(vapply(shown, describe, ""), collapse = ", "),
                       ") warn=", warn, ": ", problems)
  }
  label <- if (inherits(result, "error")) {
    paste(class(result)[1], substr(sub("(: |\\[|\\().*", "", sub("^\\(converted from warning\\) ", "warning: ", conditionMessage(result))), 1, 50))
  } else {
    paste("value", sub("_zelko_", "", routine))
  }
  list(label = label, problems = problems)
}

# Runs calls first, first + 1, ... until `calls` are made or `seconds` have
# passed.  Returns the counts and the problems found.  torture = TRUE runs
# each call of a routine under gctorture(TRUE) (`make gctorture`).
fuzz_zelko <- function(calls = 20000, seconds = 300, seed = 1, first = 1, max_draws = 2e5,
                       heap_mb = 512, max_growth = 1e6, call_seconds = 30, torture = FALSE,
                       progress = NULL) {
  stopifnot(exists("ref_rinvgauss"), exists("ref_rgig_negonehalf"))
  old_seed <- if (exists(".Random.seed", envir = globalenv())) get(".Random.seed", envir = globalenv())
  old_limit <- mem.maxVSize()
  on.exit({
    mem.maxVSize(old_limit)
    if (is.null(old_seed)) rm(".Random.seed", envir = globalenv()) else set_seed_vector(old_seed)
  }, add = TRUE)
  invisible(gc())
  used_mb <- gc()[2, 2]
  mem.maxVSize(ceiling(used_mb + heap_mb))
  budget <- heap_mb / 2 * 2^20  # what a single vector may certainly not exceed

  set.seed(seed)
  probe <- list(seed = .Random.seed, value = c(ref_rinvgauss(1, 2), ref_rinvgauss(1, 2), ref_rinvgauss(1, 2)))
  probe$after <- .Random.seed

  # Calls release what they convert: over the run, the vector heap in use
  # after a full collection may not grow by more than max_growth cells (a
  # coarse guard; tests/testthat/test-robustness.R measures single calls).
  heap_start <- vcells_in_use()
  made <- 0
  skipped <- 0
  problems <- character()
  labels <- character()
  started <- proc.time()[["elapsed"]]
  i <- first
  while (made < calls && proc.time()[["elapsed"]] - started < seconds) {
    if (!is.null(progress)) writeLines(as.character(i), progress)
    p <- fuzz_one(i, seed, budget, max_draws, probe, call_seconds, torture)
    if (is.null(p)) {
      skipped <- skipped + 1
    } else {
      made <- made + 1
      labels <- c(labels, p$label)
      problems <- c(problems, p$problems)
    }
    i <- i + 1
  }
  growth <- vcells_in_use() - heap_start
  if (growth > max_growth) {
    problems <- c(problems, sprintf("the vector heap grew by %.0f cells over the run", growth))
  }
  list(calls = made, skipped = skipped, seconds = proc.time()[["elapsed"]] - started, growth = growth,
       last = i - 1, outcomes = sort(table(labels), decreasing = TRUE), problems = problems)
}

if (sys.nframe() == 0L) {
  a <- as.numeric(commandArgs(TRUE))
  calls <- if (length(a) >= 1) a[1] else 20000
  seconds <- if (length(a) >= 2) a[2] else 300
  seed <- if (length(a) >= 3) a[3] else 1
  suppressPackageStartupMessages(library(zelko))
  for (f in c("helper-call.R", list.files("tests/testthat", "^helper-transcription-.*[.]R$"))) {
    sys.source(file.path("tests/testthat", basename(f)), envir = globalenv())
  }
  res <- fuzz_zelko(calls, seconds, seed, progress = file.path(tempdir(), "fuzz-progress"))
  cat(sprintf("fuzz: %d calls (seed %g, calls %g to %g), %d priced too long and not made, %.1f s, %d problems\n",
              res$calls, seed, 1, res$last, res$skipped, res$seconds, length(res$problems)))
  print(as.data.frame(res$outcomes, responseName = "calls"), row.names = FALSE)
  if (length(res$problems)) {
    writeLines(head(res$problems, 50))
    quit(status = 1)
  }
}
