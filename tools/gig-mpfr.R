# High-precision (Rmpfr) distribution functions of the inverse-Gaussian (and
# Levy), GIG(3/2) and GIG(-3/2) laws from their closed forms: the oracles of
# tools/reference-gig.R (the test fixtures) and tools/sweep-ig-gig.R.
#
# Every quantity is evaluated in MPFR arithmetic with the exponent range
# widened to its maximum, so that e^{2 lambda/mu} up to e^{2e16} and
# probabilities down to e^{-1e20} are represented.  The closed forms cancel
# (the upper tail of the inverse-Gaussian law, the lower tail of GIG(3/2)):
# reference_mp() raises the precision until two evaluations agree.
suppressPackageStartupMessages(library(Rmpfr))
.mpfr_erange_set("Emin", -(2^61))
.mpfr_erange_set("Emax", 2^61)

Phi <- function(z) erfc(-z / sqrt(mpfr(2, getPrec(z)))) / 2
log_sqrt_2pi <- function(prec) log(2 * Const("pi", prec)) / 2

# The normal Mills ratio R(z) = (1 - Phi(z)) / phi(z), z > -30.  Beyond
# z = 1e4, where e^{-z^2/2} would leave even MPFR's exponent range for the
# largest arguments, its asymptotic series, whose error at 60 terms is below
# 1e-300 relative there.
mills_mp <- function(z) {
  prec <- getPrec(z)
  if (z <= 1e4) return(Phi(-z) * exp(z^2 / 2 + log_sqrt_2pi(prec)))
  v <- 1 / z^2
  term <- mpfr(1, prec)
  sum <- term
  for (k in 1:60) {
    term <- -term * (2 * k - 1) * v
    sum <- sum + term
  }
  sum / z
}

# log P(X <= x), log P(X > x) and log f(x) for IG(mu, lambda), as mpfr.  With
# z1 = sqrt(lambda/x) (x - mu)/mu and zb = sqrt(lambda/x) (x + mu)/mu the
# textbook form is F = Phi(z1) + e^{2 lambda/mu} Phi(-zb); since
# zb^2 - z1^2 = 4 lambda/mu it equals phi(z1) (R(-z1) + R(zb)), and
# 1 - F = phi(z1) (R(z1) - R(zb)).  These forms are used, the smaller tail
# directly and the other as its complement, because e^{2 lambda/mu} and
# Phi(-zb) leave MPFR's exponent range at the far corners of the grid; where
# the textbook form is in range, the two are checked to agree.
ig_mp <- function(x, mu, lambda) {
  prec <- getPrec(x)
  s <- sqrt(lambda / x)
  z1 <- s * (x - mu) / mu
  zb <- s * (x + mu) / mu
  log_phi <- -z1^2 / 2 - log_sqrt_2pi(prec)
  if (z1 < 0) {
    lower <- log_phi + log(mills_mp(-z1) + mills_mp(zb))
    upper <- log(-expm1(lower))
  } else {
    upper <- log_phi + log(mills_mp(z1) - mills_mp(zb))
    lower <- log1p(-exp(upper))
  }
  if (asNumeric(2 * lambda / mu + zb^2) < 1e7) {
    # the smaller tail, which the textbook form gives to full precision
    reflected <- exp(2 * lambda / mu) * Phi(-zb)
    textbook <- if (z1 < 0) log(Phi(z1) + reflected) else log(Phi(-z1) - reflected)
    direct <- if (z1 < 0) lower else upper
    # (a form that cancelled to nothing at this precision is left to the
    # caller's check of two precisions)
    gap <- asNumeric(abs(textbook - direct) / max(abs(direct), 1e-300))
    if (is.finite(gap) && gap > 1e-25) {
      stop("Mills-ratio form and textbook form disagree")
    }
  }
  list(lower = lower, upper = upper,
       log_density = log(lambda / (2 * Const("pi", prec) * x^3)) / 2 - lambda * (x - mu)^2 / (2 * mu^2 * x))
}

# GIG(3/2, a, b): the mixture of GIG(-1/2, a, b) (weight h) and GIG(1/2, a, b)
# (weight 1 - h), h = omega / (1 + omega), plus an independent exponential of
# rate a/2; GIG(1/2, a, b) is the reciprocal of GIG(-1/2, b, a) = IG(sqrt(a/b), a).
# Then P(X <= x) = (1 - h)(1 - w) + h v - h T and
# P(X > x) = (1 - h) w + h (1 - v) + h T, with v the IG(sqrt(b/a), b)
# distribution function at x, w the IG(sqrt(a/b), a) one at 1/x and
# T = sqrt(2x / (pi b)) e^{omega - ax/2 - b/(2x)}.  The lower tail cancels
# (by up to some 30 digits on the grid): it is formed at the working
# precision from the tails, each known to far more digits than that.
gig32_mp <- function(x, a, b) {
  prec <- getPrec(x)
  omega <- sqrt(a * b)
  eta <- sqrt(b / a)
  h <- omega / (1 + omega)
  v <- ig_mp(x, eta, b)           # GIG(-1/2, a, b) at x
  w <- ig_mp(1 / x, 1 / eta, a)   # GIG(-1/2, b, a) at 1/x
  log_t <- log(2 * x / (Const("pi", prec) * b)) / 2 + omega - a * x / 2 - b / (2 * x)
  # the common factor e^{omega - ax/2 - b/(2x)} of every term is taken out
  # before they are added, so that no term leaves the exponent range
  m <- log_t
  lower <- m + log((1 - h) * exp(w$upper - m) + h * exp(v$lower - m) - h * exp(log_t - m))
  upper <- m + log((1 - h) * exp(w$lower - m) + h * exp(v$upper - m) + h * exp(log_t - m))
  log_k <- log(Const("pi", prec) / (2 * omega)) / 2 - omega + log1p(1 / omega)  # log K_{3/2}(omega)
  list(lower = lower, upper = upper,
       log_density = log(x) / 2 - (a * x + b / x) / 2 - log(2 * eta^(3 / 2)) - log_k)
}

gig_negonehalf_mp <- function(x, a, b) {
  r <- gig32_mp(1 / x, b, a)
  list(lower = r$upper, upper = r$lower, log_density = r$log_density - 2 * log(x))
}

# The Levy law with scale lambda (IG with mean Inf): X = lambda / Z^2, so
# P(X <= x) = erfc(s / sqrt(2)) and P(X > x) = erf(s / sqrt(2)), s = sqrt(lambda / x).
levy_mp <- function(x, lambda) {
  prec <- getPrec(x)
  r <- sqrt(lambda / x) / sqrt(mpfr(2, prec))
  list(lower = log(erfc(r)), upper = log(erf(r)),
       log_density = log(lambda / (2 * Const("pi", prec) * x^3)) / 2 - lambda / (2 * x))
}

law_fun <- list(ig = function(x, mu, lambda) if (is.infinite(mu)) levy_mp(x, lambda) else ig_mp(x, mu, lambda),
                gig_onehalf = gig32_mp, gig_negonehalf = gig_negonehalf_mp)

# log P(X <= x), log P(X > x) and log f(x) as mpfr numbers good to 1e-25
# relative (of max(1, |value|)): each evaluated at `bits` and twice as many,
# the precision doubled until the two agree (the closed forms cancel by up
# to some 900 digits at the ends of the parameter range); NULL if 16384 bits
# are not enough.
reference_mp <- function(law, x, p1, p2, bits = 512) {
  # NULL where the two forms of ig_mp disagree at this precision
  at <- function(prec) tryCatch({
    r <- law_fun[[law]](mpfr(x, prec), if (is.infinite(p1)) Inf else mpfr(p1, prec), mpfr(p2, prec))
    c(r$lower, r$upper, r$log_density)
  }, error = function(e) NULL)
  lo <- at(bits)
  while (bits <= 8192) {
    hi <- at(2 * bits)
    gap <- if (is.null(lo) || is.null(hi)) NA else asNumeric(abs(lo - hi) / pmax(abs(hi), 1))
    if (all(is.finite(gap)) && max(gap) <= 1e-25) return(hi)
    bits <- 2 * bits
    lo <- hi
  }
  NULL
}
