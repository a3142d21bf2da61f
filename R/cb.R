# Continuous-Bernoulli regression, fitted through the KG laws.
#
# The continuous Bernoulli law on [0, 1] with natural parameter eta has
# density
#   p(y | eta) = eta exp(eta y) / (exp(eta) - 1)
#              = exp(eta (y - 1/2)) (eta/2) / sinh(eta/2),
# since exp(eta) - 1 = 2 exp(eta/2) sinh(eta/2).  KG(1, 0) has Laplace
# transform phi(s) = sqrt(s/2) / sinh(sqrt(s/2)); at s = eta^2/2 this is
# (eta/2) / sinh(eta/2), the second factor.  So, with kappa = y - 1/2,
#   p(y | eta) = exp(kappa eta) E[exp(-omega eta^2 / 2)],  omega ~ KG(1, 0):
# given omega the likelihood is a Gaussian kernel in eta, as the Polya-Gamma
# identity makes it for the logistic model.  Conditionally on eta the latent
# omega has density proportional to f(omega) exp(-omega eta^2 / 2), the
# tilted law KG(1, eta).  For b responses sharing a linear predictor the
# likelihood depends on them only through their mean y: it is
# exp(b kappa eta) phi(eta^2/2)^b with kappa = y - 1/2, and phi^b is the
# Laplace transform of KG(b, 0), so kappa_i becomes b_i (y_i - 1/2) and
# omega_i ~ KG(b_i, eta_i).
#
# With eta = X beta and a normal prior beta ~ N(m0, P0^-1), the two Gibbs
# steps are
#   omega_i | beta ~ KG(b_i, x_i' beta),
#   beta | omega   ~ N(V (X' kappa + P0 m0), V),  V = (X' Omega X + P0)^-1,
# and EM for the posterior mode replaces omega_i by its conditional mean
# kg_mean(b_i, x_i' beta).  That EM step is the exact maximiser of the
# expected complete-data log posterior, so each step raises the log posterior.

#' Continuous-Bernoulli regression by Gibbs sampling and EM
#'
#' Bayesian regression for a response in \eqn{[0, 1]} with the continuous
#' Bernoulli likelihood and a normal prior: \code{cb_gibbs} draws from the
#' posterior by a two-block Gibbs sampler with latent KG variables, and
#' \code{cb_map} finds the posterior mode by the EM algorithm built on the
#' same augmentation.
#'
#' @section The model:
#' Observation \eqn{i} has linear predictor \eqn{\eta_i = x_i^\top\beta}{eta_i = x_i' beta}
#' and, given \eqn{\eta_i}{eta_i}, follows the continuous Bernoulli law
#' (Loaiza-Ganem and Cunningham, 2019) with density
#' \deqn{p(y \mid \eta) = \frac{\eta\, e^{\eta y}}{e^{\eta} - 1}
#'   = e^{\eta (y - 1/2)}\, \frac{\eta/2}{\sinh(\eta/2)}, \qquad 0 \le y \le 1}{p(y | eta) = eta exp(eta y) / (exp(eta) - 1) = exp(eta (y - 1/2)) (eta/2) / sinh(eta/2),   0 <= y <= 1}
#' (the uniform law at \eqn{\eta = 0}{eta = 0}). Its mean,
#' \eqn{1/(1 - e^{-\eta}) - 1/\eta}{1/(1 - exp(-eta)) - 1/eta}, increases
#' from 0 to 1 with \eqn{\eta}{eta}. With \code{b[i] > 1}, \code{y[i]} is
#' the mean of \code{b[i]} responses that share \eqn{x_i}{x_i}; the
#' likelihood depends on such responses only through their mean, so the
#' grouped fit is the fit of the individual responses. The prior is
#' \eqn{\beta \sim N(m_0, P_0^{-1})}{beta ~ N(m0, P0^-1)}, with \eqn{m_0}{m0}
#' = \code{prior_mean} and precision \eqn{P_0}{P0} = \code{prior_precision}.
#'
#' @section The augmentation:
#' The factor \eqn{(\eta/2)/\sinh(\eta/2)}{(eta/2) / sinh(eta/2)} is the
#' Laplace transform of KG(1, 0) at \eqn{s = \eta^2/2}{s = eta^2/2} (see
#' \code{\link{rkg}}), so that, with \eqn{\kappa = y - 1/2}{kappa = y - 1/2},
#' \deqn{p(y \mid \eta) = e^{\kappa\eta} \int_0^\infty e^{-\omega\eta^2/2}\,
#'   \mathrm{KG}(1, 0)(d\omega).}{p(y | eta) = exp(kappa eta) integral of exp(-omega eta^2 / 2) KG(1, 0)(d omega).}
#' Given \eqn{\omega}{omega} the likelihood is a Gaussian kernel in
#' \eqn{\eta}{eta}, as in the Polya-Gamma augmentation of the logistic model
#' (Polson, Scott and Windle, 2013), and given \eqn{\eta}{eta} the latent
#' \eqn{\omega}{omega} follows the tilted law KG(1, \eqn{\eta}{eta}). For
#' grouped responses \eqn{\kappa_i = b_i (y_i - 1/2)}{kappa_i = b_i (y_i - 1/2)}
#' and \eqn{\omega_i \sim}{omega_i ~} KG(\eqn{b_i}{b_i}, \eqn{\eta_i}{eta_i}).
#' The Gibbs sampler alternates
#' \deqn{\omega_i \mid \beta \sim \mathrm{KG}(b_i, x_i^\top\beta),}{omega_i | beta ~ KG(b_i, x_i' beta),}
#' \deqn{\beta \mid \omega \sim N\big(V (X^\top\kappa + P_0 m_0),\, V\big), \qquad
#'   V = (X^\top \Omega X + P_0)^{-1},}{beta | omega ~ N(V (X' kappa + P0 m0), V),   V = (X' Omega X + P0)^-1,}
#' with \eqn{\Omega = \mathrm{diag}(\omega)}{Omega = diag(omega)}: each
#' iteration makes one \code{\link{rkg}} call for all observations, one
#' Cholesky factorisation of \eqn{X^\top \Omega X + P_0}{X' Omega X + P0} and
#' two triangular solves. EM replaces \eqn{\omega_i}{omega_i} by its
#' conditional mean \code{\link{kg_mean}(b[i], eta[i])}; every EM step
#' increases the log posterior, and at its fixed point the gradient
#' \eqn{X^\top (b\,(y - \mu(\eta))) - P_0 (\beta - m_0)}{X' (b (y - mu(eta))) - P0 (beta - m0)}
#' vanishes, \eqn{\mu(\eta)}{mu(eta)} being the law's mean.
#'
#' @section Reproducibility:
#' Iteration \eqn{t} of \code{cb_gibbs} draws, in this order,
#' \code{rkg(length(y), b, X \%*\% beta, method)} with \code{beta} the draw of
#' iteration \eqn{t - 1} (\code{beta_start} for the first), then
#' \code{rnorm(ncol(X))}; nothing else consumes random numbers. The same
#' \code{\link{set.seed}} therefore gives the same draws and leaves
#' \code{.Random.seed} in the same state. A grouped fit whose \code{b[i]}
#' responses are listed consecutively in the ungrouped data consumes the
#' stream exactly as the ungrouped fit does (a KG(b, c) draw adds b KG(1, c)
#' draws in turn), so both give the same draws up to rounding. For parallel
#' chains see the section "Parallel chains" of \code{\link{rkg}}.
#'
#' @param y for the default methods, the response: a numeric vector of
#'   values in \eqn{[0, 1]}{[0, 1]} (means of \code{b} responses when
#'   \code{b > 1}). For the formula methods, see \code{formula}.
#' @param X numeric design matrix with \code{length(y)} rows and finite
#'   entries; an intercept is a column of ones. Its column names name the
#'   coefficients (\code{x1}, \code{x2}, ... when it has none).
#' @param formula a formula \code{response ~ terms}, as for
#'   \code{\link[stats]{lm}}, whose model matrix (intercept included unless
#'   removed) is \code{X}. It is the first argument, so \code{cb_gibbs(y ~ x,
#'   data, n_iter)} dispatches to it. It may not contain an \code{offset()}.
#' @param data,subset,na.action as for \code{\link[stats]{lm}}: the data
#'   frame in which the formula, \code{b} and \code{subset} are evaluated,
#'   a subset of its rows, and what to do with missing values.
#' @param n_iter number of Gibbs iterations, a whole number \eqn{\ge 0}{>= 0}.
#' @param b positive whole numbers, of length 1 or \code{length(y)}: the
#'   number of responses that \code{y} averages. In the formula methods it is
#'   evaluated in \code{data}, like \code{weights} in \code{\link[stats]{lm}}.
#' @param prior_mean prior mean of \eqn{\beta}{beta}: a number for every
#'   coefficient, or a vector of length \code{ncol(X)}.
#' @param prior_precision prior precision of \eqn{\beta}{beta}: a positive
#'   number (that multiple of the identity), a vector of \code{ncol(X)}
#'   positive numbers (a diagonal matrix), or a symmetric positive definite
#'   \code{ncol(X)} by \code{ncol(X)} matrix. The default, 0.01, is a prior
#'   standard deviation of 10 for every coefficient.
#' @param beta_start starting value of the chain, a vector of length
#'   \code{ncol(X)}; \code{NULL} (the default) starts at \code{prior_mean}.
#' @param method the KG sampler, passed to \code{\link{rkg}}:
#'   \code{"default"}, whose documented order of draws reproduces earlier
#'   runs, or \code{"fast"}, the same laws drawn several times faster in an
#'   order of its own.
#' @param tol convergence tolerance of EM: iterations stop when the distance
#'   to the fixed point, estimated from the last step and the observed rate
#'   of linear convergence, is at most \code{tol} times \code{1 + max(abs(beta))}.
#' @param max_iter the largest number of EM iterations; reaching it gives a
#'   warning.
#' @param ... not used: an argument not named above is an error.
#' @return \code{cb_gibbs}: a numeric matrix with \code{n_iter} rows, the
#'   draws of \eqn{\beta}{beta} (the starting value excluded), and one column
#'   per coefficient, named after the columns of \code{X}.
#'
#'   \code{cb_map}: the posterior mode, a named numeric vector.
#' @references
#' Loaiza-Ganem, G. and Cunningham, J. P. (2019). The continuous Bernoulli:
#' fixing a pervasive error in variational autoencoders. \emph{Advances in
#' Neural Information Processing Systems} 32.
#'
#' Polson, N. G., Scott, J. G. and Windle, J. (2013). Bayesian inference for
#' logistic models using Polya-Gamma latent variables. \emph{Journal of the
#' American Statistical Association} 108, 1339--1349.
#' \doi{10.1080/01621459.2013.829001}
#'
#' Dempster, A. P., Laird, N. M. and Rubin, D. B. (1977). Maximum likelihood
#' from incomplete data via the EM algorithm. \emph{Journal of the Royal
#' Statistical Society, Series B} 39, 1--38.
#' @seealso \code{\link{rkg}} and \code{\link{kg_mean}}, which make the two
#'   steps; \code{vignette("cb-regression", package = "zelko")} for a worked
#'   fit, checks against the exact posterior, and parallel chains.
#' @examples
#' # The share of men working in agriculture in 47 Swiss provinces (1888)
#' # against the share of draftees educated beyond primary school.
#' d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10)
#' set.seed(1)
#' draws <- cb_gibbs(agri ~ educ, data = d, n_iter = 2000)
#' colMeans(draws[-(1:200), ])
#' cb_map(agri ~ educ, data = d)
#'
#' # A design matrix and grouped responses: y[i] is the mean of b[i]
#' # responses.
#' X <- cbind("(Intercept)" = 1, x = c(-1, 0, 1))
#' cb_map(c(0.2, 0.5, 0.7), X, b = c(10, 4, 10))
#' @export
cb_gibbs <- function(y, ...) UseMethod("cb_gibbs")

#' @rdname cb_gibbs
#' @export
cb_gibbs.default <- function(y, X, n_iter, b = 1, prior_mean = 0, prior_precision = 0.01,
                             beta_start = NULL, method = c("default", "fast"), ...) {
  no_extra_args(...)
  method <- match.arg(method)
  m <- cb_model(y, X, b, prior_mean, prior_precision)
  n_iter <- whole_number(n_iter, "n_iter")
  beta <- if (is.null(beta_start)) m$prior_mean else finite_vector(beta_start, "beta_start", m$p)
  draws <- matrix(NA_real_, n_iter, m$p, dimnames = list(NULL, m$names))
  n <- length(m$kappa)
  for (t in seq_len(n_iter)) {
    eta <- drop(m$X %*% beta)
    omega <- rkg(n, m$b, eta, method = method)
    if (anyNA(omega)) stop_non_finite(t)
    # Precision R'R = X' Omega X + P0; the draw is
    # R^-1 (R'^-1 r + z) = Q^-1 r + R^-1 z with z standard normal, whose
    # covariance is R^-1 R'^-1 = Q^-1.
    R <- chol(crossprod(m$X, m$X * omega) + m$prior_precision)
    beta <- backsolve(R, backsolve(R, m$rhs, transpose = TRUE) + stats::rnorm(m$p))
    draws[t, ] <- beta
  }
  draws
}

#' @rdname cb_gibbs
#' @export
cb_gibbs.formula <- function(formula, data, n_iter, b = 1, prior_mean = 0,
                             prior_precision = 0.01, beta_start = NULL,
                             method = c("default", "fast"), subset, na.action, ...) {
  mf <- cb_model_frame(match.call(expand.dots = FALSE), parent.frame())
  cb_gibbs.default(mf$y, mf$X, n_iter, b = mf$b, prior_mean = prior_mean,
                   prior_precision = prior_precision, beta_start = beta_start,
                   method = method, ...)
}

#' @rdname cb_gibbs
#' @export
cb_map <- function(y, ...) UseMethod("cb_map")

#' @rdname cb_gibbs
#' @export
cb_map.default <- function(y, X, b = 1, prior_mean = 0, prior_precision = 0.01,
                           tol = 1e-10, max_iter = 10000L, ...) {
  no_extra_args(...)
  m <- cb_model(y, X, b, prior_mean, prior_precision)
  if (!is.numeric(tol) || length(tol) != 1L || !(tol > 0)) {
    stop("'tol' must be a positive number", call. = FALSE)
  }
  max_iter <- whole_number(max_iter, "max_iter", min = 1L)
  beta <- m$prior_mean
  last_step <- NA_real_
  for (t in seq_len(max_iter)) {
    eta <- drop(m$X %*% beta)
    R <- chol(crossprod(m$X, m$X * kg_mean(m$b, eta)) + m$prior_precision)
    new <- backsolve(R, backsolve(R, m$rhs, transpose = TRUE))
    step <- max(abs(new - beta))
    beta <- new
    if (!is.finite(step)) stop_non_finite(t)
    # EM converges linearly: with rate r, the distance to the fixed point is
    # about step r / (1 - r), and r is about the ratio of successive steps.
    rate <- min(step / last_step, 0.999)
    if (is.na(rate)) rate <- 0.5
    if (step * max(1, rate / (1 - rate)) <= tol * (1 + max(abs(beta)))) {
      return(stats::setNames(beta, m$names))
    }
    last_step <- step
  }
  warning(sprintf("EM did not converge in %d iterations", max_iter), call. = FALSE)
  stats::setNames(beta, m$names)
}

#' @rdname cb_gibbs
#' @export
cb_map.formula <- function(formula, data, b = 1, prior_mean = 0, prior_precision = 0.01,
                           tol = 1e-10, max_iter = 10000L, subset, na.action, ...) {
  mf <- cb_model_frame(match.call(expand.dots = FALSE), parent.frame())
  cb_map.default(mf$y, mf$X, b = mf$b, prior_mean = prior_mean,
                 prior_precision = prior_precision, tol = tol, max_iter = max_iter, ...)
}

# The response, model matrix and b of a formula method's call, evaluated like
# lm's: formula, b and subset in data, then na.action on the rows.
cb_model_frame <- function(call, env) {
  data <- if (is.null(call$data)) env else eval(call$data, env)
  if (!is.null(call$b)) {
    b <- eval(call$b, data, env)
    # a single b applies to every row and stays out of the model frame
    if (length(b) == 1L) call$b <- NULL
  } else {
    b <- 1
  }
  keep <- match(c("formula", "data", "subset", "na.action", "b"), names(call), 0L)
  mf <- call[c(1L, keep)]
  mf[[1L]] <- quote(stats::model.frame)
  mf$drop.unused.levels <- TRUE
  mf <- eval(mf, env)
  y <- stats::model.response(mf, "numeric")
  if (is.null(y)) stop("'formula' must have a response", call. = FALSE)
  if (!is.null(stats::model.offset(mf))) {
    stop("'formula' must not contain an offset: put the variable among the terms", call. = FALSE)
  }
  if (!is.null(mf[["(b)"]])) b <- mf[["(b)"]]
  list(y = unname(y), X = stats::model.matrix(attr(mf, "terms"), mf), b = b)
}

# Checks the data and prior of a model, and computes what every iteration
# uses: kappa, X' kappa + P0 m0 and the prior precision as a matrix.
cb_model <- function(y, X, b, prior_mean, prior_precision) {
  if (!is.numeric(y) || anyNA(y)) stop("'y' must be numeric, without NA", call. = FALSE)
  if (any(y < 0 | y > 1)) stop("'y' must be in [0, 1]", call. = FALSE)
  n <- length(y)
  if (is.data.frame(X)) X <- as.matrix(X)
  if (is.numeric(X) && is.null(dim(X))) X <- matrix(X, ncol = 1L)
  if (!is.numeric(X) || !is.matrix(X)) stop("'X' must be a numeric matrix", call. = FALSE)
  if (nrow(X) != n) {
    stop(sprintf("'X' has %d rows but 'y' has %d elements", nrow(X), n), call. = FALSE)
  }
  if (!all(is.finite(X))) stop("'X' must be finite", call. = FALSE)
  p <- ncol(X)
  if (p == 0L) stop("'X' must have at least one column", call. = FALSE)
  names <- colnames(X)
  if (is.null(names)) names <- paste0("x", seq_len(p))
  storage.mode(X) <- "double"
  if (!is.numeric(b) || !(length(b) == 1L || length(b) == n) || anyNA(b) ||
      any(b < 1 | b != round(b) | b > .Machine$integer.max)) {
    stop("'b' must be positive whole numbers, one or one per element of 'y'", call. = FALSE)
  }
  b <- as.double(b)
  prior_mean <- finite_vector(prior_mean, "prior_mean", p, scalar_ok = TRUE)
  prior_precision <- precision_matrix(prior_precision, p)
  kappa <- b * (y - 0.5)
  list(X = X, b = b, p = p, names = names, kappa = kappa, prior_mean = prior_mean,
       prior_precision = prior_precision,
       rhs = drop(crossprod(X, kappa) + prior_precision %*% prior_mean))
}

# The prior precision as a p x p matrix from a scalar, a diagonal or a
# matrix, checked to be symmetric positive definite.
precision_matrix <- function(P, p) {
  what <- sprintf("'prior_precision' must be a positive number, %d positive numbers or a symmetric positive definite %d x %d matrix", p, p, p)
  if (!is.numeric(P) || !all(is.finite(P))) stop(what, call. = FALSE)
  if (is.matrix(P)) {
    if (!identical(dim(P), c(p, p))) stop(what, call. = FALSE)
    storage.mode(P) <- "double"
    P <- unname(P)
    if (!isSymmetric(P)) stop("'prior_precision' must be symmetric", call. = FALSE)
    factor <- tryCatch(chol(P), error = function(e) NULL)
    # chol() accepts a matrix whose smallest eigenvalue is lost in rounding;
    # such a prior cannot make the posterior proper either.
    if (is.null(factor) || min(diag(factor))^2 <= 1e-14 * max(diag(P))) {
      stop("'prior_precision' must be positive definite", call. = FALSE)
    }
    return(P)
  }
  if (!(length(P) == 1L || length(P) == p)) stop(what, call. = FALSE)
  if (any(P <= 0)) stop("'prior_precision' must be positive definite", call. = FALSE)
  diag(rep_len(as.double(P), p), p)
}

finite_vector <- function(x, name, p, scalar_ok = FALSE) {
  if (!is.numeric(x) || !all(is.finite(x)) || !(length(x) == p || (scalar_ok && length(x) == 1L))) {
    stop(sprintf("'%s' must be %d finite number%s%s", name, p, if (p > 1L) "s" else "",
                 if (scalar_ok && p > 1L) " or one" else ""), call. = FALSE)
  }
  rep_len(as.double(x), p)
}

whole_number <- function(x, name, min = 0L) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < min || x != round(x) ||
      x > .Machine$integer.max) {
    stop(sprintf("'%s' must be a whole number >= %d", name, min), call. = FALSE)
  }
  as.integer(x)
}

no_extra_args <- function(...) {
  if (...length()) {
    extra <- names(list(...))
    stop(if (is.null(extra) || !nzchar(extra[1L])) "unused argument" else
      sprintf("unused argument '%s'", extra[1L]), call. = FALSE)
  }
}

stop_non_finite <- function(t) {
  stop(sprintf("the linear predictor is not finite at iteration %d: the posterior may be improper; give a stronger prior", t),
       call. = FALSE)
}
