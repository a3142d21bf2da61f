# Time per iteration of cb_gibbs, and how much of it the KG draws take.
# Run from the package root against the installed zelko:
#   Rscript bench/cb-gibbs.R
# Method: bench/common.R (ZELKO_BENCH_REPS rounds, default 5); the table
# gives medians over rounds of the process's CPU time (user + system), which
# a machine shared with other jobs inflates much less than the wall time.  "rkg_us" is one rkg(n, 1, eta) call at a
# posterior draw's linear predictor, the draw the sampler makes per
# iteration; "other_us" the rest of an iteration with omega held fixed (the
# linear predictor, X' Omega X, the Cholesky factor, two triangular solves);
# "fast_us_per_iteration" the iteration with rkg's method "fast".
source("bench/common.R")
reps <- bench_reps(5)
set.seed(20261216)

# Median CPU microseconds per evaluation over rounds, divided by `times`.
median_us <- function(exprs, times, rounds = reps) {
  cpu <- attr(interleaved(exprs, rounds, parent.frame()), "cpu")
  1e6 * apply(cpu, 2, stats::median) / times
}

# Data from the model: x's uniform on (-1, 1), beta chosen so that eta
# spreads over about (-4, 4), y drawn by inversion of the continuous
# Bernoulli distribution function.
simulate <- function(n, p) {
  X <- cbind(1, matrix(runif(n * (p - 1), -1, 1), n))
  eta <- drop(X %*% c(0.5, rep(3 / sqrt(p - 1), p - 1)))
  y <- log1p(runif(n) * expm1(eta)) / eta
  list(y = y, X = X)
}

swiss_data <- transform(swiss, agri = Agriculture / 100, educ = Education / 10,
                        cath = Catholic / 100)
cases <- list(
  list(label = "swiss (vignette)", y = swiss_data$agri,
       X = model.matrix(~ educ + cath, swiss_data), iter = 4000),
  c(list(label = "simulated"), simulate(1000, 3), iter = 1000),
  c(list(label = "simulated"), simulate(10000, 5), iter = 200)
)

rows <- lapply(cases, function(cs) {
  y <- cs$y
  X <- cs$X
  n <- length(y)
  eta <- drop(X %*% cb_map(y, X))
  omega <- rkg(n, 1, eta)
  r <- drop(crossprod(X, y - 0.5))
  P0 <- diag(0.01, ncol(X))
  beta <- cb_map(y, X)
  # the rest of an iteration, as cb_gibbs makes it, with omega held fixed
  rest <- quote(for (i in seq_len(cs$iter)) {
    e <- drop(X %*% beta)
    R <- chol(crossprod(X, X * omega) + P0)
    b <- backsolve(R, backsolve(R, r, transpose = TRUE) + rnorm(ncol(X)))
  })
  times <- rep(cs$iter, 4)
  us <- median_us(list(iteration = quote(cb_gibbs(y, X, cs$iter)),
                       rkg = quote(for (i in seq_len(cs$iter)) rkg(n, 1, eta)),
                       other = rest,
                       fast = quote(cb_gibbs(y, X, cs$iter, method = "fast"))), times)
  data.frame(data = cs$label, n = n, p = ncol(X), us_per_iteration = round(us[["iteration"]], 1),
             rkg_us = round(us[["rkg"]], 1), other_us = round(us[["other"]], 1),
             ns_per_observation = round(1000 * us[["iteration"]] / n),
             fast_us_per_iteration = round(us[["fast"]], 1))
})
cat("## cb_gibbs: time per iteration (bench/cb-gibbs.R)\n\n")
cat("Rounds:", reps, "\n\n")
tab <- do.call(rbind, rows)
md_table(tab)
