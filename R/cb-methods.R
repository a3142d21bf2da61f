# Methods for the fits of continuous-Bernoulli regression: those of every
# fit (class "cb_fit"), then those of "cb_gibbs" (the posterior draws of
# cb_gibbs) and of "cb_map" (the mode and its Laplace approximation, from
# cb_map).  Predictions go through the data path of R/cb-predict.R and the
# response law through the fit's family (R/cb-family.R); posterior
# summaries and diagnostics come from the posterior package.

# ---------------------------------------------------------------------------
# Methods of every fit (class "cb_fit"): the record of the data, and the
# predictions, which go through the data path of R/cb-predict.R.

#' Methods shared by the fits of continuous-Bernoulli regression
#'
#' Both \code{\link{cb_gibbs}} and \code{\link{cb_map}} return fits of class
#' \code{"cb_fit"} (with \code{"cb_gibbs"} or \code{"cb_map"} first), which
#' share these methods: the record of the data, and predictions, which
#' average over the posterior draws of a Gibbs fit and are taken at the mode
#' of a mode fit.
#'
#' @details
#' \code{fitted} is the mean over the draws of
#' \eqn{E[y \mid x] = \mu(x^\top\beta)}{E[y | x] = mu(x' beta)}
#' (\code{\link{cb_mean}}), the posterior mean for a Gibbs fit and
#' \eqn{\mu}{mu} at the mode for a mode fit; \code{residuals} are \code{y}
#' minus it (\code{"response"}), or that divided by the mean over the
#' draws of the response's standard deviation (\code{"pearson"}). With
#' group-level terms both include the group effects of the fit's levels,
#' or those of the terms that \code{re_formula} keeps (none for
#' \code{NA}: the mean at the fixed effects alone). Under
#' \code{na.action = na.exclude} both are padded with \code{NA} at the rows
#' dropped, as \code{\link[stats]{naresid}} pads those of \code{lm}.
#'
#' \code{predict} gives, for the data of the fit or \code{newdata}, the
#' mean over the draws of the linear predictor (\code{type = "link"}) or
#' of \eqn{\mu}{mu} (\code{"response"}), with \code{interval =
#' "credible"} also a credible interval of that quantity: the equal-tailed
#' posterior interval of a Gibbs fit, the Laplace interval of a mode fit
#' (see \code{\link{cb_gibbs-methods}} and \code{\link{cb_map-methods}}).
#' With \code{interval = "prediction"} (Gibbs fits, response scale only) it
#' gives the interval of the posterior predictive law of a new response:
#' for each draw of \eqn{(\beta, \phi)}{(beta, phi)} one exact draw
#' \code{rcb(1, eta, size = phi * b)}, with \code{b} from the fit for its
#' own rows and 1 for \code{newdata}; such intervals use R's random number
#' generator. A row of \code{newdata} with a missing value gives \code{NA},
#' as in \code{\link[stats]{predict.lm}}; the fit's own rows dropped under
#' \code{na.exclude} give \code{NA} too.
#'
#' \code{simulate} draws \code{nsim} replicates of the response: for each
#' replicate a draw of \eqn{(\beta, \phi)}{(beta, phi)} chosen uniformly
#' at random from the draws (\code{\link{sample.int}}; for a mode fit, the
#' mode), then exact draws \code{\link{rcb}(n, eta, size = phi * b)}, at
#' the data of the fit or at \code{newdata} (with \code{b = 1}; a row
#' with a missing value gives \code{NA} in every replicate). The effects of
#' new levels (\code{allow_new_levels}) are drawn after the replicates'
#' draws are chosen and before the responses.
#' \code{seed} works as in \code{\link[stats]{simulate}}.
#'
#' \code{family} gives the response law, \code{\link{cb_family}()}.
#' \code{nobs}, \code{formula}, \code{terms}, \code{model.matrix} and
#' \code{model.frame} give the record of the data; a fit from a design
#' matrix has no formula, terms or model frame.
#'
#' @param object,x,formula a fit from \code{\link{cb_gibbs}} or
#'   \code{\link{cb_map}}.
#' @param newdata a data frame in which to look for the variables of a
#'   formula fit (through its terms, as \code{\link[stats]{predict.lm}}
#'   does), or a numeric matrix with the columns of the design matrix for a
#'   fit from one. Omitted or \code{NULL}: the data of the fit.
#' @param type for \code{predict}, the scale: \code{"link"}
#'   (\eqn{\eta}{eta}) or \code{"response"} (\eqn{\mu(\eta)}{mu(eta)}); for
#'   \code{residuals}, \code{"response"} or \code{"pearson"}.
#' @param interval \code{"none"}, \code{"credible"} or \code{"prediction"}
#'   (Gibbs fits only).
#' @param level the probability of the intervals.
#' @param re_formula,allow_new_levels for fits with group-level terms,
#'   which terms to include (\code{NULL}: all of them; \code{NA} or
#'   \code{~0}: none, the linear predictor of the fixed effects alone; a
#'   formula: the group terms it repeats, such as \code{~ (1 | g)}) and
#'   whether \code{newdata} may have levels of a grouping factor that the
#'   data of the fit do not (an error otherwise). The effects of a new level
#'   are drawn from the fitted group law, for every posterior draw
#'   \eqn{s}{s} from \eqn{N(0, \Sigma_s)}{N(0, Sigma_s)}, once per call:
#'   term by term, \code{rnorm(K * J * S)} for \eqn{J}{J} new levels with
#'   \eqn{K}{K} coefficients and \eqn{S}{S} draws (all of the fit's, even
#'   when \code{draws} picks fewer), \eqn{K}{K} normals per level, levels
#'   in their order of appearance, draws in order. A row of \code{newdata}
#'   with a missing grouping variable gives \code{NA}. \code{fitted} and
#'   \code{residuals}, which are at the data of the fit, take
#'   \code{re_formula} only. Fits without group-level terms ignore both
#'   arguments.
#' @param nsim number of replicates.
#' @param seed as for \code{\link[stats]{simulate}}: \code{NULL}, or an
#'   integer passed to \code{set.seed} (the generator's state is restored
#'   afterwards).
#' @param ... not used.
#' @return \code{predict}: a named vector, or with an interval a matrix
#'   with columns \code{fit}, \code{lwr}, \code{upr}. \code{simulate}: a
#'   data frame with \code{nsim} columns and attribute \code{"seed"}.
#' @seealso \code{\link{cb_gibbs-methods}}, \code{\link{cb_map-methods}},
#'   \code{\link{cb_family}}.
#' @examples
#' d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10)
#' fit <- cb_map(agri ~ educ, data = d)
#' predict(fit, data.frame(educ = c(0.5, NA, 2)), type = "response")
#' head(residuals(fit, type = "pearson"))
#' y_rep <- simulate(fit, nsim = 2, seed = 1)
#' @name cb_fit-methods
NULL

#' @rdname cb_fit-methods
#' @export
fitted.cb_fit <- function(object, re_formula = NULL, ...) {
  data <- cb_pp_data(object, re_formula = re_formula)
  cb_pad(data, cb_draw_mean(object, data, cb_response_mean(object)))
}

#' @rdname cb_fit-methods
#' @export
residuals.cb_fit <- function(object, type = c("response", "pearson"), re_formula = NULL, ...) {
  type <- match.arg(type)
  data <- cb_pp_data(object, re_formula = re_formula)
  r <- object$y - cb_draw_mean(object, data, cb_response_mean(object))
  if (type == "pearson") {
    r <- r / cb_rows_apply(object, data, function(eta, rows) {
      rowMeans(sqrt(cb_response_var(object, data, eta, rows)))
    })
  }
  stats::naresid(object$na.action, stats::setNames(r, data$names))
}

#' @rdname cb_fit-methods
#' @export
predict.cb_fit <- function(object, newdata = NULL, type = c("link", "response"),
                           interval = c("none", "credible", "prediction"), level = 0.95,
                           re_formula = NULL, allow_new_levels = FALSE, ...) {
  type <- match.arg(type)
  interval <- match.arg(interval)
  if (interval == "prediction" && type == "link") {
    stop("prediction intervals are for the response: use type = \"response\"", call. = FALSE)
  }
  probs <- interval_probs(level)
  data <- cb_pp_data(object, newdata, re_formula, allow_new_levels)
  scale <- if (type == "link") identity else cb_response_mean(object)
  fit <- cb_draw_mean(object, data, scale)
  if (interval == "none") return(cb_pad(data, fit))
  bounds <- cb_interval(object, data, scale, interval, probs)
  cb_pad(data, cbind(fit = fit, lwr = bounds[, 1L], upr = bounds[, 2L]))
}

# The lower and upper bounds of the intervals of predict, a row per row of
# data: by the draws of a Gibbs fit, by the Laplace approximation of a mode
# fit.
cb_interval <- function(fit, data, scale, interval, probs) UseMethod("cb_interval")

cb_interval.cb_gibbs <- function(fit, data, scale, interval, probs) {
  if (interval == "credible") {
    return(cb_rows_apply(fit, data, function(eta, rows) row_quantiles(scale(eta), probs)))
  }
  cb_rows_apply(fit, data, function(eta, rows) {
    row_quantiles(cb_response_draw(fit, eta, cb_sizes(fit, data, NULL, rows)), probs)
  })
}

cb_interval.cb_map <- function(fit, data, scale, interval, probs) {
  if (interval == "prediction") {
    stop("prediction intervals need the posterior draws: fit with cb_gibbs()", call. = FALSE)
  }
  eta <- drop(cb_linpred(fit, data))
  sd <- sqrt(rowSums((data$X %*% fit$vcov) * data$X))
  z <- stats::qnorm(probs)
  cbind(scale(eta + z[1L] * sd), scale(eta + z[2L] * sd))
}

#' @rdname cb_fit-methods
#' @export
simulate.cb_fit <- function(object, nsim = 1, seed = NULL, newdata = NULL, re_formula = NULL,
                           allow_new_levels = FALSE, ...) {
  nsim <- whole_number(nsim, "nsim", min = 1L)
  rng_state <- simulation_seed(seed)
  if (!is.null(attr(rng_state, "restore"))) on.exit(attr(rng_state, "restore")())
  pick <- sample.int(cb_n_draws(object), nsim, replace = TRUE)
  # new levels' effects are drawn here, after the pick and before the
  # responses
  data <- cb_pp_data(object, newdata, re_formula, allow_new_levels)
  y <- cb_predictive_draws(object, data, pick)
  if (!data$own) y <- cb_pad(data, y)
  sims <- as.data.frame(y)
  names(sims) <- paste0("sim_", seq_len(nsim))
  row.names(sims) <- if (data$own) data$names else rownames(y)
  attr(sims, "seed") <- attr(rng_state, "seed")
  sims
}

# Draws of the response at the rows of data and the draws `draws`, one for
# each (row, draw): a rows x draws matrix, drawn column by column (all rows
# of the first draw, then of the second, ...).
cb_predictive_draws <- function(fit, data, draws) {
  eta <- cb_linpred(fit, data, draws)
  rows <- seq_len(nrow(eta))
  cb_response_draw(fit, eta, cb_sizes(fit, data, draws, rows), draws)
}

#' @rdname cb_fit-methods
#' @export
family.cb_fit <- function(object, ...) object$family

#' @rdname cb_fit-methods
#' @export
nobs.cb_fit <- function(object, ...) length(object$y)

#' @rdname cb_fit-methods
#' @export
formula.cb_fit <- function(x, ...) {
  if (!is.null(x$group)) return(x$group$formula)
  stats::formula(terms_of(x))
}

#' @rdname cb_fit-methods
#' @export
terms.cb_fit <- function(x, ...) terms_of(x)

#' @rdname cb_fit-methods
#' @export
model.matrix.cb_fit <- function(object, ...) object$x

#' @rdname cb_fit-methods
#' @export
model.frame.cb_fit <- function(formula, ...) {
  if (is.null(formula$model)) stop("the fit was made from a design matrix: it has no model frame", call. = FALSE)
  formula$model
}

# ---------------------------------------------------------------------------
# Methods for the posterior draws.

#' Methods for continuous-Bernoulli regression fitted by Gibbs sampling
#'
#' What can be done with a \code{"cb_gibbs"} fit from \code{\link{cb_gibbs}}:
#' print and summarise the posterior with its convergence diagnostics,
#' extract its summaries, predict, simulate from the posterior predictive
#' distribution, compute the pointwise log-likelihood for \pkg{loo}, plot,
#' and convert the draws for \pkg{posterior} and \pkg{coda}.
#'
#' @details
#' \code{print} shows, for each coefficient (and \eqn{\phi}{phi} when it is
#' estimated), the posterior mean, standard deviation and 2.5, 50 and 97.5
#' \% quantiles, the rank-normalised split-\eqn{\hat{R}}{R-hat} and the bulk
#' and tail effective sample sizes of Vehtari et al. (2021), computed by
#' \code{\link[posterior]{summarise_draws}}; for a fit with group-level
#' terms, the same for their standard deviations and correlations in a
#' table of their own, and their prior (the half-\eqn{t} \code{df} and
#' \code{scale} of each term, as \code{summary} states it); then the
#' number of observations (and of rows dropped for missing values), chains,
#' draws and the run time. It warns in its output when an
#' \eqn{\hat{R}}{R-hat} exceeds 1.01 or an effective sample size is below
#' 100 per chain.
#'
#' \code{coef} gives the posterior means (for a fit with group-level terms
#' \pkg{lme4}'s per-level coefficients, see \code{\link{cb_group-methods}}),
#' \code{vcov} the posterior covariance of the fixed effects, \code{confint}
#' equal-tailed credible intervals (of the fixed effects by default; a
#' group fit's other variables by name).
#' \code{fitted}, \code{residuals}, \code{predict} (with credible and
#' prediction intervals) and \code{simulate} are described in
#' \code{\link{cb_fit-methods}}.
#'
#' \code{posterior_predict}, \code{posterior_epred} and
#' \code{posterior_linpred} are methods of the \pkg{rstantools} generics
#' (which zelko re-exports, so that they work alike with \pkg{rstanarm} or
#' \pkg{brms} attached): a draws by observations matrix of, respectively,
#' draws from the posterior predictive law (one exact
#' \code{rcb(1, eta, size = phi * b)} per draw and observation), of
#' \eqn{\mu(\eta)}{mu(eta)}, and of \eqn{\eta}{eta} (or \eqn{\mu}{mu}
#' with \code{transform = TRUE}), at the data of the fit or \code{newdata}
#' (whose new rows have \code{b = 1}; a row with a missing value gives a
#' column of \code{NA}). \code{draws} picks that many posterior draws at
#' random (\code{\link{sample.int}}), all by default.
#' \code{pp_check} (a method for \pkg{bayesplot}'s generic) compares the
#' response with \code{ndraws} such replicates through
#' \code{\link[bayesplot]{pp_check}}.
#'
#' \code{log_lik} gives the pointwise log-likelihood, a matrix with one row
#' per draw (chains stacked) and one column per observation,
#' \code{dcb(y, eta, size = phi * b, log = TRUE)} with the full normalising
#' constant, so that \pkg{loo} compares fits with different \eqn{\phi}{phi}
#' and other models of the same response on the same scale. With
#' \code{newdata} (held-out observations, as in \pkg{rstanarm}) it is
#' that of the rows of \code{newdata}, which must hold the response (and
#' \code{b}, when the fit took it from a variable of the data; a single
#' \code{b} holds for the new rows too); a row with a missing value gives
#' a column of \code{NA}. \code{re_formula} and \code{allow_new_levels}
#' work as for \code{predict}.
#' \code{loo(fit)} (with \pkg{loo} installed) computes the same values one
#' observation at a time through \pkg{loo}'s function method
#' (\code{\link[loo]{loo.function}}), so that no draws by observations
#' matrix is held, with the relative efficiencies of the chains.
#'
#' \code{as.array} gives the draws as an iteration by chain by variable
#' array (with \eqn{\phi}{phi} as the last variable when it is estimated),
#' \code{as.matrix} the same with the chains stacked;
#' \code{as_draws_array}, \code{as_draws_df} and \code{as_draws} convert
#' them for \pkg{posterior}, \code{as.mcmc.list} for \pkg{coda} (with
#' \pkg{coda} installed).
#'
#' \code{plot} draws, for each coefficient, the trace of every chain and
#' the posterior density (\code{type = "trace"}); or the posterior predictive
#' check (\code{type = "ppc"}): the density of the response with the
#' densities of \code{nsim} replicates from \code{simulate} over it, and the
#' standard deviation of the response against those of the replicates.
#'
#' @param object,x a \code{"cb_gibbs"} fit.
#' @param r_eff for \code{loo}, the relative efficiencies of the draws, as
#'   \code{\link[loo]{loo}} takes them; by default computed from the chains
#'   by \code{\link[loo]{relative_eff}}.
#' @inheritParams cb_fit-methods
#' @param type for \code{plot}, \code{"trace"} or \code{"ppc"}.
#' @param level the probability of the intervals.
#' @param draws for the \code{posterior_*} methods, the number of
#'   posterior draws to use, chosen at random; \code{NULL} (the default):
#'   all of them, in order.
#' @param transform for \code{posterior_linpred}, \code{TRUE} for
#'   \eqn{\mu(\eta)}{mu(eta)} in place of \eqn{\eta}{eta}.
#' @param fun,ndraws for \code{pp_check}, the \pkg{bayesplot} plot
#'   (\code{"dens_overlay"}, or another \code{ppc_} function's name) and
#'   the number of replicates.
#' @param parm coefficients, by name or number (all by default).
#' @param nsim for \code{plot(type = "ppc")}, the number of replicates.
#' @param seed for \code{posterior_predict} and \code{pp_check}, as for
#'   \code{\link[stats]{simulate}}.
#' @param digits significant digits to print.
#' @param ... not used.
#' @return \code{print} and \code{plot}: \code{x}, invisibly. \code{summary}:
#'   an object of class \code{"summary.cb_gibbs"} with the table of
#'   posterior summaries and diagnostics (\code{table}). \code{log_lik}
#'   and the \code{posterior_*} methods: a draws by observations matrix.
#'   \code{loo}: a \code{"psis_loo"} object. \code{pp_check}: a
#'   \pkg{ggplot2} plot.
#' @references
#' Vehtari, A., Gelman, A., Simpson, D., Carpenter, B. and Buerkner, P.-C.
#' (2021). Rank-normalization, folding, and localization: an improved
#' \eqn{\hat{R}}{R-hat} for assessing convergence of MCMC. \emph{Bayesian
#' Analysis} 16, 667--718. \doi{10.1214/20-BA1221}
#' @seealso \code{\link{cb_gibbs}}, \code{\link{cb_fit-methods}},
#'   \code{\link{cb_map-methods}}.
#' @examples
#' d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10)
#' set.seed(1)
#' fit <- cb_gibbs(agri ~ educ, data = d, n_iter = 500, chains = 2)
#' summary(fit)
#' coef(fit); confint(fit, level = 0.9)
#' predict(fit, newdata = data.frame(educ = c(0.5, 1, 2)), type = "response",
#'         interval = "credible")
#' y_rep <- simulate(fit, nsim = 20, seed = 2)
#' c(observed = sd(d$agri), replicated = mean(sapply(y_rep, sd)))
#' dim(log_lik(fit))
#' dim(posterior_predict(fit, draws = 10, seed = 3))
#' plot(fit)
#' plot(fit, type = "ppc")
#' @name cb_gibbs-methods
NULL

#' @rdname cb_gibbs-methods
#' @export
print.cb_gibbs <- function(x, digits = 3, ...) {
  cat("Continuous-Bernoulli regression by Gibbs sampling\n")
  if (!is.null(x$terms)) cat(deparse1(formula.cb_fit(x)), "\n")
  tab <- cb_draws_summary(x, variables = cb_main_variables(x))
  print(format_summary_table(tab, digits), quote = FALSE, right = TRUE)
  group_tab <- cb_group_table(x)
  print_group_table(group_tab, digits)
  print_group_prior(x)
  cat(cb_describe(x), "\n", sep = "")
  cb_print_footer(x)
  warn_diagnostics(rbind(tab, group_tab), x$chains)
  invisible(x)
}

#' @rdname cb_gibbs-methods
#' @export
summary.cb_gibbs <- function(object, ...) {
  structure(list(call = object$call, description = cb_describe(object),
                 table = cb_draws_summary(object, extended = TRUE, cb_main_variables(object)),
                 group_table = cb_group_table(object, extended = TRUE), chains = object$chains,
                 fit = object),
            class = "summary.cb_gibbs")
}

#' @rdname cb_gibbs-methods
#' @export
print.summary.cb_gibbs <- function(x, digits = 3, ...) {
  cat("Continuous-Bernoulli regression by Gibbs sampling\n\nCall:\n")
  print(x$call)
  cat(sprintf("\n%s\n", x$description))
  print_prior(x$fit)
  cat("\nPosterior:\n")
  print(format_summary_table(x$table, digits), quote = FALSE, right = TRUE)
  print_group_table(x$group_table, digits)
  cb_print_footer(x$fit)
  warn_diagnostics(rbind(x$table, x$group_table), x$chains)
  invisible(x)
}

#' @rdname cb_gibbs-methods
#' @export
coef.cb_gibbs <- function(object, ...) {
  if (!is.null(object$group)) return(cb_group_coef(object))
  colMeans(cb_coef_draws(object))
}

#' @rdname cb_gibbs-methods
#' @export
vcov.cb_gibbs <- function(object, ...) stats::cov(cb_coef_draws(object))

#' @rdname cb_gibbs-methods
#' @export
confint.cb_gibbs <- function(object, parm, level = 0.95, ...) {
  draws <- cb_coef_draws(object)
  if (!is.null(object$group)) {
    # the group-level variables by name or number too; the fixed effects
    # by default
    if (missing(parm)) parm <- colnames(draws)
    draws <- as.matrix.cb_gibbs(object)
  }
  parm <- select_parm(parm, colnames(draws))
  probs <- interval_probs(level)
  ci <- t(apply(draws[, parm, drop = FALSE], 2, stats::quantile, probs = probs, names = FALSE))
  dimnames(ci) <- list(parm, percent_labels(probs))
  ci
}

#' @rdname cb_gibbs-methods
#' @export
log_lik.cb_gibbs <- function(object, newdata = NULL, re_formula = NULL, allow_new_levels = FALSE,
                             ...) {
  data <- cb_pp_data(object, newdata, re_formula, allow_new_levels, response = TRUE)
  ll <- cb_rows_apply(object, data, function(eta, rows) cb_log_lik_rows(object, data, eta, rows))
  cb_draws_by_rows(data, ll)
}

# log p(y_i | eta, phi b_i) at the rows `rows` of data (the fit's own, or
# new observations with their response), with eta their linear predictors
# (rows x draws).
cb_log_lik_rows <- function(fit, data, eta, rows, draws = NULL) {
  y <- data$y[rows]
  ll <- matrix(fit$family$log_density(rep(y, ncol(eta)), eta, size = cb_sizes(fit, data, draws, rows)),
               nrow(eta), ncol(eta))
  if (cb_inflated(fit)) ll <- cb_boundary_loglik(y, ll, cb_pi_draws(fit, draws))
  ll
}

# The same for one observation at every draw in `draws`, by the
# exponential tilt of the law at eta = 0: the mean of m CB(eta) draws has
#   log p(y | eta, m) = log p(y | 0, m) + m log p(y | eta, 1),
# so the density of the mean is computed once per distinct m (once for a
# fixed phi) and each draw costs a size-1 density, where the direct form
# costs a density of the mean per draw.  The two agree to rounding.
cb_log_lik_one <- function(fit, data, eta, row, draws) {
  y <- data$y[row]
  size <- drop(cb_sizes(fit, data, draws, row))
  m <- unique(size)
  at_zero <- fit$family$log_density(rep(y, length(m)), 0, size = m)
  ll <- at_zero[match(size, m)] + size * fit$family$log_density(y, drop(eta), size = 1)
  if (cb_inflated(fit)) ll <- cb_boundary_loglik(y, matrix(ll, 1L), cb_pi_draws(fit, draws))
  drop(ll)
}

#' @rdname cb_gibbs-methods
#' @exportS3Method loo::loo
loo.cb_gibbs <- function(x, ..., r_eff = NULL) {
  data <- cb_pp_data(x)
  rows <- data.frame(row = seq_len(nrow(data$X)))
  draws <- seq_len(cb_n_draws(x))
  # the log-likelihood of one observation at every draw: loo's function
  # method asks for one at a time, so no draws x observations matrix is held
  log_lik_i <- function(data_i, draws, fit, pp) {
    cb_log_lik_one(fit, pp, cb_linpred(fit, pp, draws, data_i$row), data_i$row, draws)
  }
  if (is.null(r_eff)) {
    # relative_eff's function method takes the likelihood, not its log
    lik_i <- function(data_i, draws, fit, pp) exp(log_lik_i(data_i, draws, fit, pp))
    r_eff <- loo::relative_eff(lik_i, chain_id = rep(seq_len(x$chains), each = x$n_iter),
                               data = rows, draws = draws, fit = x, pp = data)
  }
  loo::loo(log_lik_i, ..., data = rows, draws = draws, r_eff = r_eff, fit = x, pp = data)
}

#' @rdname cb_gibbs-methods
#' @export
posterior_predict.cb_gibbs <- function(object, newdata = NULL, draws = NULL, re_formula = NULL,
                                       allow_new_levels = FALSE, seed = NULL, ...) {
  cb_posterior_matrix(object, newdata, draws, re_formula, allow_new_levels, seed,
                      function(data, pick) cb_predictive_draws(object, data, pick))
}

#' @rdname cb_gibbs-methods
#' @export
posterior_epred.cb_gibbs <- function(object, newdata = NULL, draws = NULL, re_formula = NULL,
                                     allow_new_levels = FALSE, ...) {
  cb_posterior_matrix(object, newdata, draws, re_formula, allow_new_levels, NULL,
                      function(data, pick) cb_response_mean(object, pick)(cb_linpred(object, data, pick)))
}

#' @rdname cb_gibbs-methods
#' @export
posterior_linpred.cb_gibbs <- function(object, transform = FALSE, newdata = NULL, draws = NULL,
                                       re_formula = NULL, allow_new_levels = FALSE, ...) {
  scale <- if (isTRUE(transform)) object$family$mean else identity
  cb_posterior_matrix(object, newdata, draws, re_formula, allow_new_levels, NULL,
                      function(data, pick) scale(cb_linpred(object, data, pick)))
}

# A draws x observations matrix from compute(data, pick), a rows x draws
# matrix at the draws `pick`: all draws, or `draws` of them chosen at random
# (sample.int, after `seed`).  Rows of newdata with missing values give
# columns of NA.
cb_posterior_matrix <- function(fit, newdata, draws, re_formula, allow_new_levels, seed, compute) {
  if (!is.null(seed)) {
    restore <- attr(simulation_seed(seed), "restore")
    on.exit(restore())
  }
  total <- cb_n_draws(fit)
  pick <- if (is.null(draws)) {
    seq_len(total)
  } else {
    draws <- whole_number(draws, "draws", min = 1L)
    if (draws > total) stop(sprintf("'draws' must be at most %d, the number of posterior draws", total),
                            call. = FALSE)
    sample.int(total, draws)
  }
  data <- cb_pp_data(fit, newdata, re_formula, allow_new_levels)
  cb_draws_by_rows(data, compute(data, pick))
}

#' @rdname cb_gibbs-methods
#' @exportS3Method bayesplot::pp_check
pp_check.cb_gibbs <- function(object, fun = "dens_overlay", ndraws = 50, seed = NULL, ...) {
  yrep <- posterior_predict.cb_gibbs(object, draws = min(ndraws, cb_n_draws(object)), seed = seed)
  # the plot by name is looked up in bayesplot, attached or not
  if (is.character(fun)) fun <- getExportedValue("bayesplot", paste0("ppc_", sub("^ppc_", "", fun)))
  bayesplot::pp_check(object$y, yrep = yrep, fun = fun, ...)
}

#' @rdname cb_gibbs-methods
#' @export
as.array.cb_gibbs <- function(x, ...) {
  if (!x$dispersion$estimate) return(x$draws)
  d <- dim(x$draws)
  out <- array(c(x$draws, x$phi), d + c(0L, 0L, 1L),
               dimnames = list(iteration = NULL, chain = NULL,
                               variable = c(dimnames(x$draws)$variable, "phi")))
  out
}

#' @rdname cb_gibbs-methods
#' @export
as.matrix.cb_gibbs <- function(x, ...) {
  a <- as.array(x)
  d <- dim(a)
  matrix(a, d[1L] * d[2L], d[3L], dimnames = list(NULL, dimnames(a)$variable))
}

#' @rdname cb_gibbs-methods
#' @exportS3Method posterior::as_draws_array
as_draws_array.cb_gibbs <- function(x, ...) posterior::as_draws_array(as.array(x))

#' @rdname cb_gibbs-methods
#' @exportS3Method posterior::as_draws_df
as_draws_df.cb_gibbs <- function(x, ...) posterior::as_draws_df(as_draws_array.cb_gibbs(x))

#' @rdname cb_gibbs-methods
#' @exportS3Method posterior::as_draws
as_draws.cb_gibbs <- function(x, ...) as_draws_array.cb_gibbs(x)

#' @rdname cb_gibbs-methods
#' @exportS3Method coda::as.mcmc.list
as.mcmc.list.cb_gibbs <- function(x, ...) {
  a <- as.array(x)
  first <- x$warmup + x$thin
  coda::mcmc.list(lapply(seq_len(dim(a)[2L]), function(k) {
    coda::mcmc(matrix(a[, k, ], dim(a)[1L], dimnames = list(NULL, dimnames(a)$variable)),
               start = first, thin = x$thin)
  }))
}

#' @rdname cb_gibbs-methods
#' @export
plot.cb_gibbs <- function(x, type = c("trace", "ppc"), nsim = 50, ...) {
  type <- match.arg(type)
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  if (type == "trace") plot_traces(x) else plot_ppc(x, nsim)
  invisible(x)
}

# ---------------------------------------------------------------------------
# Methods for the mode.

#' Methods for the posterior mode of continuous-Bernoulli regression
#'
#' What can be done with a \code{"cb_map"} fit from \code{\link{cb_map}}:
#' the posterior mode with the Laplace approximation of the posterior
#' there, a normal law with covariance the inverse of the negative Hessian
#' of the exact log posterior at the mode (given \eqn{\phi}{phi}, when it is
#' estimated).
#'
#' @details
#' \code{coef} and \code{fixef} (as \pkg{lme4}'s) give the mode, a named
#' vector (a mode fit has fixed effects only), \code{vcov} the Laplace covariance,
#' \code{confint} the intervals mode \eqn{\pm}{+-} normal quantile times
#' standard deviation. \code{predict} gives the linear predictor or
#' \eqn{\mu(\eta)}{mu(eta)} at the mode; with \code{interval = "credible"}
#' the Laplace interval of the linear predictor, and of \eqn{\mu}{mu} its
#' image under the increasing function \code{\link{cb_mean}}.
#' \code{fitted} and \code{residuals} are \eqn{\mu}{mu} at the mode and
#' \code{y} minus it (divided by the response's standard deviation there
#' for \code{"pearson"}), and \code{simulate} draws responses at the mode
#' (see \code{\link{cb_fit-methods}}). \code{plot} draws each
#' coefficient's mode with its Laplace interval. \code{logLik} is the exact log-likelihood at the
#' mode (\code{\link{dcb}} with its normalising constant), with \code{df}
#' the number of coefficients, plus one when \eqn{\phi}{phi} is estimated.
#'
#' @param object,x a \code{"cb_map"} fit.
#' @inheritParams cb_gibbs-methods
#' @return As the generics: \code{summary} an object of class
#'   \code{"summary.cb_map"} whose \code{table} holds the mode, the
#'   standard deviation and the interval of each coefficient.
#' @seealso \code{\link{cb_map}}, \code{\link{cb_fit-methods}},
#'   \code{\link{cb_gibbs-methods}}.
#' @examples
#' d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10)
#' fit <- cb_map(agri ~ educ, data = d)
#' summary(fit)
#' confint(fit)
#' predict(fit, data.frame(educ = 1), type = "response", interval = "credible")
#' logLik(fit)
#' plot(fit)
#' @name cb_map-methods
NULL

#' @rdname cb_map-methods
#' @export
print.cb_map <- function(x, digits = 3, ...) {
  cat("Continuous-Bernoulli regression: posterior mode by EM\n")
  if (!is.null(x$terms)) cat(deparse1(stats::formula(x$terms)), "\n")
  print(format_map_table(cb_map_table(x), digits), quote = FALSE, right = TRUE)
  cat(cb_describe(x), "\n", sep = "")
  cat(sprintf("Log posterior at the mode %s; %d EM iterations%s.\n",
              format(x$log_posterior, digits = 6), x$iterations,
              if (x$converged) "" else " (not converged)"))
  invisible(x)
}

#' @rdname cb_map-methods
#' @export
summary.cb_map <- function(object, level = 0.95, ...) {
  structure(list(call = object$call, description = cb_describe(object),
                 table = cb_map_table(object, level), fit = object),
            class = "summary.cb_map")
}

#' @rdname cb_map-methods
#' @export
print.summary.cb_map <- function(x, digits = 3, ...) {
  cat("Continuous-Bernoulli regression: posterior mode by EM\n\nCall:\n")
  print(x$call)
  cat(sprintf("\n%s\n", x$description))
  print_prior(x$fit)
  cat("\nMode and Laplace approximation:\n")
  print(format_map_table(x$table, digits), quote = FALSE, right = TRUE)
  ll <- stats::logLik(x$fit)
  cat(sprintf("\nLog-likelihood %s (df %d), log posterior %s; %d EM iterations%s.\n",
              format(c(ll), digits = 6), attr(ll, "df"), format(x$fit$log_posterior, digits = 6),
              x$fit$iterations, if (x$fit$converged) "" else " (not converged)"))
  invisible(x)
}

#' @rdname cb_map-methods
#' @export
coef.cb_map <- function(object, ...) object$coefficients

#' @rdname cb_map-methods
#' @method fixef cb_map
#' @export
fixef.cb_map <- function(object, ...) object$coefficients

#' @rdname cb_map-methods
#' @export
vcov.cb_map <- function(object, ...) object$vcov

#' @rdname cb_map-methods
#' @export
confint.cb_map <- function(object, parm, level = 0.95, ...) {
  parm <- select_parm(parm, names(object$coefficients))
  probs <- interval_probs(level)
  sd <- sqrt(diag(object$vcov))[parm]
  ci <- object$coefficients[parm] + outer(sd, stats::qnorm(probs))
  dimnames(ci) <- list(parm, percent_labels(probs))
  ci
}

#' @rdname cb_map-methods
#' @export
logLik.cb_map <- function(object, ...) {
  data <- cb_pp_data(object)
  value <- sum(cb_log_lik_rows(object, data, cb_linpred(object, data), seq_along(object$y)))
  structure(value, df = length(object$coefficients) + object$dispersion$estimate +
                     2L * cb_inflated(object),
            nobs = length(object$y), class = "logLik")
}

#' @rdname cb_map-methods
#' @export
plot.cb_map <- function(x, level = 0.95, ...) {
  tab <- cb_map_table(x, level)
  k <- nrow(tab)
  old <- graphics::par(mar = c(4, max(4, 0.6 * max(nchar(rownames(tab)))), 2, 1))
  on.exit(graphics::par(old))
  plot(tab$mode, seq_len(k), xlim = range(tab[, 3:4]), ylim = c(k + 0.5, 0.5), yaxt = "n",
       pch = 19, xlab = "coefficient", ylab = "",
       main = sprintf("Posterior mode and %s Laplace interval", percent_labels(level)))
  graphics::segments(tab[, 3L], seq_len(k), tab[, 4L], seq_len(k))
  graphics::axis(2L, at = seq_len(k), labels = rownames(tab), las = 1L)
  graphics::abline(v = 0, lty = 3)
  invisible(x)
}

# ---------------------------------------------------------------------------
# Helpers shared by the methods.

# One line on what was fitted: the data, the dispersion, and for the Gibbs
# sampler its run.
cb_describe <- function(fit) {
  dropped <- length(fit$na.action)
  data <- sprintf("%d observations%s", length(fit$y),
                  if (dropped) sprintf(" (%d row%s dropped for missing values)", dropped,
                                       if (dropped > 1L) "s" else "") else "")
  phi <- if (fit$dispersion$estimate) {
    # a mode fit has one phi, the best; a Gibbs fit shows its posterior
    sprintf("phi estimated on 1..%d%s", length(fit$dispersion$prior),
            if (inherits(fit, "cb_map")) sprintf(": mode %d", fit$phi) else "")
  } else if (fit$phi != 1L) {
    sprintf("phi = %d", fit$phi)
  } else {
    NULL
  }
  paste(c(data, phi, cb_describe_boundary(fit)), collapse = "; ")
}

# The variables of the main table: the fixed effects, and phi when it is
# estimated.  A group fit's standard deviations and correlations have their
# own table; its group-level effects, one per level, are left to ranef().
cb_main_variables <- function(fit) {
  c(dimnames(fit$draws)$variable[seq_len(ncol(fit$x))], if (fit$dispersion$estimate) "phi")
}

cb_group_table <- function(fit, extended = FALSE) {
  if (is.null(fit$group)) return(NULL)
  terms <- fit$group$terms
  cb_draws_summary(fit, extended, c(unlist(lapply(terms, sd_names)), unlist(lapply(terms, cor_names))))
}

print_group_table <- function(tab, digits) {
  if (is.null(tab)) return(invisible())
  cat("Group-level standard deviations and correlations:\n")
  print(format_summary_table(tab, digits), quote = FALSE, right = TRUE)
}

cb_print_footer <- function(fit) {
  cat(sprintf("%d chain%s x %d draws (warm-up %d, thin %d), KG method \"%s\"; %s s.\n",
              fit$chains, if (fit$chains > 1L) "s" else "", fit$n_iter, fit$warmup, fit$thin,
              fit$method, format(fit$time[["elapsed"]], digits = 3)))
  if (fit$dispersion$estimate && length(fit$phi)) {
    tab <- table(factor(fit$phi, levels = seq_along(fit$dispersion$prior)))
    cat(sprintf("phi: posterior mode %d.\n", as.integer(names(tab)[which.max(tab)])))
  }
}

print_prior <- function(fit) {
  m <- fit$prior$mean
  P <- fit$prior$precision
  if (all(P[upper.tri(P)] == 0) && length(unique(diag(P))) == 1L && length(unique(m)) == 1L) {
    cat(sprintf("Prior: beta ~ N(%s, %s^2 I)\n", format(m[1L]), format(1 / sqrt(P[1L]), digits = 4)))
  } else {
    cat("Prior: beta ~ N(prior_mean, prior_precision^-1), as given\n")
  }
  print_group_prior(fit)
}

# The prior of the group-level covariances (Huang and Wand's, each sd
# half-t(df, scale)): one line when every term has the same df and scale,
# otherwise a line per term with its df and the scale of each coefficient.
# At df = 2 the correlations of a term with K >= 2 are uniform.
print_group_prior <- function(fit) {
  prior <- fit$group_prior
  if (is.null(prior)) return(invisible())
  if (length(unique(prior$df)) == 1L && length(unique(prior$scale)) == 1L) {
    cat(sprintf("Group-level prior: Huang-Wand covariances, each sd half-t(df = %s, scale = %s)%s\n",
                format(prior$df[1L]), format(prior$scale[1L]),
                if (prior$df[1L] == 2) "; uniform correlations at df = 2" else ""))
    return(invisible())
  }
  cat("Group-level prior: Huang-Wand covariances, each sd half-t(df, scale):\n")
  terms <- fit$group$terms
  scales <- split(prior$scale, rep(seq_along(terms), vapply(terms, function(term) term$K, 1L)))
  for (k in seq_along(terms)) {
    term <- terms[[k]]
    s <- scales[[k]]
    scale <- if (length(unique(s)) == 1L) format(s[1L]) else
      paste(format(s, trim = TRUE), "for", term$coefs, collapse = ", ")
    cat(sprintf("  (%s): df = %s, scale = %s%s\n", deparse1(term$bar), format(prior$df[k]), scale,
                if (prior$df[k] == 2 && term$K > 1L) "; uniform correlations" else ""))
  }
}

# The posterior table: mean, sd, quantiles, R-hat, bulk and tail ESS (and
# for the summary the Monte Carlo standard error of the mean), by posterior,
# of the variables `variables` (all by default).
cb_draws_summary <- function(fit, extended = FALSE, variables = NULL) {
  draws <- as_draws_array.cb_gibbs(fit)
  if (!is.null(variables)) draws <- posterior::subset_draws(draws, variable = variables)
  probs <- if (extended) c(0.025, 0.25, 0.5, 0.75, 0.975) else c(0.025, 0.5, 0.975)
  measures <- list("mean", "sd", quantiles = function(x) {
    stats::setNames(stats::quantile(x, probs, names = FALSE), percent_labels(probs))
  }, "rhat", "ess_bulk", "ess_tail")
  if (extended) measures <- c(measures[1L], list("mcse_mean"), measures[-1L])
  tab <- do.call(posterior::summarise_draws, c(list(draws), measures))
  out <- as.data.frame(lapply(tab[-1L], function(column) as.vector(unclass(column))),
                       check.names = FALSE)
  rownames(out) <- tab$variable
  out
}

# The table as text, each column to `digits` significant digits on its own,
# R-hat to three decimals and the effective sample sizes as whole numbers.
format_summary_table <- function(tab, digits) {
  stats <- setdiff(names(tab), c("rhat", "ess_bulk", "ess_tail"))
  out <- vapply(tab[stats], function(column) formatC(signif(column, digits), digits = digits, format = "fg"),
                character(nrow(tab)))
  out <- cbind(matrix(out, nrow(tab), dimnames = list(NULL, stats)),
               Rhat = formatC(tab$rhat, format = "f", digits = 3),
               ess_bulk = formatC(round(tab$ess_bulk), format = "d"),
               ess_tail = formatC(round(tab$ess_tail), format = "d"))
  rownames(out) <- rownames(tab)
  out
}

warn_diagnostics <- function(tab, chains) {
  bad_rhat <- any(tab$rhat > 1.01, na.rm = TRUE)
  bad_ess <- any(pmin(tab$ess_bulk, tab$ess_tail) < 100 * chains, na.rm = TRUE)
  if (bad_rhat || bad_ess) {
    cat(sprintf("Caution: %s; run longer chains.\n",
                paste(c(if (bad_rhat) "R-hat above 1.01", if (bad_ess) "ESS below 100 per chain"),
                      collapse = " and ")))
  }
}

cb_map_table <- function(fit, level = 0.95) {
  sd <- sqrt(diag(fit$vcov))
  ci <- confint.cb_map(fit, level = level)
  data.frame(mode = fit$coefficients, sd = sd, ci, check.names = FALSE,
             row.names = names(fit$coefficients))
}

format_map_table <- function(tab, digits) {
  out <- vapply(tab, function(column) formatC(signif(column, digits), digits = digits, format = "fg"),
                character(nrow(tab)))
  out <- matrix(out, nrow(tab), dimnames = dimnames(tab))
  out
}

row_quantiles <- function(m, probs) {
  if (!nrow(m)) return(matrix(NA_real_, 0L, length(probs)))
  t(apply(m, 1L, stats::quantile, probs = probs, names = FALSE))
}

interval_probs <- function(level) {
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level >= 1) {
    stop("'level' must be a number between 0 and 1", call. = FALSE)
  }
  (1 + c(-1, 1) * level) / 2
}

percent_labels <- function(probs) {
  vapply(probs, function(p) paste(format(100 * p, trim = TRUE, scientific = FALSE, digits = 3), "%"),
         character(1))
}

select_parm <- function(parm, names) {
  if (missing(parm)) return(names)
  if (is.numeric(parm)) parm <- names[parm]
  if (anyNA(parm) || !all(parm %in% names)) {
    stop("'parm' must name or number coefficients of the fit", call. = FALSE)
  }
  parm
}

terms_of <- function(fit) {
  if (is.null(fit$terms)) stop("the fit was made from a design matrix: it has no formula or terms", call. = FALSE)
  fit$terms
}

# stats::simulate's handling of seed: the state to record, and (with a seed)
# a function restoring the caller's generator afterwards.
simulation_seed <- function(seed) {
  global <- globalenv()
  if (!exists(".Random.seed", envir = global, inherits = FALSE)) stats::runif(1L)
  if (is.null(seed)) {
    return(structure(list(), seed = get(".Random.seed", envir = global)))
  }
  saved <- get(".Random.seed", envir = global)
  set.seed(seed)
  structure(list(), seed = structure(seed, kind = as.list(RNGkind())),
            restore = function() assign(".Random.seed", saved, envir = global))
}

plot_traces <- function(fit) {
  a <- as.array(fit)
  vars <- c(cb_main_variables(fit), if (!is.null(fit$group)) rownames(cb_group_table(fit)))
  graphics::par(mfrow = c(min(length(vars), 4L), 2L), mar = c(4, 4, 2, 1))
  iter <- fit$warmup + fit$thin * seq_len(dim(a)[1L])
  cols <- grDevices::hcl.colors(dim(a)[2L], "Dark 3")
  for (v in vars) {
    graphics::matplot(iter, a[, , v], type = "l", lty = 1, col = cols, xlab = "iteration",
                      ylab = v, main = paste("Trace of", v))
    if (v == "phi" && fit$dispersion$estimate) {
      # phi is discrete: its posterior as the frequencies of its values
      graphics::barplot(table(as.vector(a[, , v])) / length(a[, , v]), main = "Posterior of phi",
                        xlab = "phi", ylab = "probability")
    } else {
      plot(stats::density(as.vector(a[, , v])), main = paste("Posterior of", v), xlab = v)
    }
  }
}

plot_ppc <- function(fit, nsim) {
  sims <- simulate.cb_fit(fit, nsim)
  graphics::par(mfrow = c(1L, 2L), mar = c(4, 4, 2, 1))
  dens <- lapply(sims, stats::density, from = 0, to = 1)
  dy <- stats::density(fit$y, from = 0, to = 1)
  ylim <- c(0, max(dy$y, vapply(dens, function(d) max(d$y), numeric(1))))
  plot(dy, ylim = ylim, lwd = 2, main = "Posterior predictive check", xlab = "y")
  for (d in dens) graphics::lines(d, col = grDevices::adjustcolor("steelblue", 0.3))
  graphics::lines(dy, lwd = 2)
  graphics::legend("topright", c("observed", "replicated"), lwd = c(2, 1),
                   col = c("black", "steelblue"), bty = "n")
  sds <- vapply(sims, stats::sd, numeric(1))
  graphics::hist(sds, main = "Standard deviation of y", xlab = "sd of replicated y",
                 xlim = range(sds, stats::sd(fit$y)), col = "grey85", border = "white")
  graphics::abline(v = stats::sd(fit$y), lwd = 2)
}
