#' zelko: exact KG, inverse-Gaussian and GIG(-3/2) variates
#'
#' Exact draws from the KG(b, c) laws, the latent variables of
#' continuous-Bernoulli regression, with their density, distribution function
#' and moments; inverse-Gaussian and GIG(-3/2) draws and the inverse-Gaussian
#' and GIG(+-3/2) distribution functions; and the continuous-Bernoulli
#' regression itself, fitted by Gibbs sampling and EM. Every draw comes from
#' R's own random number generator, in a documented order, so results repeat
#' under \code{\link{set.seed}}.
#'
#' @section The KG laws:
#' KG(1, 0) is the law of \eqn{(K/\pi)^2}{(K/pi)^2} for \eqn{K} with
#' Kolmogorov's limiting distribution (that of the largest absolute value
#' of a Brownian bridge). It has density
#' \deqn{f(x) = \sum_{k \ge 1} (-1)^{k-1}\, 4\pi^2 k^2\, e^{-2\pi^2 k^2 x}, \qquad x > 0,}{f(x) = sum_{k >= 1} (-1)^(k-1) 4 pi^2 k^2 exp(-2 pi^2 k^2 x),   x > 0,}
#' and Laplace transform
#' \eqn{\phi(s) = \sqrt{s/2} / \sinh\sqrt{s/2}}{phi(s) = sqrt(s/2) / sinh(sqrt(s/2))}.
#' KG(1, c) is its exponential tilt, with density proportional to
#' \eqn{f(x)\, e^{-c^2 x/2}}{f(x) exp(-c^2 x / 2)}, and KG(b, c) the law of the
#' sum of \eqn{b} independent KG(1, c) variables. Since
#' \eqn{\phi(\eta^2/2) = (\eta/2)/\sinh(\eta/2)}{phi(eta^2/2) = (eta/2) / sinh(eta/2)},
#' a KG(1, 0) latent variable turns the continuous Bernoulli likelihood
#' into a Gaussian one, as Polya-Gamma variables do for the logistic
#' likelihood (see \code{\link{cb_gibbs}}).
#'
#' @section Functions:
#' \describe{
#'   \item{KG laws}{\code{\link{rkg}} draws KG(b, c) variates exactly, by
#'     accept/reject with the alternating series method (\code{method =
#'     "default"}, in a documented order of draws, or \code{"fast"});
#'     \code{\link{dkg}}, \code{\link{pkg}} and \code{\link{qkg}} give the
#'     density, distribution function and quantile function of KG(1, c),
#'     both tails and on the log scale;
#'     \code{\link{kg_mean}} and \code{\link{kg_var}} the mean and variance
#'     of KG(b, c).}
#'   \item{Continuous-Bernoulli regression}{\code{\link{cb_gibbs}} draws from
#'     the posterior of a regression with a response in \eqn{[0, 1]}{[0, 1]},
#'     a normal prior and optionally a dispersion parameter, in chains run
#'     on the \pkg{future} framework; \code{\link{cb_map}} finds the
#'     posterior mode by EM, with its Laplace approximation. Both take a
#'     design matrix or a formula, and return fits of class
#'     \code{"cb_fit"} with the methods of \code{\link{cb_fit-methods}}
#'     (fitted, residuals, predict, simulate), \code{\link{cb_gibbs-methods}}
#'     (print, summary, \code{\link{log_lik}} and \code{loo},
#'     \code{\link{posterior_predict}}, \code{\link{posterior_epred}},
#'     \code{\link{posterior_linpred}} and \code{pp_check}, conversions for
#'     \pkg{posterior} and \pkg{coda}, plot) and
#'     \code{\link{cb_map-methods}}; \code{\link{cb_family}} describes
#'     their response law. Responses at exactly 0 or 1 get point masses
#'     (argument \code{boundary}); \code{\link{cb_phi_prior}} is the default
#'     prior of the dispersion; \code{\link{cb_slopes}} gives average
#'     marginal effects on the mean response, which \pkg{marginaleffects}
#'     also computes for these fits. Fits with group-level (random)
#'     effects have lme4's extractors \code{\link{fixef}},
#'     \code{\link{ranef}} and \code{\link{VarCorr}}
#'     (\code{\link{cb_group-methods}}).}
#'   \item{Inverse-Gaussian law}{\code{\link{dinvgauss}},
#'     \code{\link{pinvgauss}}, \code{\link{qinvgauss}} and
#'     \code{\link{rinvgauss}} give the density, distribution function,
#'     quantile function and draws, with statmod's arguments (which they
#'     mask) and accurate in both tails for every mean and shape.}
#'   \item{Generalised inverse-Gaussian laws GIG(p, a, b)}{with density
#'     proportional to \eqn{x^{p-1} e^{-(a x + b/x)/2}}{x^(p-1) exp(-(a x + b / x) / 2)}:
#'     \code{\link{dgig_onehalf}}, \code{\link{pgig_onehalf}},
#'     \code{\link{qgig_onehalf}} and \code{\link{rgig_onehalf}} give the
#'     density, distribution function, quantile function and draws of
#'     GIG(3/2, a, b), and \code{\link{dgig_negonehalf}},
#'     \code{\link{pgig_negonehalf}}, \code{\link{qgig_negonehalf}} and
#'     \code{\link{rgig_negonehalf}} those of GIG(-3/2, a, b).}
#'   \item{Continuous Bernoulli law}{the response law of the regression,
#'     density \eqn{\eta e^{\eta x}/(e^\eta - 1)}{eta exp(eta x) / (exp(eta) - 1)}
#'     on [0, 1], and the law of the mean of \code{size} such variables:
#'     \code{\link{dcb}}, \code{\link{pcb}}, \code{\link{qcb}} and
#'     \code{\link{rcb}} give the density, distribution function, quantile
#'     function and draws, \code{\link{cb_mean}} and \code{\link{cb_var}}
#'     its mean and variance.}
#'   \item{Kolmogorov law}{the limiting law of \eqn{\sqrt{n} D_n}{sqrt(n) D_n},
#'     \eqn{\pi}{pi} times the square root of a KG(1, 0) variable:
#'     \code{\link{dkolmogorov}}, \code{\link{pkolmogorov}},
#'     \code{\link{qkolmogorov}} and \code{\link{rkolmogorov}}.}
#' }
#' The r*, d*, p* and q* functions follow base R's conventions: \code{n} of
#' length greater than one means \code{length(n)}, parameters are recycled,
#' invalid parameters give \code{NaN} with a warning. Compiled code in other
#' packages can call the samplers directly through the header
#' \code{inst/include/zelko.h} (see the README).
#'
#' @section Reproducibility:
#' Each sampler consumes R's uniform, normal and gamma variates in a fixed
#' order, given on its help page, so that the same seed gives the same draws
#' and leaves \code{.Random.seed} in the same state. Chains in parallel are
#' reproducible with R's L'Ecuyer-CMRG streams: see "Parallel chains" in
#' \code{\link{rkg}} and \code{vignette("cb-regression", package = "zelko")}.
#'
#' @references
#' Devroye, L. (1986). \emph{Non-Uniform Random Variate Generation}.
#' Springer-Verlag, New York. Section IV.5, the series method.
#'
#' Kolmogorov, A. N. (1933). Sulla determinazione empirica di una legge di
#' distribuzione. \emph{Giornale dell'Istituto Italiano degli Attuari} 4,
#' 83--91.
#'
#' Michael, J. R., Schucany, W. R. and Haas, R. W. (1976). Generating random
#' variates using transformations with multiple roots. \emph{The American
#' Statistician} 30, 88--90.
#'
#' Loaiza-Ganem, G. and Cunningham, J. P. (2019). The continuous Bernoulli:
#' fixing a pervasive error in variational autoencoders. \emph{Advances in
#' Neural Information Processing Systems} 32.
#'
#' Polson, N. G., Scott, J. G. and Windle, J. (2013). Bayesian inference for
#' logistic models using Polya-Gamma latent variables. \emph{Journal of the
#' American Statistical Association} 108, 1339--1349.
#' \doi{10.1080/01621459.2013.829001}
#'
#' @seealso \code{vignette("cb-regression", package = "zelko")}: the
#'   derivation of the Gibbs sampler, a fit of the \code{\link[datasets]{swiss}} data
#'   checked against random-walk Metropolis, and parallel chains.
#' @useDynLib zelko, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom stats pnorm coef vcov confint fitted residuals predict simulate nobs formula
#'   terms model.matrix model.frame logLik family
#' @importFrom utils globalVariables
"_PACKAGE"

# The generics of the posterior methods are rstantools', as rstanarm's and
# brms's are: one generic, whichever package is attached last.

#' @importFrom rstantools log_lik
#' @export
rstantools::log_lik

#' @importFrom rstantools posterior_predict
#' @export
rstantools::posterior_predict

#' @importFrom rstantools posterior_epred
#' @export
rstantools::posterior_epred

#' @importFrom rstantools posterior_linpred
#' @export
rstantools::posterior_linpred
