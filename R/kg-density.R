# Density, distribution and quantile functions and moments of the KG laws.
# dkg, pkg and qkg are computed in compiled code (src/kg_dist.cpp), one call
# per R call that also keeps the names and dims and gives the "NaNs produced"
# warning (src/dist_loop.h); this file checks the arguments and documents them.

#' The KG(b, c) density, distribution and quantile functions
#'
#' Density, distribution function and quantile function of KG(b, c), the law
#' that \code{\link{rkg}} draws from, for every real \eqn{b > 0}{b > 0}.
#'
#' KG(1, 0) is the law on \eqn{x > 0} with density
#' \deqn{f(x) = \sum_{k \ge 1} (-1)^{k-1}\, 4\pi^2 k^2\, e^{-2\pi^2 k^2 x}
#'   = \sum_{m = 1, 3, 5, \ldots} \left(\frac{m^2}{4} - x\right)
#'   \frac{e^{-m^2/(8x)}}{\sqrt{2\pi}\, x^{5/2}},}{f(x) = sum_{k >= 1} (-1)^(k-1) 4 pi^2 k^2 exp(-2 pi^2 k^2 x)
#'   = sum_{m odd} (m^2/4 - x) exp(-m^2/(8x)) / (sqrt(2 pi) x^(5/2)),}
#' the law of \eqn{(K/\pi)^2}{(K/pi)^2} for \eqn{K} with the limiting Kolmogorov
#' distribution, so that \code{pkg(q, 0)} is that distribution at
#' \eqn{\pi\sqrt{q}}{pi sqrt(q)}. KG(1, c) is its exponential tilt,
#' \deqn{f(x \mid c) = \frac{\sinh(|c|/2)}{|c|/2}\, f(x)\, e^{-c^2 x/2},}{f(x | c) = sinh(|c|/2) / (|c|/2) f(x) exp(-c^2 x / 2),}
#' which depends on \code{c} only through \eqn{c^2}.
#'
#' \code{dkg} and \code{pkg} sum the series on the log scale, with the form
#' that converges fastest at each point (the small-x form below
#' \eqn{1/(4\pi)}{1/(4 pi)}, the large-x form above), to close to full double
#' precision. \code{pkg} integrates the series term by term in closed form
#' (normal distribution functions on the small-x side, with the factors that
#' overflow for large \eqn{|c|} cancelled in the algebra) and computes
#' whichever tail is asked for directly, so a tail probability far below
#' \code{.Machine$double.eps} keeps its precision, and with \code{log.p = TRUE}
#' far below the smallest double. For every finite \code{c}, probabilities
#' stay in \eqn{[0, 1]}, log-probabilities at or below 0 and log-densities
#' finite; the density at the mode, about \eqn{|c|^{3/2}/\sqrt{\pi}}{|c|^(3/2) / sqrt(pi)},
#' exceeds the largest double (and is \code{Inf}) once \eqn{|c|} passes
#' about \eqn{5 \times 10^{205}}{5e205}.
#'
#' \code{qkg} solves \code{pkg(x, c) = p} for \code{x} by Newton's method on
#' the log scale, in whichever tail holds the smaller probability, from a
#' first guess (the normal approximation on the log scale, or the leading
#' term of the small-x or large-x form far in a tail) and within a bracket
#' that falls back to bisection. Its result is accurate to about
#' \eqn{10^{-13}}{1e-13} relative, for probabilities down to the smallest
#' double and, with \code{log.p = TRUE}, below it.
#'
#' @section Real b:
#' KG(b, c) is infinitely divisible: the law of
#' \eqn{\sum_{k \ge 1} G_k / (2\pi^2 k^2 + c^2/2)}{sum_{k >= 1} G_k / (2 pi^2 k^2 + c^2/2)} with \eqn{G_k}{G_k}
#' independent Gamma(b, 1), with Laplace transform
#' \eqn{(\phi(s + c^2/2) / \phi(c^2/2))^b}{(phi(s + c^2/2) / phi(c^2/2))^b}. For \code{b = 1} the
#' functions use the series above (values as in earlier versions); for every
#' other \code{b} they invert the Laplace transform numerically: the
#' Bromwich integral along a parabola through the saddle point, summed by the
#' trapezoid rule, with the large logarithms of the transform formed as
#' differences that keep their accuracy. The cost does not grow with
#' \code{b}: about 0.1 to 1 ms per value (more for \code{b} below 0.01),
#' and a few ms per quantile.
#'
#' Accuracy: against 128-bit evaluations of the same integral (along another
#' contour) at \code{b} from 0.001 to \eqn{10^6}{1e6} and \eqn{|c|}{|c|} from 0 to
#' \eqn{10^6}{1e6}, in both tails down to \eqn{10^{-250}}{1e-250}, densities and tail
#' probabilities agree to \eqn{1.1 \times 10^{-13}}{1.1e-13} relative (on the log
#' scale: absolutely, or relatively where the log exceeds 1). This relies on
#' the 80-bit \code{long double} of x86 processors; where \code{long double}
#' is \code{double} (arm64), accuracy degrades for large \code{b}
#' \eqn{\times}{x} \eqn{|c|}{|c|}, to about \eqn{10^{-16} \sqrt{b \max(1, |c|)}}{1e-16 sqrt(b max(1, |c|))}.
#' Where a tail probability is below \eqn{e^{-10^6}}{exp(-1e6)} (on the log
#' scale only), its logarithm is the saddle-point approximation, whose
#' relative error there is below \eqn{10^{-12}}{1e-12}. \code{b} beyond
#' \eqn{10^6}{1e6} is not proven; as \code{b} grows the law tends to the point
#' mass at its mean, and the values stay finite.
#'
#' None of the three functions draws random numbers or touches
#' \code{.Random.seed}.
#'
#' @param x,q vector of quantiles.
#' @param p vector of probabilities.
#' @param c vector of real tilting parameters.
#' @param b vector of shapes \eqn{b > 0}{b > 0}, real (default 1). It comes
#'   after the logical flags so that calls written before it existed keep
#'   their meaning.
#' @param log,log.p logical; if \code{TRUE}, densities and probabilities are
#'   given as their logarithms.
#' @param lower.tail logical; if \code{TRUE} (the default) probabilities are
#'   \eqn{P(X \le q)}{P(X <= q)}, otherwise \eqn{P(X > q)}.
#' @return \code{dkg} gives the density, \code{pkg} the distribution function
#'   and \code{qkg} the quantile function, as numeric vectors as long as the
#'   longest argument (the others are recycled; a zero-length argument gives
#'   \code{numeric(0)}), with the attributes (names, dimensions) of the first
#'   argument when it is the longest. The density is 0 for
#'   \eqn{x \le 0}{x <= 0} and at \code{Inf}; \code{pkg} is 0 for
#'   \eqn{q \le 0}{q <= 0} and 1 at \code{Inf}; \code{qkg} is 0 at
#'   \code{p = 0} and \code{Inf} at \code{p = 1} (the other way round with
#'   \code{lower.tail = FALSE}). \code{NA} and \code{NaN} arguments give
#'   \code{NA} and \code{NaN}. An infinite \code{c}, and a \code{p} outside
#'   \eqn{[0, 1]} (above 0 with \code{log.p = TRUE}), give \code{NaN} with a
#'   warning, as do a \code{b} that is not positive and finite. A quantile
#'   below the smallest positive double is returned as 0.
#' @references
#' Kolmogorov, A. N. (1933). Sulla determinazione empirica di una legge di
#' distribuzione. \emph{Giornale dell'Istituto Italiano degli Attuari} 4,
#' 83--91.
#' @seealso \code{\link{rkg}} for draws, \code{\link{kg_mean}} for moments.
#' @examples
#' dkg(c(0.02, 0.05, 0.1, 0.3), c = 1)
#' integrate(dkg, 0, Inf, c = 5)
#' pkg(0.1, c = c(0, 1, 10))
#' pkg(2, c = 3, lower.tail = FALSE, log.p = TRUE)
#' # KG(1, 0) is the law of (K / pi)^2 for K with Kolmogorov's limiting law.
#' x <- 0.8
#' c(pkg(x^2 / pi^2), 1 - 2 * sum((-1)^(0:50) * exp(-2 * (1:51)^2 * x^2)))
#' # Quartiles, and a quantile far in the upper tail.
#' qkg(c(0.25, 0.5, 0.75), c = 2)
#' qkg(-800, c = 2, lower.tail = FALSE, log.p = TRUE)
#' # Real b: KG(2.5, 1), and additivity of the means.
#' pkg(c(0.1, 0.2, 0.3), c = 1, b = 2.5)
#' integrate(function(x) x * dkg(x, c = 1, b = 2.5), 0, Inf)$value - kg_mean(2.5, 1)
#' pkg(qkg(1e-12, c = 50), c = 50)
#' @name kg-distribution
NULL

#' @rdname kg-distribution
#' @export
dkg <- function(x, c = 0, log = FALSE, b = 1) {
  .Call(`_zelko_call_dkg`, as_real_keeping(x, "x"), as_real_keeping(c, "c"), as_real_keeping(b, "b"), as_flag(log, "log"))
}

#' @rdname kg-distribution
#' @export
pkg <- function(q, c = 0, lower.tail = TRUE, log.p = FALSE, b = 1) {
  .Call(`_zelko_call_pkg`, as_real_keeping(q, "q"), as_real_keeping(c, "c"), as_real_keeping(b, "b"), as_flag(lower.tail, "lower.tail"), as_flag(log.p, "log.p"))
}

#' @rdname kg-distribution
#' @export
qkg <- function(p, c = 0, lower.tail = TRUE, log.p = FALSE, b = 1) {
  .Call(`_zelko_call_qkg`, as_real_keeping(p, "p"), as_real_keeping(c, "c"), as_real_keeping(b, "b"), as_flag(lower.tail, "lower.tail"), as_flag(log.p, "log.p"))
}

# Moments of KG(b, c).  The cumulant generating function of KG(1, c) is
# log phi(s + c^2/2) - log phi(c^2/2), with
#   log phi(s) = -log(sinh(v)/v),  v = sqrt(s/2),
# so, with u = |c|/2 and h(u) = coth(u) - 1/u,
#   mean     = h(u) / (4u),
#   variance = (h(u) - u h'(u)) / (16 u^3) = (coth(u) - 2/u + u csch(u)^2) / (16 u^3),
# and KG(b, c) has b times both.  Both closed forms cancel as u -> 0; there
# the expansion log(sinh(v)/v) = sum_n (-1)^(n+1) z_n v^(2n) / n, with
# z_n = zeta(2n) / pi^(2n), gives, with w = u^2,
#   mean     = 1/2 sum_{n >= 1} (-1)^(n+1) z_n w^(n-1)        = 1/12 - w/180 + ...,
#   variance = 1/4 sum_{n >= 2} (n - 1) (-1)^n z_n w^(n-2)    = 1/360 - w/1890 + ....
# The series is used for u <= 3/2 (w/pi^2 <= 0.23, 32 terms reach 1e-18), the
# closed forms above, which there lose at most a few parts in 1e15.
kg_moment_series_below <- 1.5

# z_n = zeta(2n) / pi^(2n), n = 1..32: the exact rationals for n <= 5, then
# the sum over k <= 50 (the rest is below 1e-22 of it).
kg_zeta_even_scaled <- c(1 / 6, 1 / 90, 1 / 945, 1 / 9450, 1 / 93555,
                         vapply(6:32, function(n) sum((50:1)^(-2 * n)) / pi^(2 * n), numeric(1)))

kg_mean_coef <- (-1)^(2:33) * kg_zeta_even_scaled / 2
kg_var_coef <- (1:31) * (-1)^(2:32) * kg_zeta_even_scaled[-1L] / 4

horner <- function(coef, w) {
  out <- 0
  for (k in rev(coef)) out <- out * w + k
  out
}

kg_mean_one <- function(u) {
  out <- numeric(length(u))
  small <- u <= kg_moment_series_below
  out[small] <- horner(kg_mean_coef, u[small]^2)
  ub <- u[!small]
  out[!small] <- (1 / tanh(ub) - 1 / ub) / (4 * ub)
  # 4 u overflows for u above DBL_MAX / 4: divide by the factors in turn.
  big <- !is.finite(4 * ub)
  out[!small][big] <- (1 / tanh(ub[big]) - 1 / ub[big]) / 4 / ub[big]
  out
}

kg_var_one <- function(u) {
  out <- numeric(length(u))
  small <- u <= kg_moment_series_below
  out[small] <- horner(kg_var_coef, u[small]^2)
  ub <- u[!small]
  # u / sinh(u)^2 underflows to 0 for large u, as it should.
  out[!small] <- (1 / tanh(ub) - 2 / ub + ub / sinh(ub)^2) / (16 * ub^3)
  # 16 u^3 overflows from u ~ 2e102, long before the variance ~ 1/(16 u^3)
  # underflows: divide by the factors in turn there.
  big <- !is.finite(16 * ub^3)
  out[!small][big] <- (1 / tanh(ub[big]) - 2 / ub[big]) / 16 / ub[big] / ub[big] / ub[big]
  out
}

kg_moment <- function(b, c, one) {
  args <- recycle_args(as_real(b, "b"), as_real(c, "c"))
  b <- args[[1L]]
  c <- args[[2L]]
  out <- b + c
  # b + c is NaN for b = Inf, c = -Inf too: given means neither is NA.
  given <- !is.na(b) & !is.na(c)
  bad <- given & (b < 0 | is.infinite(c))
  out[bad] <- NaN
  ok <- which(given & !bad)
  # The moment of KG(1, c) is positive for every finite c, though it may
  # underflow: infinitely many of them sum to Inf.
  out[ok] <- ifelse(b[ok] == Inf, Inf, b[ok] * one(abs(c[ok]) / 2))
  warn_if_nan(any(bad))
  out
}

#' Mean and variance of the KG(b, c) laws
#'
#' The mean and variance of KG(b, c), the law of the sum of \code{b}
#' independent KG(1, c) variables (see \code{\link{rkg}} and
#' \code{\link{dkg}}), from its Laplace transform.
#'
#' KG(b, c) has Laplace transform
#' \deqn{E[e^{-sX}] = \left(\frac{\phi(s + c^2/2)}{\phi(c^2/2)}\right)^b,
#'   \qquad \phi(s) = \frac{\sqrt{s/2}}{\sinh\sqrt{s/2}},}{E[exp(-sX)] = (phi(s + c^2/2) / phi(c^2/2))^b,  phi(s) = sqrt(s/2) / sinh(sqrt(s/2)),}
#' so that, with \eqn{u = |c|/2}{u = |c|/2},
#' \deqn{E[X] = b\, \frac{\coth u - 1/u}{4u}, \qquad
#'   Var[X] = b\, \frac{\coth u - 2/u + u / \sinh^2 u}{16 u^3},}{E[X] = b (coth(u) - 1/u) / (4u),  Var[X] = b (coth(u) - 2/u + u / sinh(u)^2) / (16 u^3),}
#' which are \eqn{b/12} and \eqn{b/360} at \eqn{c = 0}, and about
#' \eqn{b (1 - 2/|c|) / (2|c|)} and \eqn{b (1 - 4/|c|) / (2|c|^3)} for large
#' \eqn{|c|}. The mean is what an EM algorithm needs: with
#' \eqn{X \sim}{X ~} KG(b, c), \eqn{E[X]} is the expected latent variable. Both
#' are computed without cancellation for every \code{c}: by their power
#' series in \eqn{c^2} for \eqn{|c| \le 3}{|c| <= 3}, by the closed forms
#' above otherwise.
#'
#' The law is infinitely divisible, so \code{b} may be any real
#' \eqn{b \ge 0}{b >= 0}, as in \code{\link{rkg}} and \code{\link{dkg}}.
#'
#' @param b vector of shape parameters, \eqn{b \ge 0}{b >= 0}.
#' @param c vector of real tilting parameters.
#' @return A numeric vector as long as the longer of \code{b} and \code{c},
#'   the shorter recycled (a zero-length argument gives \code{numeric(0)}).
#'   Negative \code{b} or infinite \code{c} give \code{NaN} with a warning;
#'   \code{NA} arguments give \code{NA}.
#' @seealso \code{\link{rkg}}, \code{\link{dkg}}.
#' @examples
#' kg_mean(1, c(0, 1, 10, 100))
#' kg_var(1, c(0, 1, 10, 100))
#' # E-step of an EM algorithm with latent KG(1, c_i) variables:
#' kg_mean(1, c(-2.3, 0.4, 1.7))
#' @name kg-moments
NULL

#' @rdname kg-moments
#' @export
kg_mean <- function(b, c) kg_moment(b, c, kg_mean_one)

#' @rdname kg-moments
#' @export
kg_var <- function(b, c) kg_moment(b, c, kg_var_one)
