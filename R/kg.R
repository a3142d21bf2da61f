#' Random draws from the KG(b, c) laws
#'
#' Exact random variates from KG(b, c), the law of the sum of \code{b}
#' independent KG(1, c) variables.
#'
#' KG(1, 0) is the law on \eqn{x > 0} with density
#' \deqn{f(x) = \sum_{k \ge 1} (-1)^{k-1}\, 4\pi^2 k^2\, e^{-2\pi^2 k^2 x},}{f(x) = sum_{k >= 1} (-1)^(k-1) 4 pi^2 k^2 exp(-2 pi^2 k^2 x),}
#' the law of \eqn{(K/\pi)^2} for \eqn{K} with the limiting Kolmogorov
#' distribution. KG(1, c) is its exponential tilt, with density
#' \deqn{f(x \mid c) = \frac{\sinh(|c|/2)}{|c|/2}\, f(x)\, e^{-c^2 x / 2},}{f(x | c) = sinh(|c|/2) / (|c|/2) f(x) exp(-c^2 x / 2),}
#' and Laplace transform \eqn{E[e^{-sX}] = \phi(s + c^2/2) / \phi(c^2/2)} with
#' \eqn{\phi(s) = \sqrt{s/2} / \sinh\sqrt{s/2}}. KG(b, c) has mean
#' \eqn{b (\coth u - 1/u) / (4u)}, \eqn{u = |c|/2} (\eqn{b/12} at
#' \eqn{c = 0}); see \code{\link{kg_mean}}. The law depends on \code{c} only
#' through \eqn{c^2}.
#'
#' Each KG(1, c) variate is drawn exactly by accept/reject from a two-piece
#' envelope (a shifted exponential above 0.050239 and a truncated GIG(-3/2)
#' piece below it), with the alternating-series test deciding acceptance;
#' a KG(b, c) draw adds \code{b} such variates. Every finite \code{c} draws
#' from its law: from \eqn{|c| = 1.34 \times 10^{154}}{|c| = 1.34e154} on,
#' where \eqn{c^2} overflows, the left piece is drawn in units of
#' \eqn{1/(2|c|)}{1/(2|c|)}, with the same random numbers.
#'
#' @section Reproducibility:
#' All randomness comes from R's own uniform, normal and gamma generators,
#' consumed in a fixed order: the same \code{\link{set.seed}} gives the same
#' draws and leaves \code{.Random.seed} in the same state, on every platform
#' with the same \code{\link{RNGkind}}. Element \code{i}'s draws are all made
#' before element \code{i + 1}'s, so \code{rkg(n1 + n2, b, c)} begins with
#' the draws of \code{rkg(n1, b, c)} under the same seed when \code{b} and
#' \code{c} are scalars.
#'
#' @param n number of observations. If \code{length(n) > 1}, the length is
#'   taken to be the number required.
#' @param b vector of whole numbers \eqn{\ge 0}: the number of KG(1, c)
#'   variates summed. \code{b = 0} gives 0.
#' @param c vector of real tilting parameters.
#' @return A numeric vector of length \code{n}. \code{b} and \code{c} are
#'   recycled to that length. Elements with an invalid \code{b} (negative,
#'   not a whole number, above 2147483647 or \code{NA}) or a non-finite
#'   \code{c} are \code{NaN}, with a warning, and consume no random numbers.
#' @seealso \code{\link{dkg}}, \code{\link{pkg}}, \code{\link{kg_mean}}.
#' @examples
#' set.seed(1)
#' x <- rkg(1e4, b = 1, c = 2)
#' c(mean(x), kg_mean(1, 2))
#' rkg(5, b = 1:5, c = c(0, 0.5, 1, 10, 100))
#' @export
rkg <- function(n, b = 1, c = 0) .Call(`_zelko_rkg_export`, n, b, c)
