# The response law of the regression, described once: every method and the
# EM algorithm reach the law through this list, and the compiled chain
# through its number `law` (the enum CbLaw in src/zelko_workers.h), so that another
# law is one more descriptor here and one more case there.

#' The response law of continuous-Bernoulli regression
#'
#' \code{cb_family()} describes the law of the response given its linear
#' predictor \eqn{\eta}{eta}: the continuous Bernoulli law of the mean of
#' \code{size} draws (\code{\link{dcb}}), with the KG law of the latent
#' variables that make its likelihood Gaussian in \eqn{\eta}{eta}. A fit of
#' \code{\link{cb_gibbs}} or \code{\link{cb_map}} holds it as
#' \code{fit$family}, and its methods compute means, variances, densities
#' and draws through it.
#'
#' @return A list of class \code{"cb_family"}:
#' \describe{
#'   \item{\code{family}, \code{link}}{the names \code{"continuous_bernoulli"}
#'     and \code{"natural"}: \eqn{\eta}{eta} is the natural parameter.}
#'   \item{\code{law}}{the number of the law in the compiled Gibbs chain.}
#'   \item{\code{mean(eta)}}{\eqn{E[y \mid \eta]}{E[y | eta]}, \code{\link{cb_mean}}.}
#'   \item{\code{variance(eta, size)}}{\eqn{\mathrm{Var}[y \mid \eta]}{Var[y | eta]}
#'     for the mean of \code{size} draws, \code{\link{cb_var}}.}
#'   \item{\code{log_density(y, eta, size)}}{the log density with its full
#'     normalising constant, \code{dcb(log = TRUE)}.}
#'   \item{\code{draw(eta, size)}}{one draw for each element of \code{eta}
#'     (recycling \code{size}), \code{\link{rcb}}.}
#'   \item{\code{latent_mean(size, eta)}}{the mean of the latent
#'     KG(\code{size}, \eqn{\eta}{eta}) variable, \code{\link{kg_mean}}:
#'     the weight of an EM step.}
#' }
#' @seealso \code{\link{cb_gibbs}}, \code{\link{dcb}}.
#' @examples
#' f <- cb_family()
#' f$mean(c(-2, 0, 2))
#' f$log_density(0.3, eta = 1, size = 2)
#' @export
cb_family <- function() {
  structure(list(
    family = "continuous_bernoulli",
    link = "natural",
    law = 0L,
    mean = function(eta) cb_mean(eta),
    variance = function(eta, size = 1) cb_var(eta, size),
    log_density = function(y, eta, size = 1) dcb(y, eta, size = size, log = TRUE),
    draw = function(eta, size = 1) rcb(length(eta), eta, size = size),
    latent_mean = function(size, eta) kg_mean(size, eta)
  ), class = "cb_family")
}

#' @export
print.cb_family <- function(x, ...) {
  cat(sprintf("Response law: %s, link: %s\n", x$family, x$link))
  invisible(x)
}
