# The compiled Gibbs chain of continuous-Bernoulli regression,
# _zelko_call_cb_gibbs: its stream against a plain-R transcription of the
# iteration, its posterior against the exact posterior on a grid, its
# errors, and Ctrl-C.

# The chain's named list for a design X, responses y (means of b), the prior
# N(m0, P0^-1) and the settings.
chain_args <- function(X, y, b = rep(1, length(y)), P0 = diag(0.01, ncol(X)), m0 = rep(0, ncol(X)),
                       beta_start = rep(0, ncol(X)), phi = 1L, log_phi_weight = numeric(0),
                       n_iter = 10L, warmup = 0L, thin = 1L, fast = FALSE) {
  list(law = 0L, X = X, y = y, b = as.integer(b), xt_kappa = drop(crossprod(X, b * (y - 0.5))),
       prior_precision = P0, prior_term = drop(P0 %*% m0), beta_start = as.double(beta_start),
       phi = as.integer(phi), log_phi_weight = as.double(log_phi_weight),
       n_iter = as.integer(n_iter), warmup = as.integer(warmup), thin = as.integer(thin),
       fast = fast)
}

run_chain <- function(args) call_routine("_zelko_call_cb_gibbs", args)

# log C(eta) = log(eta / (e^eta - 1)), as written (moderate eta only).
log_cb_const <- function(eta) ifelse(eta == 0, 0, log(eta / expm1(eta)))

# The Irwin-Hall density IH_m(x), the law of the sum of m uniforms, by its
# alternating sum: exact enough in double for the small m used here.
irwin_hall <- function(x, m) {
  k <- 0:floor(x)
  sum((-1)^k * choose(m, k) * (x - k)^(m - 1)) / factorial(m - 1)
}

# log pi(phi) + L(phi), L(phi) = sum_i log(m_i IH_{m_i}(m_i y_i)), m_i = phi b_i,
# with a uniform prior on 1..phi_max.
log_phi_weight_table <- function(y, b, phi_max) {
  vapply(seq_len(phi_max), function(phi) {
    m <- phi * b
    sum(log(m * mapply(irwin_hall, m * y, m))) - log(phi_max)
  }, numeric(1))
}

# The iteration written out in R, on the same stream: runif for phi (when
# estimated), rkg for omega, rnorm for z; solve() for the mean Q^-1 r and
# R^-1 z for the noise, Q = R'R.
chain_transcription <- function(a) {
  p <- ncol(a$X)
  beta <- a$beta_start
  phi <- a$phi
  kept_beta <- matrix(NA_real_, a$n_iter, p)
  kept_phi <- integer(a$n_iter)
  for (t in seq_len(a$warmup + a$n_iter * a$thin)) {
    eta <- drop(a$X %*% beta)
    if (length(a$log_phi_weight)) {
      S <- sum(a$b * (eta * a$y + log_cb_const(eta)))
      w <- a$log_phi_weight + seq_along(a$log_phi_weight) * S
      e <- exp(w - max(w))
      phi <- which(cumsum(e) >= runif(1) * sum(e))[1]
    }
    omega <- rkg(length(eta), phi * a$b, eta, method = if (a$fast) "fast" else "default")
    Q <- crossprod(a$X, a$X * omega) + a$prior_precision
    z <- rnorm(p)
    beta <- drop(solve(Q, phi * a$xt_kappa + a$prior_term)) + backsolve(chol(Q), z)
    if (t > a$warmup && (t - a$warmup) %% a$thin == 0) {
      kept_beta[(t - a$warmup) / a$thin, ] <- beta
      kept_phi[(t - a$warmup) / a$thin] <- phi
    }
  }
  list(beta = kept_beta, phi = kept_phi)
}

# Responses from the mean-of-phi continuous Bernoulli law: the mean of
# phi b_i draws, each by inversion of F(y) = expm1(eta y) / expm1(eta).
rcb_mean <- function(eta, m) {
  vapply(seq_along(eta), function(i) {
    u <- runif(m[i])
    mean(if (eta[i] == 0) u else log1p(u * expm1(eta[i])) / eta[i])
  }, numeric(1))
}

set.seed(20261217)
small_x <- round(runif(30, -1, 1), 3)
small_X <- cbind(1, x = small_x)
small_y <- rcb_mean(drop(small_X %*% c(0.3, 1.5)), rep(2, 30))
small_b <- rep(1:2, 15)

test_that("the chain's draws and generator state are those of the iteration written in R", {
  lw <- log_phi_weight_table(small_y, small_b, 4)
  cases <- list(
    list(phi = 1L, log_phi_weight = numeric(0), warmup = 0L, thin = 1L, fast = FALSE),
    list(phi = 1L, log_phi_weight = numeric(0), warmup = 0L, thin = 1L, fast = TRUE),
    list(phi = 3L, log_phi_weight = numeric(0), warmup = 2L, thin = 3L, fast = FALSE),
    list(phi = 3L, log_phi_weight = numeric(0), warmup = 0L, thin = 1L, fast = TRUE),
    list(phi = 2L, log_phi_weight = lw, warmup = 0L, thin = 1L, fast = FALSE),
    list(phi = 4L, log_phi_weight = lw, warmup = 3L, thin = 2L, fast = TRUE),
    # a weight of -Inf is a phi of prior probability 0: never drawn
    list(phi = 1L, log_phi_weight = replace(lw, c(1, 3), -Inf), warmup = 0L, thin = 1L, fast = TRUE)
  )
  P0 <- matrix(c(0.5, 0.1, 0.1, 0.2), 2)
  phis_drawn <- integer(0)
  for (cs in cases) {
    info <- paste(names(cs), vapply(cs, function(v) paste(round(v, 2), collapse = ","), ""),
                  collapse = "; ")
    a <- chain_args(small_X, small_y, small_b, P0 = P0, m0 = c(0.2, -0.1),
                    beta_start = c(0.1, 0.4), phi = cs$phi, log_phi_weight = cs$log_phi_weight,
                    n_iter = 12L, warmup = cs$warmup, thin = cs$thin, fast = cs$fast)
    set.seed(7)
    chain <- run_chain(a)
    state <- .Random.seed
    set.seed(7)
    expected <- chain_transcription(a)
    expect_identical(state, .Random.seed, info = info)
    expect_rel_equal(chain$beta, expected$beta, 1e-10, info = info)
    expect_identical(chain$phi, expected$phi, info = info)
    expect_identical(dim(chain$beta), c(12L, 2L), info = info)
    if (length(cs$log_phi_weight)) {
      expect_true(all(is.finite(cs$log_phi_weight[chain$phi])), info = info)
      phis_drawn <- c(phis_drawn, chain$phi)
    }
  }
  # the tables make phi vary: the phi step is exercised, not skipped
  expect_gt(length(unique(phis_drawn)), 1L)
})

test_that("with phi fixed at 1 the chain reproduces 0.2.0's R loop: its draws and its stream", {
  d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10)
  X <- model.matrix(~ educ, d)
  # 0.2.0's loop: rkg for omega, then chol and two backsolves with rnorm.
  loop_020 <- function(y, X, n_iter, method) {
    P0 <- diag(0.01, ncol(X))
    rhs <- drop(crossprod(X, y - 0.5))
    beta <- rep(0, ncol(X))
    draws <- matrix(NA_real_, n_iter, ncol(X))
    for (t in seq_len(n_iter)) {
      omega <- rkg(length(y), 1, drop(X %*% beta), method = method)
      R <- chol(crossprod(X, X * omega) + P0)
      beta <- backsolve(R, backsolve(R, rhs, transpose = TRUE) + rnorm(ncol(X)))
      draws[t, ] <- beta
    }
    draws
  }
  for (fast in c(FALSE, TRUE)) {
    set.seed(11)
    chain <- run_chain(chain_args(X, d$agri, n_iter = 50L, fast = fast))
    state <- .Random.seed
    set.seed(11)
    expect_rel_equal(chain$beta, loop_020(d$agri, X, 50, if (fast) "fast" else "default"), 1e-10)
    expect_identical(state, .Random.seed)
    expect_identical(chain$phi, rep(1L, 50))
  }
})

# The exact posterior of (beta0, beta1) on a grid for each phi in phis, with
# the prior N(0, P0^-1) and prior probabilities prior_phi:
#   log p(beta, phi | y) = log prior_phi + L(phi) + phi S(beta) + log N(beta),
# L(phi) the Irwin-Hall part (0 when `normaliser` is FALSE).  A wide coarse
# grid finds where the mass is, a fine grid over mean +- 8 sd integrates.
grid_posterior <- function(X, y, b, P0, phis, prior_phi, normaliser = TRUE) {
  L <- if (normaliser) log_phi_weight_table(y, b, max(phis))[phis] + log(max(phis)) else 0 * phis
  log_post <- function(g0, g1) {
    grid <- expand.grid(b0 = g0, b1 = g1)
    eta <- X %*% t(as.matrix(grid))
    S <- colSums(b * (eta * y + log_cb_const(eta)))
    prior <- -0.5 * (P0[1, 1] * grid$b0^2 + 2 * P0[1, 2] * grid$b0 * grid$b1 + P0[2, 2] * grid$b1^2)
    lp <- outer(prior + 0 * S, log(prior_phi) + L, "+") + outer(S, phis)
    list(grid = grid, lp = lp)
  }
  summarise <- function(g) {
    w <- exp(g$lp - max(g$lp))
    w <- w / sum(w)
    wb <- rowSums(w)
    m <- colSums(g$grid * wb)
    s <- sqrt(colSums(sweep(as.matrix(g$grid), 2, m)^2 * wb))
    list(mean = m, sd = s, phi = colSums(w))
  }
  coarse <- summarise(log_post(seq(-8, 8, length.out = 161), seq(-8, 8, length.out = 161)))
  fine <- log_post(seq(coarse$mean[1] - 8 * coarse$sd[1], coarse$mean[1] + 8 * coarse$sd[1], length.out = 241),
                   seq(coarse$mean[2] - 8 * coarse$sd[2], coarse$mean[2] + 8 * coarse$sd[2], length.out = 241))
  summarise(fine)
}

# Batch-means standard error of the mean of a chain.
batch_se <- function(x, batches = 50) {
  means <- colMeans(matrix(x[seq_len(batches * (length(x) %/% batches))], ncol = batches))
  sd(means) / sqrt(batches)
}

test_that("the chain's posterior is the exact posterior computed on a grid", {
  skip_if_memcheck()
  set.seed(3)
  x <- runif(50, -1, 1)
  X <- cbind(1, x)
  P0 <- diag(0.25, 2)
  cases <- list(
    list(phi_true = 1, phis = 1L, b = rep(1, 50)),
    list(phi_true = 3, phis = 1:6, b = rep(1:2, 25))
  )
  for (cs in cases) {
    y <- rcb_mean(drop(X %*% c(0.5, 2)), cs$phi_true * cs$b)
    estimate <- length(cs$phis) > 1
    lw <- if (estimate) log_phi_weight_table(y, cs$b, max(cs$phis)) else numeric(0)
    set.seed(4)
    chain <- run_chain(chain_args(X, y, cs$b, P0 = P0, phi = 1L, log_phi_weight = lw,
                                  n_iter = 20000L, warmup = 500L, fast = TRUE))
    exact <- grid_posterior(X, y, cs$b, P0, cs$phis, rep(1 / length(cs$phis), length(cs$phis)))
    # Means within 5 batch-means standard errors, sds within 5% (about five
    # Monte Carlo standard errors of an sd from 20000 draws of a chain whose
    # autocorrelation time is below 5): a right sampler fails with
    # probability below 1e-5.  Drawing omega from KG(2 b, eta) doubles the
    # data's part of the precision and shrinks the sds by about 1/sqrt(2),
    # far outside; see below for phi.
    for (j in 1:2) {
      expect_lt(abs(mean(chain$beta[, j]) - exact$mean[j]), 5 * batch_se(chain$beta[, j]))
      expect_lt(abs(sd(chain$beta[, j]) / exact$sd[j] - 1), 0.05)
    }
    if (estimate) {
      freq <- tabulate(chain$phi, max(cs$phis)) / length(chain$phi)
      # P(phi = k): within 5 batch-means standard errors of each indicator.
      for (k in cs$phis) {
        expect_lt(abs(freq[k] - exact$phi[k]), 5 * batch_se(chain$phi == k) + 1e-3)
      }
      # Without the Irwin-Hall normaliser the law of phi is another one:
      # the test above would fail by far for a sampler that forgot it.
      wrong <- grid_posterior(X, y, cs$b, P0, cs$phis, rep(1 / 6, 6), normaliser = FALSE)
      expect_gt(sum(abs(wrong$phi - exact$phi)), 0.5)
      # and the data leave phi uncertain, so its law is tested, not a point
      expect_lt(max(exact$phi), 0.9)
    }
  }
})

test_that("the phi step weighs log C(eta) accurately from eta = 0 to |eta| = 800", {
  skip_if_not_installed("Rmpfr")
  # One observation and phi in {1, 2}: the first iteration draws phi = 1
  # iff u <= P1 = 1 / (1 + exp(lw2 + S)), S = eta y + log C(eta) at
  # beta_start.  lw2 is set so that P1 = u (1 +- 1e-7): a relative error
  # of about 5e-7 in exp(S) flips the draw, and log(eta / expm1(eta))
  # written as such gives NaN or -Inf at |eta| = 800.
  y <- 0.3
  for (eta in c(-800, -40, -1.001, -1e-8, 0, 1e-8, 0.999, 2.5, 40, 800)) {
    S <- if (eta == 0) 0 else {
      e <- Rmpfr::mpfr(eta, 200)
      as.numeric(e * y + log(e / (exp(e) - 1)))
    }
    set.seed(5)
    u <- runif(1)
    for (side in c(1, -1)) {
      P1 <- u * (1 + side * 1e-7)
      a <- chain_args(matrix(1), y, beta_start = eta, phi = 1L, n_iter = 1L,
                      log_phi_weight = c(0, log(1 / P1 - 1) - S))
      set.seed(5)
      expect_identical(run_chain(a)$phi, if (side > 0) 1L else 2L, info = paste("eta", eta))
    }
  }
})

test_that("a non-finite linear predictor or a singular precision stops the chain with the R error", {
  a <- chain_args(small_X, small_y)
  a$X[1, 2] <- 1e300
  a$beta_start <- c(0, 1e10)
  set.seed(1)
  expect_error(run_chain(a),
               "the linear predictor is not finite at iteration 1: the posterior may be improper; give a stronger prior",
               fixed = TRUE, class = "Rcpp::exception")
  # the phi step meets it first when phi is estimated
  a$log_phi_weight <- c(0, 0)
  expect_error(run_chain(a), "the linear predictor is not finite at iteration 1", fixed = TRUE)
  b <- chain_args(small_X, small_y, P0 = diag(-1e6, 2), n_iter = 5L, warmup = 2L)
  expect_error(run_chain(b),
               "X' diag(omega) X + prior_precision is not positive definite at iteration 1: the posterior may be improper; give a stronger prior",
               fixed = TRUE, class = "Rcpp::exception")
  # the generator state stays valid: the next draw works
  expect_length(runif(2), 2L)
})

# The meaning of the arguments (y in [0, 1], finite X, whole b, a prior
# with a finite weight) is cb_gibbs's to check, with the user's messages
# (test-cb-fit.R); the entry checks what keeps a direct call from reading
# outside a vector or handing the KG sampler a count it cannot take.
test_that("bad arguments of a direct .Call are errors that name them, never a crash", {
  lw <- c(0, 0, 0)
  cases <- list(
    list("law", 1L, "'law' must be 0, the continuous Bernoulli law"),
    list("law", 0, "'law' must be one integer >= 0"),
    list("X", 1:4, "'X' must be a double matrix"),
    list("X", matrix(1L, 30, 2), "'X' must be a double matrix"),
    list("X", matrix(0, 0, 2), "'X' must have a row and a column at least"),
    list("y", small_y[-1], "'y' must be a double vector of length 30"),
    list("y", as.integer(small_y > 0.5), "'y' must be a double vector of length 30"),
    list("b", rep(1, 30), "'b' must be an integer vector of length 30"),
    list("b", rep(1L, 29), "'b' must be an integer vector of length 30"),
    list("b", rep(0L, 30), "'b' must be positive integers, with phi * b at most 2147483647"),
    list("b", rep(NA_integer_, 30), "'b' must be positive integers, with phi * b at most 2147483647"),
    list("b", rep(as.integer(2^30), 30), "'b' must be positive integers, with phi * b at most 2147483647"),
    list("xt_kappa", 1, "'xt_kappa' must be a double vector of length 2"),
    list("prior_precision", diag(3), "'prior_precision' must be a 2 x 2 matrix"),
    list("prior_precision", c(1, 0, 0, 1), "'prior_precision' must be a double matrix"),
    list("prior_term", 0, "'prior_term' must be a double vector of length 2"),
    list("beta_start", NULL, "'beta_start' must be a double vector of length 2"),
    list("phi", 1, "'phi' must be one integer >= 1"),
    list("phi", 0L, "'phi' must be one integer >= 1"),
    list("phi", NA_integer_, "'phi' must be one integer >= 1"),
    list("log_phi_weight", 1:3, "'log_phi_weight' must be a double vector"),
    list("n_iter", -1L, "'n_iter' must be one integer >= 0"),
    list("n_iter", c(1L, 2L), "'n_iter' must be one integer >= 0"),
    list("warmup", 1.5, "'warmup' must be one integer >= 0"),
    list("thin", 0L, "'thin' must be one integer >= 1"),
    list("fast", NA, "'fast' must be TRUE or FALSE"),
    list("fast", "fast", "'fast' must be TRUE or FALSE")
  )
  for (cs in cases) {
    a <- chain_args(small_X, small_y, phi = 2L)
    a[cs[[1]]] <- list(cs[[2]])
    expect_error(run_chain(a), cs[[3]], fixed = TRUE, class = "Rcpp::exception", info = cs[[3]])
  }
  for (name in c("X", "fast")) {
    a <- chain_args(small_X, small_y)
    a[[name]] <- NULL
    expect_error(run_chain(a), sprintf("the chain's data has no element '%s'", name), fixed = TRUE,
                 class = "Rcpp::exception")
  }
  expect_error(run_chain(unname(chain_args(small_X, small_y))), "the chain's data has no element 'law'",
               fixed = TRUE)
  expect_error(run_chain(small_X), "the chain's data must be a named list", fixed = TRUE)
  a <- chain_args(small_X, small_y, phi = 4L, log_phi_weight = lw)
  expect_error(run_chain(a), "'phi' must be at most length(log_phi_weight)", fixed = TRUE)
  # a phi_max whose counts phi_max * b overflow an int
  a <- chain_args(small_X, small_y, b = rep(2^20, 30), log_phi_weight = numeric(4096))
  expect_error(run_chain(a), "'b' must be positive integers", fixed = TRUE)
  expect_error(call_routine("_zelko_call_cb_gibbs", small_X, small_y), "Incorrect number of arguments")
  # n_iter = 0 keeps nothing, after the warm-up
  set.seed(1)
  empty <- run_chain(chain_args(small_X, small_y, n_iter = 0L, warmup = 3L))
  expect_identical(lapply(empty, dim), list(beta = c(0L, 2L), phi = NULL))
  expect_identical(empty$phi, integer(0))
})
