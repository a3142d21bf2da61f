# Effects on the mean response: average marginal effects from the posterior
# draws (cb_slopes), and the methods through which the marginaleffects
# package computes them for these fits.
#
# The mean response at x is E[y | x] = pi1 + (1 - pi0 - pi1) mu(x' beta)
# (pi0 = pi1 = 0 without point masses), so the effect of a numeric variable
# at one row is the derivative of that mean, and its average over the rows,
# computed at every draw, has a posterior of its own.

#' Average marginal effects on the mean response
#'
#' \code{cb_slopes()} gives, for each variable of a \code{\link{cb_gibbs}}
#' fit, its average effect on the mean response
#' \eqn{E[y \mid x] = \pi_1 + (1 - \pi_0 - \pi_1)\,\mu(x^\top\beta)}{E[y | x] = pi1 + (1 - pi0 - pi1) mu(x' beta)}
#' (the point masses of the boundary model included; \eqn{\mu}{mu} is
#' \code{\link{cb_mean}}), averaged over the rows of \code{newdata}, with a
#' credible interval from the posterior draws.
#'
#' The effect of a numeric variable is the derivative of the mean response,
#' a central difference over a step of \code{1e-4} times the variable's
#' standard deviation in \code{newdata}; that of a factor, character or
#' logical variable is the change of the mean response when every row is
#' set to each level instead of the first (the contrasts of
#' \pkg{marginaleffects}' \code{avg_comparisons}). Both are computed at every
#' posterior draw, averaged over the rows, and summarised by the posterior
#' mean and the equal-tailed interval of the draws. These are the values
#' that \code{marginaleffects::avg_slopes()} computes for the same fit
#' through the methods below (up to its step and its use of the median).
#'
#' @section marginaleffects:
#' Fits of \code{cb_gibbs} and \code{cb_map} have methods for
#' \pkg{marginaleffects}' \code{get_predict}, \code{get_coef},
#' \code{set_coef} and \code{get_vcov}, so that \code{avg_slopes(fit)},
#' \code{predictions(fit)} and the rest work on them: a Gibbs fit's
#' predictions carry their posterior draws (intervals from the draws), a
#' mode fit's use the delta method with the Laplace covariance.
#' \pkg{marginaleffects} serves only the classes named in its option
#' \code{marginaleffects_model_classes}: zelko adds \code{"cb_fit"} to it
#' when it is loaded. (\pkg{marginaleffects} 1.0.0 needs R 4.4 or later.)
#'
#' @param fit a fit of \code{\link{cb_gibbs}}.
#' @param variables the names of the variables (columns of the design
#'   matrix for a fit from \code{y} and \code{X}); \code{NULL}, the default,
#'   takes every variable of the formula (every column but the intercept).
#' @param newdata the rows to average over: the fit's own data by default.
#' @param level the level of the credible intervals.
#' @return A data frame with a row per effect: \code{term}, \code{contrast}
#'   (\code{"dY/dX"} for a numeric variable, \code{"level - reference"}
#'   otherwise), \code{estimate} (the posterior mean), \code{sd},
#'   \code{conf.low} and \code{conf.high}; the draws of every effect are its
#'   attribute \code{"draws"}, a draws by effects matrix.
#' @seealso \code{\link{cb_gibbs}}, \code{\link{cb_fit-methods}}.
#' @examples
#' d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10,
#'                catholic = Catholic > 50)
#' set.seed(1)
#' fit <- cb_gibbs(agri ~ educ + catholic, data = d, n_iter = 500, chains = 2)
#' cb_slopes(fit)
#' @export
cb_slopes <- function(fit, variables = NULL, newdata = NULL, level = 0.95) {
  if (!inherits(fit, "cb_gibbs")) stop("'fit' must be a fit of cb_gibbs()", call. = FALSE)
  probs <- interval_probs(level)
  data <- cb_effects_data(fit, newdata)
  names_all <- cb_effects_variables(fit, data)
  if (is.null(variables)) variables <- names_all
  if (!is.character(variables) || !length(variables) || anyNA(variables)) {
    stop("'variables' must be names of variables of the model", call. = FALSE)
  }
  unknown <- setdiff(variables, names_all)
  if (length(unknown)) {
    stop(sprintf("'variables' has %s, not a variable of the model: the variables are %s",
                 paste0("'", unknown, "'", collapse = ", "), paste(names_all, collapse = ", ")),
         call. = FALSE)
  }
  parts <- lapply(variables, function(v) cb_effect_draws(fit, data, v))
  draws <- do.call(cbind, lapply(parts, function(p) p$draws))
  terms <- unlist(lapply(seq_along(parts), function(k) rep(variables[k], ncol(parts[[k]]$draws))))
  contrast <- unlist(lapply(parts, function(p) p$contrast))
  colnames(draws) <- paste(terms, contrast, sep = ": ")
  ci <- t(apply(draws, 2L, stats::quantile, probs = probs, names = FALSE))
  out <- data.frame(term = terms, contrast = contrast, estimate = colMeans(draws),
                    sd = apply(draws, 2L, stats::sd), conf.low = ci[, 1L], conf.high = ci[, 2L],
                    row.names = NULL, stringsAsFactors = FALSE)
  attr(out, "draws") <- draws
  out
}

# The rows to average over: newdata, or the fit's own data (its model frame
# for a formula fit, whose variables must then appear there by name; the
# design matrix otherwise).
cb_effects_data <- function(fit, newdata) {
  if (!is.null(newdata)) {
    if (is.null(fit$terms) && !is.matrix(newdata) && !is.data.frame(newdata)) {
      stop("'newdata' must be a matrix or data frame with the columns of the design matrix", call. = FALSE)
    }
    if (!is.null(fit$terms) && !is.data.frame(newdata)) stop("'newdata' must be a data frame", call. = FALSE)
    if (!nrow(newdata)) stop("'newdata' has no rows", call. = FALSE)
    return(newdata)
  }
  if (is.null(fit$terms)) return(fit$x)
  mf <- fit$model
  missing <- setdiff(all.vars(stats::delete.response(fit$terms)), names(mf))
  if (length(missing)) {
    stop(sprintf("the model frame does not hold the variable%s %s by name (a transformed term): give 'newdata'",
                 if (length(missing) > 1L) "s" else "", paste0("'", missing, "'", collapse = ", ")),
         call. = FALSE)
  }
  mf
}

cb_effects_variables <- function(fit, data) {
  if (is.null(fit$terms)) return(setdiff(colnames(fit$x), "(Intercept)"))
  all.vars(stats::delete.response(fit$terms))
}

# The mean response at the rows of data at every draw, averaged over the
# rows: a vector over the draws.
cb_average_mean <- function(fit, data) {
  pp <- cb_pp_data(fit, data)
  scale <- cb_response_mean(fit)
  sums <- cb_rows_apply(fit, pp, function(eta, rows) matrix(colSums(scale(eta)), 1L))
  colSums(sums) / nrow(pp$X)
}

# The draws of the average effect of variable v: list(draws = draws x k,
# contrast = k labels).
cb_effect_draws <- function(fit, data, v) {
  x <- data[, v]
  if (is.numeric(x) && !is.factor(x)) {
    h <- 1e-4 * (if (length(x) > 1L && stats::sd(x) > 0) stats::sd(x) else 1)
    shifted <- function(delta) {
      d <- data
      d[, v] <- x + delta
      cb_average_mean(fit, d)
    }
    return(list(draws = matrix((shifted(h / 2) - shifted(-h / 2)) / h), contrast = "dY/dX"))
  }
  levels <- if (is.factor(x)) levels(x) else if (is.logical(x)) c(FALSE, TRUE) else sort(unique(x))
  if (!is.null(fit$xlevels[[v]])) levels <- fit$xlevels[[v]]
  set_to <- function(level) {
    d <- data
    d[[v]] <- if (is.factor(x)) factor(rep(level, nrow(d)), levels = levels(x)) else
      rep(if (is.logical(x)) as.logical(level) else level, nrow(d))
    cb_average_mean(fit, d)
  }
  base <- set_to(levels[1L])
  others <- levels[-1L]
  list(draws = vapply(others, function(l) set_to(l) - base, numeric(length(base))),
       contrast = paste(others, "-", levels[1L]))
}

# ---------------------------------------------------------------------------
# marginaleffects' extension methods.  Registered for the class "cb_fit" when
# marginaleffects is loaded (delayed registration in NAMESPACE); it refuses
# a class missing from its option marginaleffects_model_classes, to which
# the package adds "cb_fit" when it is loaded.

.onLoad <- function(libname, pkgname) {
  classes <- getOption("marginaleffects_model_classes")
  if (is.null(classes) || is.character(classes)) {
    options(marginaleffects_model_classes = union(classes, "cb_fit"))
  }
}

#' @rdname cb_slopes
#' @param model,coefs,type,... for the \pkg{marginaleffects} methods: the
#'   fit, new coefficients, the scale of the predictions (\code{"response"},
#'   the mean response, or \code{"link"}, the linear predictor), and
#'   arguments that are not used.
#' @exportS3Method marginaleffects::get_predict
get_predict.cb_fit <- function(model, newdata, type = "response", ...) {
  type <- match.arg(type, c("response", "link"))
  data <- cb_pp_data(model, newdata)
  if (nrow(data$X) != nrow(newdata)) stop("'newdata' must not have missing values", call. = FALSE)
  eta <- cb_linpred(model, data)
  draws <- if (type == "link") eta else cb_response_mean(model)(eta)
  draws <- matrix(draws, nrow(data$X))
  out <- data.frame(rowid = seq_len(nrow(draws)),
                    estimate = if (ncol(draws) > 1L) apply(draws, 1L, stats::median) else draws[, 1L])
  if (inherits(model, "cb_gibbs")) attr(out, "posterior_draws") <- unname(draws)
  out
}

#' @rdname cb_slopes
#' @exportS3Method marginaleffects::get_coef
get_coef.cb_fit <- function(model, ...) stats::coef(model)

#' @rdname cb_slopes
#' @exportS3Method marginaleffects::set_coef
set_coef.cb_fit <- function(model, coefs, ...) {
  if (!inherits(model, "cb_map")) {
    stop("the coefficients of a Gibbs fit are its draws: they cannot be set", call. = FALSE)
  }
  model$coefficients[names(coefs)] <- coefs
  model
}

#' @rdname cb_slopes
#' @exportS3Method marginaleffects::get_vcov
get_vcov.cb_fit <- function(model, ...) stats::vcov(model)
