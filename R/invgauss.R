#' The inverse-Gaussian distribution
#'
#' Density, distribution function, quantile function and random generation
#' for the inverse-Gaussian law with mean \code{mean} and shape \code{shape}
#' (or dispersion \code{dispersion = 1/shape}).
#'
#' The inverse-Gaussian law IG(\eqn{\mu}{mu}, \eqn{\lambda}{lambda}) has density
#' \deqn{f(x) = \sqrt{\frac{\lambda}{2\pi x^3}} \exp\left(-\frac{\lambda (x - \mu)^2}{2 \mu^2 x}\right), \quad x > 0,}{f(x) = sqrt(lambda / (2 pi x^3)) exp(-lambda (x - mu)^2 / (2 mu^2 x)), x > 0,}
#' mean \eqn{\mu}{mu} and variance \eqn{\mu^3/\lambda}{mu^3/lambda}. It is the generalised
#' inverse-Gaussian law GIG(-1/2, \eqn{\lambda/\mu^2}{lambda/mu^2}, \eqn{\lambda}{lambda}) in the
#' parameterisation of \code{\link{pgig_onehalf}}. Its distribution function is
#' \deqn{F(x) = \Phi(z_1) + e^{2\lambda/\mu}\,\Phi(-z_2), \quad z_1 = \sqrt{\lambda/x}\,(x/\mu - 1), \quad z_2 = \sqrt{\lambda/x}\,(x/\mu + 1).}{F(x) = Phi(z1) + exp(2 lambda/mu) Phi(-z2), z1 = sqrt(lambda/x) (x/mu - 1), z2 = sqrt(lambda/x) (x/mu + 1).}
#' Because \eqn{z_2^2 - z_1^2 = 4\lambda/\mu}{z2^2 - z1^2 = 4 lambda/mu}, both
#' tails are \eqn{\phi(z_1)}{phi(z1)} times sums or differences of the normal
#' Mills ratio \eqn{R(z) = (1 - \Phi(z))/\phi(z)}{R(z) = (1 - Phi(z))/phi(z)}:
#' \deqn{F(x) = \phi(z_1)\,(R(-z_1) + R(z_2)), \qquad 1 - F(x) = \phi(z_1)\,(R(z_1) - R(z_2)).}{F(x) = phi(z1) (R(-z1) + R(z2)),   1 - F(x) = phi(z1) (R(z1) - R(z2)).}
#' \code{pinvgauss} computes the smaller tail from these forms, the
#' difference as an integral of \eqn{-R'}{-R'} where it would cancel, and on
#' the log scale throughout: both tails and their logarithms keep their
#' relative accuracy far beyond the range of \eqn{1 - p} and
#' \eqn{\log p}{log(p)}, and large shapes neither overflow nor underflow.
#' \code{qinvgauss} solves for the quantile by Newton's method on the log
#' scale in the smaller tail, to a few units in the last place.
#'
#' The d/p/q functions take statmod's arguments and its limits:
#' \code{shape}, when given, wins over \code{dispersion}; \code{mean = 0} or
#' \code{shape = 0} is a point mass at 0, \code{shape = Inf} a point mass at
#' \code{mean}, and \code{mean = Inf} the Levy law with scale \code{shape},
#' the law of \code{shape / Z^2} for a standard normal \code{Z}.
#' \code{q = 0} has probability 0 and \code{q = Inf} probability 1.
#' Negative parameters give \code{NaN} with a warning. A mean as large as
#' the largest double is a proper law like any other. A quantile is returned
#' wherever it is a double, subnormal ones included; one below the smallest
#' positive double (about 4.9e-324) is returned as 0, one above the largest
#' (about 1.8e308) as \code{Inf}. The Levy quantiles (\code{mean = Inf}) are
#' exact far out in both tails: \code{qinvgauss(1e-300, Inf, 1e-300,
#' lower.tail = FALSE)} is \eqn{2/(\pi \cdot 10^{-300})}{2 / (pi 1e-300)},
#' about 6.4e299, and \code{qinvgauss(-1e300, Inf, 1, log.p = TRUE)} is
#' 5e-301.
#'
#' \code{qinvgauss} also takes statmod's \code{maxit}, \code{tol} and
#' \code{trace}, so that calls written for statmod run unchanged, and
#' ignores them: its solver stops by its own test, once the root is seen to
#' lie within a few units in the last place of the iterate (a relative
#' 1e-15, tighter than statmod's default \code{tol = 1e-14}), which takes
#' far fewer than 200 steps, and it prints nothing.
#'
#' Where zelko's answer at an edge differs from statmod's (version 1.5.0):
#' \itemize{
#'   \item \code{qinvgauss} with \code{mean = 0} or \code{shape = 0}
#'     (the point mass at 0) is 0 for every \code{p}, where statmod gives
#'     \code{NA} for \code{mean = 0} and \code{Inf} for \code{p = 1};
#'   \item \code{qinvgauss} with \code{shape = Inf} (the point mass at the
#'     mean) is \code{mean} for every \code{p}, where statmod gives
#'     \code{NA};
#'   \item \code{rinvgauss} with \code{mean = 0} gives 0 and with
#'     \code{shape = Inf} gives \code{mean}, where statmod gives \code{NA};
#'   \item negative parameters, and \code{p} outside [0, 1] (above 0 with
#'     \code{log.p = TRUE}), give \code{NaN} with a warning, as base R's
#'     distribution functions do, where statmod gives \code{NA}.
#' }
#' At every other edge (\code{q} or \code{x} at 0 or \code{Inf},
#' \code{mean = Inf}, \code{shape = 0} in \code{dinvgauss} and
#' \code{pinvgauss}, \code{p} at 0 or 1 for a proper law) the d/p/q
#' functions give statmod's values.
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
#' normal \code{Z}, which is the limit of IG(\eqn{\mu}{mu}, \eqn{\lambda}{lambda}) as
#' \eqn{\mu \to \infty}{mu -> Inf}. (statmod's \code{rinvgauss} gives
#' \code{NA} for \code{mean = 0} and for \code{shape = Inf}.) Negative
#' parameters give \code{NaN}, and \code{NA} parameters \code{NA}, with a
#' warning.
#'
#' @section Masking:
#' statmod and actuar export functions of the same names (\code{dinvgauss},
#' \code{pinvgauss}, \code{qinvgauss}, \code{rinvgauss}). Whichever package
#' is attached last masks the others' functions, and R says so when it
#' attaches it. zelko's take statmod's arguments (\code{mean = 1},
#' \code{shape = NULL}, \code{dispersion = 1}), so code written for statmod
#' runs unchanged with zelko attached: the d/p/q functions give statmod's
#' results, to its accuracy or better, at every edge but those listed in
#' Details, and \code{rinvgauss}
#' gives draws of the same law but not the same numbers, as the variates are
#' drawn in another order. actuar's \code{rinvgauss(n, mean, shape = 1,
#' dispersion = 1/shape)} (and its d/p/q functions) has the same arguments,
#' in the same order, and the same defaults in effect. Call
#' \code{statmod::pinvgauss}, \code{actuar::pinvgauss} or
#' \code{zelko::pinvgauss} to reach one package's function whatever the
#' search path.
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
#' @param x,q vector of quantiles.
#' @param p vector of probabilities.
#' @param n number of observations. If \code{length(n) > 1}, the length is
#'   taken to be the number required.
#' @param mean vector of (positive) means.
#' @param shape vector of (positive) shape parameters; when \code{NULL}, the
#'   shape is \code{1 / dispersion}.
#' @param dispersion vector of dispersions, \code{1 / shape}, used when
#'   \code{shape} is \code{NULL}.
#' @param log,log.p logical; if \code{TRUE}, densities and probabilities are
#'   given as their logarithm.
#' @param lower.tail logical; if \code{TRUE}, probabilities are
#'   \eqn{P[X \le x]}{P[X <= x]}, otherwise \eqn{P[X > x]}.
#' @param maxit,tol,trace statmod's iteration limit, convergence tolerance
#'   and tracing flag for its quantile solver: accepted and ignored (see
#'   Details).
#' @return \code{dinvgauss} gives the density, \code{pinvgauss} the
#'   distribution function, \code{qinvgauss} the quantile function and
#'   \code{rinvgauss} random deviates. The d/p/q functions recycle their
#'   numeric arguments to the length of the longest and keep the attributes
#'   (names, dimensions) of the first argument, as base R's do; \code{NA}
#'   gives \code{NA}, and invalid parameters or probabilities give
#'   \code{NaN} with a warning.
#' @references Michael, J. R., Schucany, W. R. and Haas, R. W. (1976).
#'   Generating random variates using transformations with multiple roots.
#'   \emph{The American Statistician}, 30, 88--90.
#'
#'   Chhikara, R. S. and Folks, J. L. (1989). \emph{The Inverse Gaussian
#'   Distribution: Theory, Methodology, and Applications}. Marcel Dekker.
#' @examples
#' dinvgauss(c(0.5, 1, 2), mean = 1, shape = 2)
#' pinvgauss(c(0.5, 1, 2), mean = 1, shape = 2)
#' pinvgauss(100, mean = 1, shape = 1, lower.tail = FALSE)  # 4.04e-25
#' pinvgauss(1e-4, mean = 1, dispersion = 1, log.p = TRUE)  # -5003.8
#' qinvgauss(c(1e-300, 0.5, 1 - 1e-9), mean = 2, shape = 3)
#' set.seed(42)
#' x <- rinvgauss(1e4, mean = 2, shape = 3)
#' c(mean(x), var(x), 2^3 / 3)
#' @name InverseGaussian
NULL

#' @rdname InverseGaussian
#' @export
dinvgauss <- function(x, mean = 1, shape = NULL, dispersion = 1, log = FALSE) {
  .Call(`_zelko_call_dinvgauss`, as_real_keeping(x, "x"), as_real_keeping(mean, "mean"),
        invgauss_shape(shape, dispersion), as_flag(log, "log"))
}

#' @rdname InverseGaussian
#' @export
pinvgauss <- function(q, mean = 1, shape = NULL, dispersion = 1, lower.tail = TRUE, log.p = FALSE) {
  .Call(`_zelko_call_pinvgauss`, as_real_keeping(q, "q"), as_real_keeping(mean, "mean"),
        invgauss_shape(shape, dispersion), as_flag(lower.tail, "lower.tail"), as_flag(log.p, "log.p"))
}

#' @rdname InverseGaussian
#' @export
qinvgauss <- function(p, mean = 1, shape = NULL, dispersion = 1, lower.tail = TRUE, log.p = FALSE,
                      maxit = 200L, tol = 1e-14, trace = FALSE) {
  .Call(`_zelko_call_qinvgauss`, as_real_keeping(p, "p"), as_real_keeping(mean, "mean"),
        invgauss_shape(shape, dispersion), as_flag(lower.tail, "lower.tail"), as_flag(log.p, "log.p"))
}

#' @rdname InverseGaussian
#' @export
rinvgauss <- function(n, mean = 1, shape = NULL, dispersion = 1) {
  # The parameters are checked before the count is used, also for n = 0,
  # as base R's r* functions check theirs.
  n <- draw_count(n)
  mean <- as_real(mean, "mean")
  shape <- invgauss_shape(shape, dispersion)
  draw_elementwise(function(n, p1, p2) .Call(`_zelko_call_rinvgauss`, n, p1, p2), n, mean, shape)
}

# The shape of IG(mean, shape) from the arguments of the statmod-style
# signature (mean, shape = NULL, dispersion = 1): a given shape wins, and
# otherwise shape = 1 / dispersion.
invgauss_shape <- function(shape, dispersion) {
  if (!is.null(shape)) return(as_real_keeping(shape, "shape"))
  1 / as_real_keeping(dispersion, "dispersion")
}
