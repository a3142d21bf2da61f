# dkolmogorov, pkolmogorov, qkolmogorov and rkolmogorov: the Kolmogorov law
# as pi sqrt(X), X ~ KG(1, 0), against base R's series in the bulk and the
# two series forms of the law in the tails.

# log P(K > k) from 2 sum_j (-1)^(j-1) e^{-2 j^2 k^2}, for k >= 1
log_upper_series <- function(k) {
  j <- 2:6
  log(2) - 2 * k^2 + log1p(sum((-1)^(j - 1) * exp(-2 * (j^2 - 1) * k^2)))
}
# log P(K <= k) from the theta form sqrt(2 pi)/k sum_j e^{-(2j-1)^2 pi^2 / (8 k^2)},
# for k <= 1
log_lower_theta <- function(k) {
  j <- 2:6
  0.5 * log(2 * pi) - log(k) - pi^2 / (8 * k^2) + log1p(sum(exp(-((2 * j - 1)^2 - 1) * pi^2 / (8 * k^2))))
}

test_that("pkolmogorov agrees with stats' C_pKS2 in the bulk", {
  k <- seq(0.3, 3, by = 0.1)
  expect_equal(pkolmogorov(k), .Call(stats:::C_pKS2, k, 1e-12), tolerance = 1e-11)
})

test_that("both tails and the density keep their relative accuracy far out", {
  big <- c(1, 2, 5, 10, 20, 30)
  expect_log_prob(pkolmogorov(big, lower.tail = FALSE, log.p = TRUE), vapply(big, log_upper_series, 0), tol = 1e-12)
  expect_rel_equal(pkolmogorov(big[1:4], lower.tail = FALSE), exp(vapply(big[1:4], log_upper_series, 0)), 1e-12)
  small <- c(0.05, 0.1, 0.2, 0.5, 1)
  expect_log_prob(pkolmogorov(small, log.p = TRUE), vapply(small, log_lower_theta, 0), tol = 1e-12)
  expect_rel_equal(pkolmogorov(small[-1]), exp(vapply(small[-1], log_lower_theta, 0)), 1e-12)
  # the density is the derivative of the distribution function
  for (k in c(0.3, 0.8, 1.5, 4)) {
    expect_rel_equal(integrate(dkolmogorov, 0, k, rel.tol = 1e-13)$value, pkolmogorov(k), 1e-10)
  }
  expect_rel_equal(dkolmogorov(6, log = TRUE), log(8 * 6) - 2 * 36 + log1p(-4 * exp(-6 * 36)), 1e-12)
})

test_that("quantiles invert both tails", {
  p <- c(1e-300, 1e-10, 0.05, 0.5)
  expect_rel_equal(pkolmogorov(qkolmogorov(p)), p, 1e-10)
  expect_rel_equal(pkolmogorov(qkolmogorov(p, lower.tail = FALSE), lower.tail = FALSE), p, 1e-10)
  expect_equal(qkolmogorov(0.95), 1.358099, tolerance = 1e-6)
})

test_that("conventions: attributes, NA, negative and infinite arguments, errors", {
  k <- c(a = -1, b = 0, c = 1, d = Inf, e = NA)
  expect_identical(names(pkolmogorov(k)), names(k))
  expect_identical(unname(pkolmogorov(k)), c(0, 0, pkolmogorov(1), 1, NA))
  expect_identical(unname(dkolmogorov(k)), c(0, 0, dkolmogorov(1), 0, NA))
  expect_identical(dim(dkolmogorov(matrix(1:4 / 2, 2))), c(2L, 2L))
  expect_warning(expect_identical(qkolmogorov(c(0.5, 2))[2], NaN), "NaNs produced", fixed = TRUE)
  expect_error(pkolmogorov("a"), "'q' must be numeric", fixed = TRUE)
  expect_error(dkolmogorov(1, log = NA), "'log' must be TRUE or FALSE", fixed = TRUE)
})

test_that("rkolmogorov is pi sqrt(rkg(n, 1, 0)) and follows pkolmogorov (KS)", {
  for (method in c("default", "fast")) {
    set.seed(5)
    a <- rkolmogorov(50, method = method)
    set.seed(5)
    expect_identical(a, pi * sqrt(rkg(50, 1, 0, method = method)))
  }
  skip_if_memcheck()
  # n = 2e4: the KS critical value at level 1e-3 is 0.0138, so a law off by
  # 0.025 in its distribution function fails with probability above 0.999;
  # the seed is fixed.
  set.seed(7)
  for (method in c("default", "fast")) {
    expect_gt(ks.test(rkolmogorov(2e4, method = method), pkolmogorov)$p.value, 1e-3)
  }
})
