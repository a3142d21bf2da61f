#' The GIG(3/2) and GIG(-3/2) distributions
#'
#' Distribution functions and random generation for the generalised
#' inverse-Gaussian laws with index \eqn{3/2} (\code{*_onehalf}) and
#' \eqn{-3/2} (\code{*_negonehalf}).
#'
#' GIG(p, a, b) has density proportional to
#' \deqn{x^{p-1} \exp\left(-\frac{a x + b / x}{2}\right), \quad x > 0,}{x^(p-1) exp(-(a x + b/x) / 2), x > 0,}
#' for \eqn{a > 0}, \eqn{b > 0}: \code{a} multiplies \eqn{x} and \code{b}
#' multiplies \eqn{1/x}. If \eqn{Y} follows GIG(p, a, b), \eqn{1/Y} follows
#' GIG(-p, b, a). GIG(-1/2, a, b) is the inverse-Gaussian law with mean
#' \eqn{\sqrt{b/a}} and shape \eqn{b} (see \code{\link{pinvgauss}}).
#' GIG(-3/2, a, b) has mean \eqn{b / (1 + \sqrt{ab})}.
#'
#' The distribution functions are closed forms in the normal distribution
#' function and \code{erfc}: GIG(3/2, a, b) is the law of an inverse-Gaussian
#' mixture plus an independent exponential variate of rate \eqn{a/2}.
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
#' @return \code{pgig_onehalf} and \code{pgig_negonehalf} give the
#'   distribution functions, \code{rgig_onehalf} and \code{rgig_negonehalf}
#'   random deviates. Arguments are recycled; invalid parameters give
#'   \code{NaN} (\code{NA} ones \code{NA}) with a warning.
#' @examples
#' pgig_onehalf(c(1, 2), a = 1, b = 1)
#' pgig_negonehalf(1, a = 1, b = 1)
#' set.seed(7)
#' x <- rgig_negonehalf(1e4, a = 1, b = 0.25)
#' c(mean(x), 0.25 / (1 + sqrt(0.25)))
#' set.seed(7)
#' y <- rgig_onehalf(1e4, a = 0.25, b = 1)  # GIG(3/2, 1/4, 1)
#' identical(1 / y, x)  # the same variates: x holds their reciprocals
#' @name GIG
NULL

gig_params_valid <- function(a, b) is.finite(a) & a > 0 & is.finite(b) & b > 0

#' @rdname GIG
#' @export
pgig_onehalf <- function(q, a, b, lower.tail = TRUE, log.p = FALSE) {
  cdf_elementwise(as_real(q, "q"), as_real(a, "a"), as_real(b, "b"),
    as_flag(lower.tail, "lower.tail"), as_flag(log.p, "log.p"),
    valid = gig_params_valid,
    lower = function(x, a, b) .Call(`_zelko_pgig_onehalf_export`, x, a, b))
}

#' @rdname GIG
#' @export
pgig_negonehalf <- function(q, a, b, lower.tail = TRUE, log.p = FALSE) {
  cdf_elementwise(as_real(q, "q"), as_real(a, "a"), as_real(b, "b"),
    as_flag(lower.tail, "lower.tail"), as_flag(log.p, "log.p"),
    valid = gig_params_valid,
    lower = function(x, a, b) .Call(`_zelko_pgig_negonehalf_export`, x, a, b),
    # P(X > x) for X ~ GIG(-3/2, a, b) is P(1/X < 1/x), 1/X ~ GIG(3/2, b, a):
    # computed directly, without the cancellation of 1 - F.
    upper = function(x, a, b) .Call(`_zelko_pgig_onehalf_export`, 1 / x, b, a))
}

#' @rdname GIG
#' @export
rgig_negonehalf <- function(n, a, b) {
  draw_elementwise(`_zelko_rgig_negonehalf_vector_export`, draw_count(n), as_real(a, "a"), as_real(b, "b"))
}

#' @rdname GIG
#' @export
rgig_onehalf <- function(n, a, b) {
  draw_elementwise(`_zelko_rgig_onehalf_vector_export`, draw_count(n), as_real(a, "a"), as_real(b, "b"))
}
