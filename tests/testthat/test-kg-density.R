# dkg, pkg, kg_mean and kg_var against oracles that share no code with them:
# integrate() of the density, the Kolmogorov limiting law, numerical
# derivatives, the sampler, and exact asymptotics.

cs <- c(0, 0.5, 1, 5, 20, 100, 1000)

# integrate() over [lo, hi] in pieces cut around the bulk of KG(1, c), so that
# the narrow peak of a large |c| is not stepped over.  The cut points only
# guide the quadrature; the integral does not depend on them.
integrate_kg <- function(f, lo, hi, c) {
  m <- 1 / (2 * abs(c) + 12)
  cuts <- c(lo, m * c(0.2, 0.5, 1, 2, 4, 10), 0.05, 0.1, 0.2, 0.5, 1, 2, hi)
  cuts <- sort(unique(cuts[cuts >= lo & cuts <= hi]))
  sum(vapply(seq_len(length(cuts) - 1L), function(i) {
    integrate(f, cuts[i], cuts[i + 1L], rel.tol = 1e-13, abs.tol = 0, subdivisions = 2000L)$value
  }, numeric(1)))
}

# The Kolmogorov limiting law P(K <= y), from whichever of its two theta
# series converges fast at y.
kolmogorov <- function(y) {
  vapply(y, function(y) {
    if (y < 1) {
      sqrt(2 * pi) / y * sum(exp(-(2 * (1:20) - 1)^2 * pi^2 / (8 * y^2)))
    } else {
      1 - 2 * sum((-1)^(0:19) * exp(-2 * (1:20)^2 * y^2))
    }
  }, numeric(1))
}

test_that("the small-x and large-x forms of the density agree across the switch point", {
  x <- seq(0.03, 0.2, by = 0.005)
  for (c in c(0, 1, 10, 100)) {
    expect_equal(kg_log_density_small_x(x, abs(c)), kg_log_density_large_x(x, abs(c)),
                 tolerance = 1e-13, info = paste("c =", c))
  }
  # dkg is continuous at the switch, and takes the known values of f.
  s <- 1 / (4 * pi)
  expect_equal(dkg(s * (1 - 1e-12), 3), dkg(s * (1 + 1e-12), 3), tolerance = 1e-11)
  expect_equal(dkg(c(0.03, 0.050239, 0.1)), c(8.73, 11.7, 5.43), tolerance = 2e-3)
})

test_that("dkg integrates to 1, is even in c and is the derivative of pkg", {
  for (c in cs) {
    expect_equal(integrate_kg(function(x) dkg(x, c), 0, Inf, c), 1, tolerance = 1e-10,
                 info = paste("c =", c))
  }
  x <- c(0.002, 0.01, 0.03, 0.07, 1 / (4 * pi), 0.09, 0.15, 0.4, 1.5)
  for (c in c(0, 1, 5, 20)) {
    expect_identical(dkg(x, -c), dkg(x, c))
    h <- 1e-5 * x
    slope <- (pkg(x + h, c) - pkg(x - h, c)) / (2 * h)
    keep <- dkg(x, c) > 1e-200
    expect_equal(slope[keep], dkg(x, c)[keep], tolerance = 1e-7, info = paste("c =", c))
  }
})

test_that("pkg of KG(1, 0) is the Kolmogorov limiting law at pi sqrt(q)", {
  q <- c(0.002, 0.005, 0.01, 0.03, 0.05, 1 / (4 * pi), 0.1, 0.2, 0.5, 1)
  expect_equal(pkg(q), kolmogorov(pi * sqrt(q)), tolerance = 1e-13)
  # The far upper tail is 2 sum (-1)^(j-1) exp(-2 j^2 y^2), accurate where 1 - p is 0.
  q <- c(1, 2, 5, 20)
  y <- pi * sqrt(q)
  expect_equal(pkg(q, lower.tail = FALSE), 2 * (exp(-2 * y^2) - exp(-8 * y^2)), tolerance = 1e-14)
  expect_equal(pkg(100, lower.tail = FALSE, log.p = TRUE), log(2) - 200 * pi^2, tolerance = 1e-15)
  # The far lower tail: sqrt(2/(pi q)) exp(-1/(8q)), below the smallest double at q = 1e-4.
  expect_equal(pkg(1e-4, log.p = TRUE), 0.5 * log(2 / (pi * 1e-4)) - 1250, tolerance = 1e-15)
  # With the tilt it gains the factor sinh(u)/u exp(-c^2 q/2), up to a
  # relative (c q)^2, down to where the normal-tail terms round away.
  q <- 10^-(5:12)
  expect_no_warning(p <- pkg(q, 2, log.p = TRUE))
  expect_equal(p, log(sinh(1)) + 0.5 * log(2 / (pi * q)) - 1 / (8 * q) - 2 * q, tolerance = 1e-15)
})

test_that("pkg agrees with integrate() of dkg to 1e-10 in both tails", {
  for (c in cs) {
    m <- 1 / (2 * c + 12)
    q <- sort(c(m * c(0.1, 0.3, 0.6, 1, 1.5, 2, 4, 8), 0.0795, 0.0797, 0.2, 0.6, 2))
    for (i in seq_along(q)) {
      lower <- integrate_kg(function(x) dkg(x, c), 0, q[i], c)
      upper <- integrate_kg(function(x) dkg(x, c), q[i], Inf, c)
      info <- sprintf("c = %g, q = %g", c, q[i])
      if (lower > 1e-300) expect_equal(pkg(q[i], c), lower, tolerance = 1e-10, info = info)
      if (upper > 1e-300) {
        expect_equal(pkg(q[i], c, lower.tail = FALSE), upper, tolerance = 1e-10, info = info)
      }
    }
  }
})

test_that("lower.tail and log.p: the tails add to 1 and stay accurate beyond the smallest double", {
  grid <- expand.grid(q = c(1e-3, 0.01, 0.04, 0.0795, 0.0797, 0.12, 0.3, 1), c = c(0, 0.7, 6, 30))
  lower <- pkg(grid$q, grid$c)
  upper <- pkg(grid$q, grid$c, lower.tail = FALSE)
  expect_equal(lower + upper, rep(1, nrow(grid)), tolerance = 1e-15)
  expect_equal(pkg(grid$q, grid$c, log.p = TRUE), log(lower), tolerance = 1e-14)
  expect_equal(pkg(grid$q, grid$c, lower.tail = FALSE, log.p = TRUE), log(upper), tolerance = 1e-14)
  # Log tails far below 1e-308, against integrate() of the density rescaled
  # by its value at q, over the 100 e-folds of its decay beyond (or before) q.
  # Far beyond them the m = 1 exponent -(2|c|q - 1)^2/(8q) dominates, up to
  # logarithmic terms (here about 36 of 2.5e10).
  expect_equal(pkg(0.05, 1e6, lower.tail = FALSE, log.p = TRUE), -(1e5 - 1)^2 / 0.4, tolerance = 1e-8)
  cases <- data.frame(q = c(0.5, 0.01, 0.0795, 0.3, 0.02, 1.5e-4, 1e-4),
                      c = c(100, 1000, 1000, 1e4, 1e4, 0, 50),
                      lower.tail = c(FALSE, FALSE, FALSE, FALSE, FALSE, TRUE, TRUE))
  for (i in seq_len(nrow(cases))) {
    q <- cases$q[i]
    c <- cases$c[i]
    l0 <- dkg(q, c, log = TRUE)
    rate <- abs(dkg(q * (1 + 1e-7), c, log = TRUE) - l0) / (q * 1e-7)
    f <- function(x) exp(dkg(x, c, log = TRUE) - l0)
    ends <- if (cases$lower.tail[i]) c(max(0, q - 100 / rate), q) else c(q, q + 100 / rate)
    expected <- l0 + log(integrate(f, ends[1], ends[2], rel.tol = 1e-11, abs.tol = 0)$value)
    expect_lt(expected, -708)
    expect_equal(pkg(q, c, lower.tail = cases$lower.tail[i], log.p = TRUE), expected,
                 tolerance = 1e-12, info = paste("case", i))
  }
})

test_that("dkg and pkg stay finite, in range and warning-free over the whole parameter range", {
  grid <- expand.grid(q = 10^seq(-12, 3, by = 0.25), c = c(0, 10^seq(-12, 7, by = 0.5)))
  q <- grid$q
  c <- grid$c
  expect_no_warning({
    log_density <- dkg(q, c, log = TRUE)
    log_lower <- pkg(q, c, log.p = TRUE)
    log_upper <- pkg(q, c, lower.tail = FALSE, log.p = TRUE)
    lower <- pkg(q, c)
    upper <- pkg(q, c, lower.tail = FALSE)
  })
  expect_false(anyNA(c(log_density, log_lower, log_upper)))
  expect_true(all(log_density < Inf & log_lower <= 0 & log_upper <= 0))
  expect_equal(lower + upper, rep(1, length(q)), tolerance = 1e-14)
})

test_that("kg_mean and kg_var equal the moments of dkg", {
  for (c in c(0, 0.5, 1, 2.999999, 3.000001, 5, 20, 100)) {
    f <- function(x) dkg(x, c)
    mean <- integrate_kg(function(x) x * f(x), 0, Inf, c)
    second <- integrate_kg(function(x) x^2 * f(x), 0, Inf, c)
    expect_equal(kg_mean(1, c), mean, tolerance = 1e-10, info = paste("c =", c))
    expect_equal(kg_var(1, c), second - mean^2, tolerance = 1e-9, info = paste("c =", c))
  }
})

test_that("kg_mean and kg_var agree with large samples of the sampler", {
  # 1e5 draws per case.  The mean's z-score is standard normal under the
  # right law, so each check passes with probability 1 - 7e-6; a mean off by
  # 1% shifts it by 5.0, 5.1, 12.6 and 24.5 in the four cases, so a 2% error
  # fails with probability above 0.9999.  The variance's z-score takes its
  # standard error from the sample fourth central moment.
  cases <- data.frame(b = c(1, 1, 3, 2), c = c(0, 2, 10, 60))
  set.seed(20240607)
  for (i in seq_len(nrow(cases))) {
    x <- .Call("_zelko_rkgcpp", 1e5, cases$b[i], cases$c[i], PACKAGE = "zelko")
    n <- length(x)
    mu <- kg_mean(cases$b[i], cases$c[i])
    s2 <- kg_var(cases$b[i], cases$c[i])
    z_mean <- (mean(x) - mu) / sqrt(s2 / n)
    m4 <- mean((x - mean(x))^4)
    z_var <- (var(x) - s2) / sqrt((m4 - s2^2) / n)
    expect_lt(abs(z_mean), 4.5)
    expect_lt(abs(z_var), 4.5)
  }
})

test_that("kg_mean and kg_var are continuous at c = 0 and exact for large |c|", {
  # Near 0 they follow 1/12 - u^2/180 and 1/360 - u^2/1890, u = c/2; a closed
  # form that cancels would miss the u^2 term by 1e-16/u^2.
  u <- c(5e-5, 5e-3)
  expect_equal((kg_mean(1, 2 * u) - 1 / 12) / (-u^2 / 180), c(1, 1), tolerance = 1e-5)
  expect_equal((kg_var(1, 2 * u) - 1 / 360) / (-u^2 / 1890), c(1, 1), tolerance = 1e-5)
  expect_equal(kg_mean(1, c(0, 1e-8)), c(1, 1) / 12, tolerance = 1e-16)
  expect_equal(kg_var(1, c(0, 1e-8)), c(1, 1) / 360, tolerance = 1e-16)
  # Above |c| = 40, coth(|c|/2) = 1 in double precision and the closed forms
  # are b (1 - 2/|c|) / (2|c|) and b (1 - 4/|c|) / (2|c|^3) exactly.
  c <- c(1e3, -1e8, 1e150)
  expect_equal(kg_mean(3, c), 3 * (1 - 2 / abs(c)) / (2 * abs(c)), tolerance = 1e-15)
  expect_equal(kg_var(3, c[1:2]), 3 * (1 - 4 / abs(c[1:2])) / (2 * abs(c[1:2])^3), tolerance = 1e-15)
})

test_that("edge values, recycling and propagation follow base R", {
  cases <- list(
    list(got = dkg(c(-1, 0, Inf, -Inf), 2), want = c(0, 0, 0, 0)),
    list(got = dkg(c(0, Inf), 2, log = TRUE), want = c(-Inf, -Inf)),
    list(got = pkg(c(-1, 0, Inf), 2), want = c(0, 0, 1)),
    list(got = pkg(c(-1, 0, Inf), 2, lower.tail = FALSE), want = c(1, 1, 0)),
    list(got = pkg(c(0, Inf), 2, log.p = TRUE), want = c(-Inf, 0)),
    list(got = dkg(c(NA, NaN, 0.1, 0.1), c(1, 1, NA, NaN)), want = c(NA, NaN, NA, NaN)),
    list(got = pkg(c(NA, NaN, 0.1, 0.1), c(1, 1, NA, NaN)), want = c(NA, NaN, NA, NaN)),
    list(got = kg_mean(c(NA, NaN, 1, 1), c(1, 1, NA, NaN)), want = c(NA, NaN, NA, NaN)),
    list(got = kg_var(c(NA, 1), c(1, NA)), want = c(NA_real_, NA_real_)),
    list(got = dkg(numeric(0), 1:3), want = numeric(0)),
    list(got = pkg(0.1, numeric(0)), want = numeric(0)),
    list(got = kg_mean(numeric(0), 1), want = numeric(0)),
    list(got = kg_var(1, numeric(0)), want = numeric(0)),
    list(got = dkg(c(0.05, 0.1, 0.2, 0.4), c(1, 3)),
         want = c(dkg(0.05, 1), dkg(0.1, 3), dkg(0.2, 1), dkg(0.4, 3))),
    list(got = pkg(c(0.05, 0.1), c(0, 1, 2, 3)),
         want = c(pkg(0.05, 0), pkg(0.1, 1), pkg(0.05, 2), pkg(0.1, 3))),
    list(got = kg_mean(c(1, 2), c(0, 1, 2, 3)),
         want = c(kg_mean(1, 0), kg_mean(2, 1), kg_mean(1, 2), kg_mean(2, 3))),
    list(got = dkg(0.1, TRUE), want = dkg(0.1, 1)),
    list(got = pkg(0.1, 2L, lower.tail = c(FALSE, TRUE)), want = pkg(0.1, 2, lower.tail = FALSE))
  )
  for (i in seq_along(cases)) expect_identical(cases[[i]]$got, cases[[i]]$want, info = paste("case", i))
})

test_that("invalid parameters give NaN with one warning; wrong types are errors naming the argument", {
  nan_cases <- list(
    quote(dkg(c(0.1, 0.2), c(1, Inf))),
    quote(pkg(c(0.1, 0.2), c(-Inf, Inf))),
    quote(kg_mean(c(-1, 1, -2), 1)),
    quote(kg_var(1, c(2, -Inf)))
  )
  for (call in nan_cases) {
    expect_warning(value <- eval(call), "NaNs produced", fixed = TRUE)
    expect_true(any(is.nan(value)), info = deparse(call))
    expect_false(anyNA(value[!is.nan(value)]), info = deparse(call))
  }
  errors <- data.frame(
    call = c("dkg('a')", "dkg(1, list(1))", "dkg(1, log = NA)", "pkg(1i)", "pkg(1, 'a')",
             "pkg(1, lower.tail = 'yes')", "pkg(1, log.p = logical(0))",
             "kg_mean('1', 1)", "kg_var(1, factor(1))"),
    message = c("'x' must be numeric", "'c' must be numeric", "'log' must be TRUE or FALSE",
                "'q' must be numeric", "'c' must be numeric", "'lower.tail' must be TRUE or FALSE",
                "'log.p' must be TRUE or FALSE", "'b' must be numeric", "'c' must be numeric"))
  for (i in seq_len(nrow(errors))) {
    expect_error(eval(parse(text = errors$call[i])), errors$message[i], fixed = TRUE,
                 info = errors$call[i])
  }
})

test_that("the compiled dkg and pkg agree with the plain-R transcription", {
  # The transcription sums the normal-tail terms as separate logs; for
  # |c| <= 1000 both are accurate, and they agree to rounding.  Densities and
  # tails are compared by relative error on the linear scale (through the
  # difference of logs, so that values below the smallest double count too).
  grid <- expand.grid(q = c(10^seq(-4, 1, by = 0.25), 1 / (4 * pi) * c(0.999, 1.001)),
                      c = c(0, 1e-4, 0.3, 2, 7.4, 7.6, 25, 150, 1000))
  q <- grid$q
  c <- grid$c
  # Far out the values are e^-(millions) at the largest c; their logs then
  # agree to a few units in the last place of the exponent.
  agree <- function(got, want) all(ifelse(got == want, 0, abs(expm1(got - want))) <= pmax(1e-12, 1e-15 * abs(want)))
  expect_true(agree(dkg(q, c, log = TRUE), kg_log_density_oracle(q, c)))
  for (lower in c(TRUE, FALSE)) {
    expect_true(agree(pkg(q, c, lower.tail = lower, log.p = TRUE), kg_log_cdf_oracle(q, c, lower.tail = lower)),
                info = paste("lower.tail =", lower))
  }
})

test_that("pkg and dkg stay in range for every finite c, however large", {
  # Around the mode 1/(2|c|), where the fault showed (P(X > q) = Inf at
  # c = 1e220), and at fixed points; c up to the largest double.  The
  # density at the mode grows like |c|^(3/2)/sqrt(pi) and exceeds the largest
  # double from |c| of about 5e205: its log stays finite, the density is Inf only
  # where its log exceeds log(.Machine$double.xmax).
  expect_identical(pkg(1.01 / 2e220, 1e220, lower.tail = FALSE), 0)
  expect_identical(pkg(1.01 / 2e220, 1e220, lower.tail = FALSE, log.p = TRUE) < -1e200, TRUE)
  for (c in c(10^seq(0, 300, by = 10), 1e-300, .Machine$double.xmax)) {
    q <- c(c(1e-3, 0.5, 0.9, 0.99, 1, 1.01, 1.1, 2, 10, 1e3) / (2 * c), 1e-3, 0.05, 0.0795, 0.08, 0.3, 10, 1e300)
    q <- q[q > 0 & q < Inf]
    info <- paste("c =", c)
    expect_no_warning({
      ld <- dkg(q, c, log = TRUE)
      d <- dkg(q, c)
      lo <- pkg(q, c, log.p = TRUE)
      up <- pkg(q, c, lower.tail = FALSE, log.p = TRUE)
      p_lo <- pkg(q, c)
      p_up <- pkg(q, c, lower.tail = FALSE)
    })
    expect_true(all(!is.na(ld) & ld < Inf), info = info)
    expect_true(all(!is.na(d) & (d < Inf | ld > log(.Machine$double.xmax))), info = info)
    expect_true(all(!is.na(c(lo, up)) & lo <= 0 & up <= 0), info = info)
    expect_true(all(p_lo >= 0 & p_lo <= 1 & p_up >= 0 & p_up <= 1), info = info)
    expect_equal(p_lo + p_up, rep(1, length(q)), tolerance = 1e-14, info = info)
    expect_identical(pkg(q, c), pkg(q, -c))
  }
})

test_that("pkg agrees with integrate() of dkg at large |c|", {
  # KG(1, c) concentrates around 1/(2|c|) with relative width about
  # sqrt(2/|c|); integrate() follows it on the scale y = 2|c|x.  A double x
  # resolves y only to 1e-16, which moves the standardised point by
  # 1e-16 sqrt(|c|/2): about 1e-6 at c = 1e20, so the tolerance grows with c.
  for (c in c(1e6, 1e10, 1e20)) {
    w <- sqrt(2 / c)
    f <- function(y) dkg(y / (2 * c), c) / (2 * c)
    for (z in c(-6, -1, 0.5, 3, 8)) {
      y <- 1 + z * w
      tol <- max(1e-10, 1e-16 * sqrt(c) * 10 * (1 + z^2))
      lower <- integrate(f, max(0, 1 - 40 * w), y, rel.tol = tol / 10, abs.tol = 0)$value
      upper <- integrate(f, y, 1 + 60 * w, rel.tol = tol / 10, abs.tol = 0)$value
      info <- sprintf("c = %g, z = %g", c, z)
      expect_rel_equal(pkg(y / (2 * c), c), lower, tol, info = info)
      expect_rel_equal(pkg(y / (2 * c), c, lower.tail = FALSE), upper, tol, info = info)
    }
  }
})

qkg_cs <- c(0, 1e-3, 1, 10, 100, 1e4, 1e6)

test_that("qkg inverts pkg to 1e-12 relative in both tails, on both scales", {
  # Log tail probabilities from 1e-300 (and -2000 on the log scale) to
  # 1 - 1e-16, both tails.  The error of x implied by a round trip is the
  # error of log P over its slope d log P / d log x = x f(x) / P(x), taken
  # in the tail that holds the smaller probability (the other is 1 minus it).
  log_p <- c(-2000, log(c(1e-300, 1e-100, 1e-16, 1e-4, 0.1, 0.5, 0.9)), log1p(-c(1e-4, 1e-10, 1e-16)))
  for (c in qkg_cs) {
    for (lower in c(TRUE, FALSE)) {
      info <- sprintf("c = %g, lower.tail = %s", c, lower)
      x <- qkg(log_p, c, lower.tail = lower, log.p = TRUE)
      expect_true(all(x > 0 & x < Inf), info = info)
      expect_false(is.unsorted(if (lower) x else rev(x)), info = info)
      small <- log_p < log(0.5)
      target <- ifelse(small, log_p, log(-expm1(log_p)))
      tail <- ifelse(small, lower, !lower)
      got <- ifelse(tail, pkg(x, c, log.p = TRUE), pkg(x, c, lower.tail = FALSE, log.p = TRUE))
      slope <- exp(log(x) + dkg(x, c, log = TRUE) - got)
      expect_lt(max(abs(got - target) / slope), 1e-12)
      # On the probability scale, where it is representable.
      p <- exp(log_p)
      keep <- p > 0 & log_p < log(0.95)  # exp() of a log near 0 loses the digits of 1 - p
      expect_equal(qkg(p[keep], c, lower.tail = lower), x[keep], tolerance = 1e-12, info = info)
    }
  }
})

test_that("qkg inverts pkg between the nodes of its first-guess table and at its edges", {
  # The solver starts from a quantile tabulated in the normal score z
  # (|z| <= 6.4) and v = 2 sqrt(mean) (0 at |c| = Inf, 2 sqrt(1/12) at
  # c = 0); beyond log p = -20 from the tails' asymptotic terms.  Values of
  # c between the nodes of v, and tail probabilities on both sides of the
  # switch at e^-20 (z = -5.9), must give the root as closely as elsewhere.
  cs <- c(1e-9, 0.37, 2.9, 7.7, 31, 260, 5e3, 3e7)
  log_p <- c(-20.5, -20, -19.5, -12, log(c(0.02, 0.3, 0.5)))
  for (c in cs) {
    for (lower in c(TRUE, FALSE)) {
      x <- qkg(log_p, c, lower.tail = lower, log.p = TRUE)
      got <- pkg(x, c, lower.tail = lower, log.p = TRUE)
      slope <- exp(log(x) + dkg(x, c, log = TRUE) - got)
      expect_lt(max(abs(got - log_p) / slope), 1e-12, label = sprintf("c = %g, lower.tail = %s", c, lower))
    }
  }
})

test_that("qkg recovers x from pkg(x) over the whole range of x", {
  # x from far in the lower tail (P below 1e-300) to far in the upper tail,
  # through the switch point 1/(4 pi); each through the tail that is small.
  for (c in qkg_cs) {
    m <- 1 / (2 * c + 12)
    x <- m * c(1e-3, 0.05, 0.3, 0.7, 1, 1.3, 2, 5, 30)
    x <- sort(c(x, 1 / (4 * pi), 0.5))
    above <- pkg(x, c, log.p = TRUE) > log(0.5)
    back <- ifelse(above,
                   qkg(pkg(x, c, lower.tail = FALSE, log.p = TRUE), c, lower.tail = FALSE, log.p = TRUE),
                   qkg(pkg(x, c, log.p = TRUE), c, log.p = TRUE))
    expect_rel_equal(back, x, 1e-12, info = paste("c =", c))
  }
})

test_that("qkg agrees with integrate() of dkg", {
  cases <- data.frame(p = c(1e-6, 0.05, 0.5, 0.95, 0.999999, 0.3, 1e-3),
                      c = c(0, 0, 1, 3, 20, 100, 1000))
  for (i in seq_len(nrow(cases))) {
    x <- qkg(cases$p[i], cases$c[i])
    got <- integrate_kg(function(t) dkg(t, cases$c[i]), 0, x, cases$c[i])
    expect_equal(got, cases$p[i], tolerance = 1e-10, info = paste("case", i))
  }
  # The upper tail beyond a quantile far out, as a relative error.
  x <- qkg(1e-40, 2, lower.tail = FALSE)
  # Its rate is 2 pi^2 + c^2/2, so (x, x + 2) holds all but e^-43 of it.
  expect_rel_equal(integrate(function(t) dkg(t, 2), x, x + 2, rel.tol = 1e-12)$value, 1e-40, 1e-9)
})

test_that("qkg follows base R's conventions for edges, NA, recycling and attributes", {
  cases <- list(
    list(got = qkg(c(0, 1), 2), want = c(0, Inf)),
    list(got = qkg(c(0, 1), 2, lower.tail = FALSE), want = c(Inf, 0)),
    list(got = qkg(c(-Inf, 0), 2, log.p = TRUE), want = c(0, Inf)),
    list(got = qkg(c(-Inf, 0), 2, lower.tail = FALSE, log.p = TRUE), want = c(Inf, 0)),
    list(got = qkg(c(NA, NaN, 0.5, 0.5), c(1, 1, NA, NaN)), want = c(NA, NaN, NA, NaN)),
    list(got = qkg(numeric(0), 1), want = numeric(0)),
    list(got = qkg(0.5, numeric(0)), want = numeric(0)),
    list(got = qkg(c(0.1, 0.9), c(0, 1, 2, 3)),
         want = c(qkg(0.1, 0), qkg(0.9, 1), qkg(0.1, 2), qkg(0.9, 3))),
    list(got = qkg(0.3, -4), want = qkg(0.3, 4)),
    list(got = qkg(0.3, TRUE), want = qkg(0.3, 1)),
    list(got = qkg(log(0.2), 1, log.p = TRUE), want = qkg(0.2, 1)),
    list(got = qkg(c(a = 0.1, b = 0.5), 1), want = c(a = qkg(0.1, 1), b = qkg(0.5, 1))),
    list(got = qkg(matrix(0.5, 2, 2), 1), want = matrix(qkg(0.5, 1), 2, 2)),
    list(got = pkg(c(a = 0.1), 1:2), want = c(pkg(0.1, 1), pkg(0.1, 2))),
    list(got = dkg(matrix(0.1, 1, 2), 1), want = matrix(dkg(0.1, 1), 1, 2))
  )
  for (i in seq_along(cases)) expect_identical(cases[[i]]$got, cases[[i]]$want, info = paste("case", i))
  expect_equal(qkg(0.2, 1, lower.tail = FALSE), qkg(0.8, 1), tolerance = 1e-15)
  nan_cases <- list(list(call = quote(qkg(c(-0.1, 0.5, 1.1), 1)), nan = c(TRUE, FALSE, TRUE)),
                    list(call = quote(qkg(c(0.5, 0.1), c(1, Inf))), nan = c(FALSE, TRUE)),
                    list(call = quote(qkg(c(-0.5, 0.5), 1, log.p = TRUE)), nan = c(FALSE, TRUE)))
  for (case in nan_cases) {
    expect_warning(value <- eval(case$call), "NaNs produced", fixed = TRUE)
    expect_identical(is.nan(value), case$nan, info = deparse(case$call))
    expect_false(anyNA(value[!case$nan]))
  }
  expect_no_warning(qkg(c(NA, NaN), 1))
  errors <- data.frame(call = c("qkg('a')", "qkg(0.5, list(1))", "qkg(0.5, lower.tail = NA)",
                                "qkg(0.5, log.p = 'no')"),
                       message = c("'p' must be numeric", "'c' must be numeric",
                                   "'lower.tail' must be TRUE or FALSE", "'log.p' must be TRUE or FALSE"))
  for (i in seq_len(nrow(errors))) {
    expect_error(eval(parse(text = errors$call[i])), errors$message[i], fixed = TRUE, info = errors$call[i])
  }
})

test_that("dkg and pkg match 2000-bit reference values in both tails, c up to 1e8", {
  # fixtures/kg-reference.R computes the series at the exact double points in
  # MPFR.  A log-value L carries an absolute error of a few units in the last
  # place of L itself, that is a relative error of the value of about
  # 1e-16 |L|; beyond that, 1e-14.
  ref <- read.csv(test_path("fixtures", "kg-reference.csv"), colClasses = "character")
  q <- as.numeric(ref$q)
  c <- as.numeric(ref$c)
  got <- list(log_density = dkg(q, c, log = TRUE), log_lower = pkg(q, c, log.p = TRUE),
              log_upper = pkg(q, c, lower.tail = FALSE, log.p = TRUE))
  for (col in names(got)) {
    want <- as.numeric(ref[[col]])
    err <- abs(expm1(got[[col]] - want))
    tol <- 1e-14 + 1e-15 * abs(want)
    expect_true(all(err <= tol), info = sprintf("%s: worst at q = %s, c = %s (error %.3g)", col,
                                                 ref$q[which.max(err / tol)], ref$c[which.max(err / tol)],
                                                 max(err)))
  }
  # The points reach far into both tails.
  expect_lt(min(as.numeric(ref$log_lower)), -690)
  expect_lt(min(as.numeric(ref$log_upper)), -690)
})

test_that("dkg, pkg and qkg neither draw nor touch the generator state", {
  env <- globalenv()
  set.seed(1)
  seed <- get(".Random.seed", envir = env)
  dkg(c(0.05, 0.2), 1)
  pkg(c(0.05, 0.2), 1, lower.tail = FALSE)
  qkg(c(0.1, 0.9), c(0, 30))
  expect_identical(get(".Random.seed", envir = env), seed)
  rm(".Random.seed", envir = env)
  qkg(0.5, 2)
  expect_false(exists(".Random.seed", envir = env, inherits = FALSE))
  set.seed(NULL)
})

test_that("edge values of every argument in every combination give values in range", {
  # Each pair of awkward doubles: zeros, subnormals, the largest double,
  # infinities, NA and NaN.  Besides NA/NaN inputs and an infinite c, the
  # only NaN is qkg's for p outside [0, 1].
  v <- c(0, -0, 5e-324, 1e-300, 1e-10, 1e-6, 0.05, 1 / (4 * pi), 0.5, 1 - 1e-16, 1, 2, 1e6, 1e154,
         1e300, .Machine$double.xmax, -1, Inf, -Inf, NA, NaN)
  grid <- expand.grid(x = v, c = v)
  x <- grid$x
  c <- grid$c
  missing <- is.na(x) | is.na(c)
  bad_c <- !missing & is.infinite(c)
  suppressWarnings({
    d <- dkg(x, c)
    ld <- dkg(x, c, log = TRUE)
    p <- pkg(x, c)
    lp <- pkg(x, c, lower.tail = FALSE, log.p = TRUE)
    qx <- qkg(x, c)
    qu <- qkg(x, c, lower.tail = FALSE)
  })
  ok <- !missing & !bad_c
  expect_identical(is.na(d), missing | bad_c)
  expect_identical(is.na(p), missing | bad_c)
  expect_identical(is.na(lp), missing | bad_c)
  expect_true(all(d[ok] >= 0 & ld[ok] < Inf & p[ok] >= 0 & p[ok] <= 1 & lp[ok] <= 0))
  in_unit <- ok & x >= 0 & x <= 1
  expect_identical(is.na(qx), missing | bad_c | (!missing & !in_unit))
  expect_true(all(qx[in_unit] >= 0 & qu[in_unit] >= 0))
  # Monotone in p, the tails mirrored.
  for (cc in c(0, 2, 1e6)) {
    p <- c(0, 5e-324, 1e-300, 1e-10, 0.3, 0.5, 0.7, 1 - 1e-10, 1)
    expect_false(is.unsorted(qkg(p, cc)), info = paste("c =", cc))
    expect_false(is.unsorted(rev(qkg(p, cc, lower.tail = FALSE))), info = paste("c =", cc))
  }
})

test_that("kg_mean and kg_var stay ~ 1/(2|c|) and 1/(2|c|^3) up to the largest double", {
  cc <- c(1e100, 1e102, 1e103, 1e106, 1e200, 9e307, .Machine$double.xmax)
  for (s in c(1, -1)) {
    expect_rel_equal(kg_mean(1, s * cc), 1 / 2 / cc, 1e-14)
    # 1/(2 c^3), by division in turn; below the smallest double it is 0.
    expect_rel_equal(kg_var(1, s * cc), 1 / 2 / cc / cc / cc, 1e-12)
  }
  expect_rel_equal(kg_var(1, 1e103), 5e-310, 1e-4)
})
