# The one data path of the fitted models: the data of the fit or newdata
# become the inputs of the linear predictor (cb_pp_data), and the inputs
# times the draws become linear predictors (cb_linpred), a block of rows at
# a time (cb_rows_apply).  fitted, residuals, predict, simulate, log_lik,
# loo and the posterior_* methods all go through these three functions, and
# all take re_formula (and, with newdata, allow_new_levels) through them.
#
# Group-level terms slot in at two places.  When a fit carries a `group`
# element, cb_pp_data() asks cb_group_data() for the group part of the
# complete rows: Z for the terms that re_formula keeps and the effects u of
# every draw (those of new levels drawn there, once for all draws), stored
# as data$group; and cb_linpred() adds Z u at its rows and draws to X beta.
# re_formula = NA leaves the group terms out, as in lme4 and rstanarm.

# The inputs of the linear predictor: X, b, the response y and the row
# names, for the complete rows of newdata (or the data of the fit when
# newdata is NULL), with `omit`, the rows left out for missing values, for
# napredict.  A row of newdata is complete when the fixed effects' variables
# and those of the group terms kept are.  New rows have b = 1 and no
# response: a prediction is for one response.  With `response`, the
# log-likelihood of new observations, newdata brings y and b
# (cb_new_response), and a row missing either is incomplete too.
cb_pp_data <- function(fit, newdata = NULL, re_formula = NULL, allow_new_levels = FALSE,
                       response = FALSE) {
  kept <- if (is.null(fit$group)) integer(0) else kept_terms(fit$group, re_formula)
  if (is.null(newdata)) {
    data <- list(X = fit$x, b = fit$b, y = fit$y, names = obs_names(fit), omit = fit$na.action,
                 own = TRUE)
  } else {
    observed <- if (response) cb_new_response(fit, newdata)
    X <- cb_new_design(fit, newdata)
    if (is.null(rownames(X))) rownames(X) <- seq_len(nrow(X))
    complete <- stats::complete.cases(X)
    if (response) complete <- complete & !is.na(observed$y) & !is.na(observed$b)
    if (length(kept) && is.data.frame(newdata)) {
      # a missing grouping variable or group-term covariate leaves the row
      # out too (cb_group_newdata_Z names a variable that newdata lacks)
      vars <- intersect(cb_group_variables(fit$group, kept), names(newdata))
      complete <- complete & stats::complete.cases(newdata[vars])
    }
    omit <- NULL
    if (!all(complete)) {
      omit <- structure(which(!complete), names = rownames(X)[!complete], class = "exclude")
      X <- X[complete, , drop = FALSE]
    }
    data <- list(X = X, b = if (response) observed$b[complete] else rep(1, nrow(X)),
                 y = if (response) observed$y[complete], names = rownames(X), omit = omit,
                 own = FALSE)
    newdata <- newdata[complete, , drop = FALSE]
  }
  if (length(kept)) {
    data$group <- cb_group_data(fit$group, newdata, stacked_draws(fit$draws), kept, allow_new_levels)
  }
  data
}

# The response and b of the rows of newdata, for the log-likelihood of new
# observations: list(y, b), NA where missing.  The response comes through
# the fit's terms as model.frame would make it; b as the fit took it, a
# variable of the data looked up in newdata, a single number for every row.
cb_new_response <- function(fit, newdata) {
  if (is.null(fit$terms) || !is.data.frame(newdata)) {
    stop("'newdata' must be a data frame with the response: the log-likelihood of new data needs the fit's formula, which a fit from a design matrix does not have",
         call. = FALSE)
  }
  tt <- fit$terms
  at <- 1L + attr(tt, "response")
  what <- attr(tt, "variables")[[at]]
  by_variable <- !is.null(fit$model[["(b)"]])
  needs <- function(expr, role) {
    absent <- setdiff(all.vars(expr), names(newdata))
    if (length(absent)) {
      stop(sprintf("'newdata' has no variable '%s': the log-likelihood of new data needs %s",
                   absent[1L], role), call. = FALSE)
    }
  }
  needs(what, sprintf("their response '%s'", deparse1(what)))
  if (by_variable) needs(fit$call$b, sprintf("their 'b' (%s)", deparse1(fit$call$b)))
  vars <- attr(tt, "predvars")
  if (is.null(vars)) vars <- attr(tt, "variables")
  y <- eval(vars[[at]], newdata, environment(tt))
  n <- nrow(newdata)
  if (!is.numeric(y) || is.factor(y) || length(y) != n || any(y < 0 | y > 1, na.rm = TRUE)) {
    stop(sprintf("the response '%s' in 'newdata' must be numbers in [0, 1], one per row", deparse1(what)),
         call. = FALSE)
  }
  b <- if (by_variable) eval(fit$call$b, newdata, environment(tt)) else rep(fit$b[1L], n)
  if (!is.numeric(b) || length(b) != n || any(b < 1 | b != round(b), na.rm = TRUE)) {
    stop(sprintf("'b' (%s) evaluated in 'newdata' must be positive whole numbers, one per row",
                 deparse1(fit$call$b)), call. = FALSE)
  }
  list(y = as.double(y), b = as.double(b))
}

# A rows x draws result as a draws x observations matrix: the fit's own rows
# by their names, the rows of newdata padded with NA columns where they had
# missing values (cb_pad).
cb_draws_by_rows <- function(data, out) {
  if (data$own) {
    rownames(out) <- data$names
  } else {
    out <- cb_pad(data, out)
  }
  t(out)
}

# The linear predictors eta = X beta (+ Z u) of the rows `rows` of `data`
# at the draws `draws` (indices into cb_coef_draws(fit)): a
# length(rows) x length(draws) matrix.
cb_linpred <- function(fit, data, draws = NULL, rows = seq_len(nrow(data$X))) {
  B <- cb_coef_draws(fit)
  if (!is.null(draws)) B <- B[draws, , drop = FALSE]
  eta <- data$X[rows, , drop = FALSE] %*% t(B)
  if (!is.null(data$group)) {
    u <- data$group$u
    if (!is.null(draws)) u <- u[draws, , drop = FALSE]
    eta <- eta + as.matrix(Matrix::tcrossprod(data$group$Z[rows, , drop = FALSE], u))
  }
  eta
}

# summarise(eta, rows) over blocks of rows, eta = cb_linpred(fit, data,
# draws, rows), so that no more than about 2e6 linear predictors are held
# at once; the results are bound by rows (matrices) or joined (vectors).
cb_rows_apply <- function(fit, data, summarise, draws = NULL) {
  n <- nrow(data$X)
  n_draws <- if (is.null(draws)) cb_n_draws(fit) else length(draws)
  if (n == 0L) return(summarise(matrix(0, 0L, n_draws), integer(0)))
  block <- max(1L, floor(2e6 / max(1L, n_draws)))
  parts <- lapply(seq(1L, n, by = block), function(first) {
    rows <- first:min(n, first + block - 1L)
    summarise(cb_linpred(fit, data, draws, rows), rows)
  })
  if (is.matrix(parts[[1L]])) do.call(rbind, parts) else unlist(parts, use.names = FALSE)
}

# The draws of the coefficients, a draws x p matrix: the posterior draws of
# a Gibbs fit with its chains stacked, the mode alone for a mode fit.
cb_coef_draws <- function(fit) UseMethod("cb_coef_draws")

cb_coef_draws.cb_gibbs <- function(fit) {
  d <- dim(fit$draws)
  p <- ncol(fit$x)
  # the fixed effects lead the variables; group terms' follow them
  matrix(fit$draws[, , seq_len(p)], d[1L] * d[2L], p,
         dimnames = list(NULL, dimnames(fit$draws)$variable[seq_len(p)]))
}

cb_coef_draws.cb_map <- function(fit) matrix(fit$coefficients, 1L, dimnames = list(NULL, names(fit$coefficients)))

cb_n_draws <- function(fit) nrow(cb_coef_draws(fit))

# The phi of every draw of cb_coef_draws(fit).
cb_phi_draws <- function(fit) {
  if (inherits(fit, "cb_gibbs") && fit$dispersion$estimate) return(as.vector(fit$phi))
  rep(fit$phi, cb_n_draws(fit))
}

# The sizes phi b of rows `rows` at draws `draws`: a rows x draws matrix.
cb_sizes <- function(fit, data, draws, rows) {
  phi <- cb_phi_draws(fit)
  if (!is.null(draws)) phi <- phi[draws]
  outer(data$b[rows], phi)
}

# The mean over draws of scale(eta) for each row.
cb_draw_mean <- function(fit, data, scale) {
  cb_rows_apply(fit, data, function(eta, rows) rowMeans(scale(eta)))
}

# A result for the complete rows, padded with NA (or, for the fit's own
# rows under na.exclude, with NA at the rows dropped) as predict.lm does.
cb_pad <- function(data, x) {
  if (is.matrix(x)) rownames(x) <- data$names else names(x) <- data$names
  if (is.null(data$omit)) return(x)
  x <- stats::napredict(data$omit, x)
  # napredict names the rows only when some are kept
  if (!length(data$names)) {
    if (is.matrix(x)) rownames(x) <- names(data$omit) else names(x) <- names(data$omit)
  }
  x
}

# The design matrix of newdata: through the terms for a formula fit, as
# predict.lm builds it (rows with missing values kept, as NA); a matrix
# with the fit's columns otherwise.
cb_new_design <- function(fit, newdata) {
  if (!is.null(fit$terms)) {
    tt <- stats::delete.response(fit$terms)
    mf <- stats::model.frame(tt, newdata, na.action = stats::na.pass, xlev = fit$xlevels)
    if (!is.null(cl <- attr(tt, "dataClasses"))) stats::.checkMFClasses(cl, mf)
    return(stats::model.matrix(tt, mf, contrasts.arg = fit$contrasts))
  }
  X <- if (is.data.frame(newdata)) as.matrix(newdata) else newdata
  if (is.null(dim(X)) && is.numeric(X) && length(X) == ncol(fit$x)) X <- matrix(X, 1L)
  if (!is.numeric(X) || !is.matrix(X) || ncol(X) != ncol(fit$x)) {
    stop(sprintf("'newdata' must be a numeric matrix with %d columns, those of the design matrix",
                 ncol(fit$x)), call. = FALSE)
  }
  if (!is.null(colnames(X)) && !identical(colnames(X), colnames(fit$x))) {
    stop("'newdata' must have the columns of the design matrix, in its order", call. = FALSE)
  }
  colnames(X) <- colnames(fit$x)
  X
}

obs_names <- function(fit) {
  rn <- rownames(fit$x)
  if (is.null(rn)) as.character(seq_along(fit$y)) else rn
}
