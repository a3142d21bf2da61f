# Continuous-Bernoulli regression, fitted through the KG laws: the two
# interfaces (design matrix and formula), the checks they share, the chains
# and the EM algorithm.
#
# The continuous Bernoulli law on [0, 1] with natural parameter eta has
# density
#   p(y | eta) = eta exp(eta y) / (exp(eta) - 1)
#              = exp(eta (y - 1/2)) (eta/2) / sinh(eta/2),
# since exp(eta) - 1 = 2 exp(eta/2) sinh(eta/2).  KG(1, 0) has Laplace
# transform phi(s) = sqrt(s/2) / sinh(sqrt(s/2)); at s = eta^2/2 this is
# (eta/2) / sinh(eta/2), the second factor.  So, with kappa = y - 1/2,
#   p(y | eta) = exp(kappa eta) E[exp(-omega eta^2 / 2)],  omega ~ KG(1, 0):
# given omega the likelihood is a Gaussian kernel in eta, as the Polya-Gamma
# identity makes it for the logistic model.  Conditionally on eta the latent
# omega has density proportional to f(omega) exp(-omega eta^2 / 2), the
# tilted law KG(1, eta).  When y is the mean of m responses that share a
# linear predictor, the likelihood in eta is exp(m kappa eta) phi(eta^2/2)^m
# times a function of y alone, and phi^m is the Laplace transform of
# KG(m, 0): kappa_i becomes m_i (y_i - 1/2) and omega_i ~ KG(m_i, eta_i).
#
# Here m_i = phi b_i: b_i responses averaged in the data, and phi, the
# dispersion, the number of continuous Bernoulli draws that each response is
# itself the mean of (so that its variance is v(eta)/(phi b_i)).  With
# eta = X beta and a normal prior beta ~ N(m0, P0^-1), the Gibbs sampler
# draws, each iteration,
#   phi     | beta        from its finite support (omega integrated out),
#   omega_i | beta, phi   ~ KG(phi b_i, x_i' beta),
#   beta    | omega, phi  ~ N(V (phi X' kappa + P0 m0), V),
#                           V = (X' Omega X + P0)^-1,  kappa = b (y - 1/2),
# in compiled code (src/cb_gibbs.cpp).  Given beta,
#   log p(phi | beta, y) = log pi(phi) + sum_i log dcb(y_i, eta_i, phi b_i)
#                        = log pi(phi) + L(phi) + phi S(beta),
# with L(phi) = sum_i log dcb(y_i, 0, phi b_i) (the Irwin-Hall normaliser, a
# function of y alone, computed once per fit) and
# S(beta) = sum_i b_i (eta_i y_i + log(eta_i / (exp(eta_i) - 1))).
#
# EM for the posterior mode replaces omega_i by its conditional mean
# kg_mean(phi b_i, x_i' beta).  That EM step is the exact maximiser of the
# expected complete-data log posterior, so each step raises the log
# posterior.

#' Continuous-Bernoulli regression by Gibbs sampling and EM
#'
#' Bayesian regression for a response in \eqn{[0, 1]} with the continuous
#' Bernoulli likelihood and a normal prior: \code{cb_gibbs} draws from the
#' posterior by a Gibbs sampler with latent KG variables, in one or more
#' chains, and \code{cb_map} finds the posterior mode by the EM algorithm
#' built on the same augmentation, with the Laplace approximation there.
#'
#' @section The model:
#' Observation \eqn{i} has linear predictor \eqn{\eta_i = x_i^\top\beta}{eta_i = x_i' beta}
#' and, given \eqn{\eta_i}{eta_i}, follows the continuous Bernoulli law
#' (Loaiza-Ganem and Cunningham, 2019) with density
#' \deqn{p(y \mid \eta) = \frac{\eta\, e^{\eta y}}{e^{\eta} - 1}
#'   = e^{\eta (y - 1/2)}\, \frac{\eta/2}{\sinh(\eta/2)}, \qquad 0 \le y \le 1}{p(y | eta) = eta exp(eta y) / (exp(eta) - 1) = exp(eta (y - 1/2)) (eta/2) / sinh(eta/2),   0 <= y <= 1}
#' (the uniform law at \eqn{\eta = 0}{eta = 0}; see \code{\link{dcb}}). Its
#' mean \eqn{\mu(\eta) = 1/(1 - e^{-\eta}) - 1/\eta}{mu(eta) = 1/(1 - exp(-eta)) - 1/eta}
#' (\code{\link{cb_mean}}) increases from 0 to 1 with \eqn{\eta}{eta}: a
#' coefficient moves the mean response through \eqn{\mu}{mu}, by about
#' \eqn{\mu'(\eta) = v(\eta)}{mu'(eta) = v(eta)} (\code{\link{cb_var}}, at
#' most 1/12, at \eqn{\eta = 0}{eta = 0}) per unit of \eqn{\eta}{eta}. With
#' \code{b[i] > 1}, \code{y[i]} is the mean of \code{b[i]} responses that
#' share \eqn{x_i}{x_i}; the likelihood in \eqn{\beta}{beta} depends on such
#' responses only through their mean. The prior is
#' \eqn{\beta \sim N(m_0, P_0^{-1})}{beta ~ N(m0, P0^-1)}, with \eqn{m_0}{m0}
#' = \code{prior_mean} and precision \eqn{P_0}{P0} = \code{prior_precision}.
#'
#' @section Dispersion:
#' The continuous Bernoulli law ties the variance to the mean (it is 1/12
#' where the mean is 1/2), and real responses in \eqn{[0, 1]} are often far
#' less dispersed. With \code{phi} \eqn{= \phi}{= phi}, each response is
#' modelled as the mean of \eqn{\phi}{phi} independent continuous Bernoulli
#' draws (\code{dcb(y, eta, size = phi * b)}): the mean is still
#' \eqn{\mu(\eta)}{mu(eta)} and the variance \eqn{v(\eta) / (\phi b_i)}{v(eta) / (phi b_i)}.
#' The continuous Bernoulli law is not infinitely divisible, so
#' \eqn{\phi}{phi} takes whole values only. \code{phi} may be fixed (a
#' positive whole number; 1 is the plain model) or \code{"estimate"}d with
#' the prior \code{phi_prior} on \eqn{\{1, \dots, \phi_{max}\}}{{1, ..., phi_max}}:
#' a vector of non-negative weights, the \eqn{k}-th for \eqn{\phi = k}{phi = k}
#' (normalised here), whose length is \eqn{\phi_{max}}{phi_max}. The default
#' (\code{phi_prior = NULL}) is \code{\link{cb_phi_prior}(10000 \%/\% max(b))}:
#' weights \eqn{1/\phi}{1/phi} on 1 to 100, then a geometric grid of ratio
#' 1.05 up to \eqn{\phi b = 10000}{phi b = 10000}, with the log-uniform
#' mass of each grid cell. It spreads its mass evenly over the scales of
#' \eqn{\phi}{phi}, so it favours no size, and reaches the dispersion of
#' tight data: the mean of \eqn{\phi}{phi} CB draws at \eqn{\eta = 0}{eta = 0}
#' has the variance of a beta law of precision \eqn{\nu}{nu} when
#' \eqn{\phi \approx (\nu + 1)/3}{phi = (nu + 1)/3}, about 3300 for
#' \eqn{\nu = 10^4}{nu = 1e4}. (The default of zelko 0.3 stopped at 100,
#' where such data piled up half the posterior.) When the posterior still
#' reaches the top of the prior's support (the mode of \code{cb_map} is
#' there, or more draws of \code{cb_gibbs} than 1\% and than the prior's
#' own weight there), the fit warns and says what to do.
#'
#' The prior's log weights and the Irwin-Hall part of the likelihood,
#' \eqn{L(\phi) = \sum_i}{L(phi) = sum_i} \code{dcb(y[i], 0, phi * b[i], log = TRUE)},
#' are computed once per fit at the support points only (195 for the
#' default prior): with 10000 observations this is the longest step of
#' setting a fit up.
#' The Gibbs sampler draws \eqn{\phi}{phi} from its exact conditional given
#' \eqn{\beta}{beta}, \eqn{\log p(\phi \mid \beta, y) = \log\pi(\phi) + \sum_i \log}{log p(phi | beta, y) = log pi(phi) + sum_i log}
#' \code{dcb(y[i], eta[i], size = phi * b[i])}, whose Irwin-Hall factor is
#' computed once per fit; \code{cb_map} maximises over \eqn{\beta}{beta}
#' for every \eqn{\phi}{phi} by EM and keeps the best.
#' Each iteration draws \eqn{\omega_i \sim}{omega_i ~} KG(\eqn{\phi b_i}{phi b_i},
#' \eqn{\eta_i}{eta_i}) as \code{\link{rkg}} does: with \code{method =
#' "fast"} a \eqn{\phi b_i}{phi b_i} below 50 is a sum of KG(1) draws
#' (about 50 ns each) and a larger one the quantile of one uniform (about
#' 0.7 to 2 microseconds, whatever \eqn{\phi}{phi}), so an iteration's
#' cost stops growing with \eqn{\phi}{phi} from \eqn{\phi b = 50}{phi b = 50} on.
#'
#' @section Responses at 0 and 1:
#' The mean of \eqn{\phi b_i \ge 2}{phi b_i >= 2} continuous Bernoulli draws has
#' density 0 at exactly 0 and 1, so a single such response would force
#' \eqn{\phi = 1}{phi = 1} (and with \eqn{b_i \ge 2}{b_i >= 2} leave no
#' \eqn{\phi}{phi} at all). With \code{boundary = "inflate"} these
#' responses have a model of their own, zero-one inflation: response
#' \eqn{i} is 0 with probability \eqn{\pi_0}{pi0}, 1 with probability
#' \eqn{\pi_1}{pi1}, and otherwise the mean of \eqn{\phi b_i}{phi b_i}
#' CB(\eqn{\eta_i}{eta_i}) draws as above (with grouped responses, the
#' point masses are those of the mean \code{y[i]}, not of its parts). With
#' the prior \eqn{(\pi_0, \pi_1, 1 - \pi_0 - \pi_1) \sim}{(pi0, pi1, 1 - pi0 - pi1) ~}
#' Dirichlet(\code{boundary_prior}) the posterior factorises: the
#' probabilities follow Dirichlet(\code{boundary_prior} + the counts of 0s,
#' 1s and interior values), independently of \eqn{(\beta, \phi)}{(beta, phi)},
#' whose posterior is that of the interior responses alone. The chains run
#' on those, and each chain then draws the probabilities of its kept draws
#' exactly (see "Chains and reproducibility"). The mean response becomes
#' \eqn{\pi_1 + (1 - \pi_0 - \pi_1)\mu(\eta)}{pi1 + (1 - pi0 - pi1) mu(eta)}:
#' \code{fitted}, \code{predict(type = "response")}, \code{posterior_epred}
#' and \code{\link{cb_slopes}} use it; \code{log_lik} and \code{logLik} give
#' \eqn{\log\pi_0}{log pi0} at 0, \eqn{\log\pi_1}{log pi1} at 1 and
#' \eqn{\log(1 - \pi_0 - \pi_1)}{log(1 - pi0 - pi1)} plus the log density
#' inside (a density with point masses, as \pkg{betareg}'s
#' \code{dist = "xbetax"} has, so \pkg{loo} can compare the two), and
#' \code{simulate}, \code{posterior_predict} and prediction intervals draw
#' exact 0s and 1s at the rates \eqn{\pi_0, \pi_1}{pi0, pi1}. A mode fit
#' takes the Dirichlet posterior's mode, the proportions under the default
#' prior.
#'
#' \code{boundary = "auto"} (the default) inflates when the response has a
#' 0 or a 1 and \eqn{\phi}{phi} is estimated or fixed above 1 (or such a
#' response has \eqn{b_i \ge 2}{b_i >= 2}), and says so in a message before
#' sampling; with \eqn{\phi = 1}{phi = 1} fixed and \eqn{b_i = 1}{b_i = 1}
#' there, 0 and 1 have positive density and nothing changes. \code{boundary = "none"}
#' never inflates: with \eqn{\phi}{phi} estimated it warns that the
#' boundary responses force \eqn{\phi = 1}{phi = 1}, and with a fixed
#' \eqn{\phi \ge 2}{phi >= 2}, or a boundary response with
#' \eqn{b_i \ge 2}{b_i >= 2}, it is an error (the likelihood is 0).
#'
#' @section Group-level effects:
#' \code{cb_gibbs(y ~ x + (1 | g) + (x | h), data)} adds group-level
#' (random) effects, in \pkg{lme4}'s syntax: \eqn{\eta = X\beta + Zu}{eta = X beta + Z u},
#' where a term \code{(coefs | g)} gives each level \eqn{j} of the
#' grouping factor \code{g} coefficients \eqn{u_j \sim N(0, \Sigma)}{u_j ~ N(0, Sigma)},
#' correlated within the term; \code{(x || g)} makes them uncorrelated,
#' \code{(1 | a/b)} nests \code{b} in \code{a}, and terms on different
#' factors are crossed. Rows with a missing grouping variable are dropped
#' with the other incomplete rows, and a grouping factor needs two levels
#' at least. Each \eqn{\Sigma}{Sigma} has the prior of Huang and Wand
#' (2013): each standard deviation half-\eqn{t}(\code{df}, \code{scale})
#' (\code{group_prior}, by default \code{df = 3}, \code{scale = 2.5}), and
#' uniform correlations when \code{df = 2}. The chain draws, each iteration,
#' the KG variables, then \eqn{(\beta, u)}{(beta, u)} jointly from their
#' normal conditional, then each \eqn{\Sigma}{Sigma} and its auxiliary
#' variables from their conjugate laws, then \eqn{\phi}{phi} when it is
#' estimated; the joint update factors a dense matrix of order
#' \eqn{p + q}{p + q}, \eqn{q} the number of group-level coefficients
#' (at most 5000 in all). Zero-one inflation works as without group terms.
#' The draws hold the fixed effects under their names, then
#' \code{sd_<g>__<coef>}, \code{cor_<g>__<coef1>__<coef2>} and the
#' effects \code{r_<g>[<level>,<coef>]}; see \code{\link{cb_group-methods}}
#' for \code{fixef}, \code{ranef}, \code{VarCorr} and \code{coef}, and the
#' argument \code{re_formula} of \code{predict} and the
#' \code{posterior_*} methods.
#'
#' @section The augmentation:
#' The factor \eqn{(\eta/2)/\sinh(\eta/2)}{(eta/2) / sinh(eta/2)} is the
#' Laplace transform of KG(1, 0) at \eqn{s = \eta^2/2}{s = eta^2/2} (see
#' \code{\link{rkg}}), so that, with \eqn{\kappa = y - 1/2}{kappa = y - 1/2},
#' \deqn{p(y \mid \eta) = e^{\kappa\eta} \int_0^\infty e^{-\omega\eta^2/2}\,
#'   \mathrm{KG}(1, 0)(d\omega).}{p(y | eta) = exp(kappa eta) integral of exp(-omega eta^2 / 2) KG(1, 0)(d omega).}
#' Given \eqn{\omega}{omega} the likelihood is a Gaussian kernel in
#' \eqn{\eta}{eta}, as in the Polya-Gamma augmentation of the logistic model
#' (Polson, Scott and Windle, 2013), and given \eqn{\eta}{eta} the latent
#' \eqn{\omega}{omega} follows the tilted law KG(1, \eqn{\eta}{eta}). With
#' \eqn{m_i = \phi b_i}{m_i = phi b_i} responses behind \code{y[i]},
#' \eqn{\kappa_i = m_i (y_i - 1/2)}{kappa_i = m_i (y_i - 1/2)} and
#' \eqn{\omega_i \sim}{omega_i ~} KG(\eqn{m_i}{m_i}, \eqn{\eta_i}{eta_i}).
#' Each iteration draws
#' \deqn{\omega_i \mid \beta \sim \mathrm{KG}(m_i, x_i^\top\beta),}{omega_i | beta ~ KG(m_i, x_i' beta),}
#' \deqn{\beta \mid \omega \sim N\big(V (X^\top\kappa + P_0 m_0),\, V\big), \qquad
#'   V = (X^\top \Omega X + P_0)^{-1},}{beta | omega ~ N(V (X' kappa + P0 m0), V),   V = (X' Omega X + P0)^-1,}
#' with \eqn{\Omega = \mathrm{diag}(\omega)}{Omega = diag(omega)}, in
#' compiled code: KG draws, one Cholesky factorisation and two triangular
#' solves. EM replaces \eqn{\omega_i}{omega_i} by its conditional mean
#' \code{\link{kg_mean}(m[i], eta[i])}; every EM step increases the log
#' posterior, and at its fixed point the gradient
#' \eqn{X^\top (m\,(y - \mu(\eta))) - P_0 (\beta - m_0)}{X' (m (y - mu(eta))) - P0 (beta - m0)}
#' vanishes. The Laplace covariance of \code{cb_map} is the inverse of the
#' negative Hessian there, \eqn{X^\top \mathrm{diag}(m\, v(\eta)) X + P_0}{X' diag(m v(eta)) X + P0},
#' exact because the law is a natural exponential family with variance
#' function \eqn{v}{v}.
#'
#' @section Chains and reproducibility:
#' Without group terms, iteration \eqn{t} of a chain draws, in this order: when \code{phi} is
#' estimated, one uniform that selects \eqn{\phi}{phi} by inversion of its
#' conditional law; then \code{rkg(length(y), phi * b, X \%*\% beta, method)}
#' with \code{beta} the draw of iteration \eqn{t - 1} (\code{beta_start}
#' for the first); then \code{rnorm(ncol(X))}. The first \code{warmup}
#' iterations are discarded and every \code{thin}-th of the rest is kept.
#' With group terms the order is: \code{rkg(length(y), phi * b, eta, method)}
#' with the \eqn{\eta}{eta} of the previous iteration; \eqn{p + q} normals
#' for \eqn{(\beta, u)}{(beta, u)}; for each term in turn, one gamma per
#' coefficient for the auxiliary variables and then \eqn{\Sigma}{Sigma} by
#' Bartlett's decomposition (for each of its rows one chi-square, then as
#' many normals as the row has entries below the diagonal); one uniform for
#' \eqn{\phi}{phi} when it is estimated.
#' Under zero-one inflation \code{y}, \code{X} and \code{b} are the
#' interior rows', and after its last iteration the chain draws the point
#' masses of its \code{n_iter} kept draws at once,
#' \code{g <- rgamma(3 * n_iter, rep(boundary_prior + counts, n_iter))}
#' (counts of 0s, 1s and interior values, in that order), the \eqn{k}-th
#' draw being \code{g[3k - 2] / s} and \code{g[3k - 1] / s} with \code{s}
#' the sum of \code{g[3k - 2]}, \code{g[3k - 1]} and \code{g[3k]}. Without
#' boundary responses, or with \code{boundary = "none"}, nothing is drawn
#' beyond the chain.
#'
#' With \code{chains = 1} the chain draws from the session's own stream, as
#' \code{rkg} does: the same \code{\link{set.seed}} gives the same draws.
#' With more chains, the call first draws one uniform \eqn{u} from the
#' session's generator (the only draw it makes there: the session's
#' \code{.Random.seed} moves by exactly one uniform), seeds R's
#' L'Ecuyer-CMRG generator with \code{floor(u * .Machine$integer.max)},
#' and gives chain \eqn{k} the \eqn{(k-1)}-th next stream of that seed
#' (\code{\link[parallel]{nextRNGStream}}). The chains run through the
#' \pkg{future} framework (\code{\link[future.apply]{future_lapply}}), in the
#' session under the default sequential \code{\link[future]{plan}}, or on
#' other cores or machines under \code{plan(multisession)} or a cluster
#' plan: each chain's draws depend only on its stream, so they are the same
#' under every plan and every number of workers.
#'
#' @param y for the default methods, the response: a numeric (double or
#'   integer) vector of values in \eqn{[0, 1]}{[0, 1]} (means of \code{b} responses when
#'   \code{b > 1}). For the formula methods, see \code{formula}.
#' @param X numeric design matrix with \code{length(y)} rows and finite
#'   entries; an intercept is a column of ones. Its column names name the
#'   coefficients (\code{x1}, \code{x2}, ... by position where it has none, or an
#'   empty one).
#' @param formula a formula \code{response ~ terms}, as for
#'   \code{\link[stats]{lm}}, whose model matrix (intercept included unless
#'   removed) is \code{X}. It is the first argument, so \code{cb_gibbs(y ~ x,
#'   data)} dispatches to it. \code{.} stands for the other columns of
#'   \code{data}, as in \code{lm}. It may not contain an \code{offset()},
#'   nor a second part of precision regressors as \pkg{betareg}'s
#'   \code{y ~ x | z} (the dispersion here is one \eqn{\phi}{phi} for every
#'   observation: see \code{phi}): each is an error that says so. In
#'   \code{cb_gibbs} it may have group-level terms in \pkg{lme4}'s syntax
#'   (see "Group-level effects"); \code{cb_map} refuses them.
#' @param data,subset,na.action as for \code{\link[stats]{lm}}: the data
#'   frame in which the formula, \code{b} and \code{subset} are evaluated,
#'   a subset of its rows, and what to do with missing values (rows dropped
#'   are counted and reported by \code{print}; with \code{na.exclude},
#'   \code{fitted}, \code{residuals} and \code{predict} give \code{NA} at
#'   them). Data with no complete row is an error.
#' @param n_iter number of draws kept per chain, a whole number
#'   \eqn{\ge 1}{>= 1}.
#' @param b positive whole numbers, of length 1 or \code{length(y)}: the
#'   number of responses that \code{y} averages, at most 10000 (with the
#'   dispersion, \eqn{\phi b}{phi * b} is at most 10000). In the formula methods it is
#'   evaluated in \code{data}, like \code{weights} in \code{\link[stats]{lm}}.
#' @param prior_mean prior mean of \eqn{\beta}{beta}: a number for every
#'   coefficient, or a vector of length \code{ncol(X)}.
#' @param prior_precision prior precision of \eqn{\beta}{beta}: a positive
#'   number (that multiple of the identity), a vector of \code{ncol(X)}
#'   positive numbers (a diagonal matrix), or a symmetric positive definite
#'   \code{ncol(X)} by \code{ncol(X)} matrix. The default, 0.01, is a prior
#'   standard deviation of 10 for every coefficient.
#' @param beta_start starting value of the chains: a vector of length
#'   \code{ncol(X)} for every chain, or a matrix with one row per chain;
#'   \code{NULL} (the default) starts every chain at \code{prior_mean}.
#' @param method the KG sampler, passed to \code{\link{rkg}}: \code{"fast"}
#'   (the default) or \code{"default"}, whose documented order of draws
#'   reproduces the draws of zelko 0.2.0 (with \code{chains = 1},
#'   \code{warmup = 0}).
#' @param warmup number of iterations discarded at the start of each chain.
#' @param thin keep every \code{thin}-th iteration after the warm-up.
#' @param chains number of chains.
#' @param phi the dispersion (see "Dispersion"): a positive whole number,
#'   fixed, or \code{"estimate"}.
#' @param phi_prior with \code{phi = "estimate"}, the prior weights of
#'   \eqn{\phi = 1, 2, \dots}{phi = 1, 2, ...}: non-negative numbers, not
#'   all zero; its length is the largest \eqn{\phi}{phi} considered.
#'   \code{NULL}, the default, is \code{\link{cb_phi_prior}(10000 \%/\% max(b))}.
#' @param boundary what responses at exactly 0 or 1 do (see "Responses at 0
#'   and 1"): \code{"auto"} (the default) gives them point masses when
#'   \eqn{\phi}{phi} may exceed 1, \code{"inflate"} always, \code{"none"}
#'   never.
#' @param boundary_prior the Dirichlet weights of
#'   \eqn{(\pi_0, \pi_1, 1 - \pi_0 - \pi_1)}{(pi0, pi1, 1 - pi0 - pi1)}
#'   under inflation: three positive numbers, by default 1 each (uniform).
#'   \code{NULL}, the default, is the weights \eqn{1/\phi}{1/phi} on 1 to
#'   100. Giving it with a fixed \code{phi} is an error.
#' @param group_prior for group-level terms, \code{list(df, scale)}: each
#'   group-level standard deviation is half-\eqn{t}(\code{df}, \code{scale})
#'   a priori (see "Group-level effects"). \code{df} is one positive number
#'   or one per group term, \code{scale} one positive number, one per term
#'   or one per group-level coefficient (all terms' in order). Giving it
#'   for a formula without group terms is an error.
#' @param tol convergence tolerance of EM: iterations stop when the distance
#'   to the fixed point, estimated from the last step and the observed rate
#'   of linear convergence, is at most \code{tol} times \code{1 + max(abs(beta))}.
#' @param max_iter the largest number of EM iterations; reaching it gives a
#'   warning.
#' @param ... not used: an argument not named above is an error.
#' @return Both return a fit of class \code{"cb_fit"}, a list that holds
#'   the call, the response law (\code{family}, \code{\link{cb_family}()}),
#'   the data (\code{y}, \code{x}, \code{b}, and for the formula methods
#'   \code{terms}, \code{model}, \code{xlevels}, \code{contrasts}), the
#'   rows dropped (\code{na.action}, when there are any), the prior, the
#'   dispersion, and the run time in seconds of the whole fit (\code{time},
#'   the checks and the set-up of an estimated \eqn{\phi}{phi} included).
#'   Its shared methods are listed in \code{\link{cb_fit-methods}}.
#'
#'   \code{cb_gibbs}: a fit of class \code{c("cb_gibbs", "cb_fit")}, which
#'   also holds the draws (\code{draws}, an array iteration by chain by
#'   coefficient; \code{phi}, the draws of the dispersion, an iteration by
#'   chain matrix, when it is estimated, else its fixed value), the KG
#'   method, \code{n_iter}, \code{warmup}, \code{thin} and \code{chains}.
#'   Its methods are listed in \code{\link{cb_gibbs-methods}};
#'   \code{as.matrix(fit)} gives the draws of every chain stacked, one
#'   column per coefficient.
#'
#'   \code{cb_map}: a fit of class \code{c("cb_map", "cb_fit")}, which also
#'   holds the mode (\code{coefficients}, and \code{phi}), the Laplace
#'   covariance (\code{vcov}), the log posterior at the mode
#'   (\code{log_posterior}), the number of EM iterations and whether EM
#'   converged; see \code{\link{cb_map-methods}}.
#' @references
#' Loaiza-Ganem, G. and Cunningham, J. P. (2019). The continuous Bernoulli:
#' fixing a pervasive error in variational autoencoders. \emph{Advances in
#' Neural Information Processing Systems} 32.
#'
#' Polson, N. G., Scott, J. G. and Windle, J. (2013). Bayesian inference for
#' logistic models using Polya-Gamma latent variables. \emph{Journal of the
#' American Statistical Association} 108, 1339--1349.
#' \doi{10.1080/01621459.2013.829001}
#'
#' Huang, A. and Wand, M. P. (2013). Simple marginally noninformative prior
#' distributions for covariance matrices. \emph{Bayesian Analysis} 8,
#' 439--452. \doi{10.1214/13-BA815}
#'
#' Dempster, A. P., Laird, N. M. and Rubin, D. B. (1977). Maximum likelihood
#' from incomplete data via the EM algorithm. \emph{Journal of the Royal
#' Statistical Society, Series B} 39, 1--38.
#' @seealso \code{\link{cb_gibbs-methods}} and \code{\link{cb_map-methods}}
#'   for what to do with a fit; \code{\link{dcb}} for the response law;
#'   \code{\link{rkg}} and \code{\link{kg_mean}}, which make the two steps;
#'   \code{vignette("cb-regression", package = "zelko")} for a worked fit,
#'   its checks, and chains in parallel.
#' @examples
#' # The share of men working in agriculture in 47 Swiss provinces (1888)
#' # against the share of draftees educated beyond primary school.
#' d <- transform(swiss, agri = Agriculture / 100, educ = Education / 10)
#' set.seed(1)
#' fit <- cb_gibbs(agri ~ educ, data = d, n_iter = 1000, chains = 2)
#' fit
#' confint(fit)
#' cb_map(agri ~ educ, data = d)
#'
#' # A design matrix and grouped responses: y[i] is the mean of b[i]
#' # responses.
#' X <- cbind("(Intercept)" = 1, x = c(-1, 0, 1))
#' cb_map(c(0.2, 0.5, 0.7), X, b = c(10, 4, 10))
#' @export
cb_gibbs <- function(y, ...) UseMethod("cb_gibbs")

#' @rdname cb_gibbs
#' @export
cb_gibbs.default <- function(y, X, n_iter = 2000, b = 1, prior_mean = 0, prior_precision = 0.01,
                             beta_start = NULL, method = c("fast", "default"), warmup = 500,
                             thin = 1, chains = 4, phi = 1, phi_prior = NULL,
                             boundary = c("auto", "inflate", "none"), boundary_prior = c(1, 1, 1),
                             ...) {
  no_extra_args(...)
  start <- proc.time()[["elapsed"]]
  model <- cb_model(y, X, b, prior_mean, prior_precision, phi, phi_prior, boundary, boundary_prior)
  cb_gibbs_fit(model, n_iter, warmup, thin, chains, beta_start, method,
               generic_call(match.call(), "cb_gibbs"), start)
}

#' @rdname cb_gibbs
#' @export
cb_gibbs.formula <- function(formula, data, n_iter = 2000, b = 1, prior_mean = 0,
                             prior_precision = 0.01, beta_start = NULL,
                             method = c("fast", "default"), warmup = 500, thin = 1,
                             chains = 4, phi = 1, phi_prior = NULL,
                             boundary = c("auto", "inflate", "none"), boundary_prior = c(1, 1, 1),
                             group_prior = list(df = 3, scale = 2.5), subset, na.action, ...) {
  no_extra_args(...)
  start <- proc.time()[["elapsed"]]
  frame <- cb_model_frame(match.call(expand.dots = FALSE), parent.frame(), "cb_gibbs")
  if (is.null(frame$group) && !missing(group_prior)) {
    stop("'group_prior' is the prior of group-level terms, but 'formula' has none", call. = FALSE)
  }
  model <- cb_model(frame$y, frame$X, frame$b, prior_mean, prior_precision, phi, phi_prior,
                    boundary, boundary_prior, frame)
  if (!is.null(frame$group)) model <- cb_group_model(model, frame$group, group_prior)
  cb_gibbs_fit(model, n_iter, warmup, thin, chains, beta_start, method,
               generic_call(match.call(), "cb_gibbs"), start)
}

#' @rdname cb_gibbs
#' @export
cb_map <- function(y, ...) UseMethod("cb_map")

#' @rdname cb_gibbs
#' @export
cb_map.default <- function(y, X, b = 1, prior_mean = 0, prior_precision = 0.01, phi = 1,
                           phi_prior = NULL, boundary = c("auto", "inflate", "none"),
                           boundary_prior = c(1, 1, 1), tol = 1e-10, max_iter = 10000L, ...) {
  no_extra_args(...)
  start <- proc.time()[["elapsed"]]
  model <- cb_model(y, X, b, prior_mean, prior_precision, phi, phi_prior, boundary, boundary_prior)
  cb_map_fit(model, tol, max_iter, generic_call(match.call(), "cb_map"), start)
}

#' @rdname cb_gibbs
#' @export
cb_map.formula <- function(formula, data, b = 1, prior_mean = 0, prior_precision = 0.01,
                           phi = 1, phi_prior = NULL, boundary = c("auto", "inflate", "none"),
                           boundary_prior = c(1, 1, 1), tol = 1e-10, max_iter = 10000L, subset,
                           na.action, ...) {
  no_extra_args(...)
  start <- proc.time()[["elapsed"]]
  frame <- cb_model_frame(match.call(expand.dots = FALSE), parent.frame(), "cb_map")
  model <- cb_model(frame$y, frame$X, frame$b, prior_mean, prior_precision, phi, phi_prior,
                    boundary, boundary_prior, frame)
  cb_map_fit(model, tol, max_iter, generic_call(match.call(), "cb_map"), start)
}

# ---------------------------------------------------------------------------
# The fit object.

# Every fit is made here: the fields that both fits share, from the model,
# then those of its kind (`estimates`), with the class c(kind, "cb_fit").
# A field that the fit does not have (the terms of a fit from a design
# matrix) is absent, not NULL.  The data are those of every row (`record`:
# with zero-one inflation the model's own are the interior rows').  `time` is the run time of the whole fit,
# from `start` (the checks and the phi set-up included), with any parts
# the fitter measured.
new_cb_fit <- function(model, estimates, kind, call, start, time = NULL) {
  fields <- c(list(call = call, family = model$family, y = model$record$y, b = model$record$b,
                   x = model$record$x, boundary = model$boundary,
                   terms = model$terms, model = model$model, xlevels = model$xlevels,
                   contrasts = model$contrasts, na.action = model$na.action,
                   prior = model$prior, dispersion = model$dispersion[c("estimate", "prior")],
                   group = model$group, group_prior = model$group_prior),
              estimates,
              list(time = c(elapsed = proc.time()[["elapsed"]] - start, time)))
  structure(fields[!vapply(fields, is.null, logical(1))], class = c(kind, "cb_fit"))
}

# ---------------------------------------------------------------------------
# The model: data, prior and dispersion, checked once for both interfaces.

# The forms of formula that other packages' users bring, and what zelko
# makes of them: betareg's two-part y ~ x | z (precision regressors), lme4's
# group-level terms (1 | g) and (x || g).  The formula's own text names it
# in the message.
cb_check_formula <- function(formula, fitter) {
  text <- deparse1(formula)
  rhs <- formula[[length(formula)]]
  if (is.call(rhs) && identical(rhs[[1L]], as.name("|"))) {
    stop(sprintf("'formula' %s has two parts: zelko has no precision regressors; the dispersion is one phi for every observation, estimated with phi = \"estimate\" (and b for responses that are means of several)",
                 text), call. = FALSE)
  }
  bars <- lme4::findbars(formula)
  if (length(bars)) {
    terms <- paste(vapply(bars, function(bar) sprintf("(%s)", deparse1(bar)), character(1)),
                   collapse = ", ")
    if (fitter == "cb_map") {
      stop(sprintf("'formula' %s has group-level terms %s, which cb_map() does not fit: the mode of a variance component is degenerate: use cb_gibbs()",
                   text, terms), call. = FALSE)
    }
  }
}

# The response, model matrix and b of a formula method's call, evaluated like
# lm's: formula, b and subset in data, then na.action on the rows.  The
# call's arguments are read with [[, which matches names exactly ($ would
# take beta_start for b).
cb_model_frame <- function(call, env, fitter) {
  formula <- eval(call[["formula"]], env)
  if (inherits(formula, "formula")) cb_check_formula(formula, fitter)
  data <- call[["data"]]
  data <- if (is.null(data)) env else eval(data, env)
  if (!(is.data.frame(data) || is.list(data) || is.environment(data))) {
    stop("'data' must be a data frame, a list or an environment", call. = FALSE)
  }
  keep <- match(c("formula", "data", "subset", "na.action"), names(call), 0L)
  mf <- call[c(1L, keep)]
  b <- call[["b"]]
  if (!is.null(b)) {
    b_value <- eval(b, data, env)
    # a single b applies to every row and stays out of the model frame
    if (length(b_value) != 1L) mf[["b"]] <- b
  } else {
    b_value <- 1
  }
  grouped <- inherits(formula, "formula") && length(lme4::findbars(formula)) > 0L
  # the frame holds the grouping variables too, so that their NA rows are
  # dropped and counted with the others
  if (grouped) {
    cb_check_grouping_variables(lme4::findbars(lme4::expandDoubleVerts(formula)), data)
    mf[["formula"]] <- cb_group_frame_formula(formula)
  }
  mf[[1L]] <- quote(stats::model.frame)
  mf$drop.unused.levels <- TRUE
  mf <- eval(mf, env)
  mt <- attr(mf, "terms")
  if (attr(mt, "response") == 0L) stop("'formula' must have a response", call. = FALSE)
  if (!is.null(stats::model.offset(mf))) {
    stop("'formula' must not contain an offset: put the variable among the terms", call. = FALSE)
  }
  if (nrow(mf) == 0L) {
    stop("'data' has no rows left to fit: every row has a missing value in the model's variables, or 'subset' selects none",
         call. = FALSE)
  }
  y <- stats::model.response(mf)
  check_response(y, sprintf("the response '%s'", deparse1(mt[[2L]])))
  if (!is.null(mf[["(b)"]])) b_value <- mf[["(b)"]]
  group <- NULL
  if (grouped) {
    group <- cb_group_structure(formula, mf, data)
    group$formula <- formula
    mt <- cb_fixed_terms(group$fixed, mt)
  }
  X <- stats::model.matrix(mt, mf)
  list(y = unname(y), X = X, b = b_value, terms = mt, model = mf,
       xlevels = stats::.getXlevels(mt, mf), contrasts = attr(X, "contrasts"),
       na.action = attr(mf, "na.action"), group = group)
}

# The terms of the fixed part of a formula with group terms, read in the
# frame of the whole formula (whose terms are `frame_terms`): its variables
# keep their classes there, which predict checks newdata against.
cb_fixed_terms <- function(fixed, frame_terms) {
  mt <- stats::terms(fixed)
  vars <- vapply(as.list(attr(mt, "variables"))[-1L], deparse1, "")
  attr(mt, "dataClasses") <- attr(frame_terms, "dataClasses")[vars]
  # the frame's predvars hold what data-dependent terms (poly(), scale())
  # learnt from the data of the fit
  frame_vars <- vapply(as.list(attr(frame_terms, "variables"))[-1L], deparse1, "")
  attr(mt, "predvars") <- attr(frame_terms, "predvars")[c(1L, 1L + match(vars, frame_vars))]
  mt
}

# y must be a numeric vector, double or integer (not logical, character or
# a factor), in [0, 1].
check_response <- function(y, what) {
  if (!is.numeric(y) || is.factor(y) || (is.matrix(y) && ncol(y) != 1L)) {
    stop(sprintf("%s must be a numeric vector of values in [0, 1], not %s", what,
                 if (is.factor(y)) "a factor" else if (is.matrix(y)) "a matrix" else typeof(y)),
         call. = FALSE)
  }
  if (!length(y)) stop(sprintf("%s must have at least one element", what), call. = FALSE)
  if (anyNA(y)) stop(sprintf("%s must not contain NA", what), call. = FALSE)
  if (any(y < 0 | y > 1)) stop(sprintf("%s must be in [0, 1]", what), call. = FALSE)
}

# Checks the data, prior and dispersion of a model, and computes what every
# iteration uses: X' kappa with kappa = b (y - 1/2), P0 m0, the prior
# precision as a matrix, and for an estimated phi the log weights
# log pi(phi) + L(phi).  `frame` is the record of a formula method.
#
# With zero-one inflation (R/cb-boundary.R) the continuous-Bernoulli part,
# and so everything computed here for the iterations, is the interior rows';
# `record` keeps the data of every row for the fit's methods.
cb_model <- function(y, X, b, prior_mean, prior_precision, phi, phi_prior, boundary = "auto",
                     boundary_prior = c(1, 1, 1), frame = NULL) {
  if (is.null(frame)) check_response(y, "'y'")
  y <- as.double(y)
  n <- length(y)
  if (is.data.frame(X)) X <- as.matrix(X)
  if (is.numeric(X) && is.null(dim(X))) X <- matrix(X, ncol = 1L)
  if (!is.numeric(X) || !is.matrix(X)) stop("'X' must be a numeric matrix", call. = FALSE)
  if (nrow(X) != n) {
    stop(sprintf("'X' has %d rows but 'y' has %d elements", nrow(X), n), call. = FALSE)
  }
  if (!all(is.finite(X))) stop("'X' must be finite", call. = FALSE)
  p <- ncol(X)
  if (p == 0L) stop("'X' must have at least one column", call. = FALSE)
  unnamed <- if (is.null(colnames(X))) seq_len(p) else which(is.na(colnames(X)) | !nzchar(colnames(X)))
  colnames(X)[unnamed] <- paste0("x", unnamed)
  storage.mode(X) <- "double"
  if (!is.numeric(b) || !(length(b) == 1L || length(b) == n) || anyNA(b) ||
      any(b < 1 | b != round(b) | b > .Machine$integer.max)) {
    stop("'b' must be positive whole numbers, one or one per element of 'y'", call. = FALSE)
  }
  # Each response is the mean of phi * b CB variables with phi >= 1, so a b
  # beyond the largest size fails whatever phi is: the fault is b's, and the
  # message names it (cb_dispersion's rule on phi * b would name phi).
  if (any(b > cb_size_max)) {
    stop(sprintf("'b' must be at most %d: a response is the mean of phi * b continuous Bernoulli variables, and phi * b is at most %d, the largest size whose normaliser is known accurate",
                 cb_size_max, cb_size_max), call. = FALSE)
  }
  b <- rep_len(as.double(b), n)
  prior_mean <- finite_vector(prior_mean, "prior_mean", p, scalar_ok = TRUE)
  prior_precision <- precision_matrix(prior_precision, p)
  family <- cb_family()
  edge <- cb_boundary_model(y, phi, boundary, boundary_prior, b)
  record <- list(y = y, x = X, b = b)
  y <- y[edge$interior]
  X <- X[edge$interior, , drop = FALSE]
  b <- b[edge$interior]
  dispersion <- cb_dispersion(phi, phi_prior, y, b, family)
  model <- list(family = family, y = y, X = X, b = b, p = p, names = colnames(X), record = record,
                boundary = edge[c("inflate", "prior", "counts")],
                prior = list(mean = prior_mean, precision = prior_precision),
                xt_kappa = drop(crossprod(X, b * (y - 0.5))),
                prior_term = drop(prior_precision %*% prior_mean),
                dispersion = dispersion)
  if (!is.null(frame)) model[c("terms", "model", "xlevels", "contrasts", "na.action")] <-
    frame[c("terms", "model", "xlevels", "contrasts", "na.action")]
  model
}

# The largest phi * b: dcb's Irwin-Hall normaliser, which weighs phi, is
# checked to full accuracy up to this size.
cb_size_max <- 10000L

# The dispersion: list(estimate, phi, prior, log_weight, b_max).  A fixed
# phi has log_weight numeric(0).  An estimated phi has the prior normalised
# on 1..phi_max and log_weight[k] = log prior[k] + sum_i log p(y_i | 0, k b_i)
# (-Inf off the prior's support, where nothing is computed): the part of
# log p(phi | beta, y) that does not depend on beta.  The default prior,
# phi_prior = NULL, is cb_phi_prior() up to phi b = cb_size_max.
cb_dispersion <- function(phi, phi_prior, y, b, family) {
  b_max <- max(b, 1)
  if (identical(phi, "estimate")) {
    if (is.null(phi_prior)) phi_prior <- cb_phi_prior(max(1, cb_size_max %/% b_max))
    if (!is.numeric(phi_prior) || !length(phi_prior) || anyNA(phi_prior) ||
        any(phi_prior < 0) || !any(phi_prior > 0) || any(!is.finite(phi_prior))) {
      stop("'phi_prior' must be non-negative finite weights, not all zero", call. = FALSE)
    }
    phi_max <- length(phi_prior)
    if (phi_max * max(b, 1) > cb_size_max) {
      stop(sprintf("'phi_prior' is too long: phi * b must be at most %d, the largest size whose normaliser is known accurate (here max(b) = %d)",
                   cb_size_max, as.integer(max(b))), call. = FALSE)
    }
    prior <- phi_prior / sum(phi_prior)
    normaliser <- vapply(seq_len(phi_max), function(k) {
      if (prior[k] == 0) -Inf else sum(family$log_density(y, 0, size = k * b))
    }, numeric(1))
    # responses at 0 or 1 have density 0 unless phi b = 1: a prior that
    # weighs only such phi leaves a posterior that is 0 everywhere
    if (!any(is.finite(normaliser))) {
      stop("'phi_prior' gives no weight to a phi under which the responses at 0 or 1 have positive density (only phi * b = 1 does): weigh phi = 1, or use boundary = \"inflate\"",
           call. = FALSE)
    }
    return(list(estimate = TRUE, phi = NA_integer_, prior = prior,
                log_weight = log(prior) + normaliser, b_max = b_max))
  }
  if (!is.numeric(phi) || length(phi) != 1L || is.na(phi) || phi < 1 || phi != round(phi) ||
      phi * max(b, 1) > cb_size_max) {
    stop("'phi' must be a positive whole number (phi * b at most ", cb_size_max,
         ") or \"estimate\"", call. = FALSE)
  }
  if (!is.null(phi_prior)) {
    stop(sprintf("'phi_prior' is a prior for an estimated phi, but 'phi' is fixed at %d: give phi = \"estimate\" or leave 'phi_prior' out",
                 as.integer(phi)), call. = FALSE)
  }
  list(estimate = FALSE, phi = as.integer(phi), prior = NULL, log_weight = numeric(0), b_max = b_max)
}

# The prior precision as a p x p matrix from a scalar, a diagonal or a
# matrix, checked to be symmetric positive definite.
precision_matrix <- function(P, p) {
  what <- sprintf("'prior_precision' must be a positive number, %d positive numbers or a symmetric positive definite %d x %d matrix", p, p, p)
  if (!is.numeric(P) || !all(is.finite(P))) stop(what, call. = FALSE)
  if (is.matrix(P)) {
    if (!identical(dim(P), c(p, p))) stop(what, call. = FALSE)
    storage.mode(P) <- "double"
    P <- unname(P)
    if (!isSymmetric(P)) stop("'prior_precision' must be symmetric", call. = FALSE)
    factor <- tryCatch(chol(P), error = function(e) NULL)
    # chol() accepts a matrix whose smallest eigenvalue is lost in rounding;
    # such a prior cannot make the posterior proper either.
    if (is.null(factor) || min(diag(factor))^2 <= 1e-14 * max(diag(P))) {
      stop("'prior_precision' must be positive definite", call. = FALSE)
    }
    return(P)
  }
  if (!(length(P) == 1L || length(P) == p)) stop(what, call. = FALSE)
  if (any(P <= 0)) stop("'prior_precision' must be positive definite", call. = FALSE)
  diag(rep_len(as.double(P), p), p)
}

finite_vector <- function(x, name, p, scalar_ok = FALSE) {
  if (!is.numeric(x) || !all(is.finite(x)) || !(length(x) == p || (scalar_ok && length(x) == 1L))) {
    stop(sprintf("'%s' must be %d finite number%s%s", name, p, if (p > 1L) "s" else "",
                 if (scalar_ok && p > 1L) " or one" else ""), call. = FALSE)
  }
  rep_len(as.double(x), p)
}

whole_number <- function(x, name, min = 0L) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < min || x != round(x) ||
      x > .Machine$integer.max) {
    stop(sprintf("'%s' must be a whole number >= %d", name, min), call. = FALSE)
  }
  as.integer(x)
}

no_extra_args <- function(...) {
  if (...length()) {
    extra <- names(list(...))
    stop(if (is.null(extra) || !nzchar(extra[1L])) "unused argument" else
      sprintf("unused argument '%s'", extra[1L]), call. = FALSE)
  }
}

# The call as the user wrote it, with the generic's name (match.call in a
# method names the method).
generic_call <- function(call, generic) {
  call[[1L]] <- as.name(generic)
  call
}

stop_non_finite <- function(t) {
  stop(sprintf("the linear predictor is not finite at iteration %d: the posterior may be improper; give a stronger prior", t),
       call. = FALSE)
}

# ---------------------------------------------------------------------------
# Gibbs sampling.

cb_gibbs_fit <- function(model, n_iter, warmup, thin, chains, beta_start, method, call, start) {
  n_iter <- whole_number(n_iter, "n_iter", min = 1L)
  warmup <- whole_number(warmup, "warmup")
  thin <- whole_number(thin, "thin", min = 1L)
  chains <- whole_number(chains, "chains", min = 1L)
  method <- match.arg(method, c("fast", "default"))
  if (as.double(warmup) + as.double(n_iter) * thin > .Machine$integer.max) {
    stop("'warmup' + 'n_iter' * 'thin' must be at most 2147483647 iterations", call. = FALSE)
  }
  starts <- chain_starts(beta_start, model, chains)
  run_chain <- function(k) {
    start <- proc.time()[["elapsed"]]
    out <- if (is.null(model$group)) {
      cb_chain(model, starts[k, ], n_iter, warmup, thin, method)
    } else {
      cb_group_run(model, starts[k, ], n_iter, warmup, thin, method)
    }
    # (pi0, pi1) | y is independent of the chain: drawn after it, from the
    # chain's own stream.
    if (model$boundary$inflate) out$pi <- cb_boundary_draws(model$boundary, n_iter)
    out$time <- proc.time()[["elapsed"]] - start
    out
  }
  runs <- if (chains == 1L) {
    list(run_chain(1L))
  } else {
    seeds <- chain_seeds(chains)
    # future.apply moves the session's generator on its own account even
    # with the seeds given; the documented state is the one after our draw.
    state <- get(".Random.seed", envir = globalenv())
    chain_runs <- future.apply::future_lapply(seq_len(chains), run_chain, future.seed = seeds,
                                              future.packages = "zelko")
    assign(".Random.seed", state, envir = globalenv())
    chain_runs
  }
  variables <- c(model$names, if (!is.null(model$group)) cb_group_draw_names(model$group))
  draws <- array(NA_real_, c(n_iter, chains, length(variables)),
                 dimnames = list(iteration = NULL, chain = NULL, variable = variables))
  for (k in seq_len(chains)) draws[, k, ] <- runs[[k]]$beta
  phi <- if (model$dispersion$estimate) {
    matrix(unlist(lapply(runs, function(r) r$phi)), n_iter, chains)
  } else {
    model$dispersion$phi
  }
  boundary <- model$boundary
  if (boundary$inflate) {
    boundary$pi <- array(NA_real_, c(n_iter, chains, 2L),
                         dimnames = list(iteration = NULL, chain = NULL, variable = c("pi0", "pi1")))
    for (k in seq_len(chains)) boundary$pi[, k, ] <- runs[[k]]$pi
  }
  model$boundary <- boundary
  cb_warn_phi_top(if (model$dispersion$estimate) phi, model$dispersion)
  new_cb_fit(model, list(draws = draws, phi = phi, method = method, n_iter = n_iter,
                         warmup = warmup, thin = thin, chains = chains),
             "cb_gibbs", call, start,
             time = c(chains = sum(vapply(runs, function(r) r$time, numeric(1)))))
}

# One chain in compiled code (src/cb_gibbs.cpp): list(beta = n_iter x p
# draws, phi = the phi of each).  The arguments were checked by cb_model()
# and cb_gibbs_fit(); the list has the types the compiled entry takes (b as
# the integer counts of the KG draws).
cb_chain <- function(model, beta_start, n_iter, warmup, thin, method) {
  d <- model$dispersion
  .Call(`_zelko_call_cb_gibbs`,
        list(law = model$family$law, X = model$X, y = model$y, b = as.integer(model$b),
             xt_kappa = model$xt_kappa, prior_precision = model$prior$precision,
             prior_term = model$prior_term, beta_start = beta_start,
             phi = if (d$estimate) 1L else d$phi, log_phi_weight = d$log_weight,
             n_iter = n_iter, warmup = warmup, thin = thin, fast = method == "fast"))
}

# The chains' starting values as a chains x p matrix.
chain_starts <- function(beta_start, model, chains) {
  p <- model$p
  if (is.null(beta_start)) return(matrix(model$prior$mean, chains, p, byrow = TRUE))
  if (is.matrix(beta_start)) {
    if (!is.numeric(beta_start) || !identical(dim(beta_start), c(chains, p)) ||
        !all(is.finite(beta_start))) {
      stop(sprintf("'beta_start' must be %d finite numbers or a %d x %d matrix of them (a row per chain)",
                   p, chains, p), call. = FALSE)
    }
    storage.mode(beta_start) <- "double"
    return(unname(beta_start))
  }
  matrix(finite_vector(beta_start, "beta_start", p), chains, p, byrow = TRUE)
}

# The L'Ecuyer-CMRG seeds of the chains, one stream each: one uniform from
# the session's generator seeds the first stream, and chain k takes the
# (k-1)-th next stream.  The session's generator kind and state are
# restored, so the call moves .Random.seed by exactly that one uniform.
chain_seeds <- function(chains) {
  seed <- floor(stats::runif(1L) * .Machine$integer.max)
  global <- globalenv()
  session_seed <- get(".Random.seed", envir = global)
  session_kind <- RNGkind()
  on.exit({
    RNGkind(session_kind[1L], session_kind[2L], session_kind[3L])
    assign(".Random.seed", session_seed, envir = global)
  })
  set.seed(seed, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion", sample.kind = "Rejection")
  seeds <- vector("list", chains)
  seeds[[1L]] <- get(".Random.seed", envir = global)
  for (k in seq_len(chains - 1L)) seeds[[k + 1L]] <- parallel::nextRNGStream(seeds[[k]])
  seeds
}

# ---------------------------------------------------------------------------
# The posterior mode by EM, and the Laplace approximation there.

cb_map_fit <- function(model, tol, max_iter, call, start) {
  if (!is.numeric(tol) || length(tol) != 1L || !(tol > 0)) {
    stop("'tol' must be a positive number", call. = FALSE)
  }
  max_iter <- whole_number(max_iter, "max_iter", min = 1L)
  d <- model$dispersion
  candidates <- if (d$estimate) which(is.finite(d$log_weight)) else d$phi
  best <- NULL
  beta <- model$prior$mean
  for (phi in candidates) {
    em <- cb_em(model, phi, beta, tol, max_iter)
    beta <- em$beta   # a warm start for the next phi
    em$log_posterior <- cb_log_posterior(model, em$beta, phi)
    if (is.null(best) || em$log_posterior > best$log_posterior) best <- c(em, phi = phi)
  }
  if (!best$converged) {
    warning(sprintf("EM did not converge in %d iterations", max_iter), call. = FALSE)
  }
  eta <- drop(model$X %*% best$beta)
  weight <- best$phi * model$b * model$family$variance(eta)
  precision <- crossprod(model$X, model$X * weight) + model$prior$precision
  vcov <- chol2inv(chol(precision))
  dimnames(vcov) <- list(model$names, model$names)
  cb_warn_phi_top(if (d$estimate) best$phi, d)
  if (model$boundary$inflate) model$boundary$pi <- cb_boundary_mode(model$boundary)
  new_cb_fit(model, list(coefficients = stats::setNames(best$beta, model$names),
                         phi = as.integer(best$phi), vcov = vcov,
                         log_posterior = best$log_posterior, iterations = best$iterations,
                         converged = best$converged),
             "cb_map", call, start)
}

# EM for beta at a fixed phi, from beta.
cb_em <- function(model, phi, beta, tol, max_iter) {
  m <- phi * model$b
  rhs <- phi * model$xt_kappa + model$prior_term
  last_step <- NA_real_
  for (t in seq_len(max_iter)) {
    eta <- drop(model$X %*% beta)
    R <- chol(crossprod(model$X, model$X * model$family$latent_mean(m, eta)) + model$prior$precision)
    new <- backsolve(R, backsolve(R, rhs, transpose = TRUE))
    step <- max(abs(new - beta))
    beta <- new
    if (!is.finite(step)) stop_non_finite(t)
    # EM converges linearly: with rate r, the distance to the fixed point is
    # about step r / (1 - r), and r is about the ratio of successive steps.
    rate <- min(step / last_step, 0.999)
    if (is.na(rate)) rate <- 0.5
    if (step * max(1, rate / (1 - rate)) <= tol * (1 + max(abs(beta)))) {
      return(list(beta = beta, iterations = t, converged = TRUE))
    }
    last_step <- step
  }
  list(beta = beta, iterations = max_iter, converged = FALSE)
}

# The log posterior up to the constant of the normal prior: the exact log
# likelihood (the Irwin-Hall normaliser included, so that values at
# different phi compare), the log prior of beta, and log pi(phi).
cb_log_posterior <- function(model, beta, phi) {
  eta <- drop(model$X %*% beta)
  d <- beta - model$prior$mean
  log_prior_phi <- if (model$dispersion$estimate) log(model$dispersion$prior[phi]) else 0
  sum(model$family$log_density(model$y, eta, size = phi * model$b)) -
    drop(crossprod(d, model$prior$precision %*% d)) / 2 + log_prior_phi
}
