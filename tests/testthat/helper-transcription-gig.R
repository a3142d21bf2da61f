# Plain-R transcriptions of the inverse-Gaussian and GIG(-3/2) samplers, used
# as oracles for the compiled ones.  R's rnorm(1), runif(1) and
# rgamma(1, shape, scale = s) draw from the same streams, with the same
# arguments, as the C API's Rf_rnorm(0, 1), Rf_runif(0, 1), Rf_rgamma(shape, s).

dbl_min <- 2.2250738585072014e-308  # the smallest normal double
is_normal_pos <- function(v) isTRUE(v >= dbl_min && v <= .Machine$double.xmax)
finite_pos <- function(p1, p2) isTRUE(p1 > 0 && p1 < Inf && p2 > 0 && p2 < Inf)

# The smaller root as written, and the test that decides whether it stands
# (in the law's domain: every constant and term normal, mu y <= 4e3 lambda;
# or y = 0).  `mended` tells which form a draw took.
ref_ig_written <- function(mu, lambda, z) {
  y <- z * z
  mu_sq <- mu * mu
  fml <- (4 * mu) * lambda
  two_lambda <- lambda + lambda
  m2l <- mu / (lambda + lambda)
  q <- mu_sq * y
  qy <- q * y
  fy <- fml * y
  D <- fy + qy
  s <- q / two_lambda
  w <- suppressWarnings(sqrt(D)) * m2l
  x <- (s + mu) - w
  sound <- all(vapply(list(mu_sq, fml, two_lambda, m2l), is_normal_pos, NA)) &&
    (y == 0 || (all(vapply(list(y, q, qy, fy, D, s, w, x), is_normal_pos, NA)) &&
                  !(mu * y > 4e3 * lambda)))
  list(x = x, mended = finite_pos(mu, lambda) && !sound)
}

# x = mu / (t + sqrt(1 + t^2))^2 with t = (|z| / 2) sqrt(mu / lambda);
# lambda / z^2 once t > 1e8.  h = x / mu.
ref_ig_cancellation_free <- function(mu, lambda, z, u) {
  az <- abs(z)
  half_z <- 0.5 * az
  if (half_z * sqrt(mu) > 1e8 * sqrt(lambda)) {
    x <- (lambda / az) / az
    h <- x / mu
  } else {
    t <- (half_z * sqrt(mu)) / sqrt(lambda)
    g <- t + sqrt(1 + t * t)
    h <- 1 / (g * g)
    x <- mu * h
  }
  if (u <= 1 / (1 + h)) x else mu / h
}

ref_rinvgauss <- function(mu, lambda) {
  z <- rnorm(1)
  root <- ref_ig_written(mu, lambda, z)
  x <- root$x
  u <- runif(1)
  if (root$mended) return(ref_ig_cancellation_free(mu, lambda, z, u))
  if (isTRUE(u <= mu / (mu + x))) x else (mu * mu) / x
}

# sqrt(ab), sqrt(a/b), sqrt(b/a), each as the product or quotient of square
# roots where, in the domain, the product or quotient is not a normal number.
ref_gig_root <- function(num, den, op) {
  v <- op(num, den)
  if (finite_pos(num, den) && !is_normal_pos(v)) op(sqrt(num), sqrt(den)) else suppressWarnings(sqrt(v))
}

# GIG(3/2, a, b): an IG(sqrt(b/a), b) variate with probability
# sqrt(ab) / (1 + sqrt(ab)), else the reciprocal of an IG(sqrt(a/b), a)
# variate, plus an exponential of rate a/2 drawn first.
ref_rgig_onehalf <- function(a, b) {
  omega <- ref_gig_root(a, b, `*`)
  p <- omega / (omega + 1)
  g <- suppressWarnings(rgamma(1, shape = 1, scale = 2 / a))
  u <- runif(1)
  if (isTRUE(p > u)) {
    ref_rinvgauss(ref_gig_root(b, a, `/`), b) + g
  } else {
    1 / ref_rinvgauss(ref_gig_root(a, b, `/`), a) + g
  }
}

# GIG(-3/2, a, b) is the reciprocal of GIG(3/2, b, a).
ref_rgig_negonehalf <- function(a, b) 1 / ref_rgig_onehalf(b, a)
