# Oracles for the continuous-Bernoulli model, written from the law itself and
# sharing no code with the package.

# log p(y | eta) = log(eta / (exp(eta) - 1)) + eta y, computed without
# overflow or cancellation: with a = |eta|,
#   eta / (exp(eta) - 1) = exp(-max(eta, 0)) a / (1 - exp(-a)),
# where a / (1 - exp(-a)) = a / -expm1(-a) lies in [1, a + 1]; it is 1 at 0.
cb_loglik <- function(eta, y) {
  a <- abs(eta)
  ratio <- log(a / -expm1(-a))
  ratio[a == 0] <- 0
  eta * y - pmax(eta, 0) + ratio
}

# The log posterior with a normal prior, and its gradient
# X' (b (y - mu(eta))) - P0 (beta - m0), mu(eta) = 1/(1 - exp(-eta)) - 1/eta
# the law's mean.
cb_log_post <- function(beta, y, X, b = 1, m0 = 0, P0 = diag(0.01, ncol(X))) {
  eta <- drop(X %*% beta)
  sum(b * cb_loglik(eta, y)) - drop(crossprod(beta - m0, P0 %*% (beta - m0))) / 2
}
cb_log_post_grad <- function(beta, y, X, b = 1, m0 = 0, P0 = diag(0.01, ncol(X))) {
  eta <- drop(X %*% beta)
  mu <- 1 / -expm1(-eta) - 1 / eta
  # Near eta = 0 the two terms cancel; the series 1/2 + eta/12 is exact there.
  near <- abs(eta) < 1e-4
  mu[near] <- 0.5 + eta[near] / 12
  drop(crossprod(X, b * (y - mu)) - P0 %*% (beta - m0))
}

# Continuous Bernoulli draws by inversion: F(y) = expm1(eta y) / expm1(eta).
r_cb <- function(eta, u = runif(length(eta))) {
  y <- log1p(u * expm1(eta)) / eta
  y[eta == 0] <- u[eta == 0]
  y
}

# One chain of the Gibbs sampler written out plainly: omega from rkg, then
# beta from its normal conditional through solve().  draw_omega lets a test
# plant a wrong latent step.
gibbs_transcription <- function(y, X, n_iter, b = 1, m0 = 0, P0 = diag(0.01, ncol(X)),
                                beta = rep_len(m0, ncol(X)),
                                draw_omega = function(eta) rkg(length(eta), b, eta)) {
  m0 <- rep_len(m0, ncol(X))
  kappa <- b * (y - 0.5)
  out <- matrix(NA_real_, n_iter, ncol(X))
  for (t in seq_len(n_iter)) {
    omega <- draw_omega(drop(X %*% beta))
    Q <- t(X) %*% diag(omega, length(omega)) %*% X + P0
    mean <- solve(Q, t(X) %*% kappa + P0 %*% m0)
    beta <- drop(mean + solve(chol(Q), rnorm(ncol(X))))
    out[t, ] <- beta
  }
  out
}

# A small data set: intercept and one covariate, linear predictor over about
# [-7, 5] so that the latent KG(1, eta) laws are far from KG(1, 0).
cb_data <- function(n = 100, seed = 20261216) {
  set.seed(seed)
  x <- runif(n, -2, 2)
  list(y = r_cb(-1 + 3 * x), X = cbind("(Intercept)" = 1, x = x))
}
