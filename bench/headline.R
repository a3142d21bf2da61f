# The cases users meet first, sourced by bench/bench.R (which defines
# kg_floor, kg_draw_counts and have; bench/common.R the rest): a c per
# observation, a Gibbs sampler's loop, and calls of one or ten draws, each
# beside the Polya-Gamma samplers users compare with (pgdraw and BayesLogit's
# rpg draw PG(b, c), another law of the same family, by other methods).

cat("## Headline: a c per observation, the Gibbs loop, short calls\n\n")

## A c per observation --------------------------------------------------------
n_obs <- 1e6
c_obs <- runif(n_obs, 0, 5)
per_obs <- kg_draw_counts(20000, 1, c_obs[1:20000])
t <- interleaved(c(
  alist(rkg = rkg(n_obs, 1, c_obs), rkg_median_c = rkg(n_obs, 1, median(c_obs)),
        floor = kg_floor(n_obs, per_obs)),
  if (have[["pgdraw"]]) alist(pgdraw = pgdraw::pgdraw(1, c_obs)),
  if (have[["BayesLogit"]]) alist(rpg = BayesLogit::rpg(n_obs, 1, c_obs))), reps)
rows <- data.frame(case = colnames(t), ns_per_draw = vapply(colnames(t), function(j) ns(t[, j], n_obs), 0),
                   rkg_over_case = vapply(colnames(t), function(j) round(median_ratio(t, "rkg", j), 2), 0),
                   row.names = NULL)
cat("### rkg(1e6, 1, c), c ~ U(0, 5) per observation\n\n")
md_table(rows)
cat("rkg_over_case: rkg's time over the case's (median of per-round ratios); floor: R's",
    "vectorised runif/rnorm/rgamma for the variates these draws consume;",
    "rkg_median_c: the same call with every c equal to the median.\n\n")
message("headline: per-observation c done")

## A Gibbs sampler's loop ---------------------------------------------------------
# 1000 observations, 3 coefficients, 2000 iterations: one latent draw per
# observation and iteration with c = x_i' beta, then a normal draw of beta
# given the latent variables (one Cholesky factorisation), the loop of
# cb_gibbs and of Polya-Gamma logistic regression alike.  `none` fills the
# latent variables with a constant: the loop's cost outside the draws.
gibbs_loop <- function(latent, X, kappa, iterations = 2000) {
  beta <- numeric(ncol(X))
  for (it in seq_len(iterations)) {
    omega <- latent(drop(X %*% beta))
    R <- chol(crossprod(X, X * omega) + diag(0.01, ncol(X)))
    beta <- backsolve(R, backsolve(R, crossprod(X, kappa), transpose = TRUE) + rnorm(ncol(X)))
  }
  beta
}
N <- 1000
X <- cbind(1, matrix(rnorm(N * 2), N))
kappa <- runif(N) - 0.5
latent <- c(list(rkg = function(c) rkg(N, 1, c), none = function(c) rep(0.25, N)),
            if (have[["pgdraw"]]) list(pgdraw = function(c) pgdraw::pgdraw(1, c)),
            if (have[["BayesLogit"]]) list(rpg = function(c) BayesLogit::rpg(N, 1, c)))
exprs <- lapply(names(latent), function(k) bquote(gibbs_loop(latent[[.(k)]], X, kappa)))
names(exprs) <- names(latent)
t <- interleaved(exprs, reps)
seconds <- apply(t, 2, stats::median)
cat("### Gibbs loop: 1000 observations, 3 coefficients, 2000 iterations\n\n")
md_table(data.frame(latent_draw = names(seconds), seconds = round(seconds, 3),
                    draws_share = round(1 - seconds[["none"]] / seconds, 2),
                    rkg_over_case = vapply(names(seconds), function(j) round(median_ratio(t, "rkg", j), 2), 0),
                    row.names = NULL))
cat("draws_share: the part of the loop's time spent in the latent draws.\n\n")
message("headline: Gibbs loop done")

## Short calls ------------------------------------------------------------------
calls <- 2e4
c10 <- runif(10, 0, 5)
t <- interleaved(c(
  alist(rgamma_1 = for (i in seq_len(calls)) rgamma(1, 1),
        rkg_1 = for (i in seq_len(calls)) rkg(1, 1, 2.5),
        rgamma_10 = for (i in seq_len(calls)) rgamma(10, 1),
        rkg_10 = for (i in seq_len(calls)) rkg(10, 1, c10)),
  if (have[["pgdraw"]]) alist(pgdraw_1 = for (i in seq_len(calls)) pgdraw::pgdraw(1, 2.5),
                              pgdraw_10 = for (i in seq_len(calls)) pgdraw::pgdraw(1, c10)),
  if (have[["BayesLogit"]]) alist(rpg_1 = for (i in seq_len(calls)) BayesLogit::rpg(1, 1, 2.5),
                                  rpg_10 = for (i in seq_len(calls)) BayesLogit::rpg(10, 1, c10))), reps)
cat("### Short calls: rkg(1, 1, 2.5) and rkg(10, 1, c), c ~ U(0, 5), in a loop of 2e4 calls\n\n")
md_table(data.frame(case = colnames(t), us_per_call = round(1e6 * apply(t, 2, stats::median) / calls, 2),
                    rkg_over_case = vapply(colnames(t), function(j) {
                      round(median_ratio(t, if (grepl("_10$", j)) "rkg_10" else "rkg_1", j), 2)
                    }, 0), row.names = NULL))
cat("rkg_over_case: rkg's call of the same size over the case's.\n\n")
message("headline: short calls done")
