# The dispersion model's costs that grow with phi: the chain's iteration at
# a fixed phi (its KG(phi b, eta) draws), the once-per-fit normaliser
# L(phi) = sum_i log dcb(y_i, 0, phi b_i) over the default prior's support,
# and loo's pointwise log-likelihood.  Run from the package root against the
# installed zelko:
#   Rscript bench/cb-phi.R
# CPU seconds of this process (user + system); chains interleaved in one
# process (bench/common.R), medians over rounds.
#
#   ZELKO_BENCH_REPS   rounds (default 3)
source("bench/common.R")
reps <- bench_reps(3)
set.seed(20270105)

n <- 1e4
p <- 5
X <- cbind(1, matrix(runif(n * (p - 1), -1, 1), n))
eta <- drop(X %*% c(0.5, rep(1.5, p - 1)))
y <- rcb(n, eta, size = 20)

# The compiled chain at a fixed phi, method "fast", b = 1.
chain <- function(phi, n_iter) {
  .Call("_zelko_call_cb_gibbs",
        list(law = 0L, X = X, y = y, b = rep(1L, n), xt_kappa = drop(crossprod(X, y - 0.5)),
             prior_precision = diag(0.01, p), prior_term = rep(0, p), beta_start = c(0.5, rep(1.5, p - 1)),
             phi = as.integer(phi), log_phi_weight = numeric(0), n_iter = as.integer(n_iter),
             warmup = 0L, thin = 1L, fast = TRUE),
        PACKAGE = "zelko")
}

cat("## The dispersion model's costs in phi (bench/cb-phi.R)\n\n")
cat(sprintf("n = %d, p = %d, method \"fast\", CPU time, medians of %d interleaved rounds.\n\n", n, p, reps))
iters <- 20L
phis <- c(1, 10, 30, 49, 50, 100, 1000, 10000)
exprs <- lapply(phis, function(phi) bquote(chain(.(phi), iters)))
names(exprs) <- paste0("phi_", phis)
cpu <- attr(interleaved(exprs, reps), "cpu")
md_table(data.frame(phi = phis, ms_per_iteration = round(1e3 * apply(cpu, 2, median) / iters, 2),
                    us_per_kg_draw = round(1e6 * apply(cpu, 2, median) / iters / n, 3)))

# L(phi) for the default prior's support (195 points at b = 1), as
# cb_gibbs(phi = "estimate") computes it when it sets a fit up.
support <- which(cb_phi_prior(10000) > 0)
t_norm <- system.time(for (k in support) sum(dcb(y, 0, k, log = TRUE)))
cat(sprintf("L(phi) at the %d support points of the default prior: %.2f s of CPU (%.1f ms per point; 100 points: %.2f s)\n\n",
            length(support), t_norm[["user.self"]] + t_norm[["sys.self"]],
            1e3 * (t_norm[["user.self"]] + t_norm[["sys.self"]]) / length(support),
            100 * (t_norm[["user.self"]] + t_norm[["sys.self"]]) / length(support)))

# loo at n = 2e4, phi = 30 (fixed), one chain of 1000 kept draws: loo's
# function method, one observation at a time.
n2 <- 2e4
d <- data.frame(x = runif(n2, -1, 1))
d$y <- rcb(n2, 0.5 + 1.5 * d$x, size = 30)
fit <- cb_gibbs(y ~ x, data = d, phi = 30, n_iter = 1000, warmup = 200, chains = 1)
t_loo <- system.time(l <- loo::loo(fit))
# loo's own work on the same values, given the matrix (which this size of
# data can still hold at 1000 draws: 160 MB)
ll <- log_lik(fit)
t_psis <- system.time(loo::loo(ll, r_eff = loo::relative_eff(exp(ll), chain_id = rep(1, nrow(ll)))))
cpu <- function(t) t[["user.self"]] + t[["sys.self"]]
cat(sprintf("loo at n = %d, phi = 30, 1000 draws: %.1f s of CPU through the function method; loo on the log-likelihood matrix (relative_eff and PSIS alone): %.1f s\n",
            n2, cpu(t_loo), cpu(t_psis)))
