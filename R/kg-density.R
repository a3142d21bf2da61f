# Density, distribution function and moments of the KG laws.
#
# KG(1, 0) has the theta-type density
#   f(x) = sum_{k >= 1} (-1)^(k-1) 4 pi^2 k^2 exp(-2 pi^2 k^2 x)             (large-x form)
#        = sum_{m = 1, 3, 5, ...} (m^2/4 - x) x^(-5/2) exp(-m^2/(8x)) / sqrt(2 pi)  (small-x form),
# the two forms being related by Jacobi's theta transformation, and Laplace
# transform phi(s) = sqrt(s/2) / sinh(sqrt(s/2)).  KG(1, c) is the tilt
# f(x) exp(-c^2 x/2) / phi(c^2/2); with a = |c| and u = a/2 its normalising
# factor is 1/phi(c^2/2) = sinh(u)/u = exp(u) (1 - exp(-a)) / a.
#
# Everything is computed on the log scale and exponentiated at the end, so
# that neither a tail far below the smallest double nor a large |c| (whose
# factors exp(-c^2 x/2) and exp(|c|/2) overflow and underflow separately)
# loses the result.

# The two forms trade places at the fixed point of the theta transformation,
# where exp(-2 pi^2 x) = exp(-1/(8x)): x = 1/(4 pi).  There the ratio of
# successive terms is exp(-(j^2 - 1) pi/2) in both forms, so a handful of
# terms reach full precision on either side.
kg_series_switch <- 1 / (4 * pi)

# Terms kept in the density and in the distribution function.  On the
# small-x side (x <= 1/(4 pi)) the m-th term is below the first by at most
# m^2 exp(-(m^2 - 1)/(8x)) / (1 - 4x), and on the large-x side (x > 1/(4 pi))
# the k-th by at most k^2 exp(-2 pi^2 (k^2 - 1) x); the first term left out,
# m = 11 or k = 8, is below 1e-40 of the first.
kg_small_x_m <- seq(1, 9, by = 2)
kg_large_x_k <- 1:7

# Terms kept in the upper tail below the switch point.  That tail is only
# computed this way when the lower tail exceeds kg_upper_direct_above, which
# takes |c| > 7.5.  A term with m < 2|c|q is then about exp(-(m^2 - 1)/(8q))
# of the first; one with m > 2|c|q is at most exp(-(m - 1)|c|/2) of the total
# mass, and smaller than the first by more than exp(-(4 c^2 q^2 - 1)/(8q)).
# Past m = 21 both are below 1e-32.
kg_upper_small_q_m <- seq(1, 21, by = 2)
kg_upper_direct_above <- 0.9

log_2pi <- log(2 * pi)

# log((1 - exp(-a)) / a), which is 0 at a = 0: log(sinh(u)/u) - u for u = a/2.
log_tilt_factor <- function(a) {
  out <- log(-expm1(-a)) - log(a)
  out[a == 0] <- 0
  out
}

# log(exp(x) + exp(y)) without overflow; -Inf when both are -Inf.
log_add_exp <- function(x, y) {
  hi <- pmax(x, y)
  out <- hi + log1p(exp(-abs(x - y)))
  out[hi == -Inf] <- -Inf
  out
}

# log(sum(exp(l[i, ]))) for each row of a matrix of logs.
log_sum_exp_rows <- function(l) {
  hi <- apply(l, 1L, max)
  finite <- is.finite(hi)
  out <- hi
  out[finite] <- hi[finite] + log(rowSums(exp(l[finite, , drop = FALSE] - hi[finite])))
  out
}

# log(1 - exp(x)) for x <= 0, accurate at both ends.
log1m_exp <- function(x) {
  near_zero <- x > -log(2)
  out <- log1p(-exp(x))
  out[near_zero] <- log(-expm1(x[near_zero]))
  out
}

# Log-density of KG(1, c) at 0 < x < 1/4 from the small-x form.  With the
# tilt folded into each term's exponent,
#   -m^2/(8x) - a^2 x/2 + a/2 = -(m - 2ax)^2/(8x) - (m - 1) a/2,
# the m = 1 term carries exp(-(1 - 2ax)^2/(8x)), which stays representable
# around the mode however large a is; the others are a fixed multiple of it.
kg_log_density_small_x <- function(x, a) {
  ratio <- 0
  for (m in kg_small_x_m[-1L]) {
    ratio <- ratio + (m * m / 4 - x) / (1 / 4 - x) * exp(-(m * m - 1) / (8 * x))
  }
  log(1 / 4 - x) - 0.5 * log_2pi - 2.5 * log(x) - (1 - 2 * a * x)^2 / (8 * x) +
    log_tilt_factor(a) + log1p(ratio)
}

# Log-density of KG(1, c) from the large-x form, for x above about 0.03:
#   4 pi^2 exp(-(2 pi^2 + a^2/2) x) sinh(u)/u (1 + sum_{k >= 2} (-1)^(k-1) k^2 exp(-2 pi^2 (k^2 - 1) x)).
kg_log_density_large_x <- function(x, a) {
  ratio <- 0
  for (k in kg_large_x_k[-1L]) {
    ratio <- ratio + (-1)^(k - 1) * k * k * exp(-2 * pi^2 * (k * k - 1) * x)
  }
  log(4 * pi^2) - (2 * pi^2 + a * a / 2) * x + a / 2 + log_tilt_factor(a) + log1p(ratio)
}

# The odd-m term of the small-x form integrates in closed form.  Writing
# h_m(x) = (m^2/4 - x) x^(-5/2) exp(-m^2/(8x)) / sqrt(2 pi)
#        = 2/sqrt(2 pi) d/dx [x^(-1/2) exp(-m^2/(8x))]
# and integrating by parts against exp(-a^2 x/2), the remaining integral of
# x^(-1/2) exp(-m^2/(8x) - a^2 x/2) being an inverse-Gaussian partial mean,
# gives the lower and upper integrals, multiplied by exp(a/2) as the
# normalising factor does,
#   I_m(q) = exp(a/2) int_0^q   h_m(x) exp(-a^2 x/2) dx = A + B - C,
#   J_m(q) = exp(a/2) int_q^Inf h_m(x) exp(-a^2 x/2) dx = B' + C - A,
# with t1 = (2aq - m)/(2 sqrt(q)), t2 = (2aq + m)/(2 sqrt(q)) and
#   A  = 2/sqrt(2 pi q) exp(-t1^2/2 - (m - 1) a/2),
#   B  = a exp(-(m - 1) a/2) Phi(t1),   B' = a exp(-(m - 1) a/2) Phi(-t1),
#   C  = a exp((m + 1) a/2) Phi(-t2).
# I_m + J_m = a exp(-(m - 1) a/2), and the sum of these over odd m is
# exp(a/2) u/sinh(u), the total mass.  Returns t1, t2 and the logs of A, B,
# B' and C.
kg_small_q_terms <- function(q, a, m) {
  rq <- sqrt(q)
  t1 <- (2 * a * q - m) / (2 * rq)
  t2 <- (2 * a * q + m) / (2 * rq)
  list(t1 = t1, t2 = t2,
       log_A = log(2) - 0.5 * log_2pi - 0.5 * log(q) - t1 * t1 / 2 - (m - 1) * a / 2,
       log_B_lower = log(a) - (m - 1) * a / 2 + pnorm(t1, log.p = TRUE),
       log_B_upper = log(a) - (m - 1) * a / 2 + pnorm(t1, lower.tail = FALSE, log.p = TRUE),
       log_C = log(a) + (m + 1) * a / 2 + pnorm(t2, lower.tail = FALSE, log.p = TRUE))
}

# log P(X <= q) for 0 < q <= 1/(4 pi): the normalised sum of the I_m(q).
# Each I_m is a sum of positive parts: A and B - C (an integral of a positive
# function).  B - C loses digits only when a q is small, and it is then
# smaller than A by the same factor, so the sum keeps full precision.  When
# rounding leaves nothing of it (C >= B, for q below about 1e-8 / a, or
# a = 0) it is below A by a factor of order (a q)^2 and is dropped.
kg_log_cdf_lower_small_q <- function(q, a) {
  log_terms <- vapply(kg_small_x_m, function(m) {
    s <- kg_small_q_terms(q, a, m)
    log_C_over_B <- s$log_C - s$log_B_lower
    log_B_minus_C <- rep(-Inf, length(q))
    kept <- which(log_C_over_B < 0)
    log_B_minus_C[kept] <- s$log_B_lower[kept] + log(-expm1(log_C_over_B[kept]))
    log_add_exp(s$log_A, log_B_minus_C)
  }, numeric(length(q)))
  log_tilt_factor(a) + log_sum_exp_rows(matrix(log_terms, nrow = length(q)))
}

# Asymptotic series of R(t) - 1/t, where R(t) = Phi(-t)/phi(t) is Mills'
# ratio: sum_{j >= 1} (-1)^j (2j - 1)!! / t^(2j + 1).  For t >= 10 thirty
# terms leave an error below 1e-15 relative (checked against the continued
# fraction R(t) = 1/(t + 1/(t + 2/(t + 3/(t + ...))))).
mills_minus_reciprocal <- function(t) {
  out <- 0
  coef <- 1
  for (j in 1:30) {
    coef <- coef * (2 * j - 1)
    out <- out + (-1)^j * coef / t^(2 * j + 1)
  }
  out
}

# log P(X > q) for 0 < q <= 1/(4 pi) when the lower tail is near 1.  The
# upper integral of each small-x term is J_m(q) = B' + C - A, with
# B' = a exp(-(m - 1) a/2) Phi(-t1).  Through Mills' ratio,
#   J_m = exp(-t1^2/2 - (m - 1) a/2) / sqrt(2 pi) [a R(t1) + a R(t2) - 2/sqrt(q)],
# where the bracket is smaller than its parts by about (2aq/m)^2, and the logs
# of A, B' and C carry absolute errors of t1^2/2 units in the last place.
# Below t1 = 10 that costs at most a few parts in 1e13.  Deeper in the tail
# (beyond exp(-50)) the cancelling leading parts a/t1 + a/t2 - 2/sqrt(q) are
# taken exactly, m^2 / (2 q^(3/2) t1 t2), and the rest from the asymptotic
# series of R(t) - 1/t.  The terms fall off like exp(-(m - 1) a/2), so this
# is used only for large |c|.
kg_log_cdf_upper_small_q <- function(q, a) {
  log_terms <- vapply(kg_upper_small_q_m, function(m) {
    s <- kg_small_q_terms(q, a, m)
    deep <- s$t1 >= 10
    out <- numeric(length(q))
    near <- !deep
    hi <- pmax(s$log_A, s$log_B_upper, s$log_C)[near]
    out[near] <- hi + log(exp(s$log_B_upper[near] - hi) + exp(s$log_C[near] - hi) -
                            exp(s$log_A[near] - hi))
    if (any(deep)) {
      t1 <- s$t1[deep]
      t2 <- s$t2[deep]
      qd <- q[deep]
      ad <- a[deep]
      bracket <- m * m / (2 * qd^1.5 * t1 * t2) +
        ad * (mills_minus_reciprocal(t1) + mills_minus_reciprocal(t2))
      out[deep] <- -t1 * t1 / 2 - (m - 1) * ad / 2 - 0.5 * log_2pi + log(bracket)
    }
    out
  }, numeric(length(q)))
  log_tilt_factor(a) + log_sum_exp_rows(matrix(log_terms, nrow = length(q)))
}

# log P(X > q) for q > 1/(4 pi), from the large-x form integrated term by term:
#   sinh(u)/u sum_k (-1)^(k-1) 4 pi^2 k^2 exp(-r_k q) / r_k,  r_k = 2 pi^2 k^2 + a^2/2.
kg_log_cdf_upper_large_q <- function(q, a) {
  r1 <- 2 * pi^2 + a * a / 2
  ratio <- 0
  for (k in kg_large_x_k[-1L]) {
    ratio <- ratio + (-1)^(k - 1) * k * k * r1 / (2 * pi^2 * k * k + a * a / 2) *
      exp(-2 * pi^2 * (k * k - 1) * q)
  }
  log(4 * pi^2) - log(r1) - r1 * q + a / 2 + log_tilt_factor(a) + log1p(ratio)
}

#' The KG(1, c) density and distribution function
#'
#' Density and distribution function of KG(1, c), the law that
#' \code{\link{rkg}} draws from with \code{b = 1}.
#'
#' KG(1, 0) is the law on \eqn{x > 0} with density
#' \deqn{f(x) = \sum_{k \ge 1} (-1)^{k-1}\, 4\pi^2 k^2\, e^{-2\pi^2 k^2 x}
#'   = \sum_{m = 1, 3, 5, \ldots} \left(\frac{m^2}{4} - x\right)
#'   \frac{e^{-m^2/(8x)}}{\sqrt{2\pi}\, x^{5/2}},}{f(x) = sum_{k >= 1} (-1)^(k-1) 4 pi^2 k^2 exp(-2 pi^2 k^2 x)
#'   = sum_{m odd} (m^2/4 - x) exp(-m^2/(8x)) / (sqrt(2 pi) x^(5/2)),}
#' the law of \eqn{(K/\pi)^2} for \eqn{K} with the limiting Kolmogorov
#' distribution, so that \code{pkg(q, 0)} is that distribution at
#' \eqn{\pi\sqrt{q}}{pi sqrt(q)}. KG(1, c) is its exponential tilt,
#' \deqn{f(x \mid c) = \frac{\sinh(|c|/2)}{|c|/2}\, f(x)\, e^{-c^2 x/2},}{f(x | c) = sinh(|c|/2) / (|c|/2) f(x) exp(-c^2 x / 2),}
#' which depends on \code{c} only through \eqn{c^2}.
#'
#' Both functions sum the series on the log scale, with the form that
#' converges fastest at each point (the small-x form below
#' \eqn{1/(4\pi)}{1/(4 pi)}, the large-x form above), to close to full double
#' precision. \code{pkg} integrates the series term by term in closed form
#' (normal distribution functions on the small-x side) and computes whichever
#' tail is asked for directly, so a tail probability far below
#' \code{.Machine$double.eps} keeps its precision, and with \code{log.p = TRUE}
#' far below the smallest double. Neither function draws random numbers or
#' touches \code{.Random.seed}.
#'
#' @param x,q vector of quantiles.
#' @param c vector of real tilting parameters.
#' @param log,log.p logical; if \code{TRUE}, densities and probabilities are
#'   given as their logarithms.
#' @param lower.tail logical; if \code{TRUE} (the default) probabilities are
#'   \eqn{P(X \le q)}{P(X <= q)}, otherwise \eqn{P(X > q)}.
#' @return \code{dkg} gives the density and \code{pkg} the distribution
#'   function, as numeric vectors as long as the longest argument (the others
#'   are recycled; a zero-length argument gives \code{numeric(0)}). The
#'   density is 0 for \eqn{x \le 0}{x <= 0} and at \code{Inf}; \code{pkg} is 0
#'   for \eqn{q \le 0}{q <= 0} and 1 at \code{Inf}. \code{NA} and \code{NaN}
#'   arguments give \code{NA} and \code{NaN}. An infinite \code{c} gives
#'   \code{NaN} with a warning.
#' @seealso \code{\link{rkg}} for draws, \code{\link{kg_mean}} for moments.
#' @examples
#' dkg(c(0.02, 0.05, 0.1, 0.3), c = 1)
#' integrate(dkg, 0, Inf, c = 5)
#' pkg(0.1, c = c(0, 1, 10))
#' pkg(2, c = 3, lower.tail = FALSE, log.p = TRUE)
#' # KG(1, 0) is the law of (K / pi)^2 for K with Kolmogorov's limiting law.
#' x <- 0.8
#' c(pkg(x^2 / pi^2), 1 - 2 * sum((-1)^(0:50) * exp(-2 * (1:51)^2 * x^2)))
#' @name kg-distribution
NULL

#' @rdname kg-distribution
#' @export
dkg <- function(x, c = 0, log = FALSE) {
  args <- recycle_args(as_real(x, "x"), as_real(c, "c"))
  log <- as_flag(log, "log")
  x <- args[[1L]]
  c <- args[[2L]]
  out <- x + c  # NA and NaN propagate as in base R
  given <- !is.na(out)
  bad <- given & is.infinite(c)
  out[bad] <- NaN
  ok <- given & !bad
  out[ok] <- -Inf
  inside <- which(ok & x > 0 & x < Inf)
  a <- abs(c[inside])
  xi <- x[inside]
  small <- xi <= kg_series_switch
  out[inside[small]] <- kg_log_density_small_x(xi[small], a[small])
  out[inside[!small]] <- kg_log_density_large_x(xi[!small], a[!small])
  warn_if_nan(any(bad))
  if (log) out else exp(out)
}

#' @rdname kg-distribution
#' @export
pkg <- function(q, c = 0, lower.tail = TRUE, log.p = FALSE) {
  args <- recycle_args(as_real(q, "q"), as_real(c, "c"))
  lower.tail <- as_flag(lower.tail, "lower.tail")
  log.p <- as_flag(log.p, "log.p")
  q <- args[[1L]]
  c <- args[[2L]]
  out <- q + c
  given <- !is.na(out)
  bad <- given & is.infinite(c)
  out[bad] <- NaN
  ok <- given & !bad
  # On the log scale: P(X <= q) is -Inf for q <= 0 and 0 at q = Inf.
  at_zero <- ok & q <= 0
  at_inf <- ok & q == Inf
  out[at_zero] <- if (lower.tail) -Inf else 0
  out[at_inf] <- if (lower.tail) 0 else -Inf
  inside <- which(ok & q > 0 & q < Inf)
  a <- abs(c[inside])
  qi <- q[inside]
  small <- qi <= kg_series_switch
  if (any(small)) {
    # A lower tail within rounding of 1 may come out a few units above it.
    log_lower <- pmin(kg_log_cdf_lower_small_q(qi[small], a[small]), 0)
    if (lower.tail) {
      out[inside[small]] <- log_lower
    } else {
      # 1 - P is exact enough unless P is close to 1, which below the switch
      # point takes a large |c|; the upper tail is then summed directly.
      direct <- log_lower > log(kg_upper_direct_above)
      log_upper <- log1m_exp(log_lower)
      if (any(direct)) {
        log_upper[direct] <- kg_log_cdf_upper_small_q(qi[small][direct], a[small][direct])
      }
      out[inside[small]] <- log_upper
    }
  }
  if (any(!small)) {
    # Above the switch point the upper tail is below 1/2 for every c.
    log_upper <- kg_log_cdf_upper_large_q(qi[!small], a[!small])
    out[inside[!small]] <- if (lower.tail) log1m_exp(log_upper) else log_upper
  }
  warn_if_nan(any(bad))
  if (log.p) out else exp(out)
}

# Moments of KG(b, c).  The cumulant generating function of KG(1, c) is
# log phi(s + c^2/2) - log phi(c^2/2), with
#   log phi(s) = -log(sinh(v)/v),  v = sqrt(s/2),
# so, with u = |c|/2 and h(u) = coth(u) - 1/u,
#   mean     = h(u) / (4u),
#   variance = (h(u) - u h'(u)) / (16 u^3) = (coth(u) - 2/u + u csch(u)^2) / (16 u^3),
# and KG(b, c) has b times both.  Both closed forms cancel as u -> 0; there
# the expansion log(sinh(v)/v) = sum_n (-1)^(n+1) z_n v^(2n) / n, with
# z_n = zeta(2n) / pi^(2n), gives, with w = u^2,
#   mean     = 1/2 sum_{n >= 1} (-1)^(n+1) z_n w^(n-1)        = 1/12 - w/180 + ...,
#   variance = 1/4 sum_{n >= 2} (n - 1) (-1)^n z_n w^(n-2)    = 1/360 - w/1890 + ....
# The series is used for u <= 3/2 (w/pi^2 <= 0.23, 32 terms reach 1e-18), the
# closed forms above, which there lose at most a few parts in 1e15.
kg_moment_series_below <- 1.5

# z_n = zeta(2n) / pi^(2n), n = 1..32: the exact rationals for n <= 5, then
# the sum over k <= 50 (the rest is below 1e-22 of it).
kg_zeta_even_scaled <- c(1 / 6, 1 / 90, 1 / 945, 1 / 9450, 1 / 93555,
                         vapply(6:32, function(n) sum((50:1)^(-2 * n)) / pi^(2 * n), numeric(1)))

kg_mean_coef <- (-1)^(2:33) * kg_zeta_even_scaled / 2
kg_var_coef <- (1:31) * (-1)^(2:32) * kg_zeta_even_scaled[-1L] / 4

horner <- function(coef, w) {
  out <- 0
  for (k in rev(coef)) out <- out * w + k
  out
}

kg_mean_one <- function(u) {
  out <- numeric(length(u))
  small <- u <= kg_moment_series_below
  out[small] <- horner(kg_mean_coef, u[small]^2)
  ub <- u[!small]
  out[!small] <- (1 / tanh(ub) - 1 / ub) / (4 * ub)
  out
}

kg_var_one <- function(u) {
  out <- numeric(length(u))
  small <- u <= kg_moment_series_below
  out[small] <- horner(kg_var_coef, u[small]^2)
  ub <- u[!small]
  # u / sinh(u)^2 underflows to 0 for large u, as it should.
  out[!small] <- (1 / tanh(ub) - 2 / ub + ub / sinh(ub)^2) / (16 * ub^3)
  out
}

kg_moment <- function(b, c, one) {
  args <- recycle_args(as_real(b, "b"), as_real(c, "c"))
  b <- args[[1L]]
  c <- args[[2L]]
  out <- b + c
  given <- !is.na(out)
  bad <- given & (b < 0 | is.infinite(c))
  out[bad] <- NaN
  ok <- which(given & !bad)
  out[ok] <- b[ok] * one(abs(c[ok]) / 2)
  warn_if_nan(any(bad))
  out
}

#' Mean and variance of the KG(b, c) laws
#'
#' The mean and variance of KG(b, c), the law of the sum of \code{b}
#' independent KG(1, c) variables (see \code{\link{rkg}} and
#' \code{\link{dkg}}), from its Laplace transform.
#'
#' KG(b, c) has Laplace transform
#' \deqn{E[e^{-sX}] = \left(\frac{\phi(s + c^2/2)}{\phi(c^2/2)}\right)^b,
#'   \qquad \phi(s) = \frac{\sqrt{s/2}}{\sinh\sqrt{s/2}},}{E[exp(-sX)] = (phi(s + c^2/2) / phi(c^2/2))^b,  phi(s) = sqrt(s/2) / sinh(sqrt(s/2)),}
#' so that, with \eqn{u = |c|/2}{u = |c|/2},
#' \deqn{E[X] = b\, \frac{\coth u - 1/u}{4u}, \qquad
#'   Var[X] = b\, \frac{\coth u - 2/u + u / \sinh^2 u}{16 u^3},}{E[X] = b (coth(u) - 1/u) / (4u),  Var[X] = b (coth(u) - 2/u + u / sinh(u)^2) / (16 u^3),}
#' which are \eqn{b/12} and \eqn{b/360} at \eqn{c = 0}, and about
#' \eqn{b (1 - 2/|c|) / (2|c|)} and \eqn{b (1 - 4/|c|) / (2|c|^3)} for large
#' \eqn{|c|}. The mean is what an EM algorithm needs: with
#' \eqn{X \sim}{X ~} KG(b, c), \eqn{E[X]} is the expected latent variable. Both
#' are computed without cancellation for every \code{c}: by their power
#' series in \eqn{c^2} for \eqn{|c| \le 3}{|c| <= 3}, by the closed forms
#' above otherwise.
#'
#' The law is infinitely divisible, so \code{b} may be any real
#' \eqn{b \ge 0}{b >= 0} (\code{\link{rkg}} draws only whole numbers).
#'
#' @param b vector of shape parameters, \eqn{b \ge 0}{b >= 0}.
#' @param c vector of real tilting parameters.
#' @return A numeric vector as long as the longer of \code{b} and \code{c},
#'   the shorter recycled (a zero-length argument gives \code{numeric(0)}).
#'   Negative \code{b} or infinite \code{c} give \code{NaN} with a warning;
#'   \code{NA} arguments give \code{NA}.
#' @seealso \code{\link{rkg}}, \code{\link{dkg}}.
#' @examples
#' kg_mean(1, c(0, 1, 10, 100))
#' kg_var(1, c(0, 1, 10, 100))
#' # E-step of an EM algorithm with latent KG(1, c_i) variables:
#' kg_mean(1, c(-2.3, 0.4, 1.7))
#' @name kg-moments
NULL

#' @rdname kg-moments
#' @export
kg_mean <- function(b, c) kg_moment(b, c, kg_mean_one)

#' @rdname kg-moments
#' @export
kg_var <- function(b, c) kg_moment(b, c, kg_var_one)
