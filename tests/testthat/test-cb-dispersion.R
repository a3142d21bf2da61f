# The dispersion phi: responses that are the means of phi continuous
# Bernoulli draws.  The fits recover a known phi and beta; the sampler's
# joint law of (beta, phi) is the exact one; a sampler that weighs phi
# without the Irwin-Hall normaliser fails the same check; cb_map maximises
# the exact joint log posterior.

# Data from the model: x uniform on (-1, 1), y the mean of phi b continuous
# Bernoulli draws at eta = beta0 + beta1 x.
dispersion_data <- function(n, beta, phi, b = 1, seed) {
  set.seed(seed)
  x <- runif(n, -1, 1)
  list(d = data.frame(x = x, y = rcb(n, beta[1] + beta[2] * x, size = phi * b)), b = b)
}

test_that("the fit recovers a known phi and covers beta", {
  skip_if_memcheck()
  beta <- c(0.5, 2)
  for (phi in c(1, 4, 20)) {
    sim <- dispersion_data(300, beta, phi, seed = 100 + phi)
    set.seed(phi)
    fit <- cb_gibbs(y ~ x, data = sim$d, phi = "estimate", n_iter = 1500, warmup = 300,
                    chains = 2)
    draws <- as.vector(fit$phi)
    # With 300 responses the posterior of phi has a relative sd of about
    # sqrt(2/300) = 8 %: its mode is the truth within 15 %, and nearly all
    # its mass within 35 %.  (Over seeds 1 to 5 the modes were within 10 %.)
    mode <- as.integer(names(which.max(table(draws))))
    expect_lte(abs(mode - phi), max(1, 0.15 * phi))
    expect_gt(mean(abs(draws - phi) <= max(1, 0.35 * phi)), 0.95)
    ci <- confint(fit, level = 0.99)
    expect_true(all(ci[, 1] < beta & beta < ci[, 2]), info = paste("phi", phi))
  }
})

# The exact joint posterior of (beta0, beta1, phi) on a grid: for each phi,
# the exact log likelihood (the Irwin-Hall normaliser written as its
# alternating sum, exact in double for these small sizes) on a 61 x 61 grid
# over 7 sds of the beta posterior; normaliser = FALSE drops that factor.
exact_joint <- function(y, X, phis, prior, P0, normaliser = TRUE) {
  irwin_hall <- function(s, m) {
    k <- 0:floor(s)
    sum((-1)^k * choose(m, k) * (s - k)^(m - 1)) / factorial(m - 1)
  }
  fn <- function(beta, phi) {
    eta <- drop(X %*% beta)
    sum(phi * cb_loglik(eta, y)) - sum(beta^2) * P0 / 2
  }
  mode <- optim(c(0, 0), fn, phi = phis[length(phis) %/% 2 + 1], method = "BFGS",
                hessian = TRUE, control = list(fnscale = -1))
  scale <- sqrt(diag(solve(-mode$hessian))) * 1.5
  axes <- lapply(1:2, function(j) mode$par[j] + scale[j] * seq(-7, 7, length.out = 61))
  grid <- as.matrix(expand.grid(axes))
  eta <- X %*% t(grid)
  parts <- lapply(seq_along(phis), function(k) {
    phi <- phis[k]
    log_norm <- if (normaliser) sum(log(phi * vapply(phi * y, irwin_hall, numeric(1), m = phi))) else 0
    colSums(phi * cb_loglik(eta, y)) - P0 / 2 * rowSums(grid^2) + log_norm + log(prior[k])
  })
  lp <- unlist(parts)
  w <- exp(lp - max(lp))
  w <- w / sum(w)
  which_phi <- rep(phis, each = nrow(grid))
  beta <- grid[rep(seq_len(nrow(grid)), length(phis)), ]
  list(mean = colSums(w * beta), sd = sqrt(colSums(w * sweep(beta, 2, colSums(w * beta))^2)),
       phi = vapply(phis, function(p) sum(w[which_phi == p]), numeric(1)))
}

# Batch-means standard error of a chain's mean (40 batches).
batch_se <- function(z, batches = 40) {
  len <- length(z) %/% batches
  sd(colMeans(matrix(z[seq_len(len * batches)], len))) / sqrt(batches)
}

test_that("the joint posterior of (beta, phi) is the exact one, and a sampler without the normaliser fails", {
  skip_if_memcheck()
  sim <- dispersion_data(40, c(0.3, 1.5), 3, seed = 7)
  X <- model.matrix(~ x, sim$d)
  prior <- c(1, 1, 1, 1, 1, 1) / 6
  exact <- exact_joint(sim$d$y, X, 1:6, prior, P0 = 0.25)
  # the data leave phi uncertain, so its law is tested, not one point
  expect_lt(max(exact$phi), 0.8)
  set.seed(8)
  fit <- cb_gibbs(y ~ x, data = sim$d, phi = "estimate", phi_prior = prior, prior_precision = 0.25,
                  n_iter = 20000, warmup = 500, chains = 1)
  m <- as.matrix(fit)
  # Means within 5 batch-means standard errors, sds within 5 %, P(phi = k)
  # within 5 standard errors: a right sampler fails with probability below
  # 1e-5.
  for (j in 1:2) {
    expect_lt(abs(mean(m[, j]) - exact$mean[j]), 5 * batch_se(m[, j]))
    expect_lt(abs(sd(m[, j]) / exact$sd[j] - 1), 0.05)
  }
  freq <- tabulate(m[, "phi"], 6) / nrow(m)
  z_right <- vapply(1:6, function(k) abs(freq[k] - exact$phi[k]) / (batch_se(m[, "phi"] == k) + 1e-4),
                    numeric(1))
  expect_lt(max(z_right), 5)
  # The same chain with phi weighed by the prior alone (the Irwin-Hall
  # factor dropped) samples another law of phi: it fails the check by far.
  model <- zelko:::cb_model(sim$d$y, X, 1, 0, 0.25, "estimate", prior)
  model$dispersion$log_weight <- log(prior)
  set.seed(8)
  wrong <- zelko:::cb_chain(model, c(0, 0), 20000L, 500L, 1L, "fast")
  freq_wrong <- tabulate(wrong$phi, 6) / length(wrong$phi)
  z_wrong <- vapply(1:6, function(k) abs(freq_wrong[k] - exact$phi[k]) / (batch_se(wrong$phi == k) + 1e-4),
                    numeric(1))
  expect_gt(max(z_wrong), 20)
})

test_that("cb_map maximises the exact joint log posterior over beta and phi", {
  sim <- dispersion_data(60, c(-0.5, 2), 4, seed = 11)
  X <- model.matrix(~ x, sim$d)
  prior <- rep(1, 8)
  fit <- cb_map(y ~ x, data = sim$d, phi = "estimate", phi_prior = prior, prior_precision = 0.1)
  irwin_hall <- function(s, m) {
    k <- 0:floor(s)
    sum((-1)^k * choose(m, k) * (s - k)^(m - 1)) / factorial(m - 1)
  }
  profile <- vapply(1:8, function(phi) {
    norm <- sum(log(phi * vapply(phi * sim$d$y, irwin_hall, numeric(1), m = phi)))
    fn <- function(beta) sum(phi * cb_loglik(drop(X %*% beta), sim$d$y)) - 0.05 * sum(beta^2)
    optim(c(0, 0), fn, method = "BFGS", control = list(fnscale = -1, reltol = 1e-14))$value + norm
  }, numeric(1))
  expect_identical(fit$phi, which.max(profile))
  expect_equal(fit$log_posterior, max(profile) + log(1 / 8), tolerance = 1e-8)
  expect_equal(c(logLik(fit)), sum(dcb(sim$d$y, drop(X %*% coef(fit)), size = fit$phi, log = TRUE)))
  expect_identical(attr(logLik(fit), "df"), 3L)
  # at the fixed phi the same mode
  expect_equal(coef(cb_map(y ~ x, data = sim$d, phi = fit$phi, prior_precision = 0.1)), coef(fit),
               tolerance = 1e-8)
})

test_that("print, predictions, simulation and log-likelihood use size = phi b", {
  sim <- dispersion_data(50, c(0, 1), 10, seed = 3)
  set.seed(4)
  fit <- cb_gibbs(y ~ x, data = sim$d, phi = "estimate", n_iter = 300, chains = 2)
  out <- capture.output(print(fit))
  expect_match(out, "^phi ", all = FALSE)
  expect_match(out, "phi: posterior mode [0-9]+", all = FALSE)
  expect_identical(dimnames(as.array(fit))$variable, c("(Intercept)", "x", "phi"))
  # phi's draws are an iteration x chain matrix also for a single draw
  one <- cb_gibbs(y ~ x, data = sim$d, phi = "estimate", n_iter = 1, warmup = 0, chains = 2)
  expect_identical(dim(one$phi), c(1L, 2L))
  expect_identical(dim(as.array(one)), c(1L, 2L, 3L))
  ll <- log_lik(fit)
  m <- as.matrix(fit)
  eta <- m[7, 1] + m[7, 2] * sim$d$x[5]
  expect_equal(unname(ll[7, 5]), dcb(sim$d$y[5], eta, size = m[7, "phi"], log = TRUE))
  # replicates as concentrated as the data: sd of y about sqrt(v/phi)
  reps <- simulate(fit, nsim = 200, seed = 1)
  expect_lt(abs(mean(sapply(reps, sd)) / sd(sim$d$y) - 1), 0.2)
})

test_that("bad dispersion arguments are errors that name them", {
  d <- data.frame(y = c(0.2, 0.5, 0.7), x = c(-1, 0, 1))
  cases <- list(
    list(quote(cb_map(y ~ x, d, phi = 0)), "'phi' must be a positive whole number"),
    list(quote(cb_map(y ~ x, d, phi = 2.5)), "'phi' must be a positive whole number"),
    list(quote(cb_map(y ~ x, d, phi = "fixed")), "'phi' must be a positive whole number (phi * b at most 10000) or \"estimate\""),
    list(quote(cb_gibbs(y ~ x, d, phi = c(1, 2))), "'phi' must be a positive whole number"),
    list(quote(cb_gibbs(y ~ x, d, phi = 2e4)), "'phi' must be a positive whole number (phi * b at most 10000)"),
    list(quote(cb_map(y ~ x, d, phi = "estimate", phi_prior = numeric(0))),
         "'phi_prior' must be non-negative finite weights, not all zero"),
    list(quote(cb_map(y ~ x, d, phi = "estimate", phi_prior = c(1, -1))),
         "'phi_prior' must be non-negative finite weights, not all zero"),
    list(quote(cb_map(y ~ x, d, phi = "estimate", phi_prior = c(0, 0))),
         "'phi_prior' must be non-negative finite weights, not all zero"),
    list(quote(cb_map(y ~ x, d, phi = "estimate", phi_prior = c(1, NA))),
         "'phi_prior' must be non-negative finite weights, not all zero"),
    list(quote(cb_map(y ~ x, d, b = 200, phi = "estimate", phi_prior = rep(1, 100))),
         "'phi_prior' is too long: phi * b must be at most 10000"),
    # with a response at 0 and no point masses only phi b = 1 has a
    # likelihood: a prior without weight there, or a b of 2, leaves none
    list(quote(suppressWarnings(cb_map(c(0, 0.5, 0.7), cbind(1, d$x), phi = "estimate",
                                       phi_prior = c(0, 1), boundary = "none"))),
         "'phi_prior' gives no weight to a phi under which the responses at 0 or 1 have positive density (only phi * b = 1 does): weigh phi = 1, or use boundary = \"inflate\""),
    list(quote(suppressWarnings(cb_gibbs(c(0, 0.5, 0.7), cbind(1, d$x), b = 2, phi = "estimate",
                                         phi_prior = c(1, 1), boundary = "none"))),
         "the response has 1 value at 0 or 1 with 'b' >= 2, where the mean of phi * b >= 2 continuous-Bernoulli draws has density 0 for every phi: use boundary = \"inflate\""),
    list(quote(cb_map(y ~ x, d, phi = 2, phi_prior = rep(1, 5))),
         "'phi_prior' is a prior for an estimated phi, but 'phi' is fixed at 2: give phi = \"estimate\" or leave 'phi_prior' out"),
    list(quote(cb_gibbs(y ~ x, d, phi_prior = 1 / seq_len(100))),
         "'phi_prior' is a prior for an estimated phi, but 'phi' is fixed at 1"),
    list(quote(cb_gibbs(d$y, cbind(1, d$x), phi = 3, phi_prior = 1)),
         "'phi_prior' is a prior for an estimated phi, but 'phi' is fixed at 3")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE)
})

test_that("a mode fit with phi estimated shows the phi of its mode in print and summary", {
  sim <- dispersion_data(50, c(0, 1), 10, seed = 3)
  fit <- cb_map(y ~ x, data = sim$d, phi = "estimate")
  line <- sprintf("50 observations; phi estimated on 1..10000: mode %d", fit$phi)
  expect_true(fit$phi > 1)
  expect_true(line %in% capture.output(print(fit)))
  expect_true(line %in% capture.output(print(summary(fit))))
  # the default prior is the documented one, cb_phi_prior() up to phi b = 10000
  expect_identical(coef(fit), coef(cb_map(y ~ x, data = sim$d, phi = "estimate",
                                          phi_prior = cb_phi_prior(10000))))
})
