# Methods for the fits of continuous-Bernoulli regression: "cb_gibbs" (the
# posterior draws of cb_gibbs) and "cb_map" (the mode and its Laplace
# approximation, from cb_map).  Predictions go through the terms of a formula
# fit as predict.lm's do; posterior summaries and diagnostics come from the
# posterior package.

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
#' \code{\link[posterior]{summarise_draws}}; then the number of
#' observations (and of rows dropped for missing values), chains, draws and
#' the run time. It warns in its output when an \eqn{\hat{R}}{R-hat}
#' exceeds 1.01 or an effective sample size is below 100 per chain.
#'
#' \code{coef} gives the posterior means, \code{vcov} the posterior
#' covariance, \code{confint} equal-tailed credible intervals. \code{fitted}
#' is the posterior mean of \eqn{E[y \mid x] = \mu(x^\top\beta)}{E[y | x] = mu(x' beta)}
#' (\code{\link{cb_mean}}); \code{residuals} are \code{y} minus it
#' (\code{"response"}), or that divided by the posterior mean of the
#' response's standard deviation (\code{"pearson"}).
#'
#' \code{predict} gives, for the data of the fit or \code{newdata}, the
#' posterior mean of the linear predictor (\code{type = "link"}) or of
#' \eqn{\mu}{mu} (\code{"response"}); with \code{interval = "credible"}
#' also the equal-tailed credible interval of that quantity, and with
#' \code{interval = "prediction"} (response scale only) the interval of the
#' posterior predictive distribution of a new response: for each draw of
#' \eqn{(\beta, \phi)}{(beta, phi)} one exact draw
#' \code{rcb(1, eta, size = phi * b)}, with \code{b} from the fit for its
#' own rows and 1 for \code{newdata}. Prediction intervals therefore use
#' R's random number generator.
#'
#' \code{simulate} draws \code{nsim} replicates of the response from the
#' posterior predictive distribution: for each replicate a draw of
#' \eqn{(\beta, \phi)}{(beta, phi)} chosen uniformly at random from the
#' posterior draws (\code{\link{sample.int}}), then exact draws
#' \code{\link{rcb}(n, eta, size = phi * b)}. \code{seed} works as in
#' \code{\link[stats]{simulate}}.
#'
#' \code{log_lik} gives the pointwise log-likelihood, a matrix with one row
#' per draw (chains stacked) and one column per observation,
#' \code{dcb(y, eta, size = phi * b, log = TRUE)} with the full normalising
#' constant, so that \pkg{loo} compares fits with different \eqn{\phi}{phi}
#' and other models of the same response on the same scale;
#' \code{loo(fit)} (with \pkg{loo} installed) passes it to
#' \code{\link[loo]{loo}} with the relative efficiencies of the chains.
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
#' @param object,x,formula a \code{"cb_gibbs"} fit.
#' @param r_eff for \code{loo}, the relative efficiencies of the draws, as
#'   \code{\link[loo]{loo}} takes them; by default computed from the chains
#'   by \code{\link[loo]{relative_eff}}.
#' @param newdata a data frame in which to look for the variables of a
#'   formula fit (through its terms, as \code{\link[stats]{predict.lm}}
#'   does), or a numeric matrix with the columns of the design matrix for a
#'   fit from one. Omitted: the data of the fit.
#' @param type for \code{predict}, the scale: \code{"link"}
#'   (\eqn{\eta}{eta}) or \code{"response"} (\eqn{\mu(\eta)}{mu(eta)}); for
#'   \code{residuals}, \code{"response"} or \code{"pearson"}; for
#'   \code{plot}, \code{"trace"} or \code{"ppc"}.
#' @param interval \code{"none"}, \code{"credible"} or \code{"prediction"}.
#' @param level the probability of the intervals.
#' @param parm coefficients, by name or number (all by default).
#' @param nsim number of replicates.
#' @param seed as for \code{\link[stats]{simulate}}: \code{NULL}, or an
#'   integer passed to \code{set.seed} (the generator's state is restored
#'   afterwards).
#' @param digits significant digits to print.
#' @param ... not used.
#' @return \code{print} and \code{plot}: \code{x}, invisibly. \code{summary}:
#'   an object of class \code{"summary.cb_gibbs"} with the table of
#'   posterior summaries and diagnostics (\code{table}). \code{predict}: a
#'   named vector, or with an interval a matrix with columns \code{fit},
#'   \code{lwr}, \code{upr}. \code{simulate}: a data frame with \code{nsim}
#'   columns and attribute \code{"seed"}. \code{log_lik}: a matrix.
#' @references
#' Vehtari, A., Gelman, A., Simpson, D., Carpenter, B. and Buerkner, P.-C.
#' (2021). Rank-normalization, folding, and localization: an improved
#' \eqn{\hat{R}}{R-hat} for assessing convergence of MCMC. \emph{Bayesian
#' Analysis} 16, 667--718. \doi{10.1214/20-BA1221}
#' @seealso \code{\link{cb_gibbs}}, \code{\link{cb_map-methods}}.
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
#' plot(fit)
#' plot(fit, type = "ppc")
#' @name cb_gibbs-methods
NULL

#' @rdname cb_gibbs-methods
#' @export
print.cb_gibbs <- function(x, digits = 3, ...) {
  cat("Continuous-Bernoulli regression by Gibbs sampling\n")
  if (!is.null(x$terms)) cat(deparse1(stats::formula(x$terms)), "\n")
  tab <- cb_draws_summary(x)
  print(format_summary_table(tab, digits), quote = FALSE, right = TRUE)
  cat(cb_describe(x), "\n", sep = "")
  cb_print_footer(x)
  warn_diagnostics(tab, x$chains)
  invisible(x)
}

#' @rdname cb_gibbs-methods
#' @export
summary.cb_gibbs <- function(object, ...) {
  structure(list(call = object$call, description = cb_describe(object),
                 table = cb_draws_summary(object, extended = TRUE), chains = object$chains,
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
  cb_print_footer(x$fit)
  warn_diagnostics(x$table, x$chains)
  invisible(x)
}

#' @rdname cb_gibbs-methods
#' @export
coef.cb_gibbs <- function(object, ...) colMeans(cb_beta_draws(object))

#' @rdname cb_gibbs-methods
#' @export
vcov.cb_gibbs <- function(object, ...) stats::cov(cb_beta_draws(object))

#' @rdname cb_gibbs-methods
#' @export
confint.cb_gibbs <- function(object, parm, level = 0.95, ...) {
  draws <- cb_beta_draws(object)
  parm <- select_parm(parm, colnames(draws))
  probs <- interval_probs(level)
  ci <- t(apply(draws[, parm, drop = FALSE], 2, stats::quantile, probs = probs, names = FALSE))
  dimnames(ci) <- list(parm, percent_labels(probs))
  ci
}

#' @rdname cb_gibbs-methods
#' @export
fitted.cb_gibbs <- function(object, ...) {
  mu <- posterior_mean(object$x, cb_beta_draws(object), cb_mean)
  stats::napredict(object$na.action, stats::setNames(mu, obs_names(object)))
}

#' @rdname cb_gibbs-methods
#' @export
residuals.cb_gibbs <- function(object, type = c("response", "pearson"), ...) {
  type <- match.arg(type)
  B <- cb_beta_draws(object)
  mu <- posterior_mean(object$x, B, cb_mean)
  r <- object$y - mu
  if (type == "pearson") {
    m <- outer(object$b, phi_draws(object))
    sd <- draw_row_summary(object$x, B, function(eta, rows) {
      rowMeans(sqrt(cb_var(eta) / m[rows, , drop = FALSE]))
    })
    r <- r / sd
  }
  stats::naresid(object$na.action, stats::setNames(r, obs_names(object)))
}

#' @rdname cb_gibbs-methods
#' @export
predict.cb_gibbs <- function(object, newdata, type = c("link", "response"),
                             interval = c("none", "credible", "prediction"), level = 0.95, ...) {
  type <- match.arg(type)
  interval <- match.arg(interval)
  if (interval == "prediction" && type == "link") {
    stop("prediction intervals are for the response: use type = \"response\"", call. = FALSE)
  }
  own <- missing(newdata) || is.null(newdata)
  X <- if (own) object$x else cb_new_design(object, newdata)
  B <- cb_beta_draws(object)
  scale <- if (type == "link") identity else cb_mean
  fit <- posterior_mean(X, B, scale)
  if (interval == "none") return(stats::setNames(fit, rownames(X)))
  probs <- interval_probs(level)
  bounds <- if (interval == "credible") {
    draw_row_summary(X, B, function(eta) row_quantiles(scale(eta), probs))
  } else {
    size <- outer(if (own) object$b else rep(1, nrow(X)), phi_draws(object))
    draw_row_summary(X, B, function(eta, rows) {
      y <- rcb(length(eta), eta, size = size[rows, , drop = FALSE])
      row_quantiles(matrix(y, nrow(eta)), probs)
    })
  }
  out <- cbind(fit = fit, lwr = bounds[, 1L], upr = bounds[, 2L])
  rownames(out) <- rownames(X)
  out
}

#' @rdname cb_gibbs-methods
#' @export
simulate.cb_gibbs <- function(object, nsim = 1, seed = NULL, ...) {
  nsim <- whole_number(nsim, "nsim", min = 1L)
  rng_state <- simulation_seed(seed)
  if (!is.null(attr(rng_state, "restore"))) on.exit(attr(rng_state, "restore")())
  B <- cb_beta_draws(object)
  phi <- phi_draws(object)
  pick <- sample.int(nrow(B), nsim, replace = TRUE)
  eta <- object$x %*% t(B[pick, , drop = FALSE])
  y <- rcb(length(eta), eta, size = outer(object$b, phi[pick]))
  sims <- as.data.frame(matrix(y, nrow(eta)))
  names(sims) <- paste0("sim_", seq_len(nsim))
  row.names(sims) <- obs_names(object)
  attr(sims, "seed") <- attr(rng_state, "seed")
  sims
}

#' @rdname cb_gibbs-methods
#' @export
log_lik <- function(object, ...) UseMethod("log_lik")

#' @rdname cb_gibbs-methods
#' @export
log_lik.cb_gibbs <- function(object, ...) {
  B <- cb_beta_draws(object)
  size <- outer(object$b, phi_draws(object))
  ll <- draw_row_summary(object$x, B, function(eta, rows) {
    y <- rep(object$y[rows], ncol(eta))
    matrix(dcb(y, eta, size = size[rows, , drop = FALSE], log = TRUE), nrow(eta))
  })
  ll <- t(ll)
  colnames(ll) <- obs_names(object)
  ll
}

#' @rdname cb_gibbs-methods
#' @exportS3Method loo::loo
loo.cb_gibbs <- function(x, ..., r_eff = NULL) {
  ll <- log_lik(x)
  if (is.null(r_eff)) {
    r_eff <- loo::relative_eff(exp(ll), chain_id = rep(seq_len(x$chains), each = x$n_iter))
  }
  loo::loo(ll, r_eff = r_eff, ...)
}

#' @rdname cb_gibbs-methods
#' @export
nobs.cb_gibbs <- function(object, ...) length(object$y)

#' @rdname cb_gibbs-methods
#' @export
formula.cb_gibbs <- function(x, ...) stats::formula(terms_of(x))

#' @rdname cb_gibbs-methods
#' @export
terms.cb_gibbs <- function(x, ...) terms_of(x)

#' @rdname cb_gibbs-methods
#' @export
model.matrix.cb_gibbs <- function(object, ...) object$x

#' @rdname cb_gibbs-methods
#' @export
model.frame.cb_gibbs <- function(formula, ...) {
  if (is.null(formula$model)) stop("the fit was made from a design matrix: it has no model frame", call. = FALSE)
  formula$model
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
#' \code{coef} gives the mode, \code{vcov} the Laplace covariance,
#' \code{confint} the intervals mode \eqn{\pm}{+-} normal quantile times
#' standard deviation. \code{predict} gives the linear predictor or
#' \eqn{\mu(\eta)}{mu(eta)} at the mode; with \code{interval = "credible"}
#' the Laplace interval of the linear predictor, and of \eqn{\mu}{mu} its
#' image under the increasing function \code{\link{cb_mean}}.
#' \code{fitted} and \code{residuals} are \eqn{\mu}{mu} at the mode and
#' \code{y} minus it (divided by the response's standard deviation there
#' for \code{"pearson"}). \code{logLik} is the exact log-likelihood at the
#' mode (\code{\link{dcb}} with its normalising constant), with \code{df}
#' the number of coefficients, plus one when \eqn{\phi}{phi} is estimated.
#'
#' @param object,x a \code{"cb_map"} fit.
#' @inheritParams cb_gibbs-methods
#' @param interval \code{"none"} or \code{"credible"}.
#' @return As the generics: \code{summary} an object of class
#'   \code{"summary.cb_map"} whose \code{table} holds the mode, the
#'   standard deviation and the interval of each coefficient.
#' @seealso \code{\link{cb_map}}, \code{\link{cb_gibbs-methods}}.
#' @examples
#' d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10)
#' fit <- cb_map(agri ~ educ, data = d)
#' summary(fit)
#' confint(fit)
#' predict(fit, data.frame(educ = 1), type = "response", interval = "credible")
#' logLik(fit)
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
fitted.cb_map <- function(object, ...) {
  mu <- cb_mean(drop(object$x %*% object$coefficients))
  stats::napredict(object$na.action, stats::setNames(mu, obs_names(object)))
}

#' @rdname cb_map-methods
#' @export
residuals.cb_map <- function(object, type = c("response", "pearson"), ...) {
  type <- match.arg(type)
  eta <- drop(object$x %*% object$coefficients)
  r <- object$y - cb_mean(eta)
  if (type == "pearson") r <- r / sqrt(cb_var(eta, size = object$phi * object$b))
  stats::naresid(object$na.action, stats::setNames(r, obs_names(object)))
}

#' @rdname cb_map-methods
#' @export
predict.cb_map <- function(object, newdata, type = c("link", "response"),
                           interval = c("none", "credible"), level = 0.95, ...) {
  type <- match.arg(type)
  interval <- match.arg(interval)
  X <- if (missing(newdata) || is.null(newdata)) object$x else cb_new_design(object, newdata)
  eta <- drop(X %*% object$coefficients)
  scale <- if (type == "link") identity else cb_mean
  if (interval == "none") return(stats::setNames(scale(eta), rownames(X)))
  sd <- sqrt(rowSums((X %*% object$vcov) * X))
  z <- stats::qnorm(interval_probs(level))
  out <- cbind(fit = scale(eta), lwr = scale(eta + z[1L] * sd), upr = scale(eta + z[2L] * sd))
  rownames(out) <- rownames(X)
  out
}

#' @rdname cb_map-methods
#' @export
logLik.cb_map <- function(object, ...) {
  eta <- drop(object$x %*% object$coefficients)
  value <- sum(dcb(object$y, eta, size = object$phi * object$b, log = TRUE))
  structure(value, df = length(object$coefficients) + object$dispersion$estimate,
            nobs = length(object$y), class = "logLik")
}

#' @rdname cb_map-methods
#' @export
nobs.cb_map <- function(object, ...) length(object$y)

#' @rdname cb_map-methods
#' @export
formula.cb_map <- function(x, ...) stats::formula(terms_of(x))

#' @rdname cb_map-methods
#' @export
terms.cb_map <- function(x, ...) terms_of(x)

#' @rdname cb_map-methods
#' @export
model.matrix.cb_map <- function(object, ...) object$x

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
    sprintf("phi estimated on 1..%d", length(fit$dispersion$prior))
  } else if (fit$phi != 1L) {
    sprintf("phi = %d", fit$phi)
  } else {
    NULL
  }
  paste(c(data, phi), collapse = "; ")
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
}

# The posterior table: mean, sd, quantiles, R-hat, bulk and tail ESS (and
# for the summary the Monte Carlo standard error of the mean), by posterior.
cb_draws_summary <- function(fit, extended = FALSE) {
  draws <- as_draws_array.cb_gibbs(fit)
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

# The draws of beta, chains stacked; the phi of each draw.
cb_beta_draws <- function(fit) {
  d <- dim(fit$draws)
  matrix(fit$draws, d[1L] * d[2L], d[3L], dimnames = list(NULL, dimnames(fit$draws)$variable))
}

phi_draws <- function(fit) {
  if (fit$dispersion$estimate) as.vector(fit$phi) else rep(fit$phi, fit$n_iter * fit$chains)
}

# summarise(eta, rows) over blocks of rows of X, eta = X[rows, ] %*% t(B)
# (rows x draws), so that no more than about 2e6 linear predictors are held
# at once; the results are bound by rows.
draw_row_summary <- function(X, B, summarise) {
  n <- nrow(X)
  if (n == 0L) return(summarise(matrix(0, 0L, nrow(B)), integer(0)))
  block <- max(1L, floor(2e6 / max(1L, nrow(B))))
  starts <- seq(1L, n, by = block)
  parts <- lapply(starts, function(first) {
    rows <- first:min(n, first + block - 1L)
    eta <- X[rows, , drop = FALSE] %*% t(B)
    if (length(formals(summarise)) > 1L) summarise(eta, rows) else summarise(eta)
  })
  if (is.matrix(parts[[1L]])) do.call(rbind, parts) else unlist(parts, use.names = FALSE)
}

# The posterior mean of scale(x' beta) for each row x of X.
posterior_mean <- function(X, B, scale) draw_row_summary(X, B, function(eta) rowMeans(scale(eta)))

row_quantiles <- function(m, probs) {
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

obs_names <- function(fit) {
  rn <- rownames(fit$x)
  if (is.null(rn)) as.character(seq_along(fit$y)) else rn
}

terms_of <- function(fit) {
  if (is.null(fit$terms)) stop("the fit was made from a design matrix: it has no formula or terms", call. = FALSE)
  fit$terms
}

# The design matrix of newdata: through the terms for a formula fit, as
# predict.lm builds it; a matrix with the fit's columns otherwise.
cb_new_design <- function(fit, newdata) {
  if (!is.null(fit$terms)) {
    tt <- stats::delete.response(fit$terms)
    mf <- stats::model.frame(tt, newdata, na.action = stats::na.pass, xlev = fit$xlevels)
    if (!is.null(cl <- attr(tt, "dataClasses"))) stats::.checkMFClasses(cl, mf)
    return(stats::model.matrix(tt, mf, contrasts.arg = fit$contrasts))
  }
  X <- if (is.data.frame(newdata)) as.matrix(newdata) else newdata
  if (is.null(dim(X)) && is.numeric(X) && length(X) == ncol(fit$x)) X <- matrix(X, 1L)
  if (!is.numeric(X) || !is.matrix(X) || ncol(X) != ncol(fit$x)) {
    stop(sprintf("'newdata' must be a numeric matrix with %d columns, those of the design matrix",
                 ncol(fit$x)), call. = FALSE)
  }
  if (!is.null(colnames(X)) && !identical(colnames(X), colnames(fit$x))) {
    stop("'newdata' must have the columns of the design matrix, in its order", call. = FALSE)
  }
  colnames(X) <- colnames(fit$x)
  X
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
  vars <- dimnames(a)$variable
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
  sims <- simulate.cb_gibbs(fit, nsim)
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
