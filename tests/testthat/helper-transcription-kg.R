# Plain-R transcription of the KG sampler and of rkgcpp, used as an oracle for
# the compiled code: under the same seed it must make the same draws, in the
# same order, and return the same values.  It shares no code with the C++;
# only the GIG(+3/2) distribution function behind the piece weights is taken
# from the package's registered routine (it draws nothing), and the left
# piece of the general sampler is the transcription ref_rgig_negonehalf.
# runif(1) and rgamma(1, shape, scale = s) draw from the streams that
# Rf_runif(0, 1) and Rf_rgamma(shape, s) use.

kg_t <- 0.050239                   # truncation point
kg_inv_t <- 19.904854794084276     # 1 / t
kg_pi2 <- 9.869604401089358        # pi^2
kg_two_pi2 <- 19.739208802178716   # 2 pi^2
kg_log_four_pi2 <- 3.675754132818691
kg_inv_sqrt_2pi <- 0.3989422804014327
kg_inv_4sqrt_2pi <- 0.09973557010035818
kg_p0 <- 0.6812728635401339        # right piece's probability at c = 0

# n-th term of the KG(1, 0) density series; large-x form strictly above t,
# small-x forms at or below t and for NaN x.
ref_a_coef <- function(n, x) {
  K <- (n + 1) * (n + 1)
  if (isTRUE(x > kg_t)) {
    B <- kg_pi2 * K
    return(exp((-2 * B) * x) * (4 * B))
  }
  if (n %% 2 == 1) {
    (x^-1.5 * kg_inv_sqrt_2pi) * exp(-(n * n) / (x * 8))
  } else {
    ((kg_inv_4sqrt_2pi * x^-2.5) * K) * exp(-K / (x * 8))
  }
}

# The n-th term divided by its form's common factor (4 pi^2 e^{-2 pi^2 x}
# above t, x^{-5/2} e^{-1/(8x)} at or below it): representable for every x > 0.
ref_a_coef_scaled <- function(n, x) {
  K <- (n + 1) * (n + 1)
  if (isTRUE(x > kg_t)) return(exp((-kg_two_pi2 * (K - 1)) * x) * K)
  m <- if (n %% 2 == 1) n else n + 1
  e <- exp(-(m * m - 1) / (x * 8))
  if (n %% 2 == 1) (x * kg_inv_sqrt_2pi) * e else (kg_inv_4sqrt_2pi * K) * e
}

# The lazy alternating-series test on the terms term(n, x) with the uniform u:
# TRUE accepts x, FALSE rejects it.
ref_alternating_series <- function(x, term, s, u) {
  U <- u * s
  n <- 1
  repeat {
    s <- s - term(n, x)
    if (s >= U) return(TRUE)
    s <- s + term(n + 1, x)
    if (U > s) return(FALSE)
    n <- n + 2
  }
}

# The series test of a proposal x: one uniform, then the test on the terms
# a_n(x) where a_0(x) is a normal double, and on the scaled terms where it is
# subnormal, 0 or NaN (inf * 0).
ref_series_decides <- function(x, u) {
  s <- ref_a_coef(0, x)
  if (isTRUE(s >= .Machine$double.xmin)) {
    ref_alternating_series(x, ref_a_coef, s, u)
  } else {
    ref_alternating_series(x, ref_a_coef_scaled, ref_a_coef_scaled(0, x), u)
  }
}

# While kg_series_tally$on is TRUE, the series tests run on scaled terms are
# counted: tests, rejections, and the sum of their exact rejection
# probabilities 1 - f(x)/a_0(x) = 4x (to double precision there, x < 1.72e-4).
kg_series_tally <- new.env()
kg_series_tally$on <- FALSE
ref_series_accepts <- function(x) {
  decision <- ref_series_decides(x, runif(1))
  if (kg_series_tally$on && !isTRUE(ref_a_coef(0, x) >= .Machine$double.xmin)) {
    kg_series_tally$tests <- kg_series_tally$tests + 1
    kg_series_tally$rejections <- kg_series_tally$rejections + !decision
    kg_series_tally$expected <- kg_series_tally$expected + 4 * x
  }
  decision
}

ref_rkg_one_zero <- function() {
  repeat {
    if (runif(1) < kg_p0) {
      x <- rgamma(1, shape = 1, scale = 1) / kg_two_pi2 + kg_t
      if (!isTRUE(x > 0)) stop("Invalid propval in rkg_one_zero (right branch)", call. = FALSE)
    } else {
      repeat {
        x <- 1 / rgamma(1, shape = 1.5, scale = 8)
        if (!isTRUE(x > kg_t)) break
      }
      if (!isTRUE(x > 0)) stop("Invalid propval in rkg_one_zero (left branch)", call. = FALSE)
    }
    if (ref_series_accepts(x)) return(x)
  }
}

ref_log_sum_exp <- function(a, b) log(exp(-abs(a - b)) + 1) + (if (b > a) b else a)

# The right piece's probability for |c| >= 1e-6 (or NaN c): its share of the
# mass of the envelope a_0(x) exp(-c^2 x / 2).
ref_kg_right_prob <- function(c) {
  a <- abs(c)
  if (!isTRUE(a < 200)) return(0)
  L1 <- log(2 + a)
  F <- call_routine("_zelko_pgig_onehalf_export", 19.904854794084276, 0.25, c * c)
  L2 <- log(1 - F)
  z <- 0.5 * (c * c) + kg_two_pi2
  L3 <- log(z)
  w_L <- (L1 - 0.5 * a) + L2
  w_R <- (kg_log_four_pi2 - z * kg_t) - L3
  exp(w_R - ref_log_sum_exp(w_L, w_R))
}

ref_rkg_one <- function(c) {
  if (isTRUE(abs(c) < 1e-6)) return(ref_rkg_one_zero())
  p <- ref_kg_right_prob(c)
  z <- 0.5 * (c * c) + kg_two_pi2
  # c finite and c^2 not: the left piece is drawn as 2|c| X ~ GIG(-3/2, |c|/2, |c|/2).
  a <- abs(c)
  scaled <- is.finite(c) && !is.finite(c * c)
  repeat {
    if (runif(1) < p) {
      x <- rgamma(1, shape = 1, scale = 1) / z + kg_t
      if (!isTRUE(x > 0)) stop("Invalid propval in rkg_one (right branch)", call. = FALSE)
    } else {
      repeat {
        x <- if (scaled) (0.5 * ref_rgig_negonehalf(a / 2, a / 2)) / a else ref_rgig_negonehalf(c * c, 0.25)
        if (!isTRUE(x > kg_t)) break
      }
      if (!isTRUE(x > 0)) stop("Invalid propval in rkg_one (left branch)", call. = FALSE)
    }
    if (ref_series_accepts(x)) return(x)
  }
}

ref_rkg_b <- function(b, c) {
  s <- 0
  for (i in seq_len(max(b, 0))) s <- s + ref_rkg_one(c)
  s
}

# rkgcpp as the routine sees it: n is the int that .Call's conversion makes
# of it (NA is INT_MIN, a negative number).
ref_rkgcpp <- function(n, b, c) {
  stop_kg <- function(what) stop(paste("rkgcpp error:", what), call. = FALSE)
  n_negative <- is.na(n) || n < 0
  if (n_negative && (length(b) == 1 || length(c) == 1)) {
    stop_kg("n must be a non-negative number of draws, not NA or negative.")
  }
  if (length(b) == 1) b <- rep(as.double(b), n)
  if (length(c) == 1) c <- rep(as.double(c), n)
  if (n_negative || length(b) != n) stop_kg("Length of b must equal 1 or n.")
  if (length(c) != n) stop_kg("Length of c must equal 1 or n.")
  counts <- integer(n)
  for (i in seq_len(n)) {
    if (!isTRUE(b[i] > 0)) stop_kg("All elements of b must be positive.")
    # R rounds halves to even, C away from zero; no half passes the tolerance.
    r <- round(b[i])
    if (isTRUE(abs(b[i] - r) > 1e-10)) stop_kg("Non-integer value found in b.")
    if (!isTRUE(r <= 2147483647)) stop_kg("Elements of b must not exceed 2147483647.")
    counts[i] <- as.integer(r)
  }
  vapply(seq_len(n), function(i) ref_rkg_b(counts[i], c[i]), numeric(1))
}

# Runs f() from the given seed; returns its value (or the error message) and
# the generator state it leaves behind.
run_from_seed <- function(seed, f) {
  set.seed(seed)
  value <- tryCatch(f(), error = function(e) conditionMessage(e))
  list(value = value, seed = .Random.seed)
}
