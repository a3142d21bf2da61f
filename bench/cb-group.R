# The chain with group-level effects (_zelko_call_cb_group_chain) on a random
# intercept model, n = 10000 responses in 200 groups, p = 5, phi = 1: time
# per iteration and effective draws of the group sd per second, against
# rstanarm's stan_glmer with the beta family (NUTS) on data of the same size
# and shape, and glmmTMB's beta-family fit time (a mode, not draws) for
# reference.  Run from the package root against the installed zelko:
#   Rscript bench/cb-group.R
# Each case runs once (ZELKO_BENCH_REPS rounds for the zelko chain), in one
# process; times are the process's CPU time, and ESS is posterior's
# rank-normalised bulk ESS of the sd (of sigma^2 for rstanarm: the bulk ESS
# is the same for any increasing function of the draws).  ESS per second
# counts the whole run, warm-up included, for every sampler.
source("bench/common.R")
reps <- bench_reps(3)
set.seed(20261218)
group_chain <- get("cb_group_chain", asNamespace("zelko"))
group_structure <- get("cb_group_structure", asNamespace("zelko"))

n <- 10000
J <- 200
d <- data.frame(g = factor(sample(rep(seq_len(J), n / J))),
                x1 = runif(n, -1, 1), x2 = runif(n, -1, 1), x3 = runif(n, -1, 1), x4 = runif(n, -1, 1))
u <- rnorm(J, 0, 0.7)
eta <- drop(cbind(1, as.matrix(d[, 2:5])) %*% c(0.3, 1, -1, 0.5, 0)) + u[d$g]
d$y <- rcb(n, eta, size = 1)
formula <- y ~ x1 + x2 + x3 + x4 + (1 | g)
s <- group_structure(formula, d)
X <- model.matrix(s$fixed, d)

cpu <- function(expr) {
  t0 <- proc.time()
  value <- expr
  t1 <- proc.time() - t0
  list(value = value, seconds = t1[["user.self"]] + t1[["sys.self"]])
}

# zelko: 1000 kept draws after 200 of warm-up, method "fast", the default
# group prior half-t(3, 2.5).
warmup <- 200
n_iter <- 1000
runs <- lapply(seq_len(reps), function(r) {
  cpu(group_chain(d$y, X, s$Z, group = s, n_iter = n_iter, warmup = warmup))
})
seconds <- vapply(runs, `[[`, 0, "seconds")
ess <- vapply(runs, function(r) posterior::ess_bulk(r$value$sd[, 1]), 0)
zelko_row <- data.frame(case = "zelko cb_group_chain", iterations = warmup + n_iter,
                        seconds = round(stats::median(seconds), 2),
                        ms_per_iteration = round(1e3 * stats::median(seconds) / (warmup + n_iter), 2),
                        ess_bulk_sd = round(stats::median(ess)),
                        ess_per_second = round(stats::median(ess / seconds), 1),
                        sd_mean = round(mean(runs[[1]]$value$sd[, 1]), 3))

rows <- list(zelko_row)
if (peers_available("rstanarm")) {
  # One chain of 1000 iterations, half warm-up (rstanarm's default split).
  stan <- cpu(suppressWarnings(rstanarm::stan_glmer(formula, data = d, family = mgcv::betar,
                                                     chains = 1, iter = 1000, seed = 1, refresh = 0)))
  sigma2 <- as.matrix(stan$value, pars = "Sigma[g:(Intercept),(Intercept)]")[, 1]
  ess_stan <- posterior::ess_bulk(sigma2)
  rows[[2]] <- data.frame(case = "rstanarm stan_glmer(betar)", iterations = 1000,
                          seconds = round(stan$seconds, 2),
                          ms_per_iteration = round(1e3 * stan$seconds / 1000, 2),
                          ess_bulk_sd = round(ess_stan), ess_per_second = round(ess_stan / stan$seconds, 1),
                          sd_mean = round(mean(sqrt(sigma2)), 3))
}
if (peers_available("glmmTMB")) {
  tmb <- cpu(glmmTMB::glmmTMB(formula, data = d, family = glmmTMB::beta_family()))
  rows[[length(rows) + 1]] <- data.frame(case = "glmmTMB beta_family (mode)", iterations = NA,
                                         seconds = round(tmb$seconds, 2), ms_per_iteration = NA,
                                         ess_bulk_sd = NA, ess_per_second = NA,
                                         sd_mean = round(attr(glmmTMB::VarCorr(tmb$value)$cond$g, "stddev")[[1]], 3))
}
cat("### Random intercept, n = 10000, 200 groups, p = 5, phi = 1\n\n")
table <- do.call(rbind, rows)
md_table(table)
if (nrow(table) > 1 && !is.na(table$ess_per_second[2])) {
  cat(sprintf("ESS per second of the group sd, zelko over rstanarm: %.1f\n\n",
              table$ess_per_second[1] / table$ess_per_second[2]))
}
cat("sd_mean: the posterior mean (glmmTMB: the estimate) of the group sd, on each model's own scale",
    "(the continuous Bernoulli and beta links differ); the data's sd is 0.7.\n\n")
