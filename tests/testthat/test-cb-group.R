# Group-level effects: the terms and their Z against lme4's, Z for new data,
# the group part of the linear predictor, the extractors on known draws, the
# chain's draws against a plain-R transcription, and simulation-based
# calibration of the chain (with a planted wrong prior that the same check
# rejects).

group_fns <- asNamespace("zelko")

group_data <- function(seed = 1) {
  set.seed(seed)
  d <- data.frame(a = factor(rep(c("p", "q", "r"), each = 8)), b = factor(rep(1:4, 6)),
                  g = factor(rep(c("u", "v", "w", "x"), times = 6)),
                  h = factor(sample(c("k", "l", "m"), 24, replace = TRUE)), x = rnorm(24))
  d$y <- runif(24)
  d
}

test_that("Z, the terms and the fixed formula are lme4's for slopes, nested, crossed and uncorrelated terms", {
  d <- group_data()
  formulas <- list(y ~ x + (1 | g), y ~ x + (x | g), y ~ x + (1 | a / b), y ~ 1 + (1 | g) + (1 | h),
                   y ~ x + (x || g), y ~ (x | a) + (1 | h))
  for (f in formulas) {
    s <- group_fns$cb_group_structure(f, d)
    lf <- lme4::lFormula(f, d)
    expect_equal(as.matrix(s$Z), as.matrix(Matrix::t(lf$reTrms$Zt)), ignore_attr = TRUE,
                 info = deparse1(f))
    expect_identical(lapply(s$terms, `[[`, "coefs"), unname(lf$reTrms$cnms), info = deparse1(f))
    expect_identical(vapply(s$terms, `[[`, "", "group"), names(lf$reTrms$cnms), info = deparse1(f))
    expect_identical(lapply(s$terms, `[[`, "levels"),
                     unname(lapply(lf$reTrms$flist, levels)[attr(lf$reTrms$flist, "assign")]))
    expect_identical(s$fixed, lme4::nobars(f))
    expect_identical(unlist(lapply(s$terms, `[[`, "columns")), seq_len(ncol(s$Z)))
  }
  expect_null(group_fns$cb_group_structure(y ~ x, d))
})

test_that("the draws are named by term, level and coefficient, in the chain's order", {
  d <- group_data()
  s <- group_fns$cb_group_structure(y ~ x + (x | a) + (1 | h), d)
  # mkReTrms puts a before h (equal numbers of levels, a first in the formula).
  expect_identical(group_fns$cb_group_draw_names(s),
                   c("sd_a__(Intercept)", "sd_a__x", "sd_h__(Intercept)", "cor_a__(Intercept)__x",
                     "r_a[p,(Intercept)]", "r_a[p,x]", "r_a[q,(Intercept)]", "r_a[q,x]",
                     "r_a[r,(Intercept)]", "r_a[r,x]",
                     "r_h[k,(Intercept)]", "r_h[l,(Intercept)]", "r_h[m,(Intercept)]"))
  s5 <- group_fns$cb_group_structure(y ~ (x + b | a), d)
  expect_identical(group_fns$cb_group_draw_names(s5)[6:15],
                   c("cor_a__(Intercept)__x", "cor_a__(Intercept)__b2", "cor_a__x__b2",
                     "cor_a__(Intercept)__b3", "cor_a__x__b3", "cor_a__b2__b3",
                     "cor_a__(Intercept)__b4", "cor_a__x__b4", "cor_a__b2__b4", "cor_a__b3__b4"))
})

test_that("rows with NA in a grouping factor leave the frame, counted", {
  d <- group_data()
  d$g[c(3, 7)] <- NA
  f <- y ~ x + (1 | g)
  frame <- stats::model.frame(group_fns$cb_group_frame_formula(f), d)
  expect_identical(as.vector(attr(frame, "na.action")), c(3L, 7L))
  s <- group_fns$cb_group_structure(f, frame)
  expect_identical(nrow(s$Z), 22L)
  expect_equal(as.matrix(s$Z), as.matrix(Matrix::t(lme4::lFormula(f, d)$reTrms$Zt)), ignore_attr = TRUE)
})

test_that("a one-level grouping factor and a grouping variable not in the data are errors naming the argument", {
  d <- group_data()
  d$one <- factor("z")
  expect_error(group_fns$cb_group_structure(y ~ x + (1 | one), d),
               "the grouping factor 'one' of 'formula' has one level: a group term needs two at least",
               fixed = TRUE)
  expect_error(group_fns$cb_group_structure(y ~ x + (1 | zz), d),
               "'formula' has a group term (1 | zz) on 'zz', which is not a variable in 'data'", fixed = TRUE)
})

test_that("Z for new data matches the fitted Z row for row, and new levels need allow_new_levels", {
  d <- group_data()
  s <- group_fns$cb_group_structure(y ~ x + (x | a / b) + (1 | h), d)
  rows <- c(5, 1, 24, 5)
  built <- group_fns$cb_group_newdata_Z(s, d[rows, ])
  expect_equal(as.matrix(built$Z), as.matrix(s$Z[rows, ]), ignore_attr = TRUE)
  expect_length(built$new, 0L)
  new <- d[1:3, ]
  new$h <- factor(c("k", "zz", "yy"))
  expect_error(group_fns$cb_group_newdata_Z(s, new),
               "'newdata' has levels of 'h' that the fit has not seen (zz, yy): set 'allow_new_levels = TRUE' to draw their effects from the fitted group distribution",
               fixed = TRUE)
  built <- group_fns$cb_group_newdata_Z(s, new, allow_new_levels = TRUE)
  h <- which(vapply(s$terms, `[[`, "", "group") == "h")
  expect_equal(as.matrix(built$Z)[, -s$terms[[h]]$columns], as.matrix(s$Z[1:3, -s$terms[[h]]$columns]),
               ignore_attr = TRUE)
  expect_identical(built$new[[1]]$levels, c("zz", "yy"))
  expect_equal(as.matrix(built$new[[1]]$Z), rbind(c(0, 0), c(1, 0), c(0, 1)), ignore_attr = TRUE)
  new$h[1] <- NA
  expect_error(group_fns$cb_group_newdata_Z(s, new, allow_new_levels = TRUE),
               "'newdata' has NA in the grouping factor 'h'", fixed = TRUE)
  expect_error(group_fns$cb_group_newdata_Z(s, d[, c("x", "a", "b")]),
               "'newdata' has no variable 'h', which the group term (1 | h) needs", fixed = TRUE)
})

# Draws with known values: u and the sds and correlations of a term chosen
# by hand, for every draw.
known_draws <- function(s, S, seed) {
  set.seed(seed)
  names <- c("(Intercept)", "x", group_fns$cb_group_draw_names(s))
  draws <- matrix(rnorm(S * length(names)), S, length(names), dimnames = list(NULL, names))
  draws[, grepl("^sd_", names)] <- abs(draws[, grepl("^sd_", names)]) + 0.5
  draws[, grepl("^cor_", names)] <- tanh(draws[, grepl("^cor_", names)])
  draws
}

test_that("the group part of the linear predictor is u of each row's level times its coefficients", {
  d <- group_data()
  s <- group_fns$cb_group_structure(y ~ x + (x | g) + (1 | h), d)
  draws <- known_draws(s, 5, seed = 2)
  # The same sum written from the names of the draws, level by level.
  by_hand <- t(vapply(1:5, function(k) {
    r <- function(group, level, coef) draws[k, sprintf("r_%s[%s,%s]", group, level, coef)]
    unname(r("g", d$g, "(Intercept)") + r("g", d$g, "x") * d$x + r("h", d$h, "(Intercept)"))
  }, numeric(24)))
  expect_equal(group_fns$cb_group_linpred(s, NULL, draws), by_hand)
  expect_equal(group_fns$cb_group_linpred(s, d[24:1, ], draws), by_hand[, 24:1])
  only_h <- t(vapply(1:5, function(k) unname(draws[k, sprintf("r_h[%s,(Intercept)]", d$h)]), numeric(24)))
  expect_equal(group_fns$cb_group_linpred(s, d, draws, re_formula = ~ (1 | h)), only_h)
  expect_identical(group_fns$cb_group_linpred(s, d, draws, re_formula = NA), matrix(0, 5, 24))
  expect_identical(group_fns$cb_group_linpred(s, d, draws, re_formula = ~0), matrix(0, 5, 24))
  expect_error(group_fns$cb_group_linpred(s, d, draws, re_formula = ~ (1 | a)),
               "'re_formula' has the group term (1 | a), which the model does not have", fixed = TRUE)
  # An array iterations x chains x variables is the draws stacked chain by chain.
  a <- array(draws[c(1:4, 1:4), ], c(4, 2, ncol(draws)), dimnames = list(NULL, NULL, colnames(draws)))
  expect_equal(group_fns$cb_group_linpred(s, NULL, a), by_hand[c(1:4, 1:4), ])
})

test_that("new levels' effects are drawn from N(0, Sigma) of each draw", {
  d <- group_data()
  s <- group_fns$cb_group_structure(y ~ x + (x | g), d)
  S <- 20000
  draws <- known_draws(s, S, seed = 3)
  draws[, "sd_g__(Intercept)"] <- rep(c(1, 3), S / 2)
  draws[, "sd_g__x"] <- 2
  draws[, "cor_g__(Intercept)__x"] <- -0.6
  new <- data.frame(g = c("new1", "new1", "new2"), x = c(0, 1, 0))
  set.seed(4)
  eta <- group_fns$cb_group_linpred(s, new, draws, allow_new_levels = TRUE)
  # Row 1 is the new level's intercept, row 2 its intercept + slope, row 3
  # another level's intercept.  The intercept's sd is 1 or 3 by draw, the
  # slope's 2, their correlation -0.6.  With 10000 draws per sd, a sample sd
  # is within 2 % (3 standard errors of 0.7 %) and a correlation within 0.03
  # (4 standard errors); a mix-up of draws, levels or factor fails by more.
  odd <- seq(1, S, 2)
  even <- seq(2, S, 2)
  expect_equal(c(sd(eta[odd, 1]), sd(eta[even, 1]), sd(eta[even, 3])), c(1, 3, 3), tolerance = 0.02)
  slope <- eta[, 2] - eta[, 1]
  expect_equal(sd(slope), 2, tolerance = 0.02)
  expect_equal(c(cor(eta[odd, 1], slope[odd]), cor(eta[even, 1], slope[even])), c(-0.6, -0.6),
               tolerance = 0.03 / 0.6)
  expect_lt(abs(cor(eta[, 1], eta[, 3])), 0.03)
})

test_that("fixef, ranef, VarCorr and the per-level coefficients are the posterior means of the draws", {
  d <- group_data()
  s <- group_fns$cb_group_structure(y ~ x + (x | g) + (1 | h), d)
  S <- 6
  draws <- known_draws(s, S, seed = 5)
  fit <- structure(list(group = s, draws = array(draws, c(3, 2, ncol(draws)),
                                                 dimnames = list(NULL, NULL, colnames(draws)))),
                   class = "cb_fit")
  expect_equal(fixef(fit), colMeans(draws[, c("(Intercept)", "x")]))
  re <- ranef(fit)
  expect_identical(names(re), c("g", "h"))
  expect_equal(re$g["v", "x"], mean(draws[, "r_g[v,x]"]))
  expect_equal(re$h["m", "(Intercept)"], mean(draws[, "r_h[m,(Intercept)]"]))
  expect_identical(dimnames(re$g), list(c("u", "v", "w", "x"), c("(Intercept)", "x")))
  expect_equal(ranef(fit, draws = TRUE)$g[, "w", "(Intercept)"], draws[, "r_g[w,(Intercept)]"])
  vc <- VarCorr(fit)
  sd_int <- draws[, "sd_g__(Intercept)"]
  sd_x <- draws[, "sd_g__x"]
  rho <- draws[, "cor_g__(Intercept)__x"]
  expect_equal(vc$g, matrix(c(mean(sd_int^2), mean(sd_int * sd_x * rho), mean(sd_int * sd_x * rho),
                              mean(sd_x^2)), 2, dimnames = list(c("(Intercept)", "x"), c("(Intercept)", "x"))),
               ignore_attr = c("stddev", "correlation"))
  expect_equal(attr(vc$g, "stddev"), c("(Intercept)" = mean(sd_int), x = mean(sd_x)))
  expect_equal(attr(vc$g, "correlation")[1, 2], mean(rho))
  expect_output(print(vc), "g      \\(Intercept\\)")
  co <- group_fns$cb_group_coef(fit)
  expect_equal(co$g["v", "x"], mean(draws[, "x"]) + mean(draws[, "r_g[v,x]"]))
  expect_equal(co$h["k", "x"], mean(draws[, "x"]))
  expect_error(ranef(structure(list(draws = fit$draws), class = "cb_fit")),
               "the model has no group-level effects", fixed = TRUE)
})

test_that("group_prior is checked, naming the element", {
  d <- group_data()
  s <- group_fns$cb_group_structure(y ~ x + (1 | g), d)
  X <- model.matrix(s$fixed, d)
  bad <- list(list(df = 0, scale = 1), list(df = c(1, 2), scale = 1), list(df = 3, scale = -1),
              list(df = 3, scale = c(1, 2)), list(df = NA, scale = 1))
  expected <- c("'group_prior$df' must be positive numbers, one or one per group term",
                "'group_prior$scale' must be positive numbers: one, one per group term or one per group-level coefficient")[
    c(1, 1, 2, 2, 1)]
  for (k in seq_along(bad)) {
    expect_error(group_fns$cb_group_chain(d$y, X, s$Z, group = s, group_prior = bad[[k]], n_iter = 1),
                 expected[k], fixed = TRUE)
  }
})

test_that("a joint update larger than the dense limit is refused before any work", {
  # 5001 levels of one random intercept: p + q = 5003 > 5000.
  J <- 5001L
  Z <- Matrix::sparseMatrix(i = 1:J, j = 1:J, x = 1)
  group <- list(terms = list(list(group = "g", coefs = "(Intercept)", levels = as.character(1:J), K = 1L,
                                  J = J, columns = 1:J)))
  expect_error(group_fns$cb_group_chain(rep(0.5, J), cbind(1, 1:J), Z, group = group, n_iter = 1),
               "the model has 5003 coefficients and group-level effects: the joint update handles at most 5000",
               fixed = TRUE)
})

# The list that cb_group_chain hands the compiled entry, for a random
# intercept on group_data(): 24 rows, 4 levels of g.
entry_args <- function() {
  d <- group_data()
  s <- group_fns$cb_group_structure(y ~ x + (1 | g), d)
  X <- model.matrix(s$fixed, d)
  Zt <- Matrix::t(s$Z)
  kappa <- d$y - 0.5
  list(X = X, y = d$y, b = rep(1L, 24), zt_p = Zt@p, zt_i = Zt@i, zt_x = Zt@x,
       kappa_term = c(drop(crossprod(X, kappa)), as.vector(Matrix::crossprod(s$Z, kappa))),
       prior_precision = diag(0.01, 2), prior_term = c(0, 0), term_K = 1L, term_J = 4L,
       term_df = 3, term_scale = 2.5, theta_start = numeric(6), sigma_start = 2.5^2, phi = 1L,
       log_phi_weight = numeric(0), n_iter = 3L, warmup = 0L, thin = 1L, fast = TRUE)
}
run_entry <- function(args) call_routine("_zelko_call_cb_group_chain", args)

# The meaning of the arguments is cb_gibbs's to check, with the user's
# messages (test-cb-group-fit.R); the entry checks what keeps a direct call
# from reading or writing outside an array.
test_that("the compiled entry checks types, lengths and indices, and leaves the meaning to R", {
  # (group_data() sets the seed: the arguments are made first)
  args <- entry_args()
  d <- group_data()
  s <- group_fns$cb_group_structure(y ~ x + (1 | g), d)
  set.seed(2)
  direct <- run_entry(args)
  set.seed(2)
  expect_identical(direct, lapply(group_fns$cb_group_chain(d$y, model.matrix(s$fixed, d), s$Z, group = s,
                                                           n_iter = 3), unname))
  cases <- list(
    list("X", 1:4, "'X' must be a double matrix"),
    list("X", matrix(0, 0, 2), "'X' must have a row and a column at least"),
    list("y", d$y[-1], "'y' must be a double vector of length 24"),
    list("b", rep(1, 24), "'b' must be an integer vector of length 24"),
    list("b", rep(0L, 24), "'b' must be positive integers, with phi * b at most 2147483647"),
    list("b", rep(NA_integer_, 24), "'b' must be positive integers, with phi * b at most 2147483647"),
    list("zt_i", args$zt_i + 1L, "'zt_i' must be increasing row indices in [0, 4) within each column"),
    list("zt_p", rev(args$zt_p), "'zt_p' must run from 0 to length(zt_i)"),
    list("term_K", 101L, "'term_K' must be in 1..100 and 'term_J' positive"),
    list("term_J", 0L, "'term_K' must be in 1..100 and 'term_J' positive"),
    list("term_scale", c(1, 2), "'term_scale' must be a double vector of length 1"),
    list("sigma_start", numeric(0), "'sigma_start' must be a double vector of length 1"),
    list("phi", 2L, "'phi' must be at most length(log_phi_weight)"),
    list("n_iter", -1L, "'n_iter' must be one integer >= 0"),
    list("thin", 0L, "'thin' must be one integer >= 1"),
    list("fast", NA, "'fast' must be TRUE or FALSE")
  )
  for (cs in cases) {
    a <- args
    a[cs[[1]]] <- list(cs[[2]])
    if (cs[[1]] == "phi") a$log_phi_weight <- 0
    expect_error(run_entry(a), cs[[3]], fixed = TRUE, class = "Rcpp::exception", info = cs[[3]])
  }
  # Values the entry once refused for their meaning reach the chain: a y
  # outside [0, 1] (whose kappa the caller computed), a negative scale,
  # which enters only through its square (the same draws as its absolute
  # value), a weight table with no finite weight (draw_phi still returns
  # an index of the table); an infinite X stops the chain at its first
  # linear predictor.
  a <- args
  a$y[1] <- 1.5
  set.seed(2)
  expect_identical(run_entry(a), direct)
  a <- args
  a$term_scale <- -2.5
  set.seed(2)
  expect_identical(run_entry(a), direct)
  a <- args
  a$log_phi_weight <- c(-Inf, -Inf)
  set.seed(2)
  expect_true(all(run_entry(a)$phi %in% 1:2))
  a <- args
  a$X[2, 2] <- Inf
  expect_error(run_entry(a), "the linear predictor is not finite at iteration 0", fixed = TRUE)
})

# One chain written out plainly from the conditional laws, in the documented
# order of draws: omega by rkg(method = "default"); (beta, u) by R's chol
# and backsolve; per term the a_l by rgamma, then Sigma by Bartlett's
# decomposition (rchisq then normals, row by row); then phi by one uniform.
group_chain_transcription <- function(y, X, Z, b, P0, terms, df, scale, log_phi_weight, n_iter) {
  p <- ncol(X)
  XZ <- cbind(X, as.matrix(Z))
  kappa <- b * (y - 0.5)
  theta <- numeric(ncol(XZ))
  Sigma <- lapply(seq_along(terms), function(k) diag(scale[[k]]^2, terms[[k]]$K))
  phi <- 1L
  out <- list(theta = NULL, sigma = NULL, phi = NULL)
  for (t in seq_len(n_iter)) {
    eta <- drop(XZ %*% theta)
    omega <- rkg(length(y), phi * b, eta, method = "default")
    blocks <- c(list(P0), lapply(seq_along(terms), function(k) diag(terms[[k]]$J) %x% solve(Sigma[[k]])))
    prior <- as.matrix(Matrix::bdiag(blocks))
    R <- chol(crossprod(XZ, omega * XZ) + prior)
    theta <- drop(backsolve(R, backsolve(R, phi * crossprod(XZ, kappa), transpose = TRUE) + rnorm(ncol(XZ))))
    eta <- drop(XZ %*% theta)
    for (k in seq_along(terms)) {
      K <- terms[[k]]$K
      J <- terms[[k]]$J
      u <- matrix(theta[p + terms[[k]]$columns], K, J)
      W <- solve(Sigma[[k]])
      a <- vapply(1:K, function(l) 1 / rgamma(1, (df + K) / 2, rate = df * W[l, l] + 1 / scale[[k]][l]^2), 0)
      nu <- df + K - 1 + J
      A <- matrix(0, K, K)
      for (l in 1:K) {
        A[l, l] <- sqrt(rchisq(1, nu - l + 1))
        A[l, seq_len(l - 1)] <- rnorm(l - 1)
      }
      C <- t(chol(tcrossprod(u) + diag(2 * df / a, K)))
      Sigma[[k]] <- C %*% solve(tcrossprod(A)) %*% t(C)
    }
    if (length(log_phi_weight)) {
      w <- log_phi_weight + seq_along(log_phi_weight) * sum(b * cb_loglik(eta, y))
      w <- exp(w - max(w))
      phi <- which(cumsum(w) >= runif(1) * sum(w))[1]
    }
    out$theta <- rbind(out$theta, theta)
    out$sigma <- rbind(out$sigma, unlist(lapply(Sigma, function(S) sqrt(diag(S)))))
    out$phi <- c(out$phi, phi)
  }
  out
}

test_that("the chain's draws and .Random.seed are those of the transcription, phi fixed and estimated", {
  d <- group_data()
  s <- group_fns$cb_group_structure(y ~ x + (x | a) + (1 | h), d)
  X <- model.matrix(s$fixed, d)
  b <- rep(1:2, 12)
  P0 <- diag(c(1, 2))
  scale <- list(a = c(1, 0.5), h = 1.5)[vapply(s$terms, `[[`, "", "group")]
  for (log_phi_weight in list(numeric(0), log(c(0.2, 0.3, 0.5)) + c(0, -1, -2))) {
    set.seed(11)
    out <- group_fns$cb_group_chain(d$y, X, s$Z, b = b, prior_mean = 0, prior_precision = P0, group = s,
                                    group_prior = list(df = 2.5, scale = unlist(scale)),
                                    phi = if (length(log_phi_weight)) log_phi_weight else 1L,
                                    n_iter = 4, method = "default")
    seed_chain <- .Random.seed
    set.seed(11)
    ref <- group_chain_transcription(d$y, X, s$Z, b, P0, s$terms, 2.5, scale, log_phi_weight, 4)
    expect_identical(seed_chain, .Random.seed)
    expect_equal(cbind(out$beta, out$u), ref$theta, tolerance = 1e-10, ignore_attr = TRUE)
    expect_equal(out$sd, ref$sigma, tolerance = 1e-10, ignore_attr = TRUE)
    expect_identical(out$phi, as.integer(ref$phi))
  }
})

test_that("warmup and thin keep the iterations they say, and a seed repeats the chain", {
  d <- group_data()
  s <- group_fns$cb_group_structure(y ~ x + (1 | g), d)
  X <- model.matrix(s$fixed, d)
  run <- function(...) {
    set.seed(3)
    group_fns$cb_group_chain(d$y, X, s$Z, group = s, ...)
  }
  all <- run(n_iter = 12)
  kept <- run(n_iter = 3, warmup = 3, thin = 3)
  expect_identical(kept$u, all$u[c(6, 9, 12), , drop = FALSE])
  expect_identical(kept$sd, all$sd[c(6, 9, 12), , drop = FALSE])
  expect_identical(run(n_iter = 12), all)
})

# ---------------------------------------------------------------------------
# Simulation-based calibration (Talts et al., 2018): parameters from the
# prior, data from the model, and the rank of each true value among L = 19
# thinned draws of the chain; for the right sampler the ranks are uniform on
# 0..19.  Each parameter's ranks, binned in 10 pairs, get a chi-square test.
# Parameters are drawn by routes other than the chain's: an sd as
# |scale t_df| (not the inverse-gamma mixture), a covariance by stats::
# rWishart (not Bartlett's decomposition in the chain).

sbc_design <- function(J, m, formula) {
  d <- data.frame(g = factor(rep(seq_len(J), each = m)), x = rep(seq(-1, 1, length.out = m), J), y = 0.5)
  s <- group_fns$cb_group_structure(formula, d)
  list(s = s, X = model.matrix(s$fixed, d))
}

sbc_rank <- function(truth, draws) {
  ties <- sum(draws == truth)
  sum(draws < truth) + if (ties) sample.int(ties + 1L, 1L) - 1L else 0L
}

# One replicate: the ranks of beta, the sds, the correlation (K = 2), the
# first group-level effect and phi (when phi_prior is given).
sbc_replicate <- function(design, df, scale, chain_prior, phi_prior = NULL, warmup = 500, thin = 25) {
  s <- design$s
  X <- design$X
  K <- s$terms[[1]]$K
  J <- s$terms[[1]]$J
  beta <- rnorm(ncol(X))
  if (K == 1) {
    Sigma <- matrix((scale * rt(1, df))^2)
  } else {
    a <- 1 / rgamma(K, shape = 0.5, rate = 1 / scale^2)
    Sigma <- solve(rWishart(1, df + K - 1, solve(2 * df * diag(1 / a)))[, , 1])
  }
  u <- t(chol(Sigma)) %*% matrix(rnorm(K * J), K)
  phi <- if (is.null(phi_prior)) 1L else sample.int(length(phi_prior), 1L, prob = phi_prior)
  y <- rcb(nrow(X), drop(X %*% beta) + as.vector(s$Z %*% as.vector(u)), size = phi)
  weights <- if (is.null(phi_prior)) 1L else
    log(phi_prior / sum(phi_prior)) + vapply(seq_along(phi_prior), function(k) sum(dcb(y, 0, size = k, log = TRUE)), 0)
  out <- group_fns$cb_group_chain(y, X, s$Z, prior_precision = 1, group = s, group_prior = chain_prior,
                                  phi = weights, n_iter = 19, warmup = warmup, thin = thin)
  truth <- c(beta, sqrt(diag(Sigma)), if (K == 2) cov2cor(Sigma)[1, 2], u[1, 1], if (!is.null(phi_prior)) phi)
  draws <- cbind(out$beta, out$sd, out$cor, out$u[, 1], if (!is.null(phi_prior)) out$phi)
  vapply(seq_along(truth), function(j) sbc_rank(truth[j], draws[, j]), 0)
}

sbc_p_values <- function(ranks) apply(ranks, 2, function(r) chisq.test(tabulate(r %/% 2 + 1, 10))$p.value)

test_that("simulation-based calibration: ranks are uniform, and a wrong prior scale is rejected", {
  skip_if_memcheck()
  replicates <- 400
  # Thinning by 25 after 500 iterations (50 after 1000 for the correlated
  # intercept and slope) leaves the sds' draws nearly independent: with
  # thinning by 10, true sds near 0, where the chain moves slowly, over-fill
  # the lowest bin (p = 3e-6 for a random intercept; p = 6e-4 for the
  # intercept's sd beside a slope with thinning by 25).  On 3 other seeds each
  # scenario's smallest p-value was above 0.05 at these settings; the test's
  # false alarm rate is about 1 % (some 15 p-values against 1e-3).  The
  # planted fault, the chain's prior scale 3 times the truth's, gave p below
  # 1e-15 for the sd on each of 6 seeds of 400 to 500 replicates.
  intercept <- sbc_design(6, 5, y ~ x + (1 | g))
  set.seed(101)
  ranks <- t(replicate(replicates, sbc_replicate(intercept, 3, 1, list(df = 3, scale = 1))))
  expect_gt(min(sbc_p_values(ranks)), 1e-3)

  slope <- sbc_design(8, 5, y ~ x + (x | g))
  set.seed(102)
  ranks <- t(replicate(replicates, sbc_replicate(slope, 2, 1, list(df = 2, scale = 1),
                                                 warmup = 1000, thin = 50)))
  expect_gt(min(sbc_p_values(ranks)), 1e-3)

  set.seed(103)
  ranks <- t(replicate(replicates, sbc_replicate(intercept, 3, 1, list(df = 3, scale = 1), phi_prior = rep(1, 4))))
  expect_gt(min(sbc_p_values(ranks)), 1e-3)

  set.seed(104)
  ranks <- t(replicate(replicates, sbc_replicate(intercept, 3, 1, list(df = 3, scale = 3))))
  expect_lt(sbc_p_values(ranks)[3], 1e-6)
})
