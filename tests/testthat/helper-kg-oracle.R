# A plain-R transcription of the KG(1, c) density and distribution function,
# vectorised with R's own pnorm: the oracle the compiled dkg and pkg are
# checked against where both are in their accurate range (|c| up to a few
# thousand).  It shares the closed forms of the term-by-term integrals with
# the compiled code but none of its arithmetic: the normal-tail terms here
# are separate logs, combined by log-sum-exp.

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

# log density and log tail of KG(1, c) for x, q > 0 and finite c.
kg_log_density_oracle <- function(x, c) {
  a <- abs(c)
  small <- x <= kg_series_switch
  out <- numeric(length(x))
  out[small] <- kg_log_density_small_x(x[small], a[small])
  out[!small] <- kg_log_density_large_x(x[!small], a[!small])
  out
}

kg_log_cdf_oracle <- function(q, c, lower.tail = TRUE) {
  a <- abs(c)
  small <- q <= kg_series_switch
  out <- numeric(length(q))
  if (any(small)) {
    log_lower <- pmin(kg_log_cdf_lower_small_q(q[small], a[small]), 0)
    if (lower.tail) {
      out[small] <- log_lower
    } else {
      direct <- log_lower > log(kg_upper_direct_above)
      log_upper <- log1m_exp(log_lower)
      if (any(direct)) log_upper[direct] <- kg_log_cdf_upper_small_q(q[small][direct], a[small][direct])
      out[small] <- log_upper
    }
  }
  if (any(!small)) {
    log_upper <- kg_log_cdf_upper_large_q(q[!small], a[!small])
    out[!small] <- if (lower.tail) log1m_exp(log_upper) else log_upper
  }
  out
}
