# Group-level (random) effects of continuous-Bernoulli regression: the terms
# of lme4's syntax in a formula, their design matrix Z, the compiled chain
# that draws them with the fixed effects (src/cb_group_chain.cpp), the group
# part of the linear predictor, and the lme4-style extractors.
#
# The model: eta = X beta + Z u.  A term (coefs | g) of the formula gives, for
# each of the J levels of the grouping factor g, K coefficients u_j ~
# N(0, Sigma), independent over levels; (x || g) gives uncorrelated terms
# (1 | g) + (0 + x | g), and (1 | a/b) the terms (1 | a) and (1 | a:b).  Each
# Sigma has the prior of Huang and Wand (2013):
#   Sigma | a ~ IW(df + K - 1, 2 df diag(1/a)),   a_l ~ IG(1/2, 1/scale_l^2),
# under which each standard deviation is half-t(df, scale_l), and the
# correlations are uniform on (-1, 1) when df = 2.
#
# The layout of a fitted object with group-level effects, which the methods
# here read:
#   fit$group  the structure of cb_group_structure(): terms, Z, formulas;
#   fit$draws  an array iterations x chains x variables, the variables named
#     "(Intercept)", "x", ...           the fixed effects, as in X;
#     "sd_<group>__<coef>"              standard deviations;
#     "cor_<group>__<coef1>__<coef2>"   correlations of coef1 and coef2;
#     "r_<group>[<level>,<coef>]"       the group-level effects u;
#   in the order fixed effects, sd, cor, r (cb_group_draw_names); <group> is
#   lme4's name of the grouping factor ("g", "b:a").
# cb_group_draws() makes the variables of one chain from cb_group_chain's
# result in that order.

# ---------------------------------------------------------------------------
# The structure of the group terms.

# The formula whose model frame holds every variable of the model, those of
# the group terms included: rows with NA in a grouping factor are dropped
# (and counted) by the frame's na.action with the others.
cb_group_frame_formula <- function(formula) lme4::subbars(lme4::expandDoubleVerts(formula))

# NULL when `formula` has no group term.  Otherwise a list:
#   fixed    the formula without its group terms (lme4::nobars);
#   Z        the n x q design matrix of u (a dgCMatrix), columns term by
#            term, and within a term level by level, the K coefficients of a
#            level adjacent;
#   terms    one list per term, in the order of Z's columns: group (the
#            grouping factor's name), coefs, levels, K, J, columns (of Z and
#            u), and what newdata needs (bar, lhs_terms, xlevels);
#   env      the formula's environment.
# `frame` is the model frame of cb_group_frame_formula(formula) (or the data
# itself); `data` the data the variables must come from.
cb_group_structure <- function(formula, frame, data = frame) {
  formula <- lme4::expandDoubleVerts(formula)
  bars <- lme4::findbars(formula)
  if (!length(bars)) return(NULL)
  cb_check_grouping_variables(bars, data)
  re <- lme4::mkReTrms(bars, frame)
  groups <- names(re$cnms)
  nlevels <- re$nl[groups]
  if (any(nlevels < 2L)) {
    g <- groups[nlevels < 2L][1L]
    stop(sprintf("the grouping factor '%s' of 'formula' has one level: a group term needs two at least", g),
         call. = FALSE)
  }
  # mkReTrms orders the terms by their number of levels; Ztlist is named by
  # the terms as deparsed.
  bars <- bars[match(names(re$Ztlist), vapply(bars, function(b) deparse1(b), ""))]
  env <- environment(formula)
  terms <- Map(function(bar, k) {
    lhs <- stats::as.formula(call("~", bar[[2L]]), env = env)
    lhs_terms <- stats::terms(lhs)
    coefs <- re$cnms[[k]]
    levels <- levels(re$flist[[attr(re$flist, "assign")[k]]])
    list(group = groups[k], coefs = coefs, levels = levels, K = length(coefs), J = length(levels),
         columns = seq.int(re$Gp[k] + 1L, re$Gp[k + 1L]), bar = bar, lhs_terms = lhs_terms,
         xlevels = stats::.getXlevels(lhs_terms, stats::model.frame(lhs_terms, frame)))
  }, bars, seq_along(bars))
  Z <- Matrix::t(re$Zt)
  # the values of a term's coefficients, as 'X' for the fixed effects, must
  # be finite (NA rows are left to the frame's na.action)
  for (term in terms) {
    if (!all(is.finite(Z[, term$columns, drop = FALSE]@x))) {
      stop(sprintf("the group term (%s) of 'formula' must have finite values", deparse1(term$bar)),
           call. = FALSE)
    }
  }
  list(fixed = lme4::nobars(formula), Z = Z, terms = terms, env = env)
}

# A grouping variable must come from the data: one found elsewhere (in the
# formula's environment) would group the rows by something else.
cb_check_grouping_variables <- function(bars, data) {
  for (bar in bars) {
    absent <- setdiff(all.vars(bar[[3L]]), names(data))
    if (length(absent)) {
      stop(sprintf("'formula' has a group term (%s) on '%s', which is not a variable in 'data'",
                   deparse1(bar), absent[1L]), call. = FALSE)
    }
  }
}

# The names of the variables of the group part, in the order of
# cb_group_draws: sd, cor, r.
cb_group_draw_names <- function(structure) {
  c(unlist(lapply(structure$terms, sd_names)), unlist(lapply(structure$terms, cor_names)),
    unlist(lapply(structure$terms, effect_names)))
}

sd_names <- function(term) paste0("sd_", term$group, "__", term$coefs)

# Pairs (l, m), l < m, m-major: (1, 2), (1, 3), (2, 3), ... as the chain
# stores them.
cor_pairs <- function(K) {
  if (K < 2L) return(matrix(integer(0), 0L, 2L))
  m <- unlist(lapply(2:K, function(m) rep(m, m - 1L)))
  l <- unlist(lapply(2:K, function(m) seq_len(m - 1L)))
  cbind(l, m)
}

cor_names <- function(term) {
  pairs <- cor_pairs(term$K)
  if (!nrow(pairs)) return(character(0))
  paste0("cor_", term$group, "__", term$coefs[pairs[, 1L]], "__", term$coefs[pairs[, 2L]])
}

effect_names <- function(term) {
  paste0("r_", term$group, "[", rep(term$levels, each = term$K), ",", rep(term$coefs, term$J), "]")
}

# ---------------------------------------------------------------------------
# Z for new data, and the group part of the linear predictor.

# Z for newdata: list(Z, new), Z the nrow(newdata) x q dgCMatrix of the
# fitted levels (rows of new levels are 0 there), new one element per term
# with levels not in the fit: list(term (its index), levels, Z (nrow x K J_new,
# the layout of the fitted Z)).  New levels are an error unless
# allow_new_levels.
cb_group_newdata_Z <- function(structure, newdata, allow_new_levels = FALSE) {
  if (!is.logical(allow_new_levels) || length(allow_new_levels) != 1L || is.na(allow_new_levels)) {
    stop("'allow_new_levels' must be TRUE or FALSE", call. = FALSE)
  }
  if (!is.data.frame(newdata)) stop("'newdata' must be a data frame", call. = FALSE)
  n <- nrow(newdata)
  q <- ncol(structure$Z)
  i <- j <- integer(0)
  x <- numeric(0)
  new <- list()
  for (k in seq_along(structure$terms)) {
    term <- structure$terms[[k]]
    rows <- term_rows(term, newdata, structure$env)
    level <- match(rows$level, term$levels)
    unseen <- is.na(level)
    if (any(unseen) && !allow_new_levels) {
      stop(sprintf("'newdata' has levels of '%s' that the fit has not seen (%s): set 'allow_new_levels = TRUE' to draw their effects from the fitted group distribution",
                   term$group, paste(unique(rows$level[unseen])[1:min(3L, sum(unseen))], collapse = ", ")),
           call. = FALSE)
    }
    seen <- which(!unseen)
    i <- c(i, rep(seen, term$K))
    j <- c(j, term$columns[1L] - 1L + rep((level[seen] - 1L) * term$K, term$K) +
              rep(seq_len(term$K), each = length(seen)))
    x <- c(x, rows$values[seen, , drop = FALSE])
    if (any(unseen)) {
      new_levels <- unique(rows$level[unseen])
      at <- which(unseen)
      slot <- match(rows$level[at], new_levels)
      new[[length(new) + 1L]] <- list(
        term = k, levels = new_levels,
        Z = Matrix::sparseMatrix(i = rep(at, term$K),
                                 j = rep((slot - 1L) * term$K, term$K) + rep(seq_len(term$K), each = length(at)),
                                 x = as.vector(rows$values[at, , drop = FALSE]),
                                 dims = c(n, term$K * length(new_levels))))
    }
  }
  list(Z = Matrix::sparseMatrix(i = i, j = j, x = x, dims = c(n, q)), new = new)
}

# One term on newdata: the level of each row (as a string) and the n x K
# values of its coefficients.  Grouping variables are made factors first, as
# lme4 does, so that a:b is the interaction of a and b.
term_rows <- function(term, newdata, env) {
  vars <- all.vars(term$bar[[3L]])
  absent <- setdiff(c(vars, all.vars(term$bar[[2L]])), names(newdata))
  if (length(absent)) {
    stop(sprintf("'newdata' has no variable '%s', which the group term (%s) needs",
                 absent[1L], deparse1(term$bar)), call. = FALSE)
  }
  factors <- newdata
  for (v in vars) factors[[v]] <- factor(factors[[v]])
  level <- as.character(factor(eval(term$bar[[3L]], factors, env)))
  if (anyNA(level)) {
    stop(sprintf("'newdata' has NA in the grouping factor '%s'", term$group), call. = FALSE)
  }
  mf <- stats::model.frame(term$lhs_terms, newdata, xlev = term$xlevels, na.action = stats::na.pass)
  values <- stats::model.matrix(term$lhs_terms, mf)
  if (!identical(colnames(values), term$coefs) || anyNA(values)) {
    stop(sprintf("'newdata' does not give the coefficients of the group term (%s): missing or new values",
                 deparse1(term$bar)), call. = FALSE)
  }
  list(level = level, values = unname(values))
}

# The terms of `structure` that re_formula keeps: NULL all of them, NA or
# ~0 none, otherwise those whose group terms re_formula repeats.
kept_terms <- function(structure, re_formula) {
  all <- seq_along(structure$terms)
  if (is.null(re_formula)) return(all)
  if (length(re_formula) == 1L && is.na(re_formula)) return(integer(0))
  if (!inherits(re_formula, "formula")) {
    stop("'re_formula' must be NULL, NA or a formula of group terms", call. = FALSE)
  }
  bars <- lme4::findbars(lme4::expandDoubleVerts(re_formula))
  wanted <- vapply(bars, deparse1, "")
  have <- vapply(structure$terms, function(term) deparse1(term$bar), "")
  unknown <- setdiff(wanted, have)
  if (length(unknown)) {
    stop(sprintf("'re_formula' has the group term (%s), which the model does not have", unknown[1L]),
         call. = FALSE)
  }
  which(have %in% wanted)
}

# The group part Z u of the linear predictor, one row per draw: an S x n
# matrix for `draws`, an S x P matrix of draws (or an iterations x chains x P
# array) with the variables of cb_group_draw_names.  newdata NULL is the data
# of the fit.
cb_group_linpred <- function(group, newdata = NULL, draws, re_formula = NULL, allow_new_levels = FALSE) {
  draws <- stacked_draws(draws)
  kept <- kept_terms(group, re_formula)
  n <- if (is.null(newdata)) nrow(group$Z) else nrow(newdata)
  if (!length(kept)) return(matrix(0, nrow(draws), n))
  part <- cb_group_data(group, newdata, draws, kept, allow_new_levels)
  eta <- as.matrix(Matrix::tcrossprod(part$u, part$Z))
  dimnames(eta) <- NULL
  eta
}

# The group part of the linear predictor as the methods of a fit use it:
# list(Z, u), Z an n x r dgCMatrix and u an S x r matrix, so that Z u' is
# the n x S matrix of the group part at the rows of newdata (NULL: the data
# of the fit), for the terms `kept` (indices into group$terms) and the S
# draws (a draws x variables matrix).  With allow_new_levels, the effects of
# each new level are drawn for every draw s from N(0, Sigma_s), once, here:
# term by term, rnorm(K * J_new * S), K normals per new level, levels in
# order of appearance in newdata, draws in order.
cb_group_data <- function(group, newdata, draws, kept, allow_new_levels = FALSE) {
  group$terms <- group$terms[kept]
  built <- if (is.null(newdata)) list(Z = group$Z, new = list()) else
    cb_group_newdata_Z(group, newdata, allow_new_levels)
  columns <- unlist(lapply(group$terms, function(term) term$columns))
  Z <- built$Z[, columns, drop = FALSE]
  u <- draws[, unlist(lapply(group$terms, effect_names)), drop = FALSE]
  for (new in built$new) {
    Z <- cbind(Z, new$Z)
    u <- cbind(u, new_level_effects(group$terms[[new$term]], draws, length(new$levels)))
  }
  list(Z = Z, u = unname(u))
}

# The variables that the group terms `kept` read from the data.
cb_group_variables <- function(group, kept) {
  unique(unlist(lapply(group$terms[kept], function(term) all.vars(term$bar))))
}

# S x (K J_new) effects of J_new new levels of a term, one row per draw:
# u = L z with Sigma_s = L L' (L lower), z standard normals.
new_level_effects <- function(term, draws, J_new) {
  S <- nrow(draws)
  K <- term$K
  sd <- draws[, sd_names(term), drop = FALSE]
  cor <- draws[, cor_names(term), drop = FALSE]
  pairs <- cor_pairs(K)
  z <- array(stats::rnorm(K * J_new * S), c(K, J_new, S))
  u <- matrix(0, S, K * J_new)
  for (s in seq_len(S)) {
    R <- diag(K)
    R[pairs] <- cor[s, ]
    R[pairs[, 2:1, drop = FALSE]] <- cor[s, ]
    L <- t(chol(R * tcrossprod(sd[s, ])))
    u[s, ] <- as.vector(L %*% matrix(z[, , s], K))
  }
  u
}

stacked_draws <- function(draws) {
  if (length(dim(draws)) == 3L) {
    d <- dim(draws)
    return(matrix(draws, d[1L] * d[2L], d[3L], dimnames = list(NULL, dimnames(draws)[[3L]])))
  }
  if (!is.matrix(draws) || is.null(colnames(draws))) {
    stop("'draws' must be a matrix or array of draws with named variables", call. = FALSE)
  }
  draws
}

# ---------------------------------------------------------------------------
# The chain.

# One chain of the Gibbs sampler with group-level effects, in compiled code.
#   y, X, b         the response, the fixed-effect design and the counts;
#   Z               the n x q design of u (a dgCMatrix), as in `group`;
#   prior_mean, prior_precision   beta ~ N(m0, P0^-1): a number, a vector
#                   (a diagonal P0) or a p x p matrix;
#   group           cb_group_structure()'s result (its terms);
#   group_prior     list(df, scale): df one number or one per term, scale
#                   one number, one per term or one per coefficient (all
#                   terms' coefficients in order);
#   phi             an integer: phi fixed; a double vector: log pi(phi) +
#                   L(phi) for phi = 1..length(phi), phi estimated;
#   start           NULL, or a list with any of beta, u, sigma (a list of
#                   K x K covariances, one per term), phi;
#   method          the KG sampler, "fast" or "default".
# The chain draws in the order src/cb_group_chain.cpp states.  The meaning
# of the arguments is checked where the user gives them (cb_model(),
# cb_group_structure(), group_prior_values()); the list passed on has the
# types the compiled entry takes (b as the integer counts of the KG draws).
# Value:
# list(beta = n_iter x p, u = n_iter x q, sd = n_iter x sum K, cor = n_iter x
# sum K (K - 1) / 2, phi = n_iter integers), columns named as in the draws
# of a fit.
cb_group_chain <- function(y, X, Z, b = 1, prior_mean = 0, prior_precision = 0.01, group,
                           group_prior = list(df = 3, scale = 2.5), phi = 1L, n_iter,
                           warmup = 0L, thin = 1L, start = NULL, method = c("fast", "default")) {
  method <- match.arg(method)
  X <- as.matrix(X)
  storage.mode(X) <- "double"
  n <- nrow(X)
  p <- ncol(X)
  if (length(y) != n || !inherits(Z, "dgCMatrix") || nrow(Z) != n) {
    stop("'y', 'X' and 'Z' must have one element or row per observation", call. = FALSE)
  }
  terms <- group$terms
  q <- ncol(Z)
  if (q != sum(vapply(terms, function(term) term$K * term$J, 1))) {
    stop("'Z' must have one column per group-level effect of 'group'", call. = FALSE)
  }
  if (p + q > cb_group_dim_max) {
    stop(sprintf("the model has %d coefficients and group-level effects: the joint update handles at most %d",
                 p + q, cb_group_dim_max), call. = FALSE)
  }
  K <- vapply(terms, function(term) term$K, 1L)
  prior <- group_prior_values(group_prior, K)
  P0 <- if (is.matrix(prior_precision)) prior_precision else diag(rep_len(as.double(prior_precision), p), p)
  m0 <- rep_len(as.double(prior_mean), p)
  b <- rep_len(as.double(b), n)
  Zt <- Matrix::t(Z)
  estimate <- is.double(phi)
  start <- chain_start(start, m0, q, terms, prior$scale)
  kappa <- b * (as.double(y) - 0.5)
  args <- list(
    X = X, y = as.double(y), b = as.integer(b), zt_p = Zt@p, zt_i = Zt@i, zt_x = as.double(Zt@x),
    kappa_term = c(drop(crossprod(X, kappa)), as.vector(Matrix::crossprod(Z, kappa))),
    prior_precision = unname(P0 + 0), prior_term = drop(P0 %*% m0),
    term_K = K, term_J = vapply(terms, function(term) term$J, 1L), term_df = prior$df,
    term_scale = prior$scale, theta_start = start$theta, sigma_start = start$sigma,
    phi = if (estimate) as.integer(start$phi) else phi, log_phi_weight = if (estimate) phi else numeric(0),
    n_iter = as.integer(n_iter), warmup = as.integer(warmup), thin = as.integer(thin),
    fast = method == "fast")
  out <- .Call(`_zelko_call_cb_group_chain`, args)
  colnames(out$beta) <- colnames(X)
  colnames(out$u) <- unlist(lapply(terms, effect_names))
  colnames(out$sd) <- unlist(lapply(terms, sd_names))
  colnames(out$cor) <- unlist(lapply(terms, cor_names))
  out
}

# The model of cb_gibbs with group terms: cb_model()'s, with the structure,
# the checked group prior, and Z at the rows the chain sees (the interior
# responses under zero-one inflation, whose masses are independent of beta,
# u and phi).
cb_group_model <- function(model, group, group_prior) {
  if (!is.list(group_prior) || !all(c("df", "scale") %in% names(group_prior))) {
    stop("'group_prior' must be a list with elements 'df' and 'scale'", call. = FALSE)
  }
  K <- vapply(group$terms, function(term) term$K, 1L)
  prior <- group_prior_values(group_prior, K)
  interior <- if (model$boundary$inflate) model$record$y > 0 & model$record$y < 1 else TRUE
  model$group <- group
  model$group_prior <- prior
  model$Z <- group$Z[interior, , drop = FALSE]
  model
}

# One chain of a model with group terms: list(beta = the draws of every
# variable of the fit, in cb_group_draw_names order after the fixed
# effects; phi).
cb_group_run <- function(model, beta_start, n_iter, warmup, thin, method) {
  d <- model$dispersion
  chain <- cb_group_chain(model$y, model$X, model$Z, b = model$b, prior_mean = model$prior$mean,
                          prior_precision = model$prior$precision, group = model$group,
                          group_prior = model$group_prior,
                          phi = if (d$estimate) d$log_weight else d$phi, n_iter = n_iter,
                          warmup = warmup, thin = thin, start = list(beta = beta_start),
                          method = method)
  list(beta = cb_group_draws(chain), phi = chain$phi)
}

# The largest p + q of the dense joint update: its d x d precision takes
# 8 d^2 bytes (200 MB at 5000) and its Cholesky factor d^3 / 3 flops per
# iteration (0.9 s at d = 2000 with the reference BLAS, so some 15 s here).
cb_group_dim_max <- 5000L

# One chain's result as a matrix of the variables of a fit: fixed effects,
# sd, cor, r.
cb_group_draws <- function(chain) cbind(chain$beta, chain$sd, chain$cor, chain$u)

# df per term and scale per coefficient, checked.
group_prior_values <- function(group_prior, K) {
  df <- group_prior$df
  scale <- group_prior$scale
  if (!is.numeric(df) || !(length(df) %in% c(1L, length(K))) || !all(is.finite(df)) || any(df <= 0)) {
    stop("'group_prior$df' must be positive numbers, one or one per group term", call. = FALSE)
  }
  if (!is.numeric(scale) || !(length(scale) %in% c(1L, length(K), sum(K))) ||
      !all(is.finite(scale)) || any(scale <= 0)) {
    stop("'group_prior$scale' must be positive numbers: one, one per group term or one per group-level coefficient",
         call. = FALSE)
  }
  # the chain starts each variance at scale^2 and draws with 1 / scale^2
  if (any(scale < 1e-150 | scale > 1e150)) {
    stop("'group_prior$scale' must be between 1e-150 and 1e150, so that scale^2 and 1 / scale^2 are finite",
         call. = FALSE)
  }
  if (length(scale) == length(K) && length(K) != sum(K)) scale <- rep(scale, K)
  list(df = rep_len(as.double(df), length(K)), scale = rep_len(as.double(scale), sum(K)))
}

# theta = (beta, u) and the stacked covariances where the chain starts:
# beta at the prior mean, u at 0, Sigma_k = diag(scale_k^2), phi 1, unless
# `start` says otherwise.
chain_start <- function(start, m0, q, terms, scale) {
  K <- vapply(terms, function(term) term$K, 1L)
  sigma <- if (is.null(start$sigma)) {
    Map(function(s) diag(s^2, length(s)), split(scale, rep(seq_along(K), K)))
  } else start$sigma
  list(theta = as.double(c(if (is.null(start$beta)) m0 else start$beta,
                           if (is.null(start$u)) numeric(q) else start$u)),
       sigma = as.double(unlist(lapply(sigma, as.vector))),
       phi = if (is.null(start$phi)) 1L else start$phi)
}

# ---------------------------------------------------------------------------
# lme4's extractors.

#' Group-level effects of a continuous-Bernoulli regression
#'
#' lme4's extractors for a fit with group-level (random) effects:
#' \code{fixef} gives the posterior means of the fixed effects,
#' \code{ranef} those of the group-level effects, \code{VarCorr} the
#' posterior means of the group-level standard deviations and correlations.
#'
#' A group term \code{(coefs | g)} gives each level \eqn{j} of the grouping
#' factor \eqn{g} coefficients \eqn{u_j \sim N(0, \Sigma)}{u_j ~ N(0, Sigma)}.
#' \eqn{\Sigma}{Sigma} has the prior of Huang and Wand (2013):
#' \eqn{\Sigma \mid a \sim IW(\nu + K - 1, 2\nu\,\mathrm{diag}(1/a))}{Sigma | a ~ IW(nu + K - 1, 2 nu diag(1/a))},
#' \eqn{a_l \sim IG(1/2, 1/s_l^2)}{a_l ~ IG(1/2, 1/s_l^2)}, under which
#' each standard deviation is half-\eqn{t_\nu}{t_nu} with scale \eqn{s_l}{s_l}
#' (by default \eqn{\nu = 3}{nu = 3} and \eqn{s_l = 2.5}{s_l = 2.5}) and,
#' when \eqn{\nu = 2}{nu = 2}, every correlation is uniform on (-1, 1).
#'
#' \code{coef} of such a fit is as \pkg{lme4}'s: per grouping factor a
#' data frame with a row per level and a column per fixed effect, the
#' posterior mean of the fixed effect plus the level's effect where the
#' group term has that coefficient. The draws of every variable are in
#' \code{as.matrix(fit)} and \code{posterior::as_draws(fit)}, named
#' \code{sd_<g>__<coef>}, \code{cor_<g>__<coef1>__<coef2>} and
#' \code{r_<g>[<level>,<coef>]} after the fixed effects; \code{print} and
#' \code{summary} show the standard deviations and correlations in a table
#' of their own, with \eqn{\hat{R}}{R-hat} and effective sample sizes.
#'
#' @param object,x a fit with group-level effects.
#' @param draws \code{FALSE} (the default) for posterior means;
#'   \code{TRUE} for the draws themselves, an array draw by level by
#'   coefficient per grouping factor.
#' @param sigma not used: the argument of lme4's generic for the scale of a
#'   residual, which the continuous Bernoulli law does not have.
#' @param ... not used.
#' @return \code{fixef}: a named vector. \code{ranef}: a list with one data
#'   frame per grouping factor, a row per level and a column per
#'   coefficient. \code{VarCorr}: a list with one matrix per group term, the
#'   posterior mean of \eqn{\Sigma}{Sigma}, with attributes \code{stddev}
#'   and \code{correlation}, the posterior means of the standard deviations
#'   and of the correlations.
#' @references Huang, A. and Wand, M. P. (2013). Simple marginally
#'   noninformative prior distributions for covariance matrices.
#'   \emph{Bayesian Analysis} 8, 439--452. \doi{10.1214/13-BA815}
#' @name cb_group-methods
NULL

#' @importFrom lme4 fixef ranef VarCorr
#' @export
lme4::fixef
#' @export
lme4::ranef
#' @export
lme4::VarCorr

#' @rdname cb_group-methods
#' @method fixef cb_fit
#' @export
fixef.cb_fit <- function(object, ...) {
  draws <- stacked_draws(object$draws)
  fixed <- setdiff(colnames(draws), cb_group_draw_names(object$group))
  colMeans(draws[, fixed, drop = FALSE])
}

#' @rdname cb_group-methods
#' @method ranef cb_fit
#' @export
ranef.cb_fit <- function(object, draws = FALSE, ...) {
  group <- fitted_group(object)
  all <- stacked_draws(object$draws)
  factors <- unique(vapply(group$terms, function(term) term$group, ""))
  out <- lapply(factors, function(g) {
    terms <- Filter(function(term) term$group == g, group$terms)
    levels <- terms[[1L]]$levels
    coefs <- unlist(lapply(terms, function(term) term$coefs))
    a <- array(NA_real_, c(nrow(all), length(levels), length(coefs)),
               dimnames = list(NULL, levels, coefs))
    for (coef in coefs) a[, , coef] <- all[, paste0("r_", g, "[", levels, ",", coef, "]"), drop = FALSE]
    if (draws) return(a)
    as.data.frame(apply(a, c(2L, 3L), mean), optional = TRUE)
  })
  stats::setNames(out, factors)
}

#' @rdname cb_group-methods
#' @method VarCorr cb_fit
#' @export
VarCorr.cb_fit <- function(x, sigma = 1, ...) {
  group <- fitted_group(x)
  all <- stacked_draws(x$draws)
  out <- lapply(group$terms, function(term) {
    sd <- all[, sd_names(term), drop = FALSE]
    cor <- all[, cor_names(term), drop = FALSE]
    pairs <- cor_pairs(term$K)
    R <- diag(term$K)
    R[pairs] <- colMeans(cor)
    R[pairs[, 2:1, drop = FALSE]] <- colMeans(cor)
    Sigma <- diag(colMeans(sd^2), term$K)
    Sigma[pairs] <- colMeans(sd[, pairs[, 1L], drop = FALSE] * sd[, pairs[, 2L], drop = FALSE] * cor)
    Sigma[pairs[, 2:1, drop = FALSE]] <- Sigma[pairs]
    dimnames(Sigma) <- dimnames(R) <- list(term$coefs, term$coefs)
    structure(Sigma, stddev = stats::setNames(colMeans(sd), term$coefs), correlation = R)
  })
  names(out) <- make.unique(vapply(group$terms, function(term) term$group, ""))
  structure(out, class = "VarCorr.cb_fit")
}

#' @export
print.VarCorr.cb_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  rows <- do.call(rbind, Map(function(name, Sigma) {
    sd <- attr(Sigma, "stddev")
    R <- attr(Sigma, "correlation")
    K <- length(sd)
    corr <- vapply(seq_len(K), function(l) {
      if (l == 1L) "" else paste(formatC(R[l, seq_len(l - 1L)], digits = 2L, format = "f"), collapse = " ")
    }, "")
    data.frame(Groups = c(name, rep("", K - 1L)), Name = names(sd),
               Std.Dev. = formatC(sd, digits = digits, format = "fg"), Corr = corr,
               check.names = FALSE)
  }, names(x), x))
  if (all(rows$Corr == "")) rows$Corr <- NULL
  cat("Posterior means of the group-level standard deviations and correlations\n")
  print(rows, row.names = FALSE, right = FALSE)
  invisible(x)
}

# coef for a fit with group terms, as lme4's: per grouping factor a data
# frame with a row per level and a column per fixed effect, the fixed effect
# plus the level's effect where the group term has that coefficient
# (posterior means; the mean of a sum is the sum of the means).
cb_group_coef <- function(object) {
  fixed <- fixef.cb_fit(object)
  effects <- ranef.cb_fit(object)
  lapply(effects, function(r) {
    out <- as.data.frame(matrix(fixed, nrow(r), length(fixed), byrow = TRUE,
                                dimnames = list(rownames(r), names(fixed))), optional = TRUE)
    shared <- intersect(names(r), names(fixed))
    out[shared] <- out[shared] + r[shared]
    extra <- setdiff(names(r), names(fixed))
    out[extra] <- r[extra]
    out
  })
}

fitted_group <- function(object) {
  if (is.null(object$group)) stop("the model has no group-level effects", call. = FALSE)
  object$group
}
