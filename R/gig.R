#' The GIG(3/2) and GIG(-3/2) distributions
#'
#' Density, distribution function, quantile function and random generation
#' for the generalised inverse-Gaussian laws with index \eqn{+3/2}
#' (\code{*gig_onehalf}, for the exponent \eqn{1/2} of \eqn{x} in the
#' density) and \eqn{-3/2} (\code{*gig_negonehalf}).
#'
#' GIG(p, a, b) has density proportional to
#' \deqn{x^{p-1} \exp\left(-\frac{a x + b / x}{2}\right), \quad x > 0,}{x^(p-1) exp(-(a x + b/x) / 2), x > 0,}
#' for \eqn{a > 0}, \eqn{b > 0}: \code{a} multiplies \eqn{x} and \code{b}
#' multiplies \eqn{1/x}. If \eqn{Y} follows GIG(p, a, b), \eqn{1/Y} follows
#' GIG(-p, b, a). GIG(-1/2, a, b) is the inverse-Gaussian law with mean
#' \eqn{\sqrt{b/a}}{sqrt(b/a)} and shape \eqn{b} (see \code{\link{pinvgauss}}).
#' GIG(-3/2, a, b) has mean \eqn{b / (1 + \sqrt{ab})}{b / (1 + sqrt(ab))}. With
#' \eqn{\omega = \sqrt{ab}}{omega = sqrt(ab)} the GIG(3/2, a, b) density is
#' \deqn{f(x) = \frac{x^{1/2} e^{-(a x + b/x)/2}}{2 (b/a)^{3/4} K_{3/2}(\omega)}, \quad K_{3/2}(\omega) = \sqrt{\frac{\pi}{2\omega}}\, e^{-\omega} \left(1 + \frac{1}{\omega}\right).}{f(x) = x^(1/2) exp(-(a x + b/x)/2) / (2 (b/a)^(3/4) K(omega)),  K(omega) = sqrt(pi / (2 omega)) exp(-omega) (1 + 1/omega).}
#'
#' GIG(3/2, a, b) is the law of an inverse-Gaussian mixture plus an
#' independent exponential variate of rate \eqn{a/2}, so its upper tail is a
#' sum of inverse-Gaussian tails and one more positive term, computed as such:
#' in plain arithmetic where every term is a normal double, on the log scale
#' beyond. Its lower tail is the same terms' difference, which cancels where
#' it is small: there it is the integral of the density, evaluated on the log
#' scale by a double-exponential quadrature. The
#' GIG(-3/2) functions are the GIG(3/2) ones at \eqn{1/x}{1/x} with \code{a}
#' and \code{b} exchanged, so both tails of both laws keep their relative
#' accuracy far beyond the range of \eqn{1 - p}{1 - p} and
#' \eqn{\log p}{log(p)}. The quantile functions solve by Newton's method on
#' the log scale in the smaller tail. A quantile is returned wherever it is a
#' double, subnormal ones included (for example \code{qgig_negonehalf(-1e300,
#' 1, 1e-10, log.p = TRUE)}, about 5e-311); one below the smallest positive
#' double (about 4.9e-324) is returned as 0, and one above the largest (about
#' 1.8e308) as \code{Inf}. Where a GIG(-3/2) quantile's reciprocal, the
#' GIG(3/2) quantile, lies beyond the doubles (or among the subnormals), the
#' quantile is taken from the far tail's leading terms, which are exact to
#' double precision there. A law whose relative width \eqn{(ab)^{-1/4}}{(ab)^(-1/4)}
#' is below an ulp (\eqn{ab}{ab} above about 1e64) has every quantile within a
#' few ulps of \eqn{\sqrt{b/a}}{sqrt(b/a)}.
#'
#' \code{rgig_onehalf} draws such a sum exactly, without rejection: with
#' \eqn{\omega = \sqrt{ab}}{omega = sqrt(ab)}, an inverse-Gaussian variate
#' \eqn{w} with mean \eqn{\sqrt{b/a}}{sqrt(b/a)} and shape \eqn{b} with
#' probability \eqn{\omega/(1 + \omega)}{omega / (1 + omega)}, otherwise
#' \eqn{1/w} for \eqn{w} with mean \eqn{\sqrt{a/b}}{sqrt(a/b)} and shape
#' \eqn{a}; plus the exponential variate. \code{rgig_negonehalf(n, a, b)}
#' draws the reciprocal of \code{rgig_onehalf(n, b, a)}'s sum.
#'
#' @section Reproducibility:
#' Both samplers draw element by element, in order, the parameters recycled
#' to \code{n}. Each draw consumes, in this order, one exponential variate
#' (R's \code{\link{rgamma}} with shape 1), one \code{\link{runif}} (the
#' branch), one \code{\link{rnorm}} and one \code{runif} variate (the
#' inverse-Gaussian draw) of R's generator; an element with an invalid or
#' \code{NA} parameter consumes nothing. The draws and \code{.Random.seed}
#' afterwards are those of \code{n} calls with one element each, and the
#' same \code{\link{set.seed}} gives the same draws.
#' \code{rgig_onehalf(n, a, b)} consumes the variates of
#' \code{rgig_negonehalf(n, b, a)}, and its draws are their reciprocals.
#'
#' @inheritParams InverseGaussian
#' @param a vector of positive parameters multiplying \eqn{x}.
#' @param b vector of positive parameters multiplying \eqn{1/x}.
#' @return \code{dgig_onehalf} and \code{dgig_negonehalf} give the
#'   densities, \code{pgig_onehalf} and \code{pgig_negonehalf} the
#'   distribution functions, \code{qgig_onehalf} and \code{qgig_negonehalf}
#'   the quantile functions, \code{rgig_onehalf} and \code{rgig_negonehalf}
#'   random deviates. Numeric arguments are recycled to the length of the
#'   longest, and the d/p/q functions keep the attributes (names,
#'   dimensions) of the first argument; \code{NA} gives \code{NA}; \code{a}
#'   or \code{b} that is not positive and finite, or a probability outside
#'   [0, 1], gives \code{NaN} with a warning. The d/p/q functions are
#'   computed for \code{a} and \code{b} between 1e-300 and 1e300 (a
#'   subnormal parameter carries only a few significant bits, and
#'   \eqn{\sqrt{ab}}{sqrt(ab)} and the normalising constant leave the
#'   doubles beyond that range); outside it they give \code{NaN} with a
#'   warning, as does \code{rgig_*} wherever a draw is not a number.
#' @references
#' Jørgensen, B. (1982). \emph{Statistical Properties of the Generalized
#' Inverse Gaussian Distribution}. Lecture Notes in Statistics 9, Springer,
#' New York.
#'
#' Michael, J. R., Schucany, W. R. and Haas, R. W. (1976). Generating random
#' variates using transformations with multiple roots. \emph{The American
#' Statistician} 30, 88--90. (The inverse-Gaussian draws.)
#' @examples
#' pgig_onehalf(c(1, 2), a = 1, b = 1)
#' pgig_onehalf(0.0085357, a = 1, b = 1)          # 2.53e-31, far in the lower tail
#' pgig_onehalf(100, 1, 1, lower.tail = FALSE)    # 2.10e-21
#' pgig_negonehalf(1, a = 1, b = 1)
#' dgig_onehalf(1, a = 2, b = 3)
#' qgig_negonehalf(c(0.05, 0.5, 0.95), a = 1, b = 0.25)
#' set.seed(7)
#' x <- rgig_negonehalf(1e4, a = 1, b = 0.25)
#' c(mean(x), 0.25 / (1 + sqrt(0.25)))
#' set.seed(7)
#' y <- rgig_onehalf(1e4, a = 0.25, b = 1)  # GIG(3/2, 1/4, 1)
#' identical(1 / y, x)  # the same variates: x holds their reciprocals
#' @name GIG
NULL

#' @rdname GIG
#' @export
dgig_onehalf <- function(x, a, b, log = FALSE) {
  .Call(`_zelko_call_dgig_onehalf`, as_real_keeping(x, "x"), as_real_keeping(a, "a"), as_real_keeping(b, "b"), as_flag(log, "log"))
}

#' @rdname GIG
#' @export
pgig_onehalf <- function(q, a, b, lower.tail = TRUE, log.p = FALSE) {
  .Call(`_zelko_call_pgig_onehalf`, as_real_keeping(q, "q"), as_real_keeping(a, "a"), as_real_keeping(b, "b"),
        as_flag(lower.tail, "lower.tail"), as_flag(log.p, "log.p"))
}

#' @rdname GIG
#' @export
qgig_onehalf <- function(p, a, b, lower.tail = TRUE, log.p = FALSE) {
  .Call(`_zelko_call_qgig_onehalf`, as_real_keeping(p, "p"), as_real_keeping(a, "a"), as_real_keeping(b, "b"),
        as_flag(lower.tail, "lower.tail"), as_flag(log.p, "log.p"))
}

#' @rdname GIG
#' @export
dgig_negonehalf <- function(x, a, b, log = FALSE) {
  .Call(`_zelko_call_dgig_negonehalf`, as_real_keeping(x, "x"), as_real_keeping(a, "a"), as_real_keeping(b, "b"), as_flag(log, "log"))
}

#' @rdname GIG
#' @export
pgig_negonehalf <- function(q, a, b, lower.tail = TRUE, log.p = FALSE) {
  .Call(`_zelko_call_pgig_negonehalf`, as_real_keeping(q, "q"), as_real_keeping(a, "a"), as_real_keeping(b, "b"),
        as_flag(lower.tail, "lower.tail"), as_flag(log.p, "log.p"))
}

#' @rdname GIG
#' @export
qgig_negonehalf <- function(p, a, b, lower.tail = TRUE, log.p = FALSE) {
  .Call(`_zelko_call_qgig_negonehalf`, as_real_keeping(p, "p"), as_real_keeping(a, "a"), as_real_keeping(b, "b"),
        as_flag(lower.tail, "lower.tail"), as_flag(log.p, "log.p"))
}

gig_params_valid <- function(a, b) is.finite(a) & a > 0 & is.finite(b) & b > 0

#' @rdname GIG
#' @export
rgig_negonehalf <- function(n, a, b) {
  n <- draw_count(n)
  a <- as_real(a, "a")
  b <- as_real(b, "b")
  draw_elementwise(function(n, p1, p2) .Call(`_zelko_call_rgig_negonehalf`, n, p1, p2), n, a, b)
}

#' @rdname GIG
#' @export
rgig_onehalf <- function(n, a, b) {
  n <- draw_count(n)
  a <- as_real(a, "a")
  b <- as_real(b, "b")
  draw_elementwise(function(n, p1, p2) .Call(`_zelko_call_rgig_onehalf`, n, p1, p2), n, a, b)
}
