# cb_gibbs with group terms, end to end: the fit's draws are the group
# chain's on the model's data, the methods read them as written out here by
# hand (the linear predictor from the named draws, the lme4 shapes), new
# levels are drawn in the documented order, the errors name the argument,
# and fits without group terms still go through the fixed-effects chain.

group_fit_data <- function(seed = 11) {
  set.seed(seed)
  n <- 120
  d <- data.frame(x = rnorm(n), g = factor(sample(paste0("g", 1:6), n, TRUE)),
                  h = factor(sample(c("p", "q", "r", "s"), n, TRUE)))
  u <- rnorm(6, 0, 0.7)
  s <- rnorm(6, 0, 0.4)
  v <- rnorm(4, 0, 0.5)
  eta <- 0.2 + 0.8 * d$x + u[d$g] + s[d$g] * d$x + v[d$h]
  d$y <- rcb(n, eta, size = 2)
  d
}

gd <- group_fit_data()
set.seed(21)
gfit <- cb_gibbs(y ~ x + (x | g) + (1 | h), data = gd, n_iter = 100, warmup = 50, chains = 2, phi = 2)
gdraws <- as.matrix(gfit)

# The linear predictor of every draw (rows) at the rows of `nd`, written
# from the named draws: fixed part, then g's intercept and slope, then h's.
eta_by_hand <- function(draws, nd, terms = c("g", "h")) {
  eta <- outer(draws[, "(Intercept)"], rep(1, nrow(nd))) + outer(draws[, "x"], nd$x)
  if ("g" %in% terms) {
    eta <- eta + draws[, sprintf("r_g[%s,(Intercept)]", nd$g), drop = FALSE] +
      sweep(draws[, sprintf("r_g[%s,x]", nd$g), drop = FALSE], 2, nd$x, `*`)
  }
  if ("h" %in% terms) eta <- eta + draws[, sprintf("r_h[%s,(Intercept)]", nd$h), drop = FALSE]
  unname(eta)
}

test_that("a group fit's draws are the group chain's on the model's data, named by the draws' scheme", {
  set.seed(5)
  fit <- cb_gibbs(y ~ x + (x | g) + (1 | h), data = gd, n_iter = 20, warmup = 5, chains = 1,
                  phi = "estimate", phi_prior = rep(1, 5), group_prior = list(df = 4, scale = c(1, 2, 3)))
  after_fit <- .Random.seed
  fns <- asNamespace("zelko")
  s <- fns$cb_group_structure(y ~ x + (x | g) + (1 | h), gd)
  X <- model.matrix(y ~ x, gd)
  weight <- log(rep(0.2, 5)) + vapply(1:5, function(k) sum(dcb(gd$y, 0, size = k, log = TRUE)), 0)
  set.seed(5)
  chain <- fns$cb_group_chain(gd$y, X, s$Z, b = 1, prior_mean = 0, prior_precision = 0.01, group = s,
                              group_prior = list(df = 4, scale = c(1, 2, 3)), phi = weight,
                              n_iter = 20L, warmup = 5L, start = list(beta = c(0, 0)))
  expect_identical(.Random.seed, after_fit)
  expect_identical(unname(fit$draws[, 1, ]), unname(fns$cb_group_draws(chain)))
  expect_identical(as.vector(fit$phi), chain$phi)
  expect_identical(dimnames(fit$draws)$variable,
                   c("(Intercept)", "x", "sd_g__(Intercept)", "sd_g__x", "sd_h__(Intercept)",
                     "cor_g__(Intercept)__x", sprintf("r_g[g%d,%s]", rep(1:6, each = 2), c("(Intercept)", "x")),
                     sprintf("r_h[%s,(Intercept)]", c("p", "q", "r", "s"))))
  expect_identical(colnames(as.matrix(fit)), c(dimnames(fit$draws)$variable, "phi"))
  expect_identical(posterior::variables(posterior::as_draws_df(fit)), colnames(as.matrix(fit)))
})

test_that("without group terms cb_gibbs runs the fixed-effects chain, as before", {
  d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10)
  set.seed(8)
  fit <- cb_gibbs(agri ~ educ, data = d, n_iter = 30, warmup = 10, chains = 1, phi = 3)
  X <- model.matrix(~ educ, d)
  y <- d$agri
  P0 <- diag(0.01, 2)
  set.seed(8)
  out <- call_routine("_zelko_call_cb_gibbs",
                      list(law = 0L, X = X, y = y, b = rep(1L, 47), xt_kappa = drop(crossprod(X, y - 0.5)),
                           prior_precision = P0, prior_term = c(0, 0), beta_start = c(0, 0), phi = 3L,
                           log_phi_weight = numeric(0), n_iter = 30L, warmup = 10L, thin = 1L,
                           fast = TRUE))
  expect_identical(unname(fit$draws[, 1, ]), unname(out$beta))
  expect_null(fit$group)
  expect_identical(dimnames(fit$draws)$variable, c("(Intercept)", "educ"))
})

test_that("fixef, ranef, VarCorr and coef have lme4's shapes and the posterior means of the draws", {
  expect_identical(fixef(gfit), colMeans(gdraws[, c("(Intercept)", "x")]))
  expect_identical(coef(gfit) |> names(), c("g", "h"))
  r <- ranef(gfit)
  expect_identical(names(r), c("g", "h"))
  expect_identical(dimnames(r$g), list(paste0("g", 1:6), c("(Intercept)", "x")))
  expect_identical(dimnames(r$h), list(c("p", "q", "r", "s"), "(Intercept)"))
  expect_equal(r$g["g3", "x"], mean(gdraws[, "r_g[g3,x]"]))
  rd <- ranef(gfit, draws = TRUE)
  expect_identical(dim(rd$g), c(200L, 6L, 2L))
  expect_identical(unname(rd$h[, "q", "(Intercept)"]), unname(gdraws[, "r_h[q,(Intercept)]"]))
  vc <- VarCorr(gfit)
  expect_equal(attr(vc$g, "stddev"), colMeans(gdraws[, c("sd_g__(Intercept)", "sd_g__x")]),
               ignore_attr = TRUE)
  expect_equal(attr(vc$g, "correlation")[1, 2], mean(gdraws[, "cor_g__(Intercept)__x"]))
  expect_equal(vc$h[1, 1], mean(gdraws[, "sd_h__(Intercept)"]^2), ignore_attr = TRUE)
  co <- coef(gfit)
  expect_equal(co$g$x, fixef(gfit)[["x"]] + r$g$x)
  expect_equal(co$h[["(Intercept)"]], fixef(gfit)[["(Intercept)"]] + r$h[["(Intercept)"]])
  expect_equal(co$h$x, rep(fixef(gfit)[["x"]], 4))
  expect_identical(rownames(co$g), paste0("g", 1:6))
  # the fixed effects alone in vcov and, by default, confint
  expect_identical(dim(vcov(gfit)), c(2L, 2L))
  expect_identical(rownames(confint(gfit)), c("(Intercept)", "x"))
  expect_equal(confint(gfit, "sd_g__x", level = 0.5),
               matrix(quantile(gdraws[, "sd_g__x"], c(0.25, 0.75), names = FALSE), 1), ignore_attr = TRUE)
})

test_that("linear predictors, predictions and log-likelihoods add Z u, or leave it out with re_formula", {
  nd <- gd[c(5, 1, 9), ]
  full <- eta_by_hand(gdraws, nd)
  expect_equal(posterior_linpred(gfit, newdata = nd), full, ignore_attr = TRUE)
  expect_equal(unname(predict(gfit, nd)), colMeans(full))
  expect_equal(unname(predict(gfit)[c(5, 1, 9)]), colMeans(full))
  expect_equal(unname(fitted(gfit)[c(5, 1, 9)]), colMeans(cb_mean(full)))
  # re_formula = NA (or ~0) is the fixed-effects linear predictor
  fixed_only <- eta_by_hand(gdraws, nd, terms = character(0))
  expect_equal(posterior_linpred(gfit, newdata = nd, re_formula = NA), fixed_only, ignore_attr = TRUE)
  expect_equal(posterior_linpred(gfit, newdata = nd, re_formula = ~0), fixed_only, ignore_attr = TRUE)
  expect_equal(unname(predict(gfit, re_formula = NA)),
               colMeans(eta_by_hand(gdraws, gd, terms = character(0))))
  expect_equal(posterior_linpred(gfit, newdata = nd, re_formula = ~ (1 | h)),
               eta_by_hand(gdraws, nd, terms = "h"), ignore_attr = TRUE)
  # without group terms to keep, newdata needs no grouping variables
  expect_equal(posterior_epred(gfit, newdata = nd["x"], re_formula = NA), cb_mean(fixed_only),
               ignore_attr = TRUE)
  ll <- log_lik(gfit)
  expect_identical(dim(ll), c(200L, 120L))
  eta <- eta_by_hand(gdraws, gd)
  expect_equal(ll, matrix(dcb(rep(gd$y, each = 200), eta, size = 2, log = TRUE), 200), ignore_attr = TRUE)
  chain_id <- rep(1:2, each = 100)
  # (short chains: loo's warnings on Pareto k are expected here)
  by_matrix <- suppressWarnings(loo::loo(ll, r_eff = loo::relative_eff(exp(ll), chain_id = chain_id)))
  expect_equal(suppressWarnings(loo::loo(gfit))$pointwise, by_matrix$pointwise, ignore_attr = TRUE)
  yrep <- posterior_predict(gfit, draws = 7, seed = 3)
  expect_identical(dim(yrep), c(7L, 120L))
  expect_true(all(yrep >= 0 & yrep <= 1))
  skip_if_not_installed("bayesplot")
  expect_s3_class(bayesplot::pp_check(gfit, ndraws = 5, seed = 1), "ggplot")
})

test_that("fitted, residuals, simulate and log_lik take re_formula, newdata and allow_new_levels", {
  nd <- gd[c(7, 2, 30), ]
  # re_formula and the group terms whose effects the linear predictor keeps
  cases <- list(list(NULL, c("g", "h")), list(NA, character(0)), list(~0, character(0)),
                list(~ (1 | h), "h"), list(~ (x | g), "g"))
  for (cs in cases) {
    rf <- cs[1]
    info <- deparse1(cs[[1]])
    eta <- eta_by_hand(gdraws, gd, terms = cs[[2]])
    mu <- colMeans(cb_mean(eta))
    f <- do.call(fitted, c(list(gfit), re_formula = rf))
    expect_equal(unname(f), mu, info = info)
    expect_equal(unname(do.call(residuals, c(list(gfit), re_formula = rf))), gd$y - mu, info = info)
    expect_equal(unname(do.call(residuals, c(list(gfit, type = "pearson"), re_formula = rf))),
                 (gd$y - mu) / colMeans(sqrt(cb_var(eta, size = 2))), info = info)
    ll <- do.call(log_lik, c(list(gfit, newdata = nd), re_formula = rf))
    eta_new <- eta_by_hand(gdraws, nd, terms = cs[[2]])
    expect_equal(ll, matrix(dcb(rep(nd$y, each = 200), eta_new, size = 2, log = TRUE), 200,
                            dimnames = list(NULL, rownames(nd))), info = info)
    # two replicates: sample.int picks the draws, then rcb draws at each,
    # rows of newdata (b = 1, so size = phi = 2) draw by draw
    sims <- do.call(simulate, c(list(gfit, nsim = 2, seed = 6, newdata = nd), re_formula = rf))
    set.seed(6)
    pick <- sample.int(200, 2, replace = TRUE)
    E <- t(eta_by_hand(gdraws[pick, ], nd, terms = cs[[2]]))
    expect_identical(unname(as.matrix(sims)), matrix(rcb(6, E, size = 2), 3), info = info)
    expect_identical(row.names(sims), rownames(nd), info = info)
  }
  expect_false(identical(fitted(gfit), fitted(gfit, re_formula = NA)))
  # newdata as the fit's own data: the log-likelihood of the fit
  expect_equal(log_lik(gfit, newdata = gd), log_lik(gfit))
  # new levels: their effects drawn as for posterior_linpred, then the
  # density or the responses at them
  new <- data.frame(x = c(0.5, -1), g = c("g2", "g9"), h = c("p", "zz"), y = c(0.3, 0.8))
  for (call in list(quote(log_lik(gfit, newdata = new)), quote(simulate(gfit, 1, newdata = new)))) {
    expect_error(eval(call), "'newdata' has levels of 'g' that the fit has not seen (g9)", fixed = TRUE)
  }
  set.seed(4)
  eta <- posterior_linpred(gfit, newdata = new, allow_new_levels = TRUE)
  set.seed(4)
  expect_equal(log_lik(gfit, newdata = new, allow_new_levels = TRUE),
               matrix(dcb(rep(new$y, each = 200), eta, size = 2, log = TRUE), 200,
                      dimnames = list(NULL, c("1", "2"))))
  set.seed(5)
  pick <- sample.int(200, 3, replace = TRUE)
  eta <- posterior_linpred(gfit, newdata = new, allow_new_levels = TRUE)
  expect_identical(unname(as.matrix(simulate(gfit, 3, seed = 5, newdata = new, allow_new_levels = TRUE))),
                   matrix(rcb(6, t(eta[pick, ]), size = 2), 2))
  # a row with a missing response or grouping variable: a column (row) of NA
  na_rows <- gd[c(7, 2, 30), ]
  na_rows$y[2] <- NA
  na_rows$h[3] <- NA
  ll <- log_lik(gfit, newdata = na_rows)
  expect_identical(colnames(ll), rownames(na_rows))
  expect_true(all(is.na(ll[, 2:3])))
  expect_identical(ll[, 1], log_lik(gfit, newdata = na_rows[1, ])[, 1])
  sims <- simulate(gfit, 2, seed = 1, newdata = na_rows)
  expect_identical(is.na(sims), matrix(c(FALSE, FALSE, TRUE), 3, 2, dimnames = dimnames(sims)))
})

test_that("new levels are an error unless allowed, then drawn from N(0, Sigma) of each draw in order", {
  nd <- data.frame(x = c(0.5, -1), g = c("g2", "g9"), h = c("p", "q"))
  expect_error(predict(gfit, nd),
               "'newdata' has levels of 'g' that the fit has not seen (g9): set 'allow_new_levels = TRUE' to draw their effects from the fitted group distribution",
               fixed = TRUE)
  set.seed(4)
  eta <- posterior_linpred(gfit, newdata = nd, allow_new_levels = TRUE)
  set.seed(4)
  z <- matrix(rnorm(2 * 200), 2)
  new_g <- t(vapply(1:200, function(s) {
    sd <- gdraws[s, c("sd_g__(Intercept)", "sd_g__x")]
    rho <- gdraws[s, "cor_g__(Intercept)__x"]
    drop(t(chol(diag(sd) %*% matrix(c(1, rho, rho, 1), 2) %*% diag(sd))) %*% z[, s])
  }, numeric(2)))
  fixed_h <- eta_by_hand(gdraws, nd, terms = "h")
  expect_equal(eta[, 1], fixed_h[, 1] + gdraws[, "r_g[g2,(Intercept)]"] + 0.5 * gdraws[, "r_g[g2,x]"],
               ignore_attr = TRUE)
  expect_equal(eta[, 2], fixed_h[, 2] + new_g[, 1] - new_g[, 2], ignore_attr = TRUE)
  # a missing grouping variable gives NA, as a missing covariate does
  p <- predict(gfit, data.frame(x = c(1, 1), g = c("g1", NA), h = "p"))
  expect_identical(is.na(p), c(`1` = FALSE, `2` = TRUE))
})

test_that("print and summary show the group sds and correlations apart, with their diagnostics and prior", {
  out <- capture.output(print(gfit))
  at <- grep("^Group-level standard deviations and correlations:$", out)
  expect_length(at, 1L)
  expect_match(out[at + 1L], "mean +sd .* Rhat +ess_bulk")
  expect_identical(sub(" .*", "", out[at + 2:5]),
                   c("sd_g__(Intercept)", "sd_g__x", "sd_h__(Intercept)", "cor_g__(Intercept)__x"))
  expect_false(any(grepl("^r_", out)))
  expect_identical(out[2], "y ~ x + (x | g) + (1 | h) ")
  expect_true("Group-level prior: Huang-Wand covariances, each sd half-t(df = 3, scale = 2.5)" %in% out)
  s <- capture.output(summary(gfit))
  expect_true("Group-level prior: Huang-Wand covariances, each sd half-t(df = 3, scale = 2.5)" %in% s)
  expect_identical(rownames(summary(gfit)$group_table),
                   c("sd_g__(Intercept)", "sd_g__x", "sd_h__(Intercept)", "cor_g__(Intercept)__x"))
  expect_equal(summary(gfit)$group_table$ess_bulk[2], posterior::ess_bulk(gfit$draws[, , "sd_g__x"]))
})

test_that("print states the group-level prior as summary does, term by term when the terms' priors differ", {
  set.seed(9)
  fit <- cb_gibbs(y ~ x + (x | g) + (1 | h), data = gd, n_iter = 20, warmup = 5, chains = 1,
                  group_prior = list(df = c(2, 4), scale = c(1, 2, 3)))
  lines <- c("Group-level prior: Huang-Wand covariances, each sd half-t(df, scale):",
             "  (x | g): df = 2, scale = 1 for (Intercept), 2 for x; uniform correlations",
             "  (1 | h): df = 4, scale = 3")
  for (out in list(capture.output(print(fit)), capture.output(print(summary(fit))))) {
    expect_identical(out[match(lines[1], out) + 0:2], lines)
  }
  # a fit without group terms has no such line
  set.seed(9)
  fixed <- cb_gibbs(y ~ x, data = gd, n_iter = 20, warmup = 5, chains = 1)
  expect_false(any(grepl("Group-level", capture.output(print(fixed)))))
})

test_that("rows with a missing grouping variable are dropped and counted; nested and uncorrelated terms fit", {
  d <- gd
  d$h[c(4, 40)] <- NA
  set.seed(2)
  fit <- cb_gibbs(y ~ x + (1 | h) + (x || g), data = d, n_iter = 20, warmup = 5, chains = 1)
  expect_identical(nobs(fit), 118L)
  expect_identical(as.vector(fit$na.action), c(4L, 40L))
  expect_match(capture.output(print(fit))[1:12], "118 observations \\(2 rows dropped for missing values\\)",
               all = FALSE)
  expect_identical(names(VarCorr(fit)), c("g", "g.1", "h"))
  d$site <- factor(rep(c("A", "B", "C"), 40))
  fit <- cb_gibbs(y ~ x + (1 | site / h), data = d, n_iter = 20, warmup = 5, chains = 1)
  expect_identical(names(ranef(fit)), c("h:site", "site"))
})

test_that("bad group terms and group priors are errors that name the argument", {
  d <- gd
  d$one <- factor("a")
  d$z <- replace(d$x, 2, Inf)
  d$y0 <- replace(d$y, 1, 0)
  cases <- list(
    list(quote(cb_gibbs(y ~ x + (1 | one), d)),
         "the grouping factor 'one' of 'formula' has one level: a group term needs two at least"),
    list(quote(cb_gibbs(y ~ x + (1 | nowhere), d)),
         "'formula' has a group term (1 | nowhere) on 'nowhere', which is not a variable in 'data'"),
    list(quote(cb_gibbs(y ~ x + (1 | g), d, group_prior = list(df = 0, scale = 1))),
         "'group_prior$df' must be positive numbers, one or one per group term"),
    list(quote(cb_gibbs(y ~ x + (1 | g), d, group_prior = list(df = Inf, scale = 1))),
         "'group_prior$df' must be positive numbers, one or one per group term"),
    list(quote(cb_gibbs(y ~ x + (1 | g), d, group_prior = list(df = 3, scale = -2))),
         "'group_prior$scale' must be positive numbers: one, one per group term or one per group-level coefficient"),
    list(quote(cb_gibbs(y ~ x + (1 | g), d, group_prior = list(df = 3, scale = NaN))),
         "'group_prior$scale' must be positive numbers: one, one per group term or one per group-level coefficient"),
    list(quote(cb_gibbs(y ~ x + (1 | g), d, group_prior = list(df = 3))),
         "'group_prior' must be a list with elements 'df' and 'scale'"),
    list(quote(cb_gibbs(y ~ x + (1 | g), d, group_prior = c(df = 3, scale = 1))),
         "'group_prior' must be a list with elements 'df' and 'scale'"),
    list(quote(cb_gibbs(y ~ x + (1 | g), d, group_prior = list(df = 3, scale = 1e200))),
         "'group_prior$scale' must be between 1e-150 and 1e150, so that scale^2 and 1 / scale^2 are finite"),
    list(quote(cb_gibbs(y ~ x, d, group_prior = list(df = 3, scale = 1))),
         "'group_prior' is the prior of group-level terms, but 'formula' has none"),
    # the meaning of what the group chain is given: the user's messages, none
    # from the compiled chain
    list(quote(cb_gibbs(y ~ x + (z | g), d)), "the group term (z | g) of 'formula' must have finite values"),
    list(quote(cb_gibbs(y ~ z + (1 | g), d)), "'X' must be finite"),
    list(quote(cb_gibbs(I(2 * y) ~ x + (1 | g), d)), "the response 'I(2 * y)' must be in [0, 1]"),
    list(quote(cb_gibbs(y ~ x + (1 | g), d, b = 1.5)),
         "'b' must be positive whole numbers, one or one per element of 'y'"),
    list(quote(cb_gibbs(y ~ x + (1 | g), d, beta_start = c(0, NaN))), "'beta_start' must be 2 finite numbers"),
    list(quote(suppressWarnings(cb_gibbs(y0 ~ x + (1 | g), d, phi = "estimate", phi_prior = c(0, 1),
                                         boundary = "none"))),
         "'phi_prior' gives no weight to a phi under which the responses at 0 or 1 have positive density (only phi * b = 1 does): weigh phi = 1, or use boundary = \"inflate\""),
    list(quote(cb_map(y ~ x + (1 | g), d)),
         "'formula' y ~ x + (1 | g) has group-level terms (1 | g), which cb_map() does not fit: the mode of a variance component is degenerate: use cb_gibbs()")
  )
  set.seed(1)
  before <- .Random.seed
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE)
  expect_identical(.Random.seed, before)
  expect_error(predict(gfit, re_formula = ~ (1 | x)),
               "'re_formula' has the group term (1 | x), which the model does not have", fixed = TRUE)
})

test_that("zero-one inflation with group terms fits the interior rows and draws the masses after the chain", {
  d <- gd[1:60, ]
  d$y[1:3] <- 0
  d$y[4] <- 1
  set.seed(6)
  fit <- suppressMessages(cb_gibbs(y ~ x + (1 | h), data = d, n_iter = 15, warmup = 5, chains = 1, phi = 2))
  after <- .Random.seed
  fns <- asNamespace("zelko")
  s <- fns$cb_group_structure(y ~ x + (1 | h), d)
  inner <- 5:60
  set.seed(6)
  chain <- fns$cb_group_chain(d$y[inner], model.matrix(~ x, d)[inner, ], s$Z[inner, ], group = s,
                              phi = 2L, n_iter = 15L, warmup = 5L)
  # Dirichlet(1 + 3 zeros, 1 + 1 one, 1 + 56 interior) by three gammas a draw
  g <- matrix(rgamma(45, rep(c(4, 2, 57), 15)), 3)
  expect_identical(.Random.seed, after)
  expect_identical(unname(fit$draws[, 1, ]), unname(fns$cb_group_draws(chain)))
  expect_equal(unname(fit$boundary$pi[, 1, ]), t(g[1:2, ]) / colSums(g))
  ll <- log_lik(fit)
  expect_equal(unname(ll[, 1]), log(g[1, ] / colSums(g)))
  expect_equal(unname(ll[, 4]), log(g[2, ] / colSums(g)))
})
