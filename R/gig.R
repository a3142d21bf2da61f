#' The GIG(3/2) and GIG(-3/2) distributions
#'
#' Distribution functions of the generalised inverse-Gaussian laws with index
#' \eqn{3/2} and \eqn{-3/2}, and random generation for the latter.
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
#' \code{rgig_negonehalf} draws the reciprocal of such a sum exactly, without
#' rejection.
#'
#' @section Reproducibility:
#' Each \code{rgig_negonehalf} draw consumes, in this order, one exponential
#' variate (R's \code{\link{rgamma}} with shape 1), one \code{\link{runif}},
#' one \code{\link{rnorm}} and one \code{runif} variate of R's generator, in
#' element order: the same \code{\link{set.seed}} gives the same draws.
#'
#' @inheritParams InverseGaussian
#' @param a vector of positive parameters multiplying \eqn{x}.
#' @param b vector of positive parameters multiplying \eqn{1/x}.
#' @return \code{pgig_onehalf} and \code{pgig_negonehalf} give the
#'   distribution functions, \code{rgig_negonehalf} random deviates.
#'   Arguments are recycled; invalid parameters give \code{NaN} with a
#'   warning.
#' @examples
#' pgig_onehalf(c(1, 2), a = 1, b = 1)
#' pgig_negonehalf(1, a = 1, b = 1)
#' set.seed(7)
#' x <- rgig_negonehalf(1e4, a = 1, b = 0.25)
#' c(mean(x), 0.25 / (1 + sqrt(0.25)))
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
  draw_by_runs(`_zelko_rgig_negonehalf_export`, draw_count(n), as_real(a, "a"), as_real(b, "b"),
    valid = gig_params_valid)
}
