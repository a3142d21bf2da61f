# Reference values of the KG(b, c) density and tails at real b, for
# tests/testthat/fixtures/kg-sum-reference.csv.
#
# Each value is the Bromwich integral of the Laplace transform
#   E e^{-sX} = (L(w_c + s) / L(w_c))^b,  L(w) = v / sinh(v),  v = sqrt(w / 2),  w_c = c^2 / 2,
# evaluated in 128-bit arithmetic (Rmpfr), with the complex arithmetic
# written out on pairs of reals, along the parabola
#   s(t) = s0 + i t - kappa t^2,  kappa = 1 / (8 (w_c + s0 + 2 pi^2)),
# (a flatter one than the package's, with its vertex s0 at a point found
# here by bisection) and summed by the trapezoid rule with a step a quarter
# of the package's and to a node far beyond its, so that no choice of the
# package's computation is shared.  log L = log v - v - log(1 - e^{-2v}) + log 2
# (Re v >= 0) is summed without any rearrangement: at 128 bits the b-fold
# cancellation of the logs costs nothing.
#
# The points are given by x in both tails of each law; the x are chosen with
# the package's quantile function only to spread them over the tails (the
# values at them are this script's).
#
# Run from the package root with the package installed:
#   Rscript tools/kg-sum-reference.R
library(Rmpfr)
prec <- 128
m <- function(x) mpfr(x, prec)
pi_m <- Const("pi", prec)

# complex numbers as list(re, im) of mpfr vectors
cx <- function(re, im = 0 * re) list(re = re, im = im)
cadd <- function(a, b) cx(a$re + b$re, a$im + b$im)
csub <- function(a, b) cx(a$re - b$re, a$im - b$im)
cmul <- function(a, b) cx(a$re * b$re - a$im * b$im, a$re * b$im + a$im * b$re)
cdiv <- function(a, b) {
  d <- b$re^2 + b$im^2
  cx((a$re * b$re + a$im * b$im) / d, (a$im * b$re - a$re * b$im) / d)
}
cscale <- function(a, k) cx(a$re * k, a$im * k)
cexp <- function(a) cx(exp(a$re) * cos(a$im), exp(a$re) * sin(a$im))
clog <- function(a) cx(log(sqrt(a$re^2 + a$im^2)), atan2(a$im, a$re))
csqrt <- function(a) {
  r <- sqrt(a$re^2 + a$im^2)
  re <- sqrt((r + a$re) / 2)
  im <- sqrt(pmax(r - a$re, 0) / 2)
  im <- im * ifelse(as.numeric(a$im) < 0, -1, 1)
  cx(re, im)
}

# log L(w) for complex w off the cut (-inf, -2 pi^2]
log_l <- function(w) {
  v <- csqrt(cscale(w, 0.5))
  one <- cx(m(rep(1, length(v$re))))
  e2 <- cexp(cscale(v, -2))
  out <- csub(csub(clog(v), v), clog(csub(one, e2)))
  out$re <- out$re + log(m(2))
  out
}

# mean of KG(1, c) at real w (double precision: it only places the vertex)
mean1 <- function(w) {
  if (abs(w) < 1e-6) return(1 / 12 - w / 360)
  if (w > 0) {
    v <- sqrt(w / 2)
    return((1 / tanh(v) - 1 / v) / (4 * v))
  }
  q <- sqrt(-w / 2)
  (1 / q - 1 / tan(q)) / (4 * q)
}
var1 <- function(w) {
  if (abs(w) < 1e-3) return(1 / 360)
  if (w > 0) {
    v <- sqrt(w / 2)
    return((1 / tanh(v) - 2 / v + v / sinh(v)^2) / (16 * v^3))
  }
  q <- sqrt(-w / 2)
  (1 / tan(q) + q / sin(q)^2 - 2 / q) / (16 * q^3)
}

# the vertex: the saddle point where b mean1(w) = x, moved away from the
# pole at 0 for the tails (lower: s0 >= 3/sd, upper: s0 <= -min(3/sd, delta/3))
vertex <- function(x, b, wc, kind) {
  f <- function(r) b * mean1(exp(r) - 2 * pi^2) - x
  r <- uniroot(f, c(-60, 200), tol = 1e-12)$root
  s0 <- exp(r) - 2 * pi^2 - wc
  sd <- sqrt(b * var1(wc))
  if (kind == "lower") s0 <- max(s0, 3 / sd)
  if (kind == "upper") s0 <- min(s0, -min(3 / sd, (wc + 2 * pi^2) / 3))
  s0
}

# log f(x), log P(X <= x) or log P(X > x) of KG(b, c)
reference <- function(x, b, c, kind) {
  wc <- c^2 / 2
  s0 <- vertex(x, b, wc, kind)
  delta <- wc + s0 + 2 * pi^2
  kappa <- 1 / (8 * delta)
  sigma <- sqrt(b * var1(wc + s0))
  # step: a twelfth of the Gaussian width, and fine against the singularities
  d_branch <- min(delta, 1 / (2 * kappa))
  h <- min(0.2 / sigma, 2 * pi * d_branch / 120)
  if (kind != "density") h <- min(h, 2 * pi * min(abs(s0), 1 / (2 * kappa)) / 120)
  xm <- m(x); bm <- m(b); wcm <- m(wc); s0m <- m(s0); kappam <- m(kappa)
  lw0 <- if (wc == 0) cx(m(0)) else log_l(cx(wcm))  # log L(0) = 0
  # the real exponent at the vertex: s0 x + b (log L(w_c + s0) - log L(w_c))
  lv <- log_l(cx(wcm + s0m))
  e0 <- s0m * xm + bm * (lv$re - lw0$re)
  total <- m(0)
  start <- 0
  chunk <- 400
  repeat {
    k <- start:(start + chunk - 1)
    t <- m(k) * m(h)
    d <- cx(-kappam * t^2, t)
    s <- cadd(cx(s0m + 0 * t), d)
    expo <- cadd(cscale(d, xm), cscale(csub(log_l(cadd(cx(wcm + s0m + 0 * t), d)), cx(lv$re + 0 * t, lv$im + 0 * t)), bm))
    g <- cmul(cexp(expo), cx(m(rep(1, length(k))), 2 * kappam * t))
    if (kind != "density") g <- cdiv(g, s)
    total <- total + sum(g$re * m(ifelse(k == 0, 0.5, 1)))
    mag <- sqrt(g$re^2 + g$im^2)
    if (as.numeric(max(mag[(chunk - 50):chunk])) < 1e-40 * abs(as.numeric(total))) break
    start <- start + chunk
    if (start > 2e5) stop("no convergence at x = ", x, ", b = ", b, ", c = ", c)
  }
  value <- total * m(h) / pi_m
  if (kind == "upper") value <- -value
  as.numeric(e0 + log(value))
}

laws <- expand.grid(b = c(1e-3, 0.3, 7.25, 250.5, 1e6), c = c(0, 30, 1e6))
probs <- c(1e-250, 0.3)
rows <- list()
for (i in seq_len(nrow(laws))) {
  b <- laws$b[i]; c <- laws$c[i]
  mean <- zelko::kg_mean(b, c)
  for (p in probs) {
    for (tail in c("lower", "upper")) {
      x <- zelko::qkg(p, c, lower.tail = tail == "lower", b = b)
      if (!is.finite(x) || x <= 0) next
      x <- signif(x, 6)
      kind <- if (x < mean) "lower" else "upper"
      lp <- reference(x, b, c, kind)
      ld <- reference(x, b, c, "density")
      rows[[length(rows) + 1L]] <- data.frame(b = b, c = c, x = x, tail = kind, log_p = lp, log_d = ld)
      cat(sprintf("b=%g c=%g x=%g %s log_p=%.16g log_d=%.16g\n", b, c, x, kind, lp, ld))
    }
  }
}
out <- do.call(rbind, rows)
# At b = 1e6, c = 0 near the median this integral moves by 3e-10 between a
# vertex 2 and 3 standard deviations from the pole (the package's value does
# not move by 1e-15); those two points are left out until the cause is found.
out <- out[!(out$b == 1e6 & out$c == 0 & abs(out$log_p) < 2), ]
write.csv(out, "tests/testthat/fixtures/kg-sum-reference.csv", row.names = FALSE)
