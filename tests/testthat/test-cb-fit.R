# Continuous-Bernoulli regression: fitting by cb_gibbs and cb_map, the
# chains, and the checks of the arguments.
#
# The oracles (helper-cb.R) share no code with the package: the exact log
# posterior written from the continuous Bernoulli density itself, a plain-R
# transcription of one Gibbs iteration that solves with solve() instead of a
# Cholesky factor, and optim().

test_that("the augmentation identity holds: E[exp(-omega eta^2/2)] = (eta/2)/sinh(eta/2) under KG(1, 0)", {
  # so that exp(eta (y - 1/2)) times it is the continuous Bernoulli density
  for (eta in c(0.1, 1, 3, -7)) {
    lt <- integrate(function(x) exp(-eta^2 * x / 2) * dkg(x), 0, Inf, rel.tol = 1e-12)$value
    expect_equal(lt, (eta / 2) / sinh(eta / 2), tolerance = 1e-10)
    y <- c(0, 0.3, 1)
    expect_equal(log(exp(eta * (y - 0.5)) * lt), cb_loglik(eta, y), tolerance = 1e-10)
  }
})

# cb_gibbs with one chain, no warm-up and thinning, and the documented KG
# stream: the draws of 0.2.0's loop.
one_chain <- function(..., method = "default") {
  cb_gibbs(..., chains = 1, warmup = 0, method = method)
}

test_that("a chain makes the draws of the plain transcription, and leaves the same stream", {
  d <- cb_data(30)
  P <- matrix(c(0.5, 0.1, 0.1, 0.2), 2)
  b <- rep(c(1, 3, 2), 10)
  cases <- list(
    list(args = list(), tr = list()),
    list(args = list(b = b, prior_mean = c(1, -1), prior_precision = P),
         tr = list(b = b, m0 = c(1, -1), P0 = P)),
    list(args = list(b = 4, prior_precision = c(2, 0.5), beta_start = c(3, 3)),
         tr = list(b = 4, P0 = diag(c(2, 0.5)), beta = c(3, 3))),
    list(args = list(prior_mean = 2, prior_precision = 1), tr = list(m0 = 2, P0 = diag(2))),
    list(args = list(b = b, method = "fast"),
         tr = list(b = b, draw_omega = function(eta) rkg(length(eta), b, eta, method = "fast")))
  )
  for (cs in cases) {
    set.seed(42)
    got <- do.call(cb_gibbs, c(list(d$y, d$X, 25, chains = 1, warmup = 0),
                               modifyList(list(method = "default"), cs$args)))
    seed_got <- .Random.seed
    set.seed(42)
    want <- do.call(gibbs_transcription, c(list(d$y, d$X, 25), cs$tr))
    expect_identical(seed_got, .Random.seed)
    expect_equal(unname(as.matrix(got)), want, tolerance = 1e-10)
    expect_identical(colnames(as.matrix(got)), c("(Intercept)", "x"))
  }
  # warm-up and thinning keep iterations warmup + thin, warmup + 2 thin, ...
  set.seed(7)
  got <- cb_gibbs(d$y, d$X, n_iter = 6, warmup = 5, thin = 3, chains = 1, method = "default")
  set.seed(7)
  want <- gibbs_transcription(d$y, d$X, 23)
  expect_equal(unname(as.matrix(got)), want[5 + 3 * (1:6), ], tolerance = 1e-10)
  expect_identical(dim(as.array(one_chain(d$y, d$X, 1))), c(1L, 1L, 2L))
  expect_identical(colnames(as.matrix(one_chain(d$y, unname(d$X), 1))), c("x1", "x2"))
})

test_that("the formula methods fit the model matrix, with b, subset and na.action evaluated like lm's", {
  d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10,
                 groups = 1 + (Infant.Mortality > 20))
  X <- model.matrix(~ educ + Catholic, d)
  set.seed(3)
  a <- cb_gibbs(agri ~ educ + Catholic, data = d, n_iter = 5, b = groups, chains = 1, warmup = 0)
  set.seed(3)
  expect_identical(a$draws, cb_gibbs(d$agri, X, 5, b = d$groups, chains = 1, warmup = 0)$draws)
  expect_identical(coef(cb_map(agri ~ educ + Catholic, d, b = 2)), coef(cb_map(d$agri, X, b = 2)))
  keep <- d$Fertility > 60
  expect_identical(coef(cb_map(agri ~ educ, d, b = groups, subset = Fertility > 60)),
                   coef(cb_map(d$agri[keep], model.matrix(~ educ, d)[keep, ], b = d$groups[keep])))
  d$educ[c(2, 5)] <- NA
  fit <- cb_map(agri ~ educ, d)
  expect_identical(coef(fit), coef(cb_map(d$agri[-c(2, 5)], model.matrix(~ educ, d))))
  expect_identical(nobs(fit), 45L)
  expect_output(print(fit), "45 observations (2 rows dropped for missing values)", fixed = TRUE)
  expect_error(cb_map(agri ~ educ, d, na.action = na.fail), "missing values in object",
               fixed = TRUE)
  # the formula is found by name too, and the variables in the caller's frame
  agri <- d$agri
  educ <- swiss$Education / 10
  expect_identical(coef(cb_map(formula = agri ~ educ)), coef(cb_map(agri, model.matrix(~ educ))))
  expect_error(cb_map(~ educ, d), "'formula' must have a response", fixed = TRUE)
  expect_error(cb_map(agri ~ educ + offset(Catholic / 100), d),
               "'formula' must not contain an offset", fixed = TRUE)
  expect_error(cb_map(agri ~ educ, data = "d"), "'data' must be a data frame, a list or an environment",
               fixed = TRUE)
})

test_that("every argument reaches the fit by exact name through both interfaces", {
  # 0.2.0 read b from the call with $, which matched beta_start partially.
  d <- data.frame(y = cb_data(40)$y, x = cb_data(40)$X[, 2], g = rep(1:2, 20))
  X <- model.matrix(~ x, d)
  args <- list(n_iter = 7, b = 2, prior_mean = c(0.5, -0.5), prior_precision = c(2, 3),
               beta_start = c(1, 2), method = "default", warmup = 3, thin = 2, chains = 1,
               phi = 2)
  set.seed(9)
  via_formula <- do.call(cb_gibbs, c(list(y ~ x, data = d), args))
  set.seed(9)
  via_matrix <- do.call(cb_gibbs, c(list(d$y, X), args))
  expect_identical(via_formula$draws, via_matrix$draws)
  for (name in c("b", "prior", "method", "warmup", "thin", "chains", "phi", "n_iter")) {
    expect_identical(via_formula[[name]], via_matrix[[name]], info = name)
  }
  expect_identical(via_formula$b, rep(2, 40))
  expect_identical(via_formula$call$beta_start, c(1, 2))
  # the reproducer: beta_start alone leaves b at 1
  set.seed(1)
  one <- cb_gibbs(y ~ 1, data = d, n_iter = 5, beta_start = 2, chains = 1)
  expect_identical(one$b, rep(1, 40))
  set.seed(1)
  expect_identical(one$draws, cb_gibbs(d$y, matrix(1, 40, dimnames = list(NULL, "(Intercept)")),
                                       n_iter = 5, beta_start = 2, chains = 1)$draws)
  map_args <- list(b = d$g, prior_mean = 1, prior_precision = 0.5, phi = 3, tol = 1e-12,
                   max_iter = 500)
  expect_identical(coef(do.call(cb_map, c(list(y ~ x, data = d), map_args))),
                   coef(do.call(cb_map, c(list(d$y, X), map_args))))
})

test_that("bad data, priors and sampler settings are errors that name the argument", {
  d <- cb_data(10)
  y <- d$y
  X <- d$X
  df <- data.frame(y = y, x = X[, 2], flag = y > 0.5, word = as.character(y),
                   f = factor(y > 0.5))
  big_b <- paste("'b' must be at most 10000: a response is the mean of phi * b continuous Bernoulli variables,",
                 "and phi * b is at most 10000, the largest size whose normaliser is known accurate")
  cases <- list(
    list(quote(cb_gibbs(c(y[-1], 1.2), X, 5)), "'y' must be in [0, 1]"),
    list(quote(cb_map(c(y[-1], -1e-9), X)), "'y' must be in [0, 1]"),
    list(quote(cb_map(c(y[-1], NA), X)), "'y' must not contain NA"),
    list(quote(cb_map(as.character(y), X)), "'y' must be a numeric vector of values in [0, 1], not character"),
    list(quote(cb_map(y > 0.5, X)), "'y' must be a numeric vector of values in [0, 1], not logical"),
    list(quote(cb_map(factor(y > 0.5), X)), "'y' must be a numeric vector of values in [0, 1], not a factor"),
    list(quote(cb_gibbs(flag ~ x, df)), "the response 'flag' must be a numeric vector of values in [0, 1], not logical"),
    list(quote(cb_map(word ~ x, df)), "the response 'word' must be a numeric vector of values in [0, 1], not character"),
    list(quote(cb_map(f ~ x, df)), "the response 'f' must be a numeric vector of values in [0, 1], not a factor"),
    list(quote(cb_map(I(y + 1) ~ x, df)), "the response 'I(y + 1)' must be in [0, 1]"),
    list(quote(cb_map(y, X[-1, ])), "'X' has 9 rows but 'y' has 10 elements"),
    list(quote(cb_map(y, replace(X, 3, Inf))), "'X' must be finite"),
    list(quote(cb_gibbs(y, replace(X, 3, NA), 5)), "'X' must be finite"),
    list(quote(cb_map(y, "X")), "'X' must be a numeric matrix"),
    list(quote(cb_map(y, X, b = 0)), "'b' must be positive whole numbers, one or one per element of 'y'"),
    list(quote(cb_map(y, X, b = 1.5)), "'b' must be positive whole numbers"),
    list(quote(cb_map(y, X, b = 1:3)), "'b' must be positive whole numbers"),
    # a b beyond the largest size phi * b is b's fault whatever phi is (the
    # rule on phi * b named 'phi', or 'phi_prior' with phi estimated)
    list(quote(cb_gibbs(y, X, b = 20000)), big_b),
    list(quote(cb_map(y, X, b = c(rep(1, 9), 10001), phi = "estimate")), big_b),
    list(quote(cb_gibbs(y ~ x, df, b = 2e4, phi = 1)), big_b),
    list(quote(cb_map(y, X, prior_mean = 1:3)), "'prior_mean' must be 2 finite numbers or one"),
    list(quote(cb_map(y, X, prior_mean = NA)), "'prior_mean' must be 2 finite numbers or one"),
    list(quote(cb_map(y, X, prior_precision = 0)), "'prior_precision' must be positive definite"),
    list(quote(cb_map(y, X, prior_precision = c(1, -1))), "'prior_precision' must be positive definite"),
    list(quote(cb_map(y, X, prior_precision = matrix(c(1, 2, 2, 1), 2))),
         "'prior_precision' must be positive definite"),
    list(quote(cb_map(y, X, prior_precision = matrix(c(1, 1, 1, 1), 2))),
         "'prior_precision' must be positive definite"),
    list(quote(cb_map(y, X, prior_precision = matrix(c(1, 0.5, 0, 1), 2))),
         "'prior_precision' must be symmetric"),
    list(quote(cb_map(y, X, prior_precision = diag(3))),
         "'prior_precision' must be a positive number, 2 positive numbers or a symmetric positive definite 2 x 2 matrix"),
    list(quote(cb_map(y, X, prior_precision = 1:3)), "'prior_precision' must be a positive number"),
    list(quote(cb_gibbs(y, X, 5, beta_start = 1)), "'beta_start' must be 2 finite numbers"),
    list(quote(cb_gibbs(y, X, 5, chains = 2, beta_start = matrix(0, 3, 2))),
         "'beta_start' must be 2 finite numbers or a 2 x 2 matrix of them (a row per chain)"),
    list(quote(cb_gibbs(y, X, -1)), "'n_iter' must be a whole number >= 1"),
    list(quote(cb_gibbs(y, X, 2.5)), "'n_iter' must be a whole number >= 1"),
    list(quote(cb_gibbs(y, X, 0)), "'n_iter' must be a whole number >= 1"),
    list(quote(cb_gibbs(y, X, warmup = -1)), "'warmup' must be a whole number >= 0"),
    list(quote(cb_gibbs(y, X, thin = 0)), "'thin' must be a whole number >= 1"),
    list(quote(cb_gibbs(y, X, chains = NA)), "'chains' must be a whole number >= 1"),
    list(quote(cb_gibbs(y, X, n_iter = 2e9, thin = 2)),
         "'warmup' + 'n_iter' * 'thin' must be at most 2147483647 iterations"),
    list(quote(cb_map(y, X, tol = 0)), "'tol' must be a positive number"),
    list(quote(cb_map(y, X, max_iter = NA)), "'max_iter' must be a whole number >= 1"),
    list(quote(cb_map(y, X, max_iter = 0)), "'max_iter' must be a whole number >= 1"),
    list(quote(cb_map(y, X, foo = 1)), "unused argument 'foo'"),
    list(quote(cb_gibbs(y ~ 1, df, foo = 1)), "unused argument 'foo'"),
    list(quote(cb_gibbs(y, X, 5, method = "slow")), "'arg' should be one of")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE)
  # an error in the arguments draws nothing
  set.seed(1)
  before <- .Random.seed
  expect_error(cb_gibbs(y, X, 5, prior_precision = -1))
  expect_error(cb_gibbs(y, X, 5, chains = 3, thin = -1))
  expect_identical(.Random.seed, before)
})

test_that("cb_map is the maximum of the exact log posterior, and EM climbs to it", {
  d <- cb_data(60)
  P <- matrix(c(0.3, -0.1, -0.1, 0.2), 2)
  fits <- list(
    list(b = 1, m0 = 0, P0 = diag(0.01, 2)),
    list(b = rep(1:3, 20), m0 = c(1, -2), P0 = P)
  )
  for (f in fits) {
    mode <- coef(cb_map(d$y, d$X, b = f$b, prior_mean = f$m0, prior_precision = f$P0))
    fn <- function(beta) cb_log_post(beta, d$y, d$X, f$b, f$m0, f$P0)
    gr <- function(beta) cb_log_post_grad(beta, d$y, d$X, f$b, f$m0, f$P0)
    opt <- optim(c(0, 0), fn, gr, method = "BFGS",
                 control = list(fnscale = -1, reltol = 1e-16, maxit = 1000))
    expect_equal(unname(mode), opt$par, tolerance = 1e-8)
    expect_lt(max(abs(gr(mode))), 1e-7)
    # each EM step raises the log posterior
    path <- vapply(1:8, function(k) {
      fn(coef(suppressWarnings(cb_map(d$y, d$X, b = f$b, prior_mean = f$m0,
                                      prior_precision = f$P0, max_iter = k))))
    }, numeric(1))
    expect_true(all(diff(c(fn(rep_len(f$m0, 2)), path)) > 0))
  }
  expect_warning(cb_map(d$y, d$X, max_iter = 3), "EM did not converge in 3 iterations",
                 fixed = TRUE)
})

test_that("a grouped fit is the fit of its responses listed one by one", {
  d <- cb_data(15)
  set.seed(5)
  b <- sample(1:4, 15, replace = TRUE)
  row <- rep(seq_len(15), b)
  y_each <- r_cb(drop(d$X[row, ] %*% c(-1, 3)))
  y_mean <- as.vector(tapply(y_each, row, mean))
  expect_equal(coef(cb_map(y_mean, d$X, b = b)), coef(cb_map(y_each, d$X[row, ])), tolerance = 1e-12)
  # A KG(b, c) draw adds b KG(1, c) draws in turn, so with each group's
  # responses consecutive both fits consume the same stream.
  set.seed(6)
  grouped <- one_chain(y_mean, d$X, 200, b = b)
  seed_grouped <- .Random.seed
  set.seed(6)
  ungrouped <- one_chain(y_each, d$X[row, ], 200)
  expect_identical(.Random.seed, seed_grouped)
  expect_equal(grouped$draws, ungrouped$draws, tolerance = 1e-7)
})

# Posterior means and standard deviations of (intercept, slope) from the exact
# log posterior on a 2-D grid: 101 x 101 points over 8 approximate standard
# deviations (from optim's Hessian) on each side of the mode.  The posterior
# is smooth and light-tailed, so the Riemann sum at this spacing (0.16 sd)
# is exact to far below the Monte Carlo error.
grid_posterior <- function(y, X, P0 = 0.01) {
  fn <- function(beta) cb_log_post(beta, y, X)
  gr <- function(beta) cb_log_post_grad(beta, y, X)
  opt <- optim(c(0, 0), fn, gr, method = "BFGS", hessian = TRUE,
               control = list(fnscale = -1, reltol = 1e-12))
  scale <- sqrt(diag(solve(-opt$hessian)))
  axes <- lapply(1:2, function(j) opt$par[j] + scale[j] * seq(-8, 8, length.out = 101))
  grid <- as.matrix(expand.grid(axes))
  eta <- X %*% t(grid)
  lp <- colSums(cb_loglik(eta, y)) - P0 / 2 * rowSums(grid^2)
  w <- exp(lp - max(lp))
  w <- w / sum(w)
  mean <- colSums(w * grid)
  list(mean = mean, sd = sqrt(colSums(w * sweep(grid, 2, mean)^2)))
}

# Monte Carlo standard error of the mean of a chain by batch means (40
# batches): the effective sample size is var(z) / mcse^2.
batch_mcse <- function(z, batches = 40) {
  len <- length(z) %/% batches
  sd(colMeans(matrix(z[seq_len(len * batches)], len))) / sqrt(batches)
}

# z-scores of the chain's posterior means and standard deviations against the
# grid's; the sd's standard error by the delta method from the mean of the
# squared deviations.
posterior_z <- function(draws, exact) {
  z <- vapply(1:2, function(j) {
    x <- draws[, j]
    sq <- (x - exact$mean[j])^2
    c(mean = (mean(x) - exact$mean[j]) / batch_mcse(x),
      sd = (sqrt(mean(sq)) - exact$sd[j]) / (batch_mcse(sq) / (2 * exact$sd[j])),
      ess = var(x) / batch_mcse(x)^2)
  }, c(mean = 0, sd = 0, ess = 0))
  colnames(z) <- colnames(draws)
  z
}

test_that("cb_gibbs samples the exact posterior, and a chain with the wrong latent law does not", {
  skip_if_memcheck()
  d <- cb_data(100)
  exact <- grid_posterior(d$y, d$X)
  keep <- -(1:200)
  for (method in c("default", "fast")) {
    set.seed(11)
    z <- posterior_z(as.matrix(one_chain(d$y, d$X, 10200, method = method))[keep, ], exact)
    # 10000 draws give effective sizes near 5000 for each coefficient, so
    # the Monte Carlo standard errors are about 1.5 % of a posterior sd.
    expect_true(all(z["ess", ] > 2000))
    # With either method every |z| stayed below 2.2 over seeds 1 to 6 at this
    # length, and with "default" in three chains of 100000 draws (4 sds by
    # chance: about 6e-5 each).
    expect_true(all(abs(z[c("mean", "sd"), ]) < 4),
                info = paste(method, paste(format(z), collapse = " ")))
  }
  # The same chain with omega ~ KG(1, 0), ignoring the tilt by eta (its
  # omega are too large where |eta| is large, about 1/12 against 1/(2|eta|)):
  # its z-scores for the means are beyond 100 here.
  set.seed(11)
  wrong <- gibbs_transcription(d$y, d$X, 10200, draw_omega = function(eta) rkg(length(eta), 1, 0))
  z_wrong <- posterior_z(wrong[keep, ], exact)
  expect_true(any(abs(z_wrong[c("mean", "sd"), ]) > 4))
  expect_gt(max(abs(z_wrong["mean", ])), 50)
})

# The L'Ecuyer-CMRG streams of the chains, derived by hand as ?cb_gibbs
# documents: one uniform from the session, its scaled floor as the seed,
# then nextRNGStream.
documented_streams <- function(chains) {
  seed <- floor(runif(1) * .Machine$integer.max)
  after <- .Random.seed
  kind <- RNGkind()
  set.seed(seed, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion", sample.kind = "Rejection")
  streams <- list(.Random.seed)
  for (k in seq_len(chains - 1)) streams[[k + 1]] <- parallel::nextRNGStream(streams[[k]])
  RNGkind(kind[1], kind[2], kind[3])
  list(streams = streams, after = after)
}

test_that("chains draw from their own streams, the same under every future plan", {
  skip_if_memcheck()
  d <- cb_data(40)
  run <- function() cb_gibbs(d$y, d$X, n_iter = 20, warmup = 5, chains = 3)
  set.seed(2026)
  sequential <- run()
  seed_after <- .Random.seed
  set.seed(2026)
  expected <- documented_streams(3)
  expect_identical(seed_after, expected$after)
  # each chain is the run of one chain on its stream
  kind <- RNGkind()
  for (k in 1:3) {
    assign(".Random.seed", expected$streams[[k]], envir = globalenv())
    alone <- cb_gibbs(d$y, d$X, n_iter = 20, warmup = 5, chains = 1)
    expect_identical(sequential$draws[, k, , drop = FALSE], alone$draws)
  }
  RNGkind(kind[1], kind[2], kind[3])
  expect_false(identical(sequential$draws[, 1, ], sequential$draws[, 2, ]))
  skip_on_cran()
  skip_if_not_installed("future")
  # two worker processes, which load the zelko this session has loaded
  old_plan <- future::plan(future::multisession, workers = 2,
                           rscript_libs = c(dirname(getNamespaceInfo("zelko", "path")), .libPaths()))
  on.exit(future::plan(old_plan), add = TRUE)
  set.seed(2026)
  parallel_fit <- run()
  expect_identical(.Random.seed, seed_after)
  expect_identical(parallel_fit$draws, sequential$draws)
})

test_that("betareg's two-part formulas, and lme4's group terms in cb_map, are refused with what to do instead", {
  d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10, cath = Catholic / 100,
                 canton = factor(rep(1:5, length.out = 47)))
  two_part <- "has two parts: zelko has no precision regressors; the dispersion is one phi for every observation, estimated with phi = \"estimate\" (and b for responses that are means of several)"
  map_bars <- "which cb_map() does not fit: the mode of a variance component is degenerate: use cb_gibbs()"
  cases <- list(
    list(quote(cb_map(agri ~ educ | cath, d)), paste("'formula' agri ~ educ | cath", two_part)),
    list(quote(cb_gibbs(agri ~ educ + cath | cath, d)), paste("'formula' agri ~ educ + cath | cath", two_part)),
    list(quote(cb_map(agri ~ educ + (1 | canton), d)),
         paste("'formula' agri ~ educ + (1 | canton) has group-level terms (1 | canton),", map_bars)),
    list(quote(cb_map(agri ~ educ + (cath | canton), d)),
         paste("'formula' agri ~ educ + (cath | canton) has group-level terms (cath | canton),", map_bars))
  )
  set.seed(1)
  before <- .Random.seed
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE)
  expect_identical(.Random.seed, before)
  # `.` is lm's: the other columns of data
  expect_identical(coef(cb_map(agri ~ ., d[c("agri", "educ", "cath")])),
                   coef(cb_map(agri ~ educ + cath, d)))
})

test_that("data with no complete row is an error that names it, in both fits", {
  all_na <- data.frame(x = 1:6, y = NA)
  d <- data.frame(x = 1:6, y = c(0.1, NA, 0.3, 0.5, 0.6, NA))
  no_rows <- "'data' has no rows left to fit: every row has a missing value in the model's variables, or 'subset' selects none"
  cases <- list(
    list(quote(cb_map(y ~ x, all_na)), no_rows),
    list(quote(cb_gibbs(y ~ x, all_na)), no_rows),
    list(quote(cb_gibbs(y ~ x, transform(all_na, y = NA_real_))), no_rows),
    list(quote(cb_map(y ~ x, d, subset = x > 10)), no_rows),
    list(quote(cb_gibbs(y ~ x, d[is.na(d$y), ])), no_rows),
    list(quote(cb_map(numeric(0), matrix(0, 0, 1))), "'y' must have at least one element"),
    list(quote(cb_gibbs(integer(0), matrix(0, 0, 2))), "'y' must have at least one element")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE)
})

test_that("an integer response is a numeric one: the same fit as its doubles", {
  d <- cb_data(40)
  y01 <- as.integer(d$y > 0.5)
  expect_identical(coef(cb_map(y01, d$X)), coef(cb_map(as.double(y01), d$X)))
  draws <- lapply(list(y01, as.double(y01)), function(y) {
    set.seed(9)
    cb_gibbs(y, d$X, 20, chains = 1, warmup = 5)$draws
  })
  expect_identical(draws[[1]], draws[[2]])
  df <- data.frame(y = y01, x = d$X[, 2])
  expect_identical(coef(cb_map(y ~ x, df)), coef(cb_map(as.double(y01), d$X)))
})

test_that("every fit is made by one constructor: the shared fields, a parent class, no empty field", {
  d <- cb_data(30)
  df <- data.frame(y = d$y, x = d$X[, 2])
  shared <- c("call", "family", "y", "b", "x", "prior", "dispersion", "time")
  formula_only <- c("terms", "model", "xlevels")
  fits <- list(
    list(cb_gibbs(d$y, d$X, 5, chains = 1), "cb_gibbs", FALSE),
    list(cb_gibbs(y ~ x, df, 5, chains = 2, phi = "estimate"), "cb_gibbs", TRUE),
    list(cb_map(d$y, d$X), "cb_map", FALSE),
    list(cb_map(y ~ x, df, phi = 2), "cb_map", TRUE)
  )
  for (f in fits) {
    fit <- f[[1]]
    expect_identical(class(fit), c(f[[2]], "cb_fit"))
    expect_false(anyNA(names(fit)))
    expect_false(any(vapply(fit, is.null, logical(1))))
    expect_true(all(shared %in% names(fit)))
    expect_identical(all(formula_only %in% names(fit)), f[[3]])
    expect_identical(any(formula_only %in% names(fit)), f[[3]])
    expect_s3_class(family(fit), "cb_family")
  }
  # a design matrix with an unnamed column names it as a matrix with none
  X <- cbind(1, x = d$X[, 2])
  expect_identical(names(coef(cb_map(d$y, X))), c("x1", "x"))
})

test_that("the run time covers the whole fit, the set-up of phi included", {
  # a set-up that takes a known 0.3 s: the time of the chains alone is far
  # shorter, and the recorded time must include it
  slow_dispersion <- function(...) {
    Sys.sleep(0.3)
    real_dispersion(...)
  }
  real_dispersion <- zelko:::cb_dispersion
  ns <- asNamespace("zelko")
  unlockBinding("cb_dispersion", ns)
  assign("cb_dispersion", slow_dispersion, envir = ns)
  on.exit({
    assign("cb_dispersion", real_dispersion, envir = ns)
    lockBinding("cb_dispersion", ns)
  })
  d <- cb_data(20)
  gibbs <- cb_gibbs(d$y, d$X, 5, chains = 1, warmup = 0, phi = "estimate")
  expect_gte(gibbs$time[["elapsed"]], 0.3)
  expect_lt(gibbs$time[["chains"]], 0.3)
  expect_output(print(gibbs), sprintf("; %s s.", format(gibbs$time[["elapsed"]], digits = 3)),
                fixed = TRUE)
  expect_gte(cb_map(d$y, d$X, phi = "estimate", phi_prior = rep(1, 3))$time[["elapsed"]], 0.3)
})
