#' The continuous Bernoulli law and the mean of several
#'
#' Density, distribution function, quantile function and random generation
#' for the continuous Bernoulli law with natural parameter \code{eta}, and
#' for the mean of \code{size} independent such variables; its mean and
#' variance.
#'
#' The continuous Bernoulli law CB(\eqn{\eta}{eta}) has density
#' \deqn{f(x) = \frac{\eta\, e^{\eta x}}{e^\eta - 1}, \quad 0 \le x \le 1,}{f(x) = eta exp(eta x) / (exp(eta) - 1), 0 <= x <= 1,}
#' the uniform law at \eqn{\eta = 0}{eta = 0}. \code{eta} is on the scale of
#' the linear predictor of \code{\link{cb_gibbs}}; the literature's
#' \eqn{\lambda}{lambda} is \code{plogis(eta)}. Its distribution function is
#' \eqn{F(x) = (e^{\eta x} - 1)/(e^\eta - 1)}{F(x) = (exp(eta x) - 1) / (exp(eta) - 1)},
#' its mean and variance
#' \deqn{\mu(\eta) = \frac{1}{1 - e^{-\eta}} - \frac{1}{\eta}, \qquad v(\eta) = \frac{1}{\eta^2} - \frac{e^\eta}{(e^\eta - 1)^2}.}{mu(eta) = 1/(1 - exp(-eta)) - 1/eta,   v(eta) = 1/eta^2 - exp(eta)/(exp(eta) - 1)^2.}
#' \code{eta = Inf} is the point mass at 1 and \code{eta = -Inf} the point
#' mass at 0 (the limits of the law).
#'
#' With \code{size} \eqn{= m > 1}{= m > 1}, the functions describe the mean
#' \eqn{X} of \eqn{m} independent CB(\eqn{\eta}{eta}) variables, the
#' response law of \code{cb_gibbs}'s grouped form with \code{b = size}. It
#' has density
#' \deqn{f_m(x) = m\, \mathrm{IH}_m(m x)\, e^{\eta m x} \left(\frac{\eta}{e^\eta - 1}\right)^m, \quad 0 \le x \le 1,}{f_m(x) = m IH_m(m x) exp(eta m x) (eta / (exp(eta) - 1))^m, 0 <= x <= 1,}
#' with \eqn{\mathrm{IH}_m}{IH_m} the Irwin-Hall density of the sum of
#' \eqn{m} uniforms, mean \eqn{\mu(\eta)}{mu(eta)} and variance
#' \eqn{v(\eta)/m}{v(eta)/m}. The alternating sum that writes
#' \eqn{\mathrm{IH}_m}{IH_m} as a polynomial loses every digit as \eqn{m}
#' grows, and is not used: near either end, where the density is a single
#' power of \eqn{x} (or \eqn{1 - x}), it is that power; for \eqn{m < 64} the
#' Irwin-Hall density is the cardinal B-spline of order \eqn{m}, computed by
#' its recursion of positive terms, and for \eqn{m < 16} the tails are its
#' integrals by Gauss-Legendre quadrature; beyond, the density and both
#' tails are the inversion integrals of the Laplace transform
#' \eqn{((e^z - 1)/z)^m}{((exp(z) - 1)/z)^m} along a line through (or near)
#' the saddle point, summed by the trapezoid rule, times the tilt to
#' \code{eta} in closed form. Every tail is computed on the
#' side where it is small and on the log scale, so both tails and their
#' logarithms keep their relative accuracy (about 1e-12 or better, for
#' \code{eta} of any size, checked for \code{size} up to 1e4) far beyond the
#' range of \eqn{1 - p}. Sizes up to 1e5 are computed; a larger size, or a
#' size that is not a whole number, gives \code{NaN} with a warning.
#' \code{qcb} inverts the distribution function in closed form for
#' \code{size = 1}, and by Newton's method in the smaller tail otherwise;
#' its last step searches the doubles next to the result, so that the
#' quantile is the double at which the log of the tail crosses
#' \code{log(p)} (within 2 ulps of \eqn{x}), also where \eqn{x} is
#' far smaller than the ulps of \eqn{1 - x}.
#'
#' The density is the density the regression's likelihood uses:
#' \code{dcb(y, eta, size, log = TRUE)} is the log-likelihood of a grouped
#' response \code{y}, and \code{dcb(y, 0, size, log = TRUE)} the log of the
#' Irwin-Hall normaliser \eqn{m\,\mathrm{IH}_m(m y)}{m IH_m(m y)}, which does
#' not depend on \code{eta}: \code{dcb(y, eta, size, log = TRUE)} is it plus
#' \eqn{m(\eta y - \log((e^\eta - 1)/\eta))}{size * (eta * y - log((exp(eta) - 1) / eta))},
#' so a likelihood at many \code{eta} and fixed \code{y} and \code{size}
#' needs the density once per observation.
#'
#' @section Reproducibility:
#' \code{rcb} draws element by element, in order: the parameters are recycled
#' to \code{n}, and element \eqn{i} consumes \code{size[i]} uniform variates
#' of R's generator (\code{\link{runif}}), in turn, each giving one
#' CB(\code{eta[i]}) variable by inversion of its distribution function,
#' \eqn{x = \log(1 + U (e^\eta - 1))/\eta}{x = log(1 + U (exp(eta) - 1)) / eta}
#' (for \eqn{\eta > 700}{eta > 700} the same inverse written as
#' \eqn{1 + \log(U + (1 - U) e^{-\eta})/\eta}{1 + log(U + (1 - U) exp(-eta)) / eta},
#' which does not overflow); the draw is their mean. An element with an
#' infinite \code{eta} is its point mass and draws nothing, as does an
#' element with an \code{NA} or invalid parameter, which gives \code{NA} or
#' \code{NaN} with one warning for the call. The draws and
#' \code{.Random.seed} afterwards are those of \code{n} calls with one
#' element each.
#'
#' @param x,q vector of quantiles.
#' @param p vector of probabilities.
#' @param n number of observations. If \code{length(n) > 1}, the length is
#'   taken to be the number required.
#' @param eta vector of natural parameters (any real number, or
#'   \code{-Inf}, \code{Inf}).
#' @param size vector of numbers of variables averaged: whole numbers from 1
#'   to 1e5.
#' @param log,log.p logical; if \code{TRUE}, densities and probabilities are
#'   given as their logarithm.
#' @param lower.tail logical; if \code{TRUE}, probabilities are
#'   \eqn{P[X \le x]}{P[X <= x]}, otherwise \eqn{P[X > x]}.
#' @return \code{dcb} gives the density, \code{pcb} the distribution
#'   function, \code{qcb} the quantile function and \code{rcb} random
#'   deviates; \code{cb_mean} the mean \eqn{\mu(\eta)}{mu(eta)} and
#'   \code{cb_var} the variance \eqn{v(\eta)/m}{v(eta)/m} of the mean of
#'   \code{size} variables. The numeric arguments are recycled to the length
#'   of the longest and the result keeps the attributes (names, dimensions)
#'   of the first argument of that length, as base R's functions do;
#'   \code{NA} gives \code{NA}, and invalid parameters or probabilities give
#'   \code{NaN} with a warning.
#' @references Loaiza-Ganem, G. and Cunningham, J. P. (2019). The continuous
#'   Bernoulli: fixing a pervasive error in variational autoencoders.
#'   \emph{Advances in Neural Information Processing Systems} 32.
#'
#'   Hall, P. (1927). The distribution of means for samples of size N drawn
#'   from a population in which the variate takes values between 0 and 1.
#'   \emph{Biometrika} 19, 240--245.
#' @examples
#' dcb(c(0.1, 0.5, 0.9), eta = 2)
#' pcb(0.5, eta = c(-1e6, 0, 1e-8, 3))
#' pcb(0.01, eta = 2, size = 100)                      # far lower tail
#' pcb(0.9, eta = 0, size = 50, lower.tail = FALSE, log.p = TRUE)
#' qcb(c(1e-300, 0.5, 1 - 1e-9), eta = -3)
#' cb_mean(c(-Inf, -1, 0, 1e-8, 1, Inf))
#' cb_var(c(0, 2), size = c(1, 10))
#' set.seed(1)
#' y <- rcb(1e4, eta = 1.5, size = 3)
#' c(mean(y), cb_mean(1.5), var(y), cb_var(1.5, 3))
#' @name ContinuousBernoulli
NULL

#' @rdname ContinuousBernoulli
#' @export
dcb <- function(x, eta = 0, size = 1, log = FALSE) {
  .Call(`_zelko_call_dcb`, as_real_keeping(x, "x"), as_real_keeping(eta, "eta"),
        as_real_keeping(size, "size"), as_flag(log, "log"))
}

#' @rdname ContinuousBernoulli
#' @export
pcb <- function(q, eta = 0, size = 1, lower.tail = TRUE, log.p = FALSE) {
  .Call(`_zelko_call_pcb`, as_real_keeping(q, "q"), as_real_keeping(eta, "eta"),
        as_real_keeping(size, "size"), as_flag(lower.tail, "lower.tail"), as_flag(log.p, "log.p"))
}

#' @rdname ContinuousBernoulli
#' @export
qcb <- function(p, eta = 0, size = 1, lower.tail = TRUE, log.p = FALSE) {
  .Call(`_zelko_call_qcb`, as_real_keeping(p, "p"), as_real_keeping(eta, "eta"),
        as_real_keeping(size, "size"), as_flag(lower.tail, "lower.tail"), as_flag(log.p, "log.p"))
}

#' @rdname ContinuousBernoulli
#' @export
rcb <- function(n, eta = 0, size = 1) {
  # The parameters are checked before the count is used, also for n = 0,
  # as base R's r* functions check theirs.
  n <- draw_count(n)
  eta <- as_real(eta, "eta")
  size <- as_real(size, "size")
  draw_elementwise(function(n, p1, p2) .Call(`_zelko_call_rcb`, n, p1, p2), n, eta, size)
}

#' @rdname ContinuousBernoulli
#' @export
cb_mean <- function(eta) {
  .Call(`_zelko_call_cb_mean`, as_real_keeping(eta, "eta"))
}

#' @rdname ContinuousBernoulli
#' @export
cb_var <- function(eta, size = 1) {
  .Call(`_zelko_call_cb_var`, as_real_keeping(eta, "eta"), as_real_keeping(size, "size"))
}
