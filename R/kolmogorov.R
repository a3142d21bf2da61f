#' The Kolmogorov distribution
#'
#' Density, distribution function, quantile function and random generation
#' for Kolmogorov's limiting law of \eqn{\sqrt{n} D_n}{sqrt(n) D_n}, the
#' largest absolute value of a Brownian bridge.
#'
#' \eqn{K} has distribution function
#' \deqn{P(K \le k) = 1 - 2 \sum_{j \ge 1} (-1)^{j-1} e^{-2 j^2 k^2}, \quad k > 0.}{P(K <= k) = 1 - 2 sum_{j >= 1} (-1)^(j-1) exp(-2 j^2 k^2),   k > 0.}
#' It is one step from the KG laws: \eqn{K = \pi\sqrt{X}}{K = pi sqrt(X)} with
#' \eqn{X} ~ KG(1, 0), so
#' \deqn{P(K \le k) = P(X \le (k/\pi)^2), \qquad f_K(k) = f_X((k/\pi)^2)\, \frac{2k}{\pi^2},}{P(K <= k) = P(X <= (k/pi)^2),   f_K(k) = f_X((k/pi)^2) 2k/pi^2,}
#' and the functions here are \code{\link{pkg}}, \code{\link{dkg}},
#' \code{\link{qkg}} and \code{\link{rkg}} (with \code{b = 1, c = 0}) under
#' that change of variable. Both tails and their logarithms therefore keep
#' their relative accuracy far into the tails, where \eqn{1 - P}{1 - P}
#' computed from the lower tail (as \code{\link{ks.test}} does for its
#' asymptotic p-values, printing \code{< 2.2e-16}) has lost every digit.
#'
#' \code{rkolmogorov} draws \eqn{\pi\sqrt{X}}{pi sqrt(X)} for
#' \code{rkg(n, 1, 0, method)} draws \eqn{X}: the same variates of R's
#' generator in the same order as that call (see \code{\link{rkg}}).
#'
#' @param x,q vector of quantiles.
#' @param p vector of probabilities.
#' @param n number of observations. If \code{length(n) > 1}, the length is
#'   taken to be the number required.
#' @param method the sampler of \code{\link{rkg}}: \code{"default"} or
#'   \code{"fast"}.
#' @param log,log.p logical; if \code{TRUE}, densities and probabilities are
#'   given as their logarithm.
#' @param lower.tail logical; if \code{TRUE}, probabilities are
#'   \eqn{P[K \le k]}{P[K <= k]}, otherwise \eqn{P[K > k]}.
#' @return \code{dkolmogorov} gives the density, \code{pkolmogorov} the
#'   distribution function, \code{qkolmogorov} the quantile function and
#'   \code{rkolmogorov} random deviates, with base R's conventions (attributes
#'   of the argument kept, \code{NA} propagated, \code{NaN} with a warning
#'   for probabilities outside [0, 1]).
#' @references Kolmogorov, A. N. (1933). Sulla determinazione empirica di una
#'   legge di distribuzione. \emph{Giornale dell'Istituto Italiano degli
#'   Attuari} 4, 83--91.
#' @examples
#' pkolmogorov(c(0.5, 1, 1.36, 2))
#' qkolmogorov(0.95)                       # 1.358099
#'
#' # The asymptotic p-value of a Kolmogorov-Smirnov test far in the tail,
#' # where ks.test's 1 - P prints "< 2.2e-16":
#' set.seed(1)
#' y <- rnorm(2000, mean = 0.3)
#' n <- length(y)
#' D <- ks.test(y, "pnorm", exact = FALSE)$statistic
#' pkolmogorov(sqrt(n) * D, lower.tail = FALSE)
#' pkolmogorov(sqrt(n) * D, lower.tail = FALSE, log.p = TRUE)
#'
#' set.seed(2)
#' k <- rkolmogorov(1e4)
#' c(mean(k), sqrt(pi / 2) * log(2))       # the mean of K
#' @name Kolmogorov
NULL

#' @rdname Kolmogorov
#' @export
dkolmogorov <- function(x, log = FALSE) {
  x <- as_real_keeping(x, "x")
  log <- as_flag(log, "log")
  # f_K(k) = f_X((k/pi)^2) 2k/pi^2 for k > 0, 0 below; dkg gives 0 at 0.
  k <- x
  k[!is.na(k) & k < 0] <- 0
  d <- dkg((k / pi)^2, 0, log = log)
  jacobian <- 2 * k / pi^2
  out <- if (log) d + log(jacobian) else d * jacobian
  out[!is.na(x) & (x < 0 | x == Inf)] <- if (log) -Inf else 0
  out
}

#' @rdname Kolmogorov
#' @export
pkolmogorov <- function(q, lower.tail = TRUE, log.p = FALSE) {
  q <- as_real_keeping(q, "q")
  q[!is.na(q) & q < 0] <- 0
  pkg((q / pi)^2, 0, lower.tail = as_flag(lower.tail, "lower.tail"), log.p = as_flag(log.p, "log.p"))
}

#' @rdname Kolmogorov
#' @export
qkolmogorov <- function(p, lower.tail = TRUE, log.p = FALSE) {
  pi * sqrt(qkg(as_real_keeping(p, "p"), 0, lower.tail = as_flag(lower.tail, "lower.tail"),
                log.p = as_flag(log.p, "log.p")))
}

#' @rdname Kolmogorov
#' @export
rkolmogorov <- function(n, method = c("default", "fast")) {
  pi * sqrt(rkg(n, 1, 0, method = method))
}
