# Time per iteration of the compiled Gibbs chain of cb_gibbs
# (_zelko_call_cb_gibbs), against a Polya-Gamma logistic Gibbs sampler
# written in R with pgdraw, and against 0.2.0's R loop of cb_gibbs (copied
# below: 0.3.0 replaces it); then the chain's cost as phi grows, and the
# share of the phi step when phi is estimated.  Run from the package root
# against the installed zelko:
#   Rscript bench/cb-gibbs.R
# Method: bench/common.R (ZELKO_BENCH_REPS rounds, default 9): the cases of a
# table run interleaved in one process; times are the process's CPU time
# (user + system), which a machine shared with other jobs inflates much less
# than the wall time; a ratio is the ratio of the cases' medians.
source("bench/common.R")
reps <- bench_reps(9)
set.seed(20261217)

# CPU seconds, rounds x cases.
cpu_times <- function(exprs, rounds = reps) attr(interleaved(exprs, rounds, parent.frame()), "cpu")
us_per_iteration <- function(cpu, iterations) round(1e6 * apply(cpu, 2, stats::median) / iterations, 1)

# Responses from the mean-of-m continuous Bernoulli law, each draw by
# inversion of F(y) = expm1(eta y) / expm1(eta).
rcb_mean <- function(eta, m) {
  u <- matrix(runif(length(eta) * m), m)
  e <- rep(eta, each = m)
  colMeans(matrix(ifelse(e == 0, u, log1p(u * expm1(e)) / e), m))
}

# x's uniform on (-1, 1), beta chosen so that eta spreads over about (-4, 4).
simulate <- function(n, p, m = 1) {
  X <- cbind(1, matrix(runif(n * (p - 1), -1, 1), n))
  y <- rcb_mean(drop(X %*% c(0.5, rep(3 / sqrt(p - 1), p - 1))), m)
  list(y = y, X = X)
}

# The compiled chain, phi fixed or with weights log_phi_weight.
chain <- function(y, X, n_iter, phi = 1L, log_phi_weight = numeric(0), fast = TRUE,
                  beta_start = rep(0, ncol(X))) {
  p <- ncol(X)
  P0 <- diag(0.01, p)
  .Call("_zelko_call_cb_gibbs",
        list(law = 0L, X = X, y = y, b = rep(1L, length(y)), xt_kappa = drop(crossprod(X, y - 0.5)),
             prior_precision = P0, prior_term = rep(0, p), beta_start = as.double(beta_start),
             phi = as.integer(phi), log_phi_weight = log_phi_weight, n_iter = as.integer(n_iter),
             warmup = 0L, thin = 1L, fast = fast),
        PACKAGE = "zelko")
}

# 0.2.0's cb_gibbs.default loop (argument checks left out), b = 1, prior
# N(0, 100 I).
loop_020 <- function(y, X, n_iter, method = "fast") {
  P0 <- diag(0.01, ncol(X))
  rhs <- drop(crossprod(X, y - 0.5))
  beta <- rep(0, ncol(X))
  n <- length(y)
  draws <- matrix(NA_real_, n_iter, ncol(X))
  for (t in seq_len(n_iter)) {
    eta <- drop(X %*% beta)
    omega <- rkg(n, 1, eta, method = method)
    if (anyNA(omega)) stop("the linear predictor is not finite")
    R <- chol(crossprod(X, X * omega) + P0)
    beta <- backsolve(R, backsolve(R, rhs, transpose = TRUE) + stats::rnorm(ncol(X)))
    draws[t, ] <- beta
  }
  draws
}

# The Polya-Gamma Gibbs sampler of logistic regression with the same linear
# algebra: omega_i ~ PG(1, eta_i), kappa = y - 1/2 (here y in [0, 1], which
# changes nothing in the cost).
loop_pgdraw <- function(y, X, n_iter) {
  P0 <- diag(0.01, ncol(X))
  rhs <- drop(crossprod(X, y - 0.5))
  beta <- rep(0, ncol(X))
  draws <- matrix(NA_real_, n_iter, ncol(X))
  for (t in seq_len(n_iter)) {
    omega <- pgdraw::pgdraw(1, drop(X %*% beta))
    R <- chol(crossprod(X, X * omega) + P0)
    beta <- backsolve(R, backsolve(R, rhs, transpose = TRUE) + stats::rnorm(ncol(X)))
    draws[t, ] <- beta
  }
  draws
}

cat("## cb_gibbs's compiled chain: time per iteration (bench/cb-gibbs.R)\n\n")
cat("Rounds:", reps, " \n\n")

# --- The chain against the pgdraw sampler and 0.2.0's fast loop ------------
swiss_data <- transform(swiss, agri = Agriculture / 100, educ = Education / 10,
                        cath = Catholic / 100)
cases <- list(
  c(list(label = "simulated"), simulate(10000, 5), iter = 50),
  list(label = "swiss (vignette)", y = swiss_data$agri,
       X = model.matrix(~ educ + cath, swiss_data), iter = 2000)
)
have_pgdraw <- peers_available("pgdraw")
rows <- lapply(cases, function(cs) {
  y <- cs$y
  X <- cs$X
  exprs <- list(chain = quote(chain(y, X, cs$iter)),
                loop_020 = quote(loop_020(y, X, cs$iter)))
  if (have_pgdraw) exprs$pgdraw <- quote(loop_pgdraw(y, X, cs$iter))
  cpu <- cpu_times(exprs)
  us <- us_per_iteration(cpu, cs$iter)
  med <- apply(cpu, 2, stats::median)
  data.frame(data = cs$label, n = length(y), p = ncol(X),
             chain_us = us[["chain"]], loop_020_fast_us = us[["loop_020"]],
             pgdraw_us = if (have_pgdraw) us[["pgdraw"]] else NA,
             chain_vs_020 = round(med[["chain"]] / med[["loop_020"]], 2),
             chain_vs_pgdraw = if (have_pgdraw) round(med[["chain"]] / med[["pgdraw"]], 2) else NA)
})
cat("### The chain (method \"fast\") against 0.2.0's loop (\"fast\") and the pgdraw sampler\n\n")
md_table(do.call(rbind, rows))

# --- phi: fixed at 1, 10, 50, and estimated --------------------------------
# Data from the mean-of-10 law.  The weights log pi(phi) + L(phi), phi =
# 1..50, use the normal approximation to the Irwin-Hall density (the sum of
# m uniforms, mean m/2, variance m/12): timing needs only weights that put
# the posterior of phi where the data do, which they do (near 10), and the
# chain's cost does not depend on how they were computed.
sim <- simulate(10000, 5, m = 10)
approx_L <- vapply(1:50, function(phi) sum(log(phi * dnorm(phi * sim$y, phi / 2, sqrt(phi / 12)))),
                   numeric(1))
log_phi_weight <- approx_L - log(50)
estimated <- chain(sim$y, sim$X, 30, log_phi_weight = log_phi_weight)
phi_mode <- as.integer(names(which.max(table(estimated$phi[-(1:10)]))))
# every timed chain starts from a posterior draw
start <- estimated$beta[30, ]
iters <- c(phi_1 = 40, phi_10 = 10, phi_50 = 3, estimated = 10, fixed_at_mode = 10)
cpu <- cpu_times(list(
  phi_1 = quote(chain(sim$y, sim$X, iters[["phi_1"]], phi = 1L, beta_start = start)),
  phi_10 = quote(chain(sim$y, sim$X, iters[["phi_10"]], phi = 10L, beta_start = start)),
  phi_50 = quote(chain(sim$y, sim$X, iters[["phi_50"]], phi = 50L, beta_start = start)),
  # phi is redrawn every iteration; with n = 10000 it stays at the mode
  estimated = quote(chain(sim$y, sim$X, iters[["estimated"]], phi = phi_mode,
                          log_phi_weight = log_phi_weight, beta_start = start)),
  fixed_at_mode = quote(chain(sim$y, sim$X, iters[["fixed_at_mode"]], phi = phi_mode,
                              beta_start = start))
), rounds = max(3, reps %/% 2))
us <- round(1e6 * apply(cpu, 2, stats::median) / iters, 1)
share <- 1 - us[["fixed_at_mode"]] / us[["estimated"]]
cat("### phi: fixed, and estimated on {1, ..., 50} (n = 10000, p = 5, method \"fast\")\n\n")
md_table(data.frame(phi = c("1", "10", "50", sprintf("estimated (drawn: %d)", phi_mode),
                            sprintf("fixed at %d", phi_mode)),
                    us_per_iteration = unname(us)))
cat(sprintf("Share of the phi step in an iteration with phi estimated: %.1f%%\n\n", 100 * share))
