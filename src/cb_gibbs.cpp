// The Gibbs iterations of continuous-Bernoulli regression, one .Call per
// chain.
//
// Observation i is the mean y_i of m_i = phi b_i continuous-Bernoulli draws
// with natural parameter eta_i = x_i' beta; its density in eta is
//   m IH_m(m y) exp(m eta y) C(eta)^m,   C(eta) = eta / (e^eta - 1),
// IH_m the Irwin-Hall density.  C(eta) is e^(-eta/2) times the Laplace
// transform of KG(1, 0) at eta^2/2, so given omega_i ~ KG(m_i, eta_i) the
// likelihood is a Gaussian kernel in eta, and with the prior
// beta ~ N(m0, P0^-1) the blocked Gibbs sampler is
//   phi   | beta        finite support, omega integrated out:
//                       log p(phi | beta) = log pi(phi) + L(phi) + phi S(beta),
//                       S = sum_i b_i (eta_i y_i + log C(eta_i)),
//                       L(phi) = sum_i log(m_i IH_{m_i}(m_i y_i)) (y alone);
//   omega | beta, phi   omega_i ~ KG(phi b_i, eta_i);
//   beta  | omega, phi  N(Q^-1 r, Q^-1),  Q = X' diag(omega) X + P0,
//                       r = phi X' (b (y - 1/2)) + P0 m0.
// The caller passes log pi(phi) + L(phi) for phi = 1..phi_max, computed once,
// so that an iteration's phi step costs one pass over eta.
//
// The draws of iteration t, in this order: one uniform for phi (only when
// phi is estimated); the KG draws of omega_1, ..., omega_n, exactly those of
// rkg(n, phi * b, eta, method); p normals z.  Then with Q = R'R (R upper),
//   beta = R^-1 (R'^-1 r + z),
// whose mean is Q^-1 r and whose covariance is R^-1 R'^-1 = Q^-1.
#define USE_FC_LEN_T
#include "zelko_workers.h"
#include <R_ext/BLAS.h>
#include <R_ext/Lapack.h>
#include <Rmath.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#ifndef FCONE
#define FCONE
#endif

// log(sinh(h) / h) for h >= 0.  Below h = 1/2 from the Taylor series of
// sinh(h)/h - 1 = h^2/3! + h^4/5! + ..., through log1p (the terms after
// h^14/15! are below 1e-18 of the sum there); above, from
// sinh(h) = e^h (1 - e^(-2h)) / 2, which cannot overflow.
double cb_log_sinhc(double h) {
  if (h < 0.5) {
    const double s = h * h;
    const double excess =
        s / 6.0 *
        (1.0 + s / 20.0 *
                   (1.0 + s / 42.0 *
                              (1.0 + s / 72.0 * (1.0 + s / 110.0 * (1.0 + s / 156.0 * (1.0 + s / 210.0))))));
    return std::log1p(excess);
  }
  return h - std::log(2.0 * h) + std::log1p(-std::exp(-2.0 * h));
}

// log C(eta) = log(eta / (e^eta - 1)).  Since e^eta - 1 = 2 e^(eta/2) sinh(eta/2),
//   C(eta) = e^(-eta/2) (eta/2) / sinh(eta/2),
// and log C(eta) = -eta/2 - log(sinh(h)/h) with h = |eta|/2: no overflow for
// large |eta| and no cancellation near 0, where log C(eta) = -eta/2 - eta^2/24 + ...
double cb_log_norm_const(double eta) {
  return -0.5 * eta - cb_log_sinhc(0.5 * std::fabs(eta));
}

namespace {

// Ticks of work (KG(1) draws and observations) between two polls for an
// interrupt: some milliseconds, so that with a large n every iteration
// polls and with a tiny n every few hundred do.
constexpr long long poll_every = 1LL << 14;

[[noreturn]] void stop_not_finite(long long t) {
  Rcpp::stop("the linear predictor is not finite at iteration %d: the posterior may be improper; "
             "give a stronger prior",
             t);
}

// eta = X beta.
void linear_predictor(const CbChainInput& d, const double* beta, double* eta) {
  const char trans = 'N';
  const double one = 1.0, zero = 0.0;
  const int inc = 1;
  F77_CALL(dgemv)(&trans, &d.n, &d.p, &one, d.X, &d.n, beta, &inc, &zero, eta, &inc FCONE);
}

// log C(eta) of the response law: the part of log p(y | eta) that, with
// eta y, the phi step weighs.
double law_log_norm_const(CbLaw law, double eta) {
  switch (law) {
    case CbLaw::continuous_bernoulli:
      return cb_log_norm_const(eta);
  }
  return R_NaN;
}

// phi | beta: w_j = log_phi_weight[j] + j S for j = 1..phi_max, and the
// smallest phi whose cumulative weight sum_{j <= phi} e^(w_j - max w)
// reaches u times the total, u one uniform.  Only the support (the j - 1
// whose log_phi_weight is finite, in increasing order) is visited: the rest
// have weight e^-Inf = 0, which adds exactly nothing to the sums and is
// never chosen, so the draw is the one over all of 1..phi_max, at the cost
// of the support (195 points of the default prior's 10000).  weight has
// support.size() elements.
int draw_phi(const CbChainInput& d, const std::vector<int>& support, const double* eta,
             double* weight, long long t) {
  double S = 0.0;
  for (int i = 0; i < d.n; ++i) S += d.b[i] * (eta[i] * d.y[i] + law_log_norm_const(d.law, eta[i]));
  if (!std::isfinite(S)) stop_not_finite(t);
  const int k_max = static_cast<int>(support.size());
  double top = R_NegInf;
  for (int k = 0; k < k_max; ++k) {
    weight[k] = d.log_phi_weight[support[k]] + (support[k] + 1) * S;
    if (weight[k] > top) top = weight[k];
  }
  // At least one log_phi_weight is finite, and S is finite, so top is too.
  double total = 0.0;
  for (int k = 0; k < k_max; ++k) {
    weight[k] = std::exp(weight[k] - top);
    total += weight[k];
  }
  const double target = unif_rand() * total;
  double cumulative = 0.0;
  int last_positive = support[0] + 1;
  for (int k = 0; k < k_max; ++k) {
    if (weight[k] > 0.0) last_positive = support[k] + 1;
    cumulative += weight[k];
    if (cumulative >= target && weight[k] > 0.0) return support[k] + 1;
  }
  // Not reached: the partial sum at the last positive weight is the total
  // itself (the same additions in the same order), and u < 1.  The loop is
  // bounded all the same, so that no generator can walk it past the table.
  return last_positive;
}

// omega_i ~ KG(phi b_i, eta_i), i = 1..n in order, by the sampler that
// rkg(method =) uses element by element, so the draws are rkg's: with
// method "fast" a phi b_i from kg_inversion_from on is the quantile of one
// uniform (rkg_real_b), at a cost that does not grow with phi.
void draw_omega(const CbChainInput& d, int phi, const double* eta, double* omega, long long t,
                long long& work) {
  for (int i = 0; i < d.n; ++i) {
    const int count = phi * d.b[i];
    omega[i] = d.fast ? rkg_real_b(count, eta[i]) : rkg_b(count, eta[i]);
    if (!std::isfinite(omega[i])) stop_not_finite(t);
    work += count < kg_inversion_from ? count : kg_inversion_from;
  }
}

// sum_i u_i v_i over n elements, in four partial sums: independent
// additions that the processor overlaps, where one running sum would wait
// for each addition in turn.
double dot(const double* u, const double* v, int n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += u[i] * v[i];
    s1 += u[i + 1] * v[i + 1];
    s2 += u[i + 2] * v[i + 2];
    s3 += u[i + 3] * v[i + 3];
  }
  for (; i < n; ++i) s0 += u[i] * v[i];
  return (s0 + s1) + (s2 + s3);
}

// The upper triangle of Q = X' diag(omega) X + P0, column k of X' diag(omega) X
// from the products omega_i x_ik, formed once per column in weighted (n
// elements of scratch): n p products and n p (p + 1) / 2 multiply-adds, half
// the work of the full product R's crossprod() makes.
void precision(const CbChainInput& d, const double* omega, double* weighted, double* Q) {
  const int n = d.n, p = d.p;
  for (int k = 0; k < p; ++k) {
    const double* xk = d.X + static_cast<R_xlen_t>(k) * n;
    for (int i = 0; i < n; ++i) weighted[i] = omega[i] * xk[i];
    for (int j = 0; j <= k; ++j) {
      Q[j + k * p] = dot(d.X + static_cast<R_xlen_t>(j) * n, weighted, n) + d.prior_precision[j + k * p];
    }
  }
}

// beta | omega, phi: Q = R'R, then beta = R^-1 (R'^-1 r + z) with p normals z.
// Q is overwritten by R; rhs has p elements of scratch.
void draw_beta(const CbChainInput& d, int phi, double* Q, double* rhs, double* beta, long long t) {
  const int p = d.p, inc = 1;
  const char upper = 'U', trans = 'T', notrans = 'N', nonunit = 'N';
  int info = 0;
  F77_CALL(dpotrf)(&upper, &p, Q, &p, &info FCONE);
  if (info != 0) {
    Rcpp::stop("X' diag(omega) X + prior_precision is not positive definite at iteration %d: "
               "the posterior may be improper; give a stronger prior",
               t);
  }
  for (int j = 0; j < p; ++j) rhs[j] = phi * d.xt_kappa[j] + d.prior_term[j];
  F77_CALL(dtrsv)(&upper, &trans, &nonunit, &p, Q, &p, rhs, &inc FCONE FCONE FCONE);
  for (int j = 0; j < p; ++j) rhs[j] += norm_rand();
  F77_CALL(dtrsv)(&upper, &notrans, &nonunit, &p, Q, &p, rhs, &inc FCONE FCONE FCONE);
  for (int j = 0; j < p; ++j) beta[j] = rhs[j];
}

}  // namespace

void cb_gibbs_chain(const CbChainInput& d, double* beta_draws, int* phi_draws) {
  // All scratch memory is taken here, none inside the iterations.
  std::vector<double> beta(d.beta_start, d.beta_start + d.p);
  std::vector<double> eta(d.n), omega(d.n), weighted(d.n), Q(static_cast<size_t>(d.p) * d.p), rhs(d.p);
  std::vector<int> support;
  for (int j = 0; j < d.phi_max; ++j) {
    if (std::isfinite(d.log_phi_weight[j])) support.push_back(j);
  }
  std::vector<double> weight(support.size());
  const bool estimate_phi = d.phi_max > 0;
  int phi = d.phi;
  long long work = 0;
  const long long iterations = d.warmup + static_cast<long long>(d.n_iter) * d.thin;
  for (long long t = 1; t <= iterations; ++t) {
    linear_predictor(d, beta.data(), eta.data());
    for (int i = 0; i < d.n; ++i) {
      if (!std::isfinite(eta[i])) stop_not_finite(t);
    }
    if (estimate_phi) phi = draw_phi(d, support, eta.data(), weight.data(), t);
    draw_omega(d, phi, eta.data(), omega.data(), t, work);
    precision(d, omega.data(), weighted.data(), Q.data());
    draw_beta(d, phi, Q.data(), rhs.data(), beta.data(), t);
    if (t > d.warmup && (t - d.warmup) % d.thin == 0) {
      const long long k = (t - d.warmup) / d.thin - 1;
      for (int j = 0; j < d.p; ++j) beta_draws[k + static_cast<long long>(j) * d.n_iter] = beta[j];
      phi_draws[k] = phi;
    }
    // An interrupt throws: the caller's random-number scope stores R's
    // generator state on the way out.
    work += d.n + 1;
    if (work >= poll_every) {
      work = 0;
      Rcpp::checkUserInterrupt();
    }
  }
}

// ---------------------------------------------------------------------------
// The entry point: the chain's named list, the result, and the random-number
// scope.

namespace {

// The R side (cb_model() in R/cb-fit.R) owns the meaning of every argument
// and the user's messages.  These checks only keep a direct .Call from
// reading outside a vector, dividing by a zero thin, or handing the samplers
// a count they cannot take.
SEXP element(SEXP list, const char* name) {
  if (TYPEOF(list) != VECSXP) Rcpp::stop("the chain's data must be a named list");
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < XLENGTH(list); ++i) {
    if (names != R_NilValue && std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) {
      return VECTOR_ELT(list, i);
    }
  }
  Rcpp::stop("the chain's data has no element '%s'", name);
}

const double* real_vector(SEXP x, const char* name, R_xlen_t length) {
  if (TYPEOF(x) != REALSXP || XLENGTH(x) != length) {
    Rcpp::stop("'%s' must be a double vector of length %d", name, static_cast<long long>(length));
  }
  return REAL(x);
}

int int_scalar(SEXP x, const char* name, int min) {
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != 1 || INTEGER(x)[0] == NA_INTEGER || INTEGER(x)[0] < min) {
    Rcpp::stop("'%s' must be one integer >= %d", name, min);
  }
  return INTEGER(x)[0];
}

bool flag(SEXP x, const char* name) {
  if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL) {
    Rcpp::stop("'%s' must be TRUE or FALSE", name);
  }
  return LOGICAL(x)[0] != 0;
}

// The n x p dimensions of a double matrix X.
void matrix_dims(SEXP x, const char* name, int* rows, int* cols) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x)) Rcpp::stop("'%s' must be a double matrix", name);
  *rows = Rf_nrows(x);
  *cols = Rf_ncols(x);
}

// b as the KG counts: KG(phi b_i, eta) is drawn as a sum of phi b_i KG(1)
// variables, so phi_most b_i must be a positive int.
const int* counts_of_b(SEXP b, int n, int phi_most) {
  if (TYPEOF(b) != INTSXP || XLENGTH(b) != n) Rcpp::stop("'b' must be an integer vector of length %d", n);
  const int* v = INTEGER(b);
  for (int i = 0; i < n; ++i) {
    if (v[i] < 1 || v[i] > INT_MAX / phi_most) {
      Rcpp::stop("'b' must be positive integers, with phi * b at most %d", INT_MAX);
    }
  }
  return v;
}

// R's allocation under unwind protection, so that a refusal unwinds the C++
// frames (and closes the random-number scope) before R resumes its error.
SEXP allocate_result(void* data) {
  const int* dims = static_cast<const int*>(data);  // n_iter, p
  SEXP beta = PROTECT(Rf_allocMatrix(REALSXP, dims[0], dims[1]));
  SEXP phi = PROTECT(Rf_allocVector(INTSXP, dims[0]));
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar("beta"));
  SET_STRING_ELT(names, 1, Rf_mkChar("phi"));
  Rf_setAttrib(result, R_NamesSymbol, names);
  SET_VECTOR_ELT(result, 0, beta);
  SET_VECTOR_ELT(result, 1, phi);
  UNPROTECT(4);
  return result;
}

}  // namespace

RcppExport SEXP _zelko_call_cb_gibbs(SEXP chain) {
  BEGIN_RCPP
  Rcpp::RObject result;
  CbChainInput d;
  const int law = int_scalar(element(chain, "law"), "law", 0);
  if (law != static_cast<int>(CbLaw::continuous_bernoulli)) Rcpp::stop("'law' must be 0, the continuous Bernoulli law");
  d.law = static_cast<CbLaw>(law);
  SEXP X = element(chain, "X");
  matrix_dims(X, "X", &d.n, &d.p);
  if (d.n < 1 || d.p < 1) Rcpp::stop("'X' must have a row and a column at least");
  d.X = REAL(X);
  d.y = real_vector(element(chain, "y"), "y", d.n);
  d.xt_kappa = real_vector(element(chain, "xt_kappa"), "xt_kappa", d.p);
  SEXP precision = element(chain, "prior_precision");
  int rows = 0, cols = 0;
  matrix_dims(precision, "prior_precision", &rows, &cols);
  if (rows != d.p || cols != d.p) Rcpp::stop("'prior_precision' must be a %d x %d matrix", d.p, d.p);
  d.prior_precision = REAL(precision);
  d.prior_term = real_vector(element(chain, "prior_term"), "prior_term", d.p);
  d.beta_start = real_vector(element(chain, "beta_start"), "beta_start", d.p);
  d.phi = int_scalar(element(chain, "phi"), "phi", 1);
  SEXP log_phi_weight = element(chain, "log_phi_weight");
  if (TYPEOF(log_phi_weight) != REALSXP || XLENGTH(log_phi_weight) > INT_MAX) {
    Rcpp::stop("'log_phi_weight' must be a double vector");
  }
  d.log_phi_weight = REAL(log_phi_weight);
  d.phi_max = static_cast<int>(XLENGTH(log_phi_weight));
  if (d.phi_max > 0 && d.phi > d.phi_max) Rcpp::stop("'phi' must be at most length(log_phi_weight)");
  // draw_phi visits the finite weights and needs one at least
  bool any_finite = d.phi_max == 0;
  for (int j = 0; j < d.phi_max && !any_finite; ++j) any_finite = std::isfinite(d.log_phi_weight[j]);
  if (!any_finite) Rcpp::stop("'log_phi_weight' must have a finite value");
  d.b = counts_of_b(element(chain, "b"), d.n, d.phi_max > 0 ? d.phi_max : d.phi);
  d.n_iter = int_scalar(element(chain, "n_iter"), "n_iter", 0);
  d.warmup = int_scalar(element(chain, "warmup"), "warmup", 0);
  d.thin = int_scalar(element(chain, "thin"), "thin", 1);
  d.fast = flag(element(chain, "fast"), "fast");

  int dims[2] = {d.n_iter, d.p};
  result = Rcpp::unwindProtect(allocate_result, dims);
  double* beta_draws = REAL(VECTOR_ELT(result, 0));
  int* phi_draws = INTEGER(VECTOR_ELT(result, 1));
  {
    Rcpp::RNGScope rng_scope;
    cb_gibbs_chain(d, beta_draws, phi_draws);
  }
  return result;
  END_RCPP
}
