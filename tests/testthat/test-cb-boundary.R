# Responses at exactly 0 and 1 (the zero-one-inflated model), and the reach
# of phi's prior: what the user is told, the exact posterior checked by
# simulation-based calibration (and a wrong Dirichlet count failing it), the
# likelihood and replicates of the inflated law, the default prior on phi
# and its warning at the top.

swiss_shares <- function() {
  d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10)
  d$agri[c(3, 10)] <- c(0, 1)
  d
}

test_that("boundary responses are never silent: a message, a warning or an error before sampling", {
  d <- swiss_shares()
  inflate <- paste0("the response has 1 value at 0 and 1 at 1, where the mean of phi * b >= 2 ",
                    "continuous-Bernoulli draws has density 0: they are modelled as point masses ",
                    "with probabilities pi0 and pi1, and beta and phi are fitted to the 45 values ",
                    "in (0, 1) (boundary = \"inflate\"; boundary = \"none\" drops this)")
  expect_message(cb_map(agri ~ educ, d, phi = "estimate"), inflate, fixed = TRUE)
  expect_message(cb_map(agri ~ educ, d, phi = 3), inflate, fixed = TRUE)
  # phi = 1 with b = 2: the size is phi b, and 0 and 1 have density 0 there too
  expect_message(cb_map(agri ~ educ, d, b = 2), inflate, fixed = TRUE)
  expect_warning(cb_map(agri ~ educ, d, phi = "estimate", boundary = "none"),
                 paste0("the response has 2 values at 0 or 1, where the mean of phi >= 2 ",
                        "continuous-Bernoulli draws has density 0: with boundary = \"none\" they force phi = 1"),
                 fixed = TRUE)
  # phi = 1 gives 0 and 1 positive density: no inflation, nothing to say
  expect_silent(fit <- cb_map(agri ~ educ, d))
  expect_false(fit$boundary$inflate)
  # with "inflate" asked for, nothing more is said
  expect_silent(cb_map(agri ~ educ, d, phi = "estimate", boundary = "inflate"))
  errors <- list(
    list(quote(cb_map(agri ~ educ, d, phi = 3, boundary = "none")),
         "the response has 2 values at 0 or 1, where the mean of phi = 3 continuous-Bernoulli draws has density 0: use boundary = \"inflate\" or phi = 1"),
    list(quote(cb_map(agri ~ educ, d, b = 2, boundary = "none")),
         "the response has 2 values at 0 or 1 with 'b' >= 2, where the mean of phi * b >= 2 continuous-Bernoulli draws has density 0 for every phi: use boundary = \"inflate\""),
    list(quote(cb_map(c(0, 1, 1), cbind(1, 1:3), boundary = "inflate")),
         "the response has no value strictly between 0 and 1: with boundary = \"inflate\" nothing is left to fit 'beta' and 'phi' to"),
    list(quote(cb_map(agri ~ educ, d, boundary_prior = c(1, 0, 1))),
         "'boundary_prior' must be 3 positive numbers, the Dirichlet weights of (pi0, pi1, 1 - pi0 - pi1)"),
    list(quote(cb_map(agri ~ educ, d, boundary_prior = c(1, 1))),
         "'boundary_prior' must be 3 positive numbers, the Dirichlet weights of (pi0, pi1, 1 - pi0 - pi1)"),
    list(quote(cb_map(agri ~ educ, d, boundary = "zero")),
         "'arg' should be one of")
  )
  for (case in errors) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
})

test_that("the inflated chain is the interior rows' chain followed by the documented Dirichlet draws", {
  d <- swiss_shares()
  set.seed(42)
  fit <- cb_gibbs(agri ~ educ, d, phi = "estimate", boundary = "inflate", n_iter = 60,
                  warmup = 20, chains = 1)
  after <- .Random.seed
  # The same stream: the chain of the 45 interior rows, then for each kept
  # draw three gammas in the order (zero, one, interior).
  set.seed(42)
  inner <- cb_gibbs(agri ~ educ, d[d$agri > 0 & d$agri < 1, ], phi = "estimate", n_iter = 60,
                    warmup = 20, chains = 1)
  shape <- c(1, 1, 1) + c(1, 1, 45)
  g <- matrix(rgamma(3 * 60, rep(shape, 60)), 3)
  expect_identical(fit$draws, inner$draws)
  expect_identical(fit$phi, inner$phi)
  expect_identical(unname(fit$boundary$pi[, 1, ]), unname(t(g[1:2, ]) / colSums(g)))
  expect_identical(.Random.seed, after)
  expect_identical(fit$boundary$counts, c(zero = 1L, one = 1L, interior = 45L))
  # every row is kept for the methods
  expect_identical(length(fitted(fit)), 47L)
})

test_that("without boundary responses the draws and the stream are those of the plain model", {
  d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10)
  runs <- lapply(c("auto", "none"), function(boundary) {
    set.seed(3)
    fit <- cb_gibbs(agri ~ educ, d, phi = 2, boundary = boundary, n_iter = 30, warmup = 10, chains = 1)
    list(draws = fit$draws, seed = .Random.seed)
  })
  expect_identical(runs[[1]], runs[[2]])
})

# Simulation-based calibration of the whole inflated model (Talts et al.,
# 2018): (pi0, pi1, pi2) ~ Dirichlet(1, 1, 4), beta ~ N(0, I), phi uniform
# on 1..4, 30 responses; each replicate ranks the truth among 39 draws
# thinned by 10 (ties of the discrete phi broken at random), and over 200
# replicates the ranks of each parameter, in 8 bins of 5, are uniform by a
# chi-square test.  A sampler whose Dirichlet count of zeros is off by 2
# (fitted with the prior weight 3 where the data came from 1) shifts pi0's
# posterior by about one posterior sd: its ranks of pi0 give p = 4e-41 at
# this seed, against p > 0.2 for every parameter of the right model.
sbc_ranks <- function(reps, fit_prior, seed) {
  set.seed(seed)
  a <- c(1, 1, 4)
  n <- 30
  x <- seq(-1, 1, length.out = n)
  t(vapply(seq_len(reps), function(r) {
    repeat {
      g <- rgamma(3, a)
      pi <- g / sum(g)
      beta <- rnorm(2)
      phi <- sample.int(4, 1)
      kind <- sample.int(3, n, replace = TRUE, prob = pi)
      if (any(kind == 3)) break   # the model needs one interior value
    }
    y <- rcb(n, beta[1] + beta[2] * x, size = phi)
    y[kind == 1] <- 0
    y[kind == 2] <- 1
    fit <- withCallingHandlers(
      cb_gibbs(y ~ x, data = data.frame(x, y), phi = "estimate", phi_prior = rep(1, 4),
               prior_precision = 1, boundary = "inflate", boundary_prior = fit_prior,
               n_iter = 39, thin = 10, warmup = 100, chains = 1),
      # phi = 4 is the top of this prior: the posterior there is cut, as meant
      warning = function(w) if (grepl("top of its prior's support", conditionMessage(w))) invokeRestart("muffleWarning"))
    draws <- cbind(fit$draws[, 1, ], phi = fit$phi[, 1], fit$boundary$pi[, 1, ])
    truth <- c(beta, phi, pi[1:2])
    vapply(1:5, function(j) {
      sum(draws[, j] < truth[j]) + sample.int(sum(draws[, j] == truth[j]) + 1L, 1L) - 1L
    }, numeric(1))
  }, numeric(5)))
}

sbc_p <- function(ranks) apply(ranks, 2, function(r) stats::chisq.test(tabulate(r %/% 5 + 1, 8))$p.value)

test_that("simulation-based calibration: ranks uniform for the model, not for a wrong Dirichlet count", {
  skip_on_cran()
  skip_if_memcheck()
  right <- sbc_p(sbc_ranks(200, c(1, 1, 4), seed = 1))
  expect_true(all(right > 0.001), info = paste(signif(right, 2), collapse = " "))
  wrong <- sbc_p(sbc_ranks(200, c(3, 1, 4), seed = 1))
  expect_lt(wrong[4], 1e-6)
})

test_that("the inflated law's log-likelihood, mean and replicates", {
  d <- swiss_shares()
  set.seed(5)
  fit <- cb_gibbs(agri ~ educ, d, boundary = "inflate", n_iter = 200, warmup = 50, chains = 2)
  # With phi = 1 the continuous part is one CB draw: its log density is the
  # plain-R cb_loglik, weighted by 1 - pi0 - pi1.
  B <- as.matrix(fit)[, c("(Intercept)", "educ")]
  pi <- matrix(fit$boundary$pi, ncol = 2)
  eta <- B %*% t(cbind(1, d$educ))
  inner <- log1p(-pi[, 1] - pi[, 2]) + cb_loglik(eta, matrix(d$agri, nrow(eta), 47, byrow = TRUE))
  expected <- inner
  expected[, d$agri == 0] <- log(pi[, 1])
  expected[, d$agri == 1] <- log(pi[, 2])
  ll <- log_lik(fit)
  expect_equal(unname(ll), unname(expected), tolerance = 1e-12)
  expect_true(all(is.finite(ll)))
  # the mean response pi1 + pi2 mu(eta), averaged over the draws
  mu <- 1 / -expm1(-eta) - 1 / eta
  expect_equal(unname(fitted(fit)), colMeans(pi[, 2] + (1 - pi[, 1] - pi[, 2]) * mu), tolerance = 1e-12)
  # its variance E[y^2] - E[y]^2, E[y^2] = pi1 + pi2 (v + mu^2), in the
  # Pearson residuals
  v <- 1 / eta^2 - exp(eta) / expm1(eta)^2
  mean_y <- pi[, 2] + (1 - pi[, 1] - pi[, 2]) * mu
  sd_y <- sqrt(pi[, 2] + (1 - pi[, 1] - pi[, 2]) * (v + mu^2) - mean_y^2)
  expect_equal(unname(residuals(fit, type = "pearson")),
               (d$agri - colMeans(mean_y)) / colMeans(sd_y), tolerance = 1e-10)
  # Replicates hold exact 0s and 1s at the posterior rates: 4000 x 47 draws,
  # the share of 0s has sd below 0.001 about mean(pi0).
  yrep <- posterior_predict(fit, seed = 9)
  expect_lt(abs(mean(yrep == 0) - mean(pi[, 1])), 0.004)
  expect_lt(abs(mean(yrep == 1) - mean(pi[, 2])), 0.004)
  expect_true(all(yrep >= 0 & yrep <= 1))
  sims <- simulate(fit, nsim = 200, seed = 2)
  expect_gt(sum(as.matrix(sims) == 0), 0)
  # a mode fit: pi at the Dirichlet mode, the proportions themselves, and
  # the log-likelihood with its point masses
  m <- cb_map(agri ~ educ, d, phi = "estimate", boundary = "inflate")
  expect_equal(unname(m$boundary$pi), c(1, 1) / 47)
  eta_m <- drop(cbind(1, d$educ) %*% coef(m))
  inside <- d$agri > 0 & d$agri < 1
  ll_m <- 2 * log(1 / 47) + 45 * log(45 / 47) +
    sum(dcb(d$agri[inside], eta_m[inside], size = m$phi, log = TRUE))
  expect_equal(as.numeric(logLik(m)), ll_m, tolerance = 1e-12)
  expect_identical(attr(logLik(m), "df"), 5L)
})

test_that("the default prior on phi is log-uniform up to phi b = 10000", {
  w <- cb_phi_prior()
  support <- which(w > 0)
  expect_identical(length(w), 10000L)
  expect_equal(sum(w), 1)
  expect_identical(support[1:100], 1:100)
  expect_identical(max(support), 10000L)
  # a geometric grid of ratio 1.05 (rounded to whole numbers) from 100,
  # with a shorter last step to 10000
  ratio <- diff(log(support[support >= 100]))
  expect_true(all(ratio[-length(ratio)] > 0.04) && all(ratio < 0.055))
  # every decade from 10 up has the same mass: within 3 %
  decade <- vapply(1:3, function(k) {
    sum(w[support[support > 10^k & support <= 10^(k + 1)]])
  }, numeric(1))
  expect_lt(max(abs(decade / decade[1] - 1)), 0.03)
  # the fits' default: up to 10000 %/% max(b)
  fit <- cb_map(c(0.2, 0.4, 0.5), cbind(1, 1:3), b = c(1, 40, 2), phi = "estimate")
  expect_identical(length(fit$dispersion$prior), 250L)
  errors <- list(list(quote(cb_phi_prior(0)), "'top' must be a whole number >= 1"),
                 list(quote(cb_phi_prior(dense = 2.5)), "'dense' must be a whole number >= 1"),
                 list(quote(cb_phi_prior(ratio = 1)), "'ratio' must be a number > 1"))
  for (case in errors) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("data of phi = 300 give phi's posterior around 300 with the default call", {
  skip_if_memcheck()
  set.seed(300)
  n <- 200
  x <- runif(n, -1, 1)
  d <- data.frame(x = x, y = rcb(n, 0.3 + 1.5 * x, size = 300))
  fit <- cb_gibbs(y ~ x, d, phi = "estimate", n_iter = 300, warmup = 100, chains = 1)
  # With 200 responses phi's posterior has a relative sd of about
  # sqrt(2/200) = 10 %: its median within 20 % of the truth, the truth in
  # its 99 % interval.  (The old default prior stopped at 100.)
  q <- quantile(fit$phi, c(0.005, 0.5, 0.995))
  expect_lt(abs(q[[2]] / 300 - 1), 0.2)
  expect_true(q[[1]] < 300 && 300 < q[[3]])
  m <- cb_map(y ~ x, d, phi = "estimate")
  expect_lt(abs(m$phi / 300 - 1), 0.2)
})

test_that("phi at the top of its prior's support is a warning that says what to do", {
  set.seed(30)
  x <- runif(100, -1, 1)
  d <- data.frame(x = x, y = rcb(100, x, size = 200))
  expect_warning(cb_map(y ~ x, d, phi = "estimate", phi_prior = rep(1, 20)),
                 "the posterior mode of phi is at the top of its prior's support, 20, where the prior cuts the posterior off: give 'phi_prior' a longer support (phi * b up to 10000), e.g. cb_phi_prior(10000)",
                 fixed = TRUE)
  expect_warning(cb_gibbs(y ~ x, d, phi = "estimate", phi_prior = rep(1, 20), n_iter = 50,
                          warmup = 20, chains = 1),
                 "of the draws of phi are at the top of its prior's support, 20, where the prior cuts the posterior off",
                 fixed = TRUE)
  # a posterior inside the support says nothing
  expect_silent(cb_map(y ~ x, d, phi = "estimate", phi_prior = rep(1, 1000)))
})

test_that("the chain's phi step over the support alone draws as over every phi, and needs a support", {
  d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10)
  # A prior with holes: the support {2, 4, 5, 7}.  Drawn over the support
  # or over 1..7 with zero weights, phi | beta is the same law; here against
  # the same chain with the holes given a weight too small to be drawn
  # (e^-800 of the rest) but visited.
  prior <- c(0, 1, 0, 1, 1, 0, 1)
  model <- zelko:::cb_model(d$agri, cbind(1, d$educ), 1, 0, 0.01, "estimate", prior)
  set.seed(8)
  holes <- zelko:::cb_chain(model, c(0, 0), 300L, 50L, 1L, "fast")
  visited <- model
  visited$dispersion$log_weight[prior == 0] <- -800 + min(model$dispersion$log_weight[prior > 0])
  set.seed(8)
  all <- zelko:::cb_chain(visited, c(0, 0), 300L, 50L, 1L, "fast")
  expect_identical(holes, all)
  expect_true(all(holes$phi %in% c(2L, 4L, 5L, 7L)))
  model$dispersion$log_weight[] <- -Inf
  expect_error(zelko:::cb_chain(model, c(0, 0), 10L, 0L, 1L, "fast"),
               "'log_phi_weight' must have a finite value", fixed = TRUE)
})
