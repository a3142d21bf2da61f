# Responses at exactly 0 or 1, and the reach of the dispersion's prior.
#
# The mean of m >= 2 continuous-Bernoulli draws has density 0 at 0 and at 1
# (its Irwin-Hall factor m IH_m(m y) vanishes there), so a single boundary
# response makes every phi >= 2 impossible.  Such data get a model of their
# own, zero-one inflation: observation i is
#   0                                   with probability pi0,
#   1                                   with probability pi1,
#   the mean of phi b_i CB(eta_i) draws with probability pi2 = 1 - pi0 - pi1,
# with (pi0, pi1, pi2) ~ Dirichlet(a0, a1, a2) a priori, independent of
# (beta, phi).  The likelihood factorises into pi0^n0 pi1^n1 pi2^n2 times the
# continuous-Bernoulli likelihood of the n2 interior observations, so
#   (pi0, pi1, pi2) | y ~ Dirichlet(a0 + n0, a1 + n1, a2 + n2),
# independent of (beta, phi) | y, whose posterior is the one of the interior
# observations alone: the Gibbs sampler runs on those, and the
# probabilities are drawn exactly beside it.

#' The default prior of the dispersion
#'
#' \code{cb_phi_prior()} gives the prior weights of the dispersion
#' \eqn{\phi}{phi} of \code{\link{cb_gibbs}} and \code{\link{cb_map}}: a
#' log-uniform prior (density proportional to \eqn{1/\phi}{1/phi}) on every
#' whole number from 1 to \code{dense}, then on a geometric grid of ratio
#' about \code{ratio} up to \code{top}.
#'
#' The weight of \eqn{\phi = k \le}{phi = k <=} \code{dense} is \eqn{1/k}; a
#' grid point \eqn{g_j}{g_j} above carries the log-uniform mass of its cell
#' between the geometric midpoints to its neighbours,
#' \eqn{\log(g_{j+1}/g_{j-1})/2}{log(g[j+1] / g[j-1]) / 2} (half a cell at
#' \code{top}), so that the prior gives every scale of \eqn{\phi}{phi} the
#' same mass. The grid spares the likelihood's Irwin-Hall normaliser, whose
#' cost grows with the number of support points and with \eqn{\phi}{phi}: a
#' ratio of 1.05 is finer than the posterior's spread unless there are
#' several thousand observations.
#'
#' The default \code{top}, 10000, is the largest \eqn{\phi b}{phi b} whose
#' normaliser \code{\link{dcb}} computes to full accuracy. It reaches the
#' dispersion of very tight data: at \eqn{\eta = 0}{eta = 0} the mean of
#' \eqn{\phi}{phi} continuous Bernoulli draws has variance
#' \eqn{1/(12\phi)}{1/(12 phi)}, the variance of a beta law of mean 1/2 and
#' precision \eqn{\nu}{nu} when \eqn{\phi \approx (\nu + 1)/3}{phi = (nu + 1)/3},
#' about 3300 for \eqn{\nu = 10^4}{nu = 1e4}. The fits take
#' \code{top = 10000 \%/\% max(b)} when \code{phi_prior} is not given.
#'
#' @param top the largest \eqn{\phi}{phi}, a positive whole number.
#' @param dense every whole number up to \code{dense} is in the support.
#' @param ratio the spacing of the grid above \code{dense}, a number > 1.
#' @return A numeric vector of length \code{top}, the weight of
#'   \eqn{\phi = 1, \dots,}{phi = 1, ...,} \code{top} (0 off the support),
#'   summing to 1: a \code{phi_prior}.
#' @seealso \code{\link{cb_gibbs}} (section "Dispersion").
#' @examples
#' w <- cb_phi_prior()
#' support <- which(w > 0)
#' length(support)
#' range(diff(log(support[support > 100])))
#' # every decade of phi has about the same mass
#' tapply(w[support], cut(support, c(0, 10, 100, 1000, 10000)), sum)
#' @export
cb_phi_prior <- function(top = cb_size_max, dense = 100, ratio = 1.05) {
  top <- whole_number(top, "top", min = 1L)
  dense <- whole_number(dense, "dense", min = 1L)
  if (!is.numeric(ratio) || length(ratio) != 1L || !is.finite(ratio) || ratio <= 1) {
    stop("'ratio' must be a number > 1", call. = FALSE)
  }
  w <- numeric(top)
  k <- seq_len(min(dense, top))
  w[k] <- 1 / k
  if (top > dense) {
    grid <- unique(round(dense * ratio^seq_len(ceiling(log(top / dense) / log(ratio)))))
    grid <- c(grid[grid > dense & grid < top], top)
    around <- c(dense, grid, top)
    w[grid] <- log(around[-(1:2)] / around[seq_along(grid)]) / 2
  }
  w / sum(w)
}

# The warning when the posterior reaches the top of phi's support, where
# the prior cuts it off: the mode of a mode fit is there, or the draws of a
# Gibbs fit are there more often than 1 % and than the prior itself puts
# there (a flat posterior is not pushed against the top).
cb_warn_phi_top <- function(phi, dispersion) {
  if (!dispersion$estimate || !length(phi)) return(invisible())
  top <- max(which(dispersion$prior > 0))
  share <- mean(phi == top)
  if (share == 0 || (length(phi) > 1L && share <= max(0.01, dispersion$prior[top]))) {
    return(invisible())
  }
  advice <- if (top * dispersion$b_max >= cb_size_max) {
    "phi * b is already at its largest (10000): the data are less dispersed than the model can describe"
  } else {
    sprintf("give 'phi_prior' a longer support (phi * b up to %d), e.g. cb_phi_prior(%d)",
            cb_size_max, cb_size_max %/% dispersion$b_max)
  }
  what <- if (length(phi) == 1L) "the posterior mode of phi is" else
    sprintf("%.1f%% of the draws of phi are", 100 * share)
  warning(sprintf("%s at the top of its prior's support, %d, where the prior cuts the posterior off: %s",
                  what, top, advice), call. = FALSE)
}

# The boundary model of a response: list(inflate, prior, counts, interior),
# with `interior` the rows that the continuous-Bernoulli part sees (all of
# them without inflation).  Says what boundary responses do before any
# sampling; refuses a likelihood that is zero everywhere.
cb_boundary_model <- function(y, phi, boundary, boundary_prior, b = rep(1, length(y))) {
  boundary <- match.arg(boundary, c("auto", "inflate", "none"))
  if (!is.numeric(boundary_prior) || length(boundary_prior) != 3L ||
      !all(is.finite(boundary_prior)) || any(boundary_prior <= 0)) {
    stop("'boundary_prior' must be 3 positive numbers, the Dirichlet weights of (pi0, pi1, 1 - pi0 - pi1)",
         call. = FALSE)
  }
  counts <- c(zero = sum(y == 0), one = sum(y == 1), interior = sum(y > 0 & y < 1))
  at_boundary <- counts[["zero"]] + counts[["one"]]
  edge <- y == 0 | y == 1
  # One draw (phi b_i = 1) is the only size under which 0 and 1 have
  # positive density: a b_i >= 2 at such a response rules out every phi.
  b_above_one <- any(b[edge] > 1)
  size_above_one <- identical(phi, "estimate") || b_above_one ||
    (is.numeric(phi) && length(phi) == 1L && !is.na(phi) && phi > 1)
  inflate <- boundary == "inflate" || (boundary == "auto" && at_boundary > 0 && size_above_one)
  if (inflate) {
    if (counts[["interior"]] == 0L) {
      stop("the response has no value strictly between 0 and 1: with boundary = \"inflate\" nothing is left to fit 'beta' and 'phi' to",
           call. = FALSE)
    }
    if (boundary == "auto") {
      message(sprintf("the response has %d value%s at 0 and %d at 1, where the mean of phi * b >= 2 continuous-Bernoulli draws has density 0: they are modelled as point masses with probabilities pi0 and pi1, and beta and phi are fitted to the %d values in (0, 1) (boundary = \"inflate\"; boundary = \"none\" drops this)",
                      counts[["zero"]], if (counts[["zero"]] == 1L) "" else "s", counts[["one"]],
                      counts[["interior"]]))
    }
  } else if (at_boundary > 0 && size_above_one) {
    if (b_above_one) {
      stop(sprintf("the response has %d value%s at 0 or 1 with 'b' >= 2, where the mean of phi * b >= 2 continuous-Bernoulli draws has density 0 for every phi: use boundary = \"inflate\"",
                   sum(edge & b > 1), if (sum(edge & b > 1) == 1L) "" else "s"), call. = FALSE)
    } else if (identical(phi, "estimate")) {
      warning(sprintf("the response has %d value%s at 0 or 1, where the mean of phi >= 2 continuous-Bernoulli draws has density 0: with boundary = \"none\" they force phi = 1",
                      at_boundary, if (at_boundary == 1L) "" else "s"), call. = FALSE)
    } else {
      stop(sprintf("the response has %d value%s at 0 or 1, where the mean of phi = %d continuous-Bernoulli draws has density 0: use boundary = \"inflate\" or phi = 1",
                   at_boundary, if (at_boundary == 1L) "" else "s", as.integer(phi)), call. = FALSE)
    }
  }
  list(inflate = inflate, prior = stats::setNames(as.double(boundary_prior), c("zero", "one", "interior")),
       counts = counts, interior = if (inflate) y > 0 & y < 1 else rep(TRUE, length(y)))
}

# n_draw draws of (pi0, pi1) | y ~ Dirichlet(prior + counts), an n_draw x 2
# matrix.  Draw k takes three gammas in the order (zero, one, interior),
# rgamma(3 n_draw, rep(prior + counts, n_draw)), and pi = g / sum(g).
cb_boundary_draws <- function(boundary, n_draw) {
  shape <- boundary$prior + boundary$counts
  g <- matrix(stats::rgamma(3L * n_draw, rep(shape, n_draw)), 3L)
  p <- t(g[1:2, , drop = FALSE]) / colSums(g)
  colnames(p) <- c("pi0", "pi1")
  p
}

# The posterior mode of (pi0, pi1): (a_k + n_k - 1)^+ normalised, the
# proportions themselves under the default Dirichlet(1, 1, 1).
cb_boundary_mode <- function(boundary) {
  a <- pmax(boundary$prior + boundary$counts - 1, 0)
  if (!any(a > 0)) a <- boundary$prior + boundary$counts
  stats::setNames((a / sum(a))[1:2], c("pi0", "pi1"))
}

# The response's mean E[y] = pi1 + pi2 mu(eta), for an eta matrix of rows x
# draws and the masses pi (draws x 2).
cb_boundary_mean <- function(mu, pi) {
  sweep(sweep(mu, 2L, 1 - pi[, 1L] - pi[, 2L], `*`), 2L, pi[, 2L], `+`)
}

# Var[y] = E[y^2] - E[y]^2 with E[y^2] = pi1 + pi2 (v / m + mu^2).
cb_boundary_var <- function(mu, v, pi) {
  inner <- 1 - pi[, 1L] - pi[, 2L]
  second <- sweep(sweep(v + mu^2, 2L, inner, `*`), 2L, pi[, 2L], `+`)
  second - cb_boundary_mean(mu, pi)^2
}

# The log likelihood of y (rows) under the inflated law: log pi0 at 0,
# log pi1 at 1, log pi2 + the continuous-Bernoulli log density inside;
# ll_inner a rows x draws matrix of the latter.
cb_boundary_loglik <- function(y, ll_inner, pi) {
  out <- sweep(ll_inner, 2L, log1p(-pi[, 1L] - pi[, 2L]), `+`)
  out[y == 0, ] <- rep(log(pi[, 1L]), each = sum(y == 0))
  out[y == 1, ] <- rep(log(pi[, 2L]), each = sum(y == 1))
  out
}

# Draws from the inflated law given the continuous-Bernoulli draws `inner`
# (rows x draws): one uniform per element, column by column, after those,
# picks 0 below pi0, 1 below pi0 + pi1, the inner draw otherwise.
cb_boundary_replace <- function(inner, pi) {
  u <- matrix(stats::runif(length(inner)), nrow(inner))
  p0 <- rep(pi[, 1L], each = nrow(inner))
  p01 <- p0 + rep(pi[, 2L], each = nrow(inner))
  inner[u < p01] <- 1
  inner[u < p0] <- 0
  inner
}

# ---------------------------------------------------------------------------
# The response law of a fit, point masses included: what the methods use in
# place of the family's mean, variance, log density and draws.

cb_inflated <- function(fit) isTRUE(fit$boundary$inflate)

# (pi0, pi1) at the draws `draws` (all when NULL) of cb_coef_draws(fit): a
# draws x 2 matrix, zero without inflation.
cb_pi_draws <- function(fit, draws = NULL) {
  n <- cb_n_draws(fit)
  pi <- if (!cb_inflated(fit)) {
    matrix(0, n, 2L)
  } else if (is.null(dim(fit$boundary$pi))) {
    matrix(fit$boundary$pi, n, 2L, byrow = TRUE)
  } else {
    matrix(fit$boundary$pi, n, 2L)
  }
  if (is.null(draws)) pi else pi[draws, , drop = FALSE]
}

# The mean of the response as a function of eta (rows x draws, or a vector
# of rows at the one draw of a mode fit).
cb_response_mean <- function(fit, draws = NULL) {
  if (!cb_inflated(fit)) return(fit$family$mean)
  pi <- cb_pi_draws(fit, draws)
  function(eta) {
    mu <- fit$family$mean(eta)
    if (is.null(dim(mu))) return(drop(cb_boundary_mean(matrix(mu, ncol = 1L), pi)))
    cb_boundary_mean(mu, pi)
  }
}

# The variance of the response at rows `rows` of data, eta rows x draws.
cb_response_var <- function(fit, data, eta, rows, draws = NULL) {
  v <- fit$family$variance(eta, cb_sizes(fit, data, draws, rows))
  if (!cb_inflated(fit)) return(v)
  cb_boundary_var(fit$family$mean(eta), matrix(v, nrow(eta)), cb_pi_draws(fit, draws))
}

# Responses drawn at eta (rows x draws) with sizes `size`, point masses
# included.
cb_response_draw <- function(fit, eta, size, draws = NULL) {
  y <- matrix(fit$family$draw(eta, size), nrow(eta))
  if (!cb_inflated(fit)) return(y)
  cb_boundary_replace(y, cb_pi_draws(fit, draws))
}

# The print line of the point masses: the counts, and (pi0, pi1) at the
# mode or their posterior means.
cb_describe_boundary <- function(fit) {
  if (!cb_inflated(fit)) return(NULL)
  pi <- colMeans(cb_pi_draws(fit))
  sprintf("%d at 0 and %d at 1 as point masses, %s pi0 = %s, pi1 = %s",
          fit$boundary$counts[["zero"]], fit$boundary$counts[["one"]],
          if (inherits(fit, "cb_map")) "mode" else "posterior means",
          format(pi[1L], digits = 3), format(pi[2L], digits = 3))
}
