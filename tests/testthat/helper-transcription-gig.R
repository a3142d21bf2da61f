# Plain-R transcriptions of the inverse-Gaussian and GIG(-3/2) samplers, used
# as oracles for the compiled ones.  R's rnorm(1), runif(1) and
# rgamma(1, shape, scale = s) draw from the same streams, with the same
# arguments, as the C API's Rf_rnorm(0, 1), Rf_runif(0, 1), Rf_rgamma(shape, s).

ref_rinvgauss <- function(mu, lambda) {
  z <- rnorm(1)
  y <- z * z
  q <- (mu * mu) * y
  D <- ((4 * mu) * lambda) * y + q * y
  x <- (q / (lambda + lambda) + mu) - suppressWarnings(sqrt(D)) * (mu / (lambda + lambda))
  u <- runif(1)
  if (isTRUE(u <= mu / (mu + x))) x else (mu * mu) / x
}

ref_rgig_negonehalf <- function(a, b) {
  omega <- suppressWarnings(sqrt(a * b))
  p <- omega / (omega + 1)
  g <- suppressWarnings(rgamma(1, shape = 1, scale = 2 / b))
  u <- runif(1)
  if (isTRUE(p > u)) {
    w <- ref_rinvgauss(suppressWarnings(sqrt(a / b)), a)
    1 / (w + g)
  } else {
    w <- ref_rinvgauss(suppressWarnings(sqrt(b / a)), b)
    1 / (1 / w + g)
  }
}
