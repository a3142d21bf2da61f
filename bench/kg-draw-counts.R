# How many uniform, normal and gamma variates a KG(b, c) draw consumes.
#
# A plain-R transcription of the KG sampler that counts every call into R's
# generators.  It is checked to reproduce the compiled sampler exactly (the
# same draws and the same .Random.seed afterwards), so its counts are the
# compiled sampler's counts for that seed.  The floor of a benchmark case is
# the time R's vectorised runif/rnorm/rgamma take for the mean counts.

kg_t <- 0.050239
kg_p0 <- 0.6812728635401339

new_counter <- function() {
  env <- new.env()
  env$unif <- 0; env$norm <- 0; env$gamma1 <- 0; env$gamma15 <- 0
  env
}

counted_runif <- function(k) { k$unif <- k$unif + 1; runif(1) }
counted_rnorm <- function(k) { k$norm <- k$norm + 1; rnorm(1) }
counted_rgamma <- function(k, shape, scale) {
  if (shape == 1) k$gamma1 <- k$gamma1 + 1 else k$gamma15 <- k$gamma15 + 1
  rgamma(1, shape = shape, scale = scale)
}

kg_a_coef <- function(n, x) {
  K <- (n + 1)^2
  if (x > kg_t) {
    B <- 9.869604401089358 * K
    return(exp((-2 * B) * x) * (4 * B))
  }
  if (n %% 2 != 0) return((x^-1.5 * 0.3989422804014327) * exp(-(n * n) / (x * 8)))
  ((0.09973557010035818 * x^-2.5) * K) * exp(-K / (x * 8))
}

kg_series_accepts <- function(k, x) {
  s <- kg_a_coef(0, x)
  U <- counted_runif(k) * s
  n <- 1
  repeat {
    s <- s - kg_a_coef(n, x)
    if (s >= U) return(TRUE)
    s <- s + kg_a_coef(n + 1, x)
    if (U > s) return(FALSE)
    n <- n + 2
  }
}

# The inverse-Gaussian and GIG(-3/2) draws are the test suite's
# transcriptions; an IG draw makes one normal and one uniform call on every
# path, a GIG(-3/2) draw one gamma, one uniform and one IG draw.
source("tests/testthat/helper-transcription-gig.R")

kg_rinvgauss <- function(k, mu, lambda) {
  k$norm <- k$norm + 1
  k$unif <- k$unif + 1
  ref_rinvgauss(mu, lambda)
}

kg_rgig <- function(k, a, b) {
  omega <- ref_gig_root(a, b, `*`)
  p <- omega / (omega + 1)
  g <- counted_rgamma(k, 1, 2 / b)
  u <- counted_runif(k)
  if (p > u) 1 / (kg_rinvgauss(k, ref_gig_root(a, b, `/`), a) + g)
  else 1 / (1 / kg_rinvgauss(k, ref_gig_root(b, a, `/`), b) + g)
}

# Right-piece probability of the envelope at c (|c| >= 1e-6, finite).
kg_right_probability <- function(c) {
  a <- abs(c)
  if (a >= 200) return(0)
  z <- 0.5 * c * c + 19.739208802178716
  F <- .Call("_zelko_pgig_onehalf_export", 19.904854794084276, 0.25, c * c, PACKAGE = "zelko")
  w_L <- (log(2 + a) - 0.5 * a) + log(1 - F)
  w_R <- (3.675754132818691 - z * kg_t) - log(z)
  lse <- log(exp(-abs(w_L - w_R)) + 1) + (if (w_R > w_L) w_R else w_L)
  exp(w_R - lse)
}

kg_one <- function(k, c, p) {
  zero <- abs(c) < 1e-6
  z <- 0.5 * c * c + 19.739208802178716
  repeat {
    if (counted_runif(k) < (if (zero) kg_p0 else p)) {
      x <- counted_rgamma(k, 1, 1) / (if (zero) 19.739208802178716 else z) + kg_t
    } else {
      repeat {
        x <- if (zero) 1 / counted_rgamma(k, 1.5, 8) else kg_rgig(k, c * c, 0.25)
        if (!(x > kg_t)) break
      }
    }
    if (kg_series_accepts(k, x)) return(x)
  }
}

# Draws m KG(b, c_i) variates (c recycled) and returns the mean number of
# variates of each kind per draw, after checking that the transcription left
# the same draws and .Random.seed as the compiled sampler.
kg_draw_counts <- function(m, b, c, seed = 1) {
  c <- rep_len(c, m)
  k <- new_counter()
  set.seed(seed)
  x <- numeric(m)
  for (i in seq_len(m)) {
    p <- if (abs(c[i]) >= 1e-6) kg_right_probability(c[i]) else NA
    for (j in seq_len(b)) x[i] <- x[i] + kg_one(k, c[i], p)
  }
  seed_after <- .Random.seed
  set.seed(seed)
  y <- .Call("_zelko_rkgcpp", m, b, c, PACKAGE = "zelko")
  stopifnot(identical(x, y), identical(seed_after, .Random.seed))
  c(unif = k$unif, norm = k$norm, gamma1 = k$gamma1, gamma15 = k$gamma15) / m
}
