#' The inverse-Gaussian distribution
#'
#' Distribution function and random generation for the inverse-Gaussian
#' law with mean \code{mean} and shape \code{shape}.
#'
#' The inverse-Gaussian law IG(\eqn{\mu}, \eqn{\lambda}) has density
#' \deqn{f(x) = \sqrt{\frac{\lambda}{2\pi x^3}} \exp\left(-\frac{\lambda (x - \mu)^2}{2 \mu^2 x}\right), \quad x > 0,}{f(x) = sqrt(lambda / (2 pi x^3)) exp(-lambda (x - mu)^2 / (2 mu^2 x)), x > 0,}
#' mean \eqn{\mu} and variance \eqn{\mu^3/\lambda}. It is the generalised
#' inverse-Gaussian law GIG(-1/2, \eqn{\lambda/\mu^2}, \eqn{\lambda}) in the
#' parameterisation of \code{\link{pgig_onehalf}}. Its distribution function is
#' \deqn{F(x) = \Phi\left(\sqrt{\lambda/x}\,(x/\mu - 1)\right) + e^{2\lambda/\mu}\,\Phi\left(-\sqrt{\lambda/x}\,(x/\mu + 1)\right),}{F(x) = Phi(sqrt(lambda/x) (x/mu - 1)) + exp(2 lambda/mu) Phi(-sqrt(lambda/x) (x/mu + 1)),}
#' whose second term is taken on the log scale where it would overflow, so
#' large shapes are accurate. \code{mean = Inf} gives the Levy law with
#' scale \code{shape} in \code{pinvgauss}.
#'
#' \code{rinvgauss} uses the transformation with two roots of Michael,
#' Schucany and Haas (1976): with \eqn{y} the square of a normal variate,
#' the smaller root \eqn{x} of \eqn{\lambda (x - \mu)^2 = \mu^2 y x}{lambda (x - mu)^2 = mu^2 y x}
#' is returned with probability \eqn{\mu/(\mu + x)}{mu / (mu + x)}, the
#' other root \eqn{\mu^2/x}{mu^2 / x} otherwise. Where
#' \eqn{\mu y}{mu y} is large against \eqn{\lambda}{lambda} (or the
#' parameters are extreme) the smaller root is computed in a form free of
#' cancellation and overflow: every draw with mean and shape between 1e-300
#' and 1e300 is positive, within 1e-12 of the exact transform of its
#' variates where that form is used and within 5e-9 elsewhere.
#'
#' The parameters are those of statmod's \code{rinvgauss}, with its
#' conventions at the edges: \code{shape} defaults to
#' \code{1 / dispersion}; \code{mean = 0} or \code{shape = 0} gives 0 (the
#' point mass at 0); \code{shape = Inf} gives \code{mean} (the point mass at
#' the mean); \code{mean = Inf} with a finite shape draws from the Levy law
#' with scale \code{shape}, the law of \code{shape / Z^2} for a standard
#' normal \code{Z}, which is the limit of IG(\eqn{\mu}, \eqn{\lambda}) as
#' \eqn{\mu \to \infty}{mu -> Inf}. (statmod's \code{rinvgauss} gives
#' \code{NA} for \code{mean = 0} and for \code{shape = Inf}.) Negative
#' parameters give \code{NaN}, and \code{NA} parameters \code{NA}, with a
#' warning.
#'
#' @section Masking:
#' statmod and actuar export functions of the same names. Attaching zelko
#' after them masks theirs; \code{rinvgauss} takes statmod's arguments
#' (\code{mean = 1}, \code{shape = NULL}, \code{dispersion = 1}), so code
#' written for statmod runs unchanged with zelko attached, and gives draws
#' of the same law but not the same numbers: the variates are drawn in
#' another order. actuar's \code{rinvgauss(n, mean, shape = 1,
#' dispersion = 1/shape)} has the same arguments, in the same order, and
#' the same defaults in effect. Call \code{statmod::rinvgauss} or
#' \code{actuar::rinvgauss} to reach the others.
#'
#' @section Reproducibility:
#' \code{rinvgauss} draws element by element, in order: the parameters are
#' recycled to \code{n}, and element \eqn{i} consumes one
#' \code{\link{rnorm}} and then one \code{\link{runif}} variate of R's
#' generator, or one \code{rnorm} only where \code{mean = Inf}, or nothing
#' where the draw is a point mass or \code{NA}/\code{NaN}. The draws and
#' \code{.Random.seed} afterwards are those of \code{n} calls with one
#' element each, and the same \code{\link{set.seed}} gives the same draws.
#'
#' @param n number of observations. If \code{length(n) > 1}, the length is
#'   taken to be the number required.
#' @param q vector of quantiles.
#' @param mean vector of (positive) means.
#' @param shape vector of (positive) shape parameters. In \code{rinvgauss}
#'   it defaults to \code{1 / dispersion}.
#' @param dispersion vector of dispersions, \code{1 / shape}; used by
#'   \code{rinvgauss} when \code{shape} is \code{NULL}.
#' @param lower.tail logical; if \code{TRUE}, probabilities are
#'   \eqn{P[X \le x]}, otherwise \eqn{P[X > x]}.
#' @param log.p logical; if \code{TRUE}, probabilities are given as their
#'   logarithm.
#' @return \code{pinvgauss} gives the distribution function and
#'   \code{rinvgauss} random deviates. Arguments are recycled to the length
#'   of the longest (of \code{n} for \code{rinvgauss}); invalid parameters
#'   give \code{NaN} with a warning.
#' @references Michael, J. R., Schucany, W. R. and Haas, R. W. (1976).
#'   Generating random variates using transformations with multiple roots.
#'   \emph{The American Statistician}, 30, 88--90.
#' @examples
#' pinvgauss(c(0.5, 1, 2), mean = 1, shape = 2)
#' pinvgauss(1, mean = 1, shape = 1e4)  # large shapes stay accurate
#' set.seed(42)
#' x <- rinvgauss(1e4, mean = 2, shape = 3)
#' c(mean(x), var(x), 2^3 / 3)
#' @name InverseGaussian
NULL

#' @rdname InverseGaussian
#' @export
pinvgauss <- function(q, mean, shape, lower.tail = TRUE, log.p = FALSE) {
  q <- as_real(q, "q")
  mean <- as_real(mean, "mean")
  shape <- as_real(shape, "shape")
  cdf_elementwise(q, mean, shape, as_flag(lower.tail, "lower.tail"), as_flag(log.p, "log.p"),
    valid = function(mu, lambda) mu > 0 & lambda > 0 & is.finite(lambda),
    lower = function(x, mu, lambda) .Call(`_zelko_pinvgauss_export`, x, lambda / mu^2, lambda))
}

#' @rdname InverseGaussian
#' @export
rinvgauss <- function(n, mean = 1, shape = NULL, dispersion = 1) {
  n <- draw_count(n)
  draw_elementwise(`_zelko_rinvgauss_vector_export`, n, as_real(mean, "mean"),
                   invgauss_shape(shape, dispersion))
}

# The shape of IG(mean, shape) from the arguments of the statmod-style
# signature (mean, shape = NULL, dispersion = 1): a given shape wins, and
# otherwise shape = 1 / dispersion.
invgauss_shape <- function(shape, dispersion) {
  if (!is.null(shape)) return(as_real(shape, "shape"))
  1 / as_real(dispersion, "dispersion")
}
