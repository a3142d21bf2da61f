# Reference values of the law of the mean of `size` continuous Bernoulli
# variables, computed once at high precision with Rmpfr, written to
# tests/testthat/fixtures/cb-reference.csv:
#
#   Rscript tools/reference-cb.R
#
# The Irwin-Hall polynomial and its tilted integrals are summed term by term
# as alternating sums, exactly as written, at a precision that leaves some
# hundred bits after their cancellation; the results are the natural
# logarithms of f(x), P(X <= x) and P(X > x), read as doubles.
#
# With S = m X, n = m - 1 and a = s - k,
#   f_S(s)      = (eta / (e^eta - 1))^m e^{eta s} / n! sum_{k <= s} (-1)^k C(m, k) a^n,
#   P(S <= s)   = (eta / (e^eta - 1))^m / n! sum_{k <= s} (-1)^k C(m, k) e^{eta k} E(a),
#   E(a)        = int_0^a v^n e^{eta v} dv = a^m sum_{j >= 0} (eta a)^j / (j! (m + j)),
# the last a series of terms that are positive for eta > 0; for eta < 0 it
# alternates, and the precision is raised by |eta a| / log(2) bits to cover
# that.  The upper tail is the lower tail of 1 - X, the mean of CB(-eta)
# variables, at 1 - x: no subtraction from 1.
suppressPackageStartupMessages(library(Rmpfr))

# the alternating sums lose up to about m log2(2m) bits near s = m
ref_bits <- function(m, eta, s) 256 + ceiling(m * log2(2 * m + 2) + abs(eta) * s / log(2))

# log of the tilt (eta / (e^eta - 1))^m / n!, as an mpfr number.
ref_log_tilt <- function(m, eta, bits) {
  e <- mpfr(eta, bits)
  lt <- if (eta == 0) mpfr(0, bits) else m * log(e / expm1(e))
  lt - lgamma(mpfr(m, bits))
}

ref_log_density <- function(x, eta, m) {
  s_d <- m * x
  bits <- ref_bits(m, eta, s_d)
  s <- mpfr(m, bits) * mpfr(x, bits)
  k <- 0:floor(s_d)
  terms <- (-1)^k * chooseMpfr(m, k) * (s - k)^(m - 1)
  log(m) + ref_log_tilt(m, eta, bits) + eta * s + log(sum(terms))
}

ref_E <- function(a, eta, m, bits) {
  if (a == 0) return(mpfr(0, bits))
  z <- eta * a
  zd <- abs(asNumeric(z))
  if (zd <= 2 * m + 50) {
    # the series, summed as a vector of terms z^j / j!
    j <- seq_len(ceiling(3 * zd + 80))
    terms <- c(mpfr(1, bits), cumprod(z / mpfr(j, bits)))
    return(a^m * sum(terms / (m + c(0, j))))
  }
  # |eta a| > 2m: n! (-1)^m / eta^m (1 - e^{eta a} sum_{j <= n} (-eta a)^j / j!)
  n <- m - 1
  j <- seq_len(n)
  partial <- sum(c(mpfr(1, bits), cumprod(-z / mpfr(j, bits))))
  factorial(mpfr(n, bits)) * (-1)^m / mpfr(eta, bits)^m * (1 - exp(z) * partial)
}

ref_log_lower <- function(x, eta, m) {
  s_d <- m * x
  bits <- ref_bits(m, eta, s_d)
  s <- mpfr(m, bits) * mpfr(x, bits)
  total <- mpfr(0, bits)
  for (k in 0:floor(s_d)) {
    total <- total + (-1)^k * chooseMpfr(m, k) * exp(mpfr(eta, bits) * k) * ref_E(s - k, eta, m, bits)
  }
  ref_log_tilt(m, eta, bits) + log(total)
}

ref_row <- function(x, eta, m) {
  x_m <- mpfr(x, 128)
  data.frame(x = x, eta = eta, size = m,
             log_density = asNumeric(ref_log_density(x, eta, m)),
             log_lower = asNumeric(ref_log_lower(x, eta, m)),
             log_upper = asNumeric(ref_log_lower(asNumeric(1 - x_m), -eta, m)))
}

# The density alone at sizes where the inversion integral serves it, to
# tests/testthat/fixtures/cb-density-reference.csv: the Irwin-Hall sum at
# eta = 0 once per (x, size) (some minutes each at size 2000), and the
# density at other eta by its exact tilt,
#   log f(x; eta) = log f(x; 0) + m (eta x - log((e^eta - 1) / eta)).
ref_log_density_tilted <- function(x, etas, m) {
  log_f0 <- ref_log_density(x, 0, m)
  bits <- getPrec(log_f0)
  xm <- mpfr(x, bits)
  vapply(etas, function(eta) {
    if (eta == 0) return(asNumeric(log_f0))
    e <- mpfr(eta, bits)
    asNumeric(log_f0 + m * (e * xm - log(expm1(e) / e)))
  }, numeric(1))
}

write_density_reference <- function() {
  points <- rbind(expand.grid(x = c(0.02, 0.3, 0.47, 0.5, 0.61), size = 100),
                  expand.grid(x = c(0.1, 0.45, 0.5, 0.6), size = 2000))
  etas <- c(-1e4, -30, -1, 0, 1e-8, 3, 200)
  rows <- do.call(rbind, Map(function(x, m) {
    data.frame(x = x, eta = etas, size = m, log_density = ref_log_density_tilted(x, etas, m))
  }, points$x, points$size))
  utils::write.csv(rows, "tests/testthat/fixtures/cb-density-reference.csv", row.names = FALSE)
}

if (sys.nframe() == 0L) {
  grid <- expand.grid(
    x = c(1e-300, 1e-12, 0.003, 0.05, 0.37, 0.5, 0.61, 0.95, 0.999),
    eta = c(-300, -20, -1, -1e-8, 0, 1e-300, 1e-8, 0.7, 5, 50),
    size = c(1, 2, 7, 15, 16, 40)
  )
  # the exact sums cost most for large |eta| m: keep those that stay short
  grid <- grid[abs(grid$eta) * grid$size <= 2000, ]
  # a size where the alternating sums need thousands of bits: a few points
  grid <- rbind(grid, expand.grid(x = c(0.3, 0.5, 0.53), eta = 0, size = 1000))
  rows <- do.call(rbind, Map(ref_row, grid$x, grid$eta, grid$size))
  utils::write.csv(rows, "tests/testthat/fixtures/cb-reference.csv", row.names = FALSE)
  write_density_reference()
}
