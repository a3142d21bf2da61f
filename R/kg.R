#' Random draws from the KG(b, c) laws
#'
#' Exact random variates from KG(b, c), the law of the sum of \code{b}
#' independent KG(1, c) variables.
#'
#' KG(1, 0) is the law on \eqn{x > 0} with density
#' \deqn{f(x) = \sum_{k \ge 1} (-1)^{k-1}\, 4\pi^2 k^2\, e^{-2\pi^2 k^2 x},}{f(x) = sum_{k >= 1} (-1)^(k-1) 4 pi^2 k^2 exp(-2 pi^2 k^2 x),}
#' the law of \eqn{(K/\pi)^2}{(K/pi)^2} for \eqn{K} with the limiting Kolmogorov
#' distribution. KG(1, c) is its exponential tilt, with density
#' \deqn{f(x \mid c) = \frac{\sinh(|c|/2)}{|c|/2}\, f(x)\, e^{-c^2 x / 2},}{f(x | c) = sinh(|c|/2) / (|c|/2) f(x) exp(-c^2 x / 2),}
#' and Laplace transform \eqn{E[e^{-sX}] = \phi(s + c^2/2) / \phi(c^2/2)}{E[exp(-sX)] = phi(s + c^2/2) / phi(c^2/2)} with
#' \eqn{\phi(s) = \sqrt{s/2} / \sinh\sqrt{s/2}}{phi(s) = sqrt(s/2) / sinh(sqrt(s/2))}. KG(b, c) has mean
#' \eqn{b (\coth u - 1/u) / (4u)}{b (coth(u) - 1/u) / (4u)}, \eqn{u = |c|/2} (\eqn{b/12} at
#' \eqn{c = 0}); see \code{\link{kg_mean}}. The law depends on \code{c} only
#' through \eqn{c^2}.
#'
#' Each KG(1, c) variate is drawn exactly by accept/reject from a two-piece
#' envelope (a shifted exponential above 0.050239 and a truncated GIG(-3/2)
#' piece below it), with the alternating-series test deciding acceptance;
#' a KG(b, c) draw adds \code{b} such variates. Every finite \code{c} draws
#' from its law: from \eqn{|c| = 1.34 \times 10^{154}}{|c| = 1.34e154} on,
#' where \eqn{c^2} overflows, the left piece is drawn in units of
#' \eqn{1/(2|c|)}{1/(2|c|)}, with the same random numbers. A left proposal
#' so small that the series' first term underflows (below
#' \eqn{1.72 \times 10^{-4}}{1.72e-4}, typical from \eqn{|c| \approx 2700}{|c| = 2700}
#' on) is tested on the terms divided by their common factor
#' \eqn{x^{-5/2} e^{-1/(8x)}}{x^(-5/2) exp(-1/(8x))}, so it is rejected with
#' its exact probability, about \eqn{4x}{4x}.
#'
#' @section Methods:
#' Both methods draw exactly from KG(b, c), with R's generator, and are
#' reproducible under \code{\link{set.seed}}; they consume the generator in
#' different orders, so they give different numbers from the same seed.
#' \itemize{
#'   \item \code{"default"} follows the order of draws of earlier versions,
#'     described under Details. Choose it when results must match earlier
#'     runs: stored draws, published analyses, tests against fixed values.
#'   \item \code{"fast"} is for speed: 3 to 7 times faster than
#'     \code{"default"} (see the package README), and faster than the
#'     Pólya-Gamma samplers of \pkg{pgdraw} and \pkg{BayesLogit} at
#'     \code{b = 1}. Each KG(1, c) variate is an accept/reject draw in which
#'     one uniform decides both the envelope's slack and the alternating-series
#'     test. For \eqn{|c| < 11}{|c| < 11} the envelope has two pieces, split at a
#'     point chosen per \code{c}: an exponential above it and, below it, an
#'     exponential in \eqn{y = 1/(8x)}{y = 1/(8x)} tangent to the log-concave
#'     small-\eqn{x}{x} term. Each attempt draws one uniform (the piece), one
#'     standard exponential (\code{exp_rand}) and one uniform (the test). From
#'     \eqn{|c| = 11}{|c| = 11} on, the envelope is one inverse-Gaussian piece:
#'     each attempt draws one standard normal (\code{norm_rand}), one uniform
#'     (the root choice of Michael, Schucany and Haas) and one uniform (the
#'     test). Attempts repeat until one accepts; a KG(b, c) variate with a
#'     whole \code{b} below 50 adds \code{b} KG(1, c) variates in the order
#'     drawn, any other \code{b} is drawn by inversion (see "Real b"), and
#'     elements draw in order. This order is kept from version to version
#'     like the default's; a change is announced in NEWS (0.4.0 moved the
#'     switch to inversion from \code{b = 5000} to 50).
#'   }
#'
#' @section Real b:
#' A \code{b} that is not a whole number (with either method), and with
#' \code{method = "fast"} a whole \code{b} from 50 on, is drawn by
#' inversion: one uniform \code{u} (\code{unif_rand}), and the quantile of
#' \code{u} in the lower tail for \eqn{u \le 1/2}{u <= 1/2}, else in the
#' upper tail at \eqn{1 - u}{1 - u}. From \code{b = 20} on the quantile is
#' solved by Newton's method on a trapezoid rule for the inversion integral
#' of the Laplace transform, to within \eqn{10^{-12}}{1e-12} of itself (it
#' agrees with \code{\link{qkg}} to \eqn{4 \times 10^{-14}}{4e-14}),
#' at a cost that does not grow with \code{b}: about 1.3 microseconds per
#' draw at \code{b = 100} and 0.7 to 1.1 from \code{b = 1000} on, with a
#' different \code{c} for every draw (see the package README). Below
#' \code{b = 20} (a non-whole \code{b}) it is \code{qkg}'s quantile, to a
#' few ulps, at about a millisecond per draw. Summing \code{b} KG(1, c)
#' draws costs about 50 ns per unit of \code{b} with \code{"fast"}, so a
#' whole \code{b} below 50 is summed. From \eqn{b = 10^{18}}{b = 1e18} on,
#' where the law's skewness moves its quantiles by less than
#' \eqn{10^{-17}}{1e-17} of themselves, the quantile is the normal law's,
#' \code{kg_mean(b, c) + sqrt(kg_var(b, c)) * qnorm(u)}; for
#' \eqn{|c| > 10^{100}}{|c| > 1e100} it is \code{qkg}'s. Whole \code{b}
#' with the default method are always summed, in the documented order.
#'
#' @section Reproducibility:
#' All randomness comes from R's own uniform, normal, exponential and gamma
#' generators,
#' consumed in a fixed order: the same \code{\link{set.seed}} gives the same
#' draws and leaves \code{.Random.seed} in the same state, on every platform
#' with the same \code{\link{RNGkind}}. Element \code{i}'s draws are all made
#' before element \code{i + 1}'s, so \code{rkg(n1 + n2, b, c)} begins with
#' the draws of \code{rkg(n1, b, c)} under the same seed when \code{b} and
#' \code{c} are scalars. Both methods keep these properties, each with its
#' own order (see Details and Methods).
#'
#' @section Parallel chains:
#' Chains run in parallel are reproducible when each worker draws from its
#' own stream of R's \code{"L'Ecuyer-CMRG"} generator: \code{rkg}, like every
#' sampler of the package, draws only through R's generator and so follows
#' the stream it is given. On a cluster of the \pkg{parallel} package,
#' \code{\link[parallel]{clusterSetRNGStream}(cl, seed)} gives worker
#' \eqn{i} the \eqn{i}-th stream of \code{seed}:
#' \preformatted{cl <- parallel::makeCluster(2)
#' parallel::clusterEvalQ(cl, library(zelko))
#' parallel::clusterSetRNGStream(cl, 2026)
#' draws <- parallel::parLapply(cl, 1:2, function(i) rkg(1e5, 1, 2))
#' parallel::stopCluster(cl)}
#' The same seed then gives the same draws on every run, however the work is
#' scheduled, and worker \eqn{i}'s draws are those of a serial run after
#' \code{RNGkind("L'Ecuyer-CMRG"); set.seed(2026)} and \eqn{i - 1} calls of
#' \code{\link[parallel]{nextRNGStream}}. With the \pkg{future} framework,
#' \code{future.apply::future_lapply(..., future.seed = TRUE)} gives each
#' element its own L'Ecuyer-CMRG stream derived from the current seed, so
#' the results depend neither on the plan nor on the number of workers.
#' \code{vignette("cb-regression", package = "zelko")} runs both with
#' \code{\link{cb_gibbs}}.
#'
#' @param n number of observations. If \code{length(n) > 1}, the length is
#'   taken to be the number required.
#' @param b vector of real shapes \eqn{\ge 0}{>= 0}. \code{b = 0} gives 0. A
#'   \code{b} within 1e-10 of a whole number counts as that number (so that a
#'   count computed in floating point, such as \code{0.1 * 30}, is accepted)
#'   and sums that many KG(1, c) variates; any other \code{b} is drawn by
#'   inversion (see Real b).
#' @param c vector of real tilting parameters.
#' @param method \code{"default"} (the documented order of draws) or
#'   \code{"fast"}; see the section Methods.
#' @return A numeric vector of length \code{n}. \code{b} and \code{c} are
#'   recycled to that length. Elements with an invalid \code{b} (negative,
#'   infinite or \code{NA}) or a non-finite \code{c} are \code{NaN}, with a
#'   warning, and consume no random numbers.
#' @references
#' Devroye, L. (1986). \emph{Non-Uniform Random Variate Generation}.
#' Springer-Verlag, New York. Section IV.5: the alternating series method.
#'
#' Kolmogorov, A. N. (1933). Sulla determinazione empirica di una legge di
#' distribuzione. \emph{Giornale dell'Istituto Italiano degli Attuari} 4,
#' 83--91.
#'
#' Michael, J. R., Schucany, W. R. and Haas, R. W. (1976). Generating random
#' variates using transformations with multiple roots. \emph{The American
#' Statistician} 30, 88--90. (The inverse-Gaussian draws behind the
#' left piece.)
#' @seealso \code{\link{dkg}}, \code{\link{pkg}}, \code{\link{kg_mean}};
#'   \code{\link{cb_gibbs}}, the regression whose latent variables these are.
#' @examples
#' set.seed(1)
#' x <- rkg(1e4, b = 1, c = 2)
#' c(mean(x), kg_mean(1, 2))
#' rkg(5, b = 1:5, c = c(0, 0.5, 1, 10, 100))
#' y <- rkg(1e4, b = 1, c = 2, method = "fast")   # same law, other draws
#' c(mean(y), kg_mean(1, 2))
#' @export
rkg <- function(n, b = 1, c = 0, method = c("default", "fast")) {
  .Call(`_zelko_call_rkg`, n, b, c, if (missing(method)) "default" else method)
}

# TRUE for method "fast", FALSE for "default" (also for the unchanged
# default, the vector of both choices); rkg's compiled entry reads the plain
# strings itself and hands any other value here.
kg_method_is_fast <- function(method) {
  if (identical(method, "fast")) return(TRUE)
  if (identical(method, "default") || identical(method, c("default", "fast"))) return(FALSE)
  stop("'method' should be one of \"default\", \"fast\"", call. = FALSE)
}
