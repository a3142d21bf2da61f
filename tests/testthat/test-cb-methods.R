# Methods of the continuous-Bernoulli fits: what they report is checked
# against the draws themselves, the exact log posterior (test-cb-fit.R's
# oracles cb_loglik and cb_log_post), and the response law.

swiss_data <- function() {
  d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10,
                 catholic = factor(ifelse(Catholic > 50, "majority", "minority")))
  d$educ[3] <- NA
  d
}

fit_swiss <- function(...) {
  set.seed(101)
  cb_gibbs(agri ~ educ + catholic + log(Fertility), data = swiss_data(), n_iter = 400,
           warmup = 100, chains = 2, ...)
}

test_that("print gives one screen of posterior summaries and diagnostics, never the draws", {
  fit <- fit_swiss()
  out <- capture.output(print(fit))
  expect_lte(length(out), 12)
  expect_lte(max(nchar(out)), 80)
  expect_match(out[2], "agri ~ educ + catholic + log(Fertility)", fixed = TRUE)
  expect_match(out[3], "mean +sd +2.5 % +50 % +97.5 % +Rhat +ess_bulk +ess_tail")
  expect_match(out, "46 observations (1 row dropped for missing values)", fixed = TRUE, all = FALSE)
  expect_true(any(grepl("^educ ", out)))
  expect_match(out, "2 chains x 400 draws (warm-up 100, thin 1)", fixed = TRUE, all = FALSE)
  # the diagnostics are posterior's
  tab <- summary(fit)$table
  a <- as.array(fit)
  expect_equal(tab["educ", "rhat"], posterior::rhat(a[, , "educ"]))
  expect_equal(tab["educ", "ess_bulk"], posterior::ess_bulk(a[, , "educ"]))
  expect_equal(tab["educ", "ess_tail"], posterior::ess_tail(a[, , "educ"]))
  expect_lte(length(capture.output(print(summary(fit)))), 30)
  # too short a run is flagged
  set.seed(1)
  short <- cb_gibbs(agri ~ educ, data = swiss_data(), n_iter = 20, warmup = 0, chains = 2)
  expect_output(print(short), "Caution: .*ESS below 100 per chain; run longer chains.")
})

test_that("the extractors are the summaries of the draws", {
  fit <- fit_swiss()
  a <- as.array(fit)
  m <- as.matrix(fit)
  expect_identical(dim(a), c(400L, 2L, 4L))
  expect_identical(names(dimnames(a)), c("iteration", "chain", "variable"))
  expect_identical(unname(m[401:800, ]), unname(a[, 2, ]))
  expect_identical(colnames(m), c("(Intercept)", "educ", "catholicminority", "log(Fertility)"))
  expect_identical(coef(fit), colMeans(m))
  expect_identical(vcov(fit), cov(m))
  ci <- confint(fit, c("educ", "log(Fertility)"), level = 0.8)
  expect_identical(dimnames(ci), list(c("educ", "log(Fertility)"), c("10 %", "90 %")))
  expect_equal(ci["educ", ], quantile(m[, "educ"], c(0.1, 0.9)), ignore_attr = TRUE)
  expect_identical(confint(fit, 2), confint(fit, "educ"))
  expect_error(confint(fit, "Education"), "'parm' must name or number coefficients of the fit",
               fixed = TRUE)
  expect_error(confint(fit, level = 1), "'level' must be a number between 0 and 1", fixed = TRUE)
  expect_identical(nobs(fit), 46L)
  expect_identical(formula(fit), agri ~ educ + catholic + log(Fertility), ignore_attr = TRUE)
  expect_identical(terms(fit), fit$terms)
  expect_identical(dim(model.matrix(fit)), c(46L, 4L))
  expect_identical(nrow(model.frame(fit)), 46L)
  # fitted values: the posterior mean of mu(x' beta), padded under na.exclude
  X <- model.matrix(fit)
  expect_equal(fitted(fit), colMeans(cb_mean(m %*% t(X))), tolerance = 1e-12)
  expect_equal(residuals(fit), fit$y - fitted(fit), ignore_attr = TRUE)
  set.seed(101)
  excl <- cb_gibbs(agri ~ educ, data = swiss_data(), n_iter = 50, chains = 1, na.action = na.exclude)
  expect_length(fitted(excl), 47)
  expect_true(is.na(fitted(excl)[3]) && is.na(residuals(excl)[3]))
})

test_that("predict goes through the terms, and its intervals are the posterior's", {
  fit <- fit_swiss()
  d <- swiss_data()
  new <- d[c(1, 2, 4, 40), ]
  m <- as.matrix(fit)
  X <- model.matrix(fit)[c(1, 2, 3, 39), ]
  expect_equal(predict(fit, new), predict(fit)[c(1, 2, 3, 39)])
  expect_equal(unname(predict(fit, new, type = "response")),
               unname(colMeans(cb_mean(m %*% t(X)))), tolerance = 1e-12)
  cred <- predict(fit, new, type = "response", interval = "credible", level = 0.9)
  expect_identical(colnames(cred), c("fit", "lwr", "upr"))
  expect_equal(unname(cred[, "lwr"]),
               unname(apply(cb_mean(m %*% t(X)), 2, quantile, 0.05)), tolerance = 1e-12)
  # a single level of a factor, and a level the fit never saw
  expect_length(predict(fit, data.frame(educ = 1, catholic = "minority", Fertility = 70)), 1)
  expect_error(predict(fit, data.frame(educ = 1, catholic = "none", Fertility = 70)),
               "factor catholic has new level none", fixed = TRUE)
  expect_error(predict(fit, interval = "prediction"),
               "prediction intervals are for the response: use type = \"response\"", fixed = TRUE)
  # A posterior held at beta0 by a tight prior: the prediction interval is
  # then the interval of the response law itself, qcb at eta0.
  beta0 <- c(-1, 2)
  Xs <- cbind("(Intercept)" = 1, x = c(-1, 0, 1))
  set.seed(5)
  tight <- cb_gibbs(c(0.2, 0.5, 0.7), Xs, n_iter = 20000, chains = 1, prior_mean = beta0,
                    prior_precision = 1e8)
  pred <- predict(tight, interval = "prediction", type = "response", level = 0.8)
  eta0 <- drop(Xs %*% beta0)
  # 20000 draws: the sample 10 % and 90 % quantiles have standard deviations
  # below 0.004, so they lie within 0.015 of the law's (4 sds)
  expect_lt(max(abs(pred[, "lwr"] - qcb(0.1, eta0))), 0.015)
  expect_lt(max(abs(pred[, "upr"] - qcb(0.9, eta0))), 0.015)
  newX <- Xs[2:3, ]
  expect_equal(predict(tight, newX), drop(newX %*% beta0), tolerance = 1e-3, ignore_attr = TRUE)
  expect_error(predict(tight, newX[, 1, drop = FALSE]),
               "'newdata' must be a numeric matrix with 2 columns", fixed = TRUE)
})

test_that("simulate draws the posterior predictive law, reproducibly", {
  fit <- fit_swiss()
  set.seed(1)
  before <- .Random.seed
  s1 <- simulate(fit, nsim = 3, seed = 11)
  expect_identical(.Random.seed, before)
  expect_identical(simulate(fit, nsim = 3, seed = 11), s1)
  expect_identical(dim(s1), c(46L, 3L))
  expect_identical(names(s1), paste0("sim_", 1:3))
  expect_identical(attr(s1, "seed")[1], 11)
  expect_true(all(unlist(s1) >= 0 & unlist(s1) <= 1))
  # With the posterior held at beta0 the replicates of one observation follow
  # the response law: KS against pcb.  3000 replicates find a shift of the
  # law's eta by 0.3 (a difference of 0.06 in distribution) with power
  # above 0.999.
  Xs <- cbind("(Intercept)" = 1, x = c(-1, 0, 1))
  set.seed(5)
  tight <- cb_gibbs(c(0.2, 0.5, 0.7), Xs, n_iter = 1000, chains = 1, prior_mean = c(-1, 2),
                    prior_precision = 1e10)
  reps <- unlist(simulate(tight, nsim = 3000, seed = 3)[3, ])
  expect_gt(ks.test(reps, pcb, eta = 1)$p.value, 0.001)
  expect_lt(ks.test(reps, pcb, eta = 1.3)$p.value, 0.001)
})

test_that("the pointwise log-likelihood is the exact density at every draw, for loo", {
  fit <- fit_swiss()
  ll <- log_lik(fit)
  m <- as.matrix(fit)
  X <- model.matrix(fit)
  expect_identical(dim(ll), c(800L, 46L))
  pick <- cbind(c(1, 400, 800), c(1, 20, 46))
  eta <- rowSums(m[pick[, 1], ] * X[pick[, 2], ])
  expect_equal(ll[pick], cb_loglik(eta, fit$y[pick[, 2]]), tolerance = 1e-12)
  skip_if_not_installed("loo")
  l <- loo::loo(fit)
  expect_s3_class(l, "psis_loo")
  expect_identical(dim(l$pointwise)[1], 46L)
})

test_that("log_lik of newdata is the density of its own response, with b as the fit took it", {
  d <- transform(swiss_data(), n = rep(1:3, length.out = 47))
  set.seed(3)
  fit <- cb_gibbs(agri ~ educ, data = d, b = n, n_iter = 50, chains = 2, phi = 2)
  m <- as.matrix(fit)
  new <- d[c(10, 1, 5), ]
  eta <- m %*% t(model.matrix(~ educ, new))
  # sizes phi b: b = n is looked up in newdata, not set to 1 as for predictions
  expect_equal(log_lik(fit, newdata = new),
               matrix(dcb(rep(new$agri, each = 100), eta, size = rep(2 * new$n, each = 100), log = TRUE),
                      100, dimnames = list(NULL, rownames(new))))
  expect_equal(log_lik(fit, newdata = new), log_lik(fit)[, c(9, 1, 4)])
  # a single b holds for the new rows too
  set.seed(3)
  three <- cb_gibbs(agri ~ educ, data = d, b = 3, n_iter = 20, chains = 1)
  eta <- as.matrix(three) %*% t(model.matrix(~ educ, new))
  expect_equal(unname(log_lik(three, newdata = new)),
               matrix(dcb(rep(new$agri, each = 20), eta, size = 3, log = TRUE), 20))
  # a missing value, in the response too, gives a column of NA
  new$agri[2] <- NA
  ll <- log_lik(fit, newdata = new)
  expect_true(all(is.na(ll[, 2])) && !anyNA(ll[, -2]))
  X <- model.matrix(fit)
  set.seed(1)
  from_matrix <- cb_gibbs(fit$y, X, n_iter = 5, chains = 1)
  cases <- list(
    list(quote(log_lik(fit, newdata = d[1:2, c("educ", "n")])),
         "'newdata' has no variable 'agri': the log-likelihood of new data needs their response 'agri'"),
    list(quote(log_lik(fit, newdata = d[1:2, c("educ", "agri")])),
         "'newdata' has no variable 'n': the log-likelihood of new data needs their 'b' (n)"),
    list(quote(log_lik(fit, newdata = transform(d[1:2, ], agri = c(0.5, 1.5)))),
         "the response 'agri' in 'newdata' must be numbers in [0, 1], one per row"),
    list(quote(log_lik(fit, newdata = transform(d[1:2, ], n = c(1, 0.5)))),
         "'b' (n) evaluated in 'newdata' must be positive whole numbers, one per row"),
    list(quote(log_lik(from_matrix, newdata = X[1:2, ])),
         "'newdata' must be a data frame with the response: the log-likelihood of new data needs the fit's formula, which a fit from a design matrix does not have")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE)
})

test_that("the draws convert for posterior and coda", {
  fit <- fit_swiss()
  df <- posterior::as_draws_df(fit)
  expect_identical(posterior::variables(df), colnames(as.matrix(fit)))
  expect_identical(posterior::nchains(df), 2L)
  expect_identical(posterior::as_draws(fit), posterior::as_draws_array(fit))
  skip_if_not_installed("coda")
  mc <- coda::as.mcmc.list(fit)
  expect_length(mc, 2)
  expect_identical(coda::mcpar(mc[[2]]), c(101, 500, 1))
  expect_identical(unclass(mc[[2]])[, "educ"], as.array(fit)[, 2, "educ"], ignore_attr = TRUE)
})

test_that("plot draws traces and densities, and the posterior predictive check", {
  fit <- fit_swiss()
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_invisible(plot(fit))
  expect_identical(plot(fit, type = "ppc", nsim = 5), fit)
})

test_that("a fit from a design matrix has the same methods, but no formula", {
  X <- cbind("(Intercept)" = 1, x = c(-1, 0, 1, 2))
  set.seed(2)
  fit <- cb_gibbs(c(0.2, 0.5, 0.7, 0.6), X, n_iter = 100, chains = 1)
  expect_identical(names(coef(fit)), colnames(X))
  expect_length(predict(fit, X[1:2, ], type = "response"), 2)
  expect_error(formula(fit), "the fit was made from a design matrix: it has no formula or terms",
               fixed = TRUE)
  expect_output(print(fit), "4 observations")
})

test_that("cb_map's Laplace covariance is the inverse negative Hessian of the exact log posterior", {
  d <- cb_data(60)
  fit <- cb_map(d$y, d$X, prior_precision = 0.5)
  mode <- coef(fit)
  H <- optimHess(mode, function(beta) cb_log_post(beta, d$y, d$X, P0 = diag(0.5, 2)),
                 function(beta) cb_log_post_grad(beta, d$y, d$X, P0 = diag(0.5, 2)))
  expect_equal(vcov(fit), solve(-H), tolerance = 1e-6, ignore_attr = TRUE)
  sd <- sqrt(diag(vcov(fit)))
  expect_equal(confint(fit, level = 0.9), cbind(mode - qnorm(0.95) * sd, mode + qnorm(0.95) * sd),
               ignore_attr = TRUE)
  eta <- drop(d$X %*% mode)
  expect_equal(c(logLik(fit)), sum(cb_loglik(eta, d$y)), tolerance = 1e-12)
  expect_identical(attr(logLik(fit), "df"), 2L)
  expect_equal(AIC(fit), -2 * sum(cb_loglik(eta, d$y)) + 4)
  expect_identical(nobs(fit), 60L)
  expect_equal(fitted(fit), cb_mean(eta), ignore_attr = TRUE)
  expect_equal(residuals(fit, "pearson"), (d$y - cb_mean(eta)) / sqrt(cb_var(eta)),
               ignore_attr = TRUE)
  new <- d$X[1:3, ]
  link <- predict(fit, new, interval = "credible")
  resp <- predict(fit, new, type = "response", interval = "credible")
  expect_equal(resp, cb_mean(link), ignore_attr = TRUE)
  expect_equal(unname(link[, "upr"] - link[, "fit"]),
               qnorm(0.975) * sqrt(rowSums((new %*% vcov(fit)) * new)))
  out <- capture.output(print(fit))
  expect_lte(length(out), 6)
  expect_output(print(summary(fit)), "Log-likelihood")
})

test_that("fixef gives the fixed effects as lme4's does: a mode fit's mode, a Gibbs fit's posterior means", {
  mode <- cb_map(agri ~ educ + catholic, data = swiss_data())
  expect_identical(fixef(mode), coef(mode))
  expect_identical(names(fixef(mode)), c("(Intercept)", "educ", "catholicminority"))
  fit <- fit_swiss()
  expect_identical(fixef(fit), colMeans(as.matrix(fit)))
})

test_that("a row of newdata with a missing value predicts NA, as predict.lm does", {
  fit <- fit_swiss()
  mode <- cb_map(agri ~ educ + catholic + log(Fertility), data = swiss_data())
  new <- swiss_data()[c(1, 3, 4), ]    # row 3 has no educ
  expect_true(is.na(new$educ[2]))
  complete <- new[-2, ]
  ref <- predict(lm(agri ~ educ + catholic + log(Fertility), swiss_data()), new)
  for (f in list(fit, mode)) {
    for (type in c("link", "response")) {
      p <- predict(f, new, type = type)
      expect_identical(names(p), names(ref))
      expect_identical(is.na(p), is.na(ref))
      expect_identical(p[-2], predict(f, complete, type = type))
      ci <- predict(f, new, type = type, interval = "credible")
      expect_identical(rownames(ci), names(ref))
      expect_true(all(is.na(ci[2, ])))
      expect_identical(ci[-2, ], predict(f, complete, type = type, interval = "credible"))
    }
  }
  # no complete row at all
  expect_identical(predict(mode, new[2, ]), c("Franches-Mnt" = NA_real_))
  expect_identical(predict(fit, new[c(2, 2), ], interval = "credible"),
                   matrix(NA_real_, 2, 3, dimnames = list(c("Franches-Mnt", "Franches-Mnt.1"),
                                                          c("fit", "lwr", "upr"))))
  set.seed(3)
  pi_new <- predict(fit, new, type = "response", interval = "prediction")
  set.seed(3)
  expect_identical(pi_new[-2, ], predict(fit, complete, type = "response", interval = "prediction"))
  # the same for a design matrix
  X <- cbind("(Intercept)" = 1, x = c(-1, 0, 1, 2))
  m <- cb_map(c(0.2, 0.5, 0.7, 0.6), X)
  expect_identical(predict(m, rbind(X[1, ], c(1, NA), X[3, ])),
                   c("1" = predict(m, X)[[1]], "2" = NA, "3" = predict(m, X)[[3]]))
})

test_that("under na.exclude fitted, residuals and predict are padded at the dropped rows, as lm's", {
  d <- swiss_data()
  ref <- residuals(lm(agri ~ educ, d, na.action = na.exclude))
  set.seed(7)
  gibbs <- cb_gibbs(agri ~ educ, d, n_iter = 50, chains = 1, na.action = na.exclude)
  set.seed(7)
  gibbs_omit <- cb_gibbs(agri ~ educ, d, n_iter = 50, chains = 1)
  fits <- list(list(gibbs, gibbs_omit),
               list(cb_map(agri ~ educ, d, na.action = na.exclude), cb_map(agri ~ educ, d)))
  for (f in fits) {
    results <- list(fitted(f[[1]]), residuals(f[[1]]), residuals(f[[1]], "pearson"),
                    predict(f[[1]]), predict(f[[1]], type = "response"),
                    predict(f[[1]], interval = "credible")[, "lwr"])
    omitted <- list(fitted(f[[2]]), residuals(f[[2]]), residuals(f[[2]], "pearson"),
                    predict(f[[2]]), predict(f[[2]], type = "response"),
                    predict(f[[2]], interval = "credible")[, "lwr"])
    for (k in seq_along(results)) {
      expect_identical(names(results[[k]]), names(ref))
      expect_identical(is.na(results[[k]]), is.na(ref))
      expect_identical(results[[k]][-3], omitted[[k]])
    }
  }
})

test_that("the posterior methods are rstantools' generics: rstanarm attached does not mask them", {
  fit <- fit_swiss()
  expect_identical(log_lik, rstantools::log_lik)
  expect_identical(posterior_predict, rstantools::posterior_predict)
  expect_identical(posterior_epred, rstantools::posterior_epred)
  expect_identical(posterior_linpred, rstantools::posterior_linpred)
  m <- as.matrix(fit)
  X <- model.matrix(fit)
  eta <- m %*% t(X)
  expect_equal(posterior_linpred(fit), eta, tolerance = 1e-12, ignore_attr = TRUE)
  expect_equal(posterior_linpred(fit, transform = TRUE), cb_mean(eta), tolerance = 1e-12,
               ignore_attr = TRUE)
  expect_identical(posterior_epred(fit), posterior_linpred(fit, transform = TRUE))
  expect_identical(colnames(posterior_epred(fit)), rownames(X))
  # posterior_predict: sample.int picks the draws, then rcb draws a response
  # for every observation of each picked draw in turn
  set.seed(1)
  before <- .Random.seed
  pp <- posterior_predict(fit, draws = 5, seed = 3)
  expect_identical(.Random.seed, before)
  set.seed(3)
  pick <- sample.int(800, 5)
  eta_pick <- X %*% t(m[pick, ])
  expect_identical(unname(pp), t(matrix(rcb(length(eta_pick), eta_pick), nrow(eta_pick))))
  expect_error(posterior_predict(fit, draws = 801),
               "'draws' must be at most 800, the number of posterior draws", fixed = TRUE)
  # newdata: a row with a missing value gives a column of NA
  new <- swiss_data()[c(1, 3), ]
  lp <- posterior_linpred(fit, newdata = new)
  expect_identical(dim(lp), c(800L, 2L))
  expect_true(all(is.na(lp[, 2])) && !anyNA(lp[, 1]))
  expect_identical(lp[, 1], posterior_linpred(fit)[, 1])
  skip_if_not_installed("rstanarm")
  expect_identical(rstanarm::log_lik(fit), log_lik(fit))
  expect_identical(rstanarm::posterior_predict(fit, draws = 5, seed = 3), pp)
})

test_that("loo works one observation at a time, with the values of the log-likelihood matrix", {
  skip_if_not_installed("loo")
  fit <- fit_swiss()
  ll <- log_lik(fit)
  r_eff <- loo::relative_eff(exp(ll), chain_id = rep(1:2, each = 400))
  by_matrix <- suppressWarnings(loo::loo(ll, r_eff = r_eff))
  by_function <- suppressWarnings(loo::loo(fit))
  expect_equal(by_function$pointwise, by_matrix$pointwise, tolerance = 1e-12, ignore_attr = TRUE)
  expect_equal(by_function$estimates, by_matrix$estimates, tolerance = 1e-12)
  # loo's one-observation log-likelihood (the tilt of the density at eta = 0)
  # is log_lik's column, with phi fixed, estimated, and with responses at 0
  # and 1 under zero-one inflation
  d <- swiss_data()
  d$agri[which.max(d$agri)] <- 1
  set.seed(102)
  inflated <- suppressMessages(cb_gibbs(agri ~ educ, data = d, n_iter = 200, chains = 1,
                                        phi = "estimate"))
  fits <- list(fit_swiss(phi = 3), fit_swiss(phi = "estimate"), inflated)
  for (f in fits) {
    pp <- zelko:::cb_pp_data(f)
    draws <- seq_len(zelko:::cb_n_draws(f))
    ll <- log_lik(f)
    one <- vapply(seq_len(ncol(ll)), function(i) {
      zelko:::cb_log_lik_one(f, pp, zelko:::cb_linpred(f, pp, draws, i), i, draws)
    }, numeric(nrow(ll)))
    expect_equal(one, unname(ll), tolerance = 1e-13)
  }
})

test_that("pp_check compares the response with replicates from posterior_predict", {
  skip_if_not_installed("bayesplot")
  fit <- fit_swiss()
  p <- bayesplot::pp_check(fit, ndraws = 10, seed = 2)
  expect_s3_class(p, "ggplot")
  # the replicates under the plot are those of posterior_predict
  expect_identical(bayesplot::pp_check(fit, fun = "stat", ndraws = 10, seed = 2)$data$value,
                   unname(rowMeans(posterior_predict(fit, draws = 10, seed = 2))))
})

test_that("every method reaches the response law through the fit's family", {
  fit <- fit_swiss()
  m <- as.matrix(fit)
  X <- model.matrix(fit)
  eta <- X %*% t(m)
  # a fit whose descriptor has another law: the methods follow it
  other <- fit
  other$family$mean <- stats::plogis
  other$family$log_density <- function(y, eta, size = 1) stats::dnorm(y, stats::plogis(eta), 0.1, log = TRUE)
  other$family$draw <- function(eta, size = 1) stats::plogis(eta)
  expect_equal(fitted(other), rowMeans(plogis(eta)), ignore_attr = TRUE, tolerance = 1e-12)
  expect_equal(predict(other, type = "response"), rowMeans(plogis(eta)), ignore_attr = TRUE,
               tolerance = 1e-12)
  expect_equal(unname(log_lik(other)[5, 7]), dnorm(fit$y[7], plogis(eta[7, 5]), 0.1, log = TRUE))
  expect_equal(unlist(simulate(other, 1, seed = 1)), plogis(X %*% m[local({
    set.seed(1)
    sample.int(800, 1)
  }), ]), ignore_attr = TRUE, tolerance = 1e-12)
})

test_that("plot of a mode fit draws each coefficient with its interval", {
  fit <- cb_map(agri ~ educ + catholic, data = swiss_data())
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(withVisible(plot(fit))$visible, FALSE)
  expect_identical(plot(fit, level = 0.5), fit)
})

test_that("simulate of a mode fit draws the response law at the mode", {
  d <- cb_data(30)
  fit <- cb_map(d$y, d$X, phi = 3)
  sims <- simulate(fit, nsim = 4, seed = 8)
  set.seed(8)
  sample.int(1L, 4L, replace = TRUE)
  eta <- drop(d$X %*% coef(fit))
  expect_identical(unname(as.matrix(sims)), matrix(rcb(120, rep(eta, 4), size = 3), 30))
  expect_identical(row.names(sims), as.character(1:30))
})
