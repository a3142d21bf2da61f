# Effects on the mean response: cb_slopes against the derivative written
# out (d mu / d eta = v(eta), the CB variance), contrasts of a factor, and
# the marginaleffects methods against the fit's own posterior draws.

effects_data <- function() {
  d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10,
                 catholic = factor(ifelse(Catholic > 50, "yes", "no")))
  d$agri[c(3, 10)] <- c(0, 1)
  d
}

effects_fit <- function(d) {
  set.seed(11)
  suppressMessages(cb_gibbs(agri ~ educ + catholic, d, phi = "estimate", n_iter = 150,
                            warmup = 50, chains = 2))
}

test_that("cb_slopes gives the posterior of the average derivative and contrast of the mean response", {
  d <- effects_data()
  fit <- effects_fit(d)
  out <- cb_slopes(fit, level = 0.9)
  B <- as.matrix(fit)[, c("(Intercept)", "educ", "catholicyes")]
  pi <- matrix(fit$boundary$pi, ncol = 2)
  X <- cbind(1, d$educ, d$catholic == "yes")
  eta <- B %*% t(X)
  v <- 1 / eta^2 - exp(eta) / expm1(eta)^2
  mu <- function(eta) 1 / -expm1(-eta) - 1 / eta
  # d E[y] / d educ = (1 - pi0 - pi1) v(eta) beta_educ, averaged over rows
  slope <- (1 - pi[, 1] - pi[, 2]) * B[, "educ"] * rowMeans(v)
  # every row a Catholic majority minus none
  eta_yes <- B %*% t(cbind(1, d$educ, 1))
  eta_no <- B %*% t(cbind(1, d$educ, 0))
  contrast <- (1 - pi[, 1] - pi[, 2]) * rowMeans(mu(eta_yes) - mu(eta_no))
  draws <- attr(out, "draws")
  expect_equal(unname(draws[, 1]), slope, tolerance = 1e-6)
  expect_equal(unname(draws[, 2]), contrast, tolerance = 1e-10)
  expect_identical(out$term, c("educ", "catholic"))
  expect_identical(out$contrast, c("dY/dX", "yes - no"))
  expect_equal(out$estimate, c(mean(slope), mean(contrast)), tolerance = 1e-6)
  expect_equal(out$conf.low[2], unname(quantile(contrast, 0.05)), tolerance = 1e-10)
  # a design-matrix fit: the columns are the variables
  set.seed(2)
  fx <- cb_gibbs(d$agri, cbind("(Intercept)" = 1, educ = d$educ), boundary = "none",
                 n_iter = 50, warmup = 10, chains = 1)
  Bx <- as.matrix(fx)
  ex <- Bx %*% t(cbind(1, d$educ))
  vx <- 1 / ex^2 - exp(ex) / expm1(ex)^2
  expect_equal(unname(attr(cb_slopes(fx), "draws")[, 1]), Bx[, "educ"] * rowMeans(vx), tolerance = 1e-6)
})

test_that("cb_slopes refuses what it cannot answer, naming the argument", {
  d <- effects_data()
  fit <- effects_fit(d)
  cases <- list(
    list(quote(cb_slopes(cb_map(agri ~ educ, d))), "'fit' must be a fit of cb_gibbs()"),
    list(quote(cb_slopes(fit, "Catholic")),
         "'variables' has 'Catholic', not a variable of the model: the variables are educ, catholic"),
    list(quote(cb_slopes(fit, 1)), "'variables' must be names of variables of the model"),
    list(quote(cb_slopes(fit, newdata = d[0, ])), "'newdata' has no rows"),
    list(quote(cb_slopes(fit, level = 2)), "'level'")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  set.seed(1)
  ft <- cb_gibbs(agri ~ log(educ + 1), d, n_iter = 20, warmup = 5, chains = 1, boundary = "none")
  expect_error(cb_slopes(ft), "the model frame does not hold the variable 'educ' by name (a transformed term): give 'newdata'",
               fixed = TRUE)
  expect_identical(cb_slopes(ft, newdata = d)$term, "educ")
})

# marginaleffects 1.0.0 calls base R's %||%, which R has from 4.4 on; on an
# older R the test lends it one in the global environment (where the
# package's namespace finds it) and removes it afterwards.
local_null_default <- function(env = parent.frame()) {
  if (getRversion() >= "4.4.0" || exists("%||%", envir = globalenv(), inherits = FALSE)) return()
  assign("%||%", function(x, y) if (is.null(x)) y else x, envir = globalenv())
  withr::defer(rm("%||%", envir = globalenv()), envir = env)
}

# marginaleffects is usable where it is installed and, with the shim above,
# answers a plain lm() fit; elsewhere (an R it needs more of than %||%) the
# tests skip with its own error, rather than fail for a reason that is not
# zelko's.
skip_if_marginaleffects_unusable <- function(env = parent.frame()) {
  skip_if_not_installed("marginaleffects")
  local_null_default(env)
  probe <- tryCatch({
    marginaleffects::avg_slopes(stats::lm(dist ~ speed, data = datasets::cars))
    NULL
  }, error = function(e) conditionMessage(e))
  skip_if(!is.null(probe), paste("marginaleffects does not run here:", probe))
}

test_that("marginaleffects sees the posterior draws of a Gibbs fit and the Laplace covariance of a mode fit", {
  skip_if_marginaleffects_unusable()
  d <- effects_data()
  fit <- effects_fit(d)
  p <- marginaleffects::get_predict(fit, newdata = d[1:5, ])
  expect_identical(attr(p, "posterior_draws"), unname(t(posterior_epred(fit, newdata = d[1:5, ]))))
  expect_equal(p$estimate, unname(apply(posterior_epred(fit, newdata = d[1:5, ]), 2, median)))
  link <- marginaleffects::get_predict(fit, newdata = d[1:5, ], type = "link")
  expect_identical(attr(link, "posterior_draws"), unname(t(posterior_linpred(fit, newdata = d[1:5, ]))))
  pred <- marginaleffects::predictions(fit, newdata = d[1:5, ])
  expect_equal(pred$conf.low, unname(apply(posterior_epred(fit, newdata = d[1:5, ]), 2, quantile, 0.025)))
  m <- suppressMessages(cb_map(agri ~ educ + catholic, d, phi = "estimate"))
  expect_identical(marginaleffects::get_vcov(m), vcov(m))
  moved <- marginaleffects::set_coef(m, c(educ = 0))
  expect_identical(unname(coef(moved)), unname(c(coef(m)[1], 0, coef(m)[3])))
  expect_error(marginaleffects::set_coef(fit, coef(fit)),
               "the coefficients of a Gibbs fit are its draws: they cannot be set", fixed = TRUE)
  ms <- marginaleffects::avg_slopes(m, variables = "educ")
  eta <- drop(model.matrix(m) %*% coef(m))
  v <- 1 / eta^2 - exp(eta) / expm1(eta)^2
  expect_equal(ms$estimate, (1 - sum(m$boundary$pi)) * coef(m)[["educ"]] * mean(v), tolerance = 1e-4)
  # avg_slopes on draws needs the package collapse (>= 2.0.18)
  skip_if(!requireNamespace("collapse", quietly = TRUE) || packageVersion("collapse") < "2.0.18",
          "marginaleffects needs collapse >= 2.0.18 for posterior draws")
  s <- marginaleffects::avg_slopes(fit)
  own <- cb_slopes(fit)
  s <- s[match(own$term, s$term), ]
  expect_equal(s$estimate, apply(attr(own, "draws"), 2, median), tolerance = 1e-3, ignore_attr = TRUE)
})
