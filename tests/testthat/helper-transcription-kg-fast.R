# Plain-R transcription of rkg(method = "fast") (src/kg_fast.cpp), used as an
# oracle for the compiled code: under the same seed it makes the same draws,
# in the same order, and returns the same values.  It shares no code with the
# C++.  runif(1), rexp(1) and rnorm(1) return R's unif_rand(), exp_rand() and
# norm_rand() unchanged.
#
# `fault` plants one mistake, so that the statistical tests can show they
# catch it:
#   "weight"  the right piece's probability computed from twice its mass;
#   "tangent" the left piece's exponential rate 25% too large, its weight
#             unchanged (the envelope then falls below the density far out);
#   "squeeze" the right piece's quick acceptance at W <= 1 - 2 q_t^3 instead
#             of 1 - 4 q_t^3, above the series' lower bound.

kgf_two_pi2 <- 19.739208802178716
kgf_four_pi2 <- 39.478417604357432
kgf_four_over_sqrt_pi <- 2.2567583341910251
kgf_eight_over_e <- 2.9430355293715387
kgf_inv_16_sqrt_2pi_pi2 <- 0.0025263376477218098
kgf_c_switch <- 11
kgf_ig_switch <- 0.05
kgf_six_pi2 <- 59.217626406536148
kgf_chord <- c(u_lo = 2.2900149760594175, u_hi = 2.8869635103411126,
               e_lo = 0.10126494529268977, e_hi = 0.055745225679712761)

kgf_envelope <- function(c, fault = "none") {
  a <- abs(c)
  if (!(a < kgf_c_switch)) {
    delta <- 4 / (a + 6)
    for (i in 1:3) delta <- (4 - 6 * delta) / (a * sqrt(1 - delta))
    alpha <- 1 - delta
    return(list(one_piece = TRUE, delta = delta, mu = 0.5 * (sqrt(alpha) / a),
                lambda = 0.25 * alpha, alpha_8 = 0.125 * alpha,
                large_scale = kgf_eight_over_e / delta * kgf_inv_16_sqrt_2pi_pi2,
                switch_point = kgf_ig_switch))
  }
  a2 <- a * a
  t <- 4.875176e-02 + a2 * (-1.313065e-04 + a * (4.050272e-06 + a * 2.845337e-08))
  y1 <- 3.719534 + a2 * (1.213938e-02 + a * (-1.232556e-04 + a * -6.232852e-06))
  k <- 0.0625 * c * c
  z <- 0.5 * c * c + kgf_two_pi2
  y0 <- 0.125 / t
  rho <- 1 - 0.5 / y1 - k / (y1 * y1)
  ratio <- kgf_four_over_sqrt_pi * z * sqrt(y1) / (kgf_four_pi2 * rho) *
    exp(z * t - y1 - k / y1 - rho * (y0 - y1))
  if (fault == "weight") ratio <- ratio / 2
  if (fault == "tangent") rho <- rho * 1.25
  u <- kgf_six_pi2 * t
  ch <- kgf_chord
  squeeze <- 1 - (if (fault == "squeeze") 2 else 4) * (ch[["e_lo"]] + (ch[["e_hi"]] - ch[["e_lo"]]) * (u - ch[["u_lo"]]) /
                        (ch[["u_hi"]] - ch[["u_lo"]]))
  list(one_piece = FALSE, p_right = 1 / (1 + ratio), t = t, z = z, y0 = y0, y1 = y1,
       rho = rho, k = k, k_over_y1 = k / y1, slope = 1 - rho, squeeze = squeeze)
}

kgf_large_x_accepts <- function(x, W) {
  if (W > 1) return(FALSE)
  q <- exp(-kgf_two_pi2 * x)
  q2 <- q * q
  step <- q2 * q
  power <- 1
  s <- 1
  k <- 2
  repeat {
    power <- power * step
    step <- step * q2
    term <- k * k * power
    if (k %% 2 == 0) {
      s <- s - term
      if (W <= s) return(TRUE)
    } else {
      s <- s + term
      if (W > s) return(FALSE)
    }
    k <- k + 1
  }
}

kgf_small_x_accepts <- function(x, W) {
  four_x <- 4 * x
  s <- 1 - four_x
  if (W <= s) return(TRUE)
  if (W > 1) return(FALSE)
  e1 <- exp(-1 / x)
  step <- 1
  e <- 1
  m <- 3
  repeat {
    step <- step * e1
    e <- e * step
    s <- s + m * m * e
    if (W > s) return(FALSE)
    s <- s - four_x * e
    if (W <= s) return(TRUE)
    m <- m + 2
  }
}

kgf_one <- function(e, fault = "none") {
  if (e$one_piece) {
    repeat {
      n <- rnorm(1)
      v <- n * n
      mv <- e$mu * v
      x2 <- e$mu + e$mu * (mv + sqrt(mv * (4 * e$lambda + mv))) / (2 * e$lambda)
      x1 <- e$mu * (e$mu / x2)
      x <- if (runif(1) * (e$mu + x1) <= e$mu) x1 else x2
      V <- runif(1)
      if (x <= e$switch_point) {
        w <- 8 * x / e$delta
        if (w > 0.5 && V * w * w <= (1 - 4 * x) * (2 * w - 1)) return(x)
        if (kgf_small_x_accepts(x, V * w * exp(1 / w - 1))) return(x)
      } else {
        W <- V * e$large_scale * exp(kgf_two_pi2 * x - e$alpha_8 / x) / (x * sqrt(x))
        if (W <= 1 - 4 * exp(-3 * kgf_two_pi2 * x)) return(x)
        if (kgf_large_x_accepts(x, W)) return(x)
      }
    }
  }
  repeat {
    right <- runif(1) < e$p_right
    E <- rexp(1)
    if (right) {
      x <- e$t + E / e$z
      W <- runif(1)
      if (W <= e$squeeze || kgf_large_x_accepts(x, W)) return(x)
    } else {
      y <- e$y0 + E / e$rho
      x <- 0.125 / y
      V <- runif(1)
      root <- sqrt(e$y1 / y)
      g <- e$slope * (y - e$y1) + e$k / y - e$k_over_y1
      if (g < 1 && V * root <= (1 - 4 * x) * (1 - g)) return(x)
      if (kgf_small_x_accepts(x, V * root * exp(g))) return(x)
    }
  }
}

# rkg(n, b, c, method = "fast") for valid arguments: b whole numbers >= 0,
# c finite, both recycled to n.
ref_rkg_fast <- function(n, b, c, fault = "none") {
  b <- rep_len(b, n)
  c <- rep_len(c, n)
  out <- numeric(n)
  for (i in seq_len(n)) {
    if (b[i] == 0) next
    e <- kgf_envelope(c[i], fault)
    s <- 0
    for (j in seq_len(b[i])) s <- s + kgf_one(e, fault)
    out[i] <- s
  }
  out
}
