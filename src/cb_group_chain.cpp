// The Gibbs iterations of continuous-Bernoulli regression with group-level
// effects, one .Call per chain.
//
// eta = X beta + Z u, with u the group-level effects: for each term k of the
// model, J_k levels of its grouping factor and K_k coefficients per level,
// u_kj ~ N(0, Sigma_k) independently over levels.  The columns of Z and the
// elements of u are ordered term by term, and within a term level by level,
// the K_k coefficients of a level adjacent (the order of lme4's Zt), so the
// prior precision of u is blockdiag over terms of I_J kron Sigma_k^-1.
//
// The augmentation is cb_gibbs.cpp's: omega_i ~ KG(phi b_i, eta_i) makes the
// likelihood a Gaussian kernel in eta, so theta = (beta, u) given omega is
// normal with
//   Q = [X Z]' diag(omega) [X Z] + blockdiag(P0, I_J1 kron Sigma_1^-1, ...),
//   r = phi [X Z]' (b (y - 1/2)) + [P0 m0; 0],   theta ~ N(Q^-1 r, Q^-1).
// Q is formed dense, of order d = p + q, from the rows of Z (Z' in CSC),
// without forming Z dense: X' Omega X in n p (p + 1) / 2 multiply-adds,
// X' Omega Z in n r p and Z' Omega Z in n r (r + 1) / 2, r the non-zeros in a
// row of Z (the sum of K_k).  Its Cholesky factor costs d^3 / 3 flops and its
// memory is d^2 doubles: with n = 1e4, an iteration took 1.8 ms at q = 200,
// 13 ms at q = 500 and 0.9 s at q = 2000 (32 MB); the caller refuses
// p + q > 5000.
//
// Each Sigma_k has the Huang and Wand (2013) prior, marginally half-t(df_k,
// s_kl) on each standard deviation (and uniform correlations when df_k = 2):
//   Sigma | a ~ IW(df + K - 1, 2 df diag(1/a)),   a_l ~ IG(1/2, 1/s_l^2),
// with the conjugate updates
//   a_l | Sigma   ~ IG((df + K) / 2, df (Sigma^-1)_ll + 1/s_l^2),
//   Sigma | u, a  ~ IW(df + K - 1 + J, sum_j u_j u_j' + 2 df diag(1/a)).
// For K = 1 this is sigma^2 | a ~ IG(df/2, df/a): sigma half-t(df, s).
// The dispersion phi, when estimated, is drawn as in cb_gibbs.cpp, omega
// integrated out: log p(phi | eta) = log pi(phi) + L(phi) + phi S(eta).
//
// The draws of iteration t, in this order:
//   1. the KG draws of omega_1, ..., omega_n, exactly rkg(n, phi * b, eta,
//      method) with eta from iteration t - 1 (from the start at t = 1);
//   2. p + q normals z, theta = R^-1 (R'^-1 r + z) with Q = R'R;
//   3. for each term k in order: K gammas for a_1..a_K (a_l = 1/G_l with G_l
//      ~ Gamma((df + K)/2, rate df (Sigma^-1)_ll + 1/s_l^2), Sigma of
//      iteration t - 1), then Sigma's inverse Wishart by Bartlett's
//      decomposition: for rows l = 1..K, one chi-square with nu - l + 1
//      degrees of freedom (R's rchisq, one gamma) and then l - 1 normals;
//   4. when phi is estimated, one uniform that selects phi given the eta of
//      step 2.
// (phi, omega) | theta are thus drawn jointly across steps 4 and 1, phi
// with omega integrated out.
#define USE_FC_LEN_T
#include "zelko_workers.h"
#include <R_ext/Lapack.h>
#include <R_ext/BLAS.h>
#include <Rmath.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#ifndef FCONE
#define FCONE
#endif

namespace {

// Ticks of work (KG(1) draws, observations, entries of Q) between two polls
// for an interrupt.
constexpr long long poll_every = 1LL << 14;

[[noreturn]] void stop_not_finite(long long t) {
  Rcpp::stop("the linear predictor is not finite at iteration %d: the posterior may be improper; "
             "give a stronger prior",
             t);
}

// eta = X beta + Z u, Z taken by rows.
void linear_predictor(const CbGroupChainInput& d, const double* theta, double* eta, long long t) {
  const char trans = 'N';
  const double one = 1.0, zero = 0.0;
  const int inc = 1;
  F77_CALL(dgemv)(&trans, &d.n, &d.p, &one, d.X, &d.n, theta, &inc, &zero, eta, &inc FCONE);
  const double* u = theta + d.p;
  for (int i = 0; i < d.n; ++i) {
    for (int e = d.zt_p[i]; e < d.zt_p[i + 1]; ++e) eta[i] += d.zt_x[e] * u[d.zt_i[e]];
    if (!std::isfinite(eta[i])) stop_not_finite(t);
  }
}

// omega_i ~ KG(phi b_i, eta_i), i = 1..n in order, by rkg's sampler
// (method "fast": by inversion from phi b_i = kg_inversion_from on).
void draw_omega(const CbGroupChainInput& d, int phi, const double* eta, double* omega, long long t,
                long long& work) {
  for (int i = 0; i < d.n; ++i) {
    const int count = phi * d.b_count[i];
    omega[i] = d.fast ? rkg_real_b(count, eta[i]) : rkg_b(count, eta[i]);
    if (!std::isfinite(omega[i])) stop_not_finite(t);
    work += count < kg_inversion_from ? count : kg_inversion_from;
  }
}

// The upper triangle of Q (d x d, column-major) given omega and the
// precisions W_k = Sigma_k^-1 (K_k x K_k each, stacked in W).
void joint_precision(const CbGroupChainInput& d, const double* omega, const double* W,
                     double* weighted, double* Q) {
  const int n = d.n, p = d.p, dim = d.p + d.q;
  std::fill(Q, Q + static_cast<size_t>(dim) * dim, 0.0);
  for (int k = 0; k < p; ++k) {
    const double* xk = d.X + static_cast<R_xlen_t>(k) * n;
    for (int i = 0; i < n; ++i) weighted[i] = omega[i] * xk[i];
    for (int j = 0; j <= k; ++j) {
      const double* xj = d.X + static_cast<R_xlen_t>(j) * n;
      double s = 0.0;
      for (int i = 0; i < n; ++i) s += xj[i] * weighted[i];
      Q[j + static_cast<size_t>(k) * dim] = s + d.prior_precision[j + k * p];
    }
  }
  // Row i of [X Z] adds omega_i z_ic x_ik to Q[k, p + c] and
  // omega_i z_ic z_ic' to Q[p + c, p + c'] for c <= c' (the row indices of
  // a dgCMatrix column are increasing).
  for (int i = 0; i < n; ++i) {
    for (int e = d.zt_p[i]; e < d.zt_p[i + 1]; ++e) {
      const size_t col = static_cast<size_t>(p + d.zt_i[e]) * dim;
      const double w = omega[i] * d.zt_x[e];
      for (int k = 0; k < p; ++k) Q[k + col] += w * d.X[i + static_cast<R_xlen_t>(k) * n];
      for (int f = d.zt_p[i]; f <= e; ++f) Q[p + d.zt_i[f] + col] += w * d.zt_x[f];
    }
  }
  for (int k = 0, offset = 0; k < d.n_terms; ++k) {
    const int K = d.term_K[k];
    const double* Wk = W + d.term_W[k];
    for (int j = 0; j < d.term_J[k]; ++j, offset += K) {
      for (int l = 0; l < K; ++l) {
        for (int m = 0; m <= l; ++m) Q[p + offset + m + static_cast<size_t>(p + offset + l) * dim] += Wk[m + l * K];
      }
    }
  }
}

// theta | omega, phi: Q = R'R, theta = R^-1 (R'^-1 r + z) with d normals z.
void draw_theta(const CbGroupChainInput& d, int phi, double* Q, double* theta, long long t) {
  const int dim = d.p + d.q, inc = 1;
  const char upper = 'U', trans = 'T', notrans = 'N', nonunit = 'N';
  int info = 0;
  F77_CALL(dpotrf)(&upper, &dim, Q, &dim, &info FCONE);
  if (info != 0) {
    Rcpp::stop("the precision of the coefficients and group-level effects is not positive definite "
               "at iteration %d: the posterior may be improper; give a stronger prior",
               t);
  }
  for (int j = 0; j < dim; ++j) theta[j] = phi * d.kappa_term[j] + (j < d.p ? d.prior_term[j] : 0.0);
  F77_CALL(dtrsv)(&upper, &trans, &nonunit, &dim, Q, &dim, theta, &inc FCONE FCONE FCONE);
  for (int j = 0; j < dim; ++j) theta[j] += norm_rand();
  F77_CALL(dtrsv)(&upper, &notrans, &nonunit, &dim, Q, &dim, theta, &inc FCONE FCONE FCONE);
}

// Small dense K x K matrices, column-major, for the covariance steps.

// The lower Cholesky factor L of a symmetric positive definite A (A = L L'),
// in place; the upper triangle is zeroed.  False when A is not positive
// definite.
bool cholesky_lower(int K, double* A) {
  for (int j = 0; j < K; ++j) {
    double s = A[j + j * K];
    for (int m = 0; m < j; ++m) s -= A[j + m * K] * A[j + m * K];
    if (!(s > 0.0)) return false;
    const double ljj = std::sqrt(s);
    A[j + j * K] = ljj;
    for (int i = j + 1; i < K; ++i) {
      double v = A[i + j * K];
      for (int m = 0; m < j; ++m) v -= A[i + m * K] * A[j + m * K];
      A[i + j * K] = v / ljj;
    }
    for (int i = 0; i < j; ++i) A[i + j * K] = 0.0;
  }
  return true;
}

// The inverse of a lower triangular L, by forward substitution column by
// column, into Linv (lower).
void invert_lower(int K, const double* L, double* Linv) {
  for (int c = 0; c < K; ++c) {
    for (int i = 0; i < K; ++i) {
      double v = i == c ? 1.0 : 0.0;
      for (int m = c; m < i; ++m) v -= L[i + m * K] * Linv[m + c * K];
      Linv[i + c * K] = i < c ? 0.0 : v / L[i + i * K];
    }
  }
}

// Scratch for one term's covariance step.
struct CovarianceScratch {
  std::vector<double> psi, A, Ainv, C, Cinv, T;
  explicit CovarianceScratch(int K_max)
      : psi(K_max * K_max), A(K_max * K_max), Ainv(K_max * K_max), C(K_max * K_max),
        Cinv(K_max * K_max), T(K_max * K_max) {}
};

// Term k's a | Sigma and then Sigma | u, a, overwriting Sigma_k and
// W_k = Sigma_k^-1.  Sigma ~ IW(nu, Psi) is Sigma^-1 ~ W(nu, Psi^-1); with
// Psi = C C' and Bartlett's A (A A' ~ W(nu, I)), Sigma^-1 = C'^-1 A A' C^-1,
// so Sigma = T T' with T = C A'^-1 and Sigma^-1 = G' G with G = A' C^-1.
void draw_covariance(const CbGroupChainInput& d, int k, const double* u, double* Sigma, double* W,
                     CovarianceScratch& s, long long t) {
  const int K = d.term_K[k], J = d.term_J[k];
  const double df = d.term_df[k];
  const double* scale = d.term_scale + d.term_coef[k];
  double* Sk = Sigma + d.term_W[k];
  double* Wk = W + d.term_W[k];
  const double* uk = u + d.term_u[k];
  double* psi = s.psi.data();
  std::fill(psi, psi + K * K, 0.0);
  for (int l = 0; l < K; ++l) {
    const double rate = df * Wk[l + l * K] + 1.0 / (scale[l] * scale[l]);
    const double a = 1.0 / Rf_rgamma(0.5 * (df + K), 1.0 / rate);
    psi[l + l * K] = 2.0 * df / a;
  }
  for (int j = 0; j < J; ++j) {
    const double* uj = uk + j * K;
    for (int l = 0; l < K; ++l) {
      for (int m = 0; m < K; ++m) psi[m + l * K] += uj[m] * uj[l];
    }
  }
  const double nu = df + K - 1 + J;
  double* A = s.A.data();
  std::fill(A, A + K * K, 0.0);
  for (int l = 0; l < K; ++l) {
    A[l + l * K] = std::sqrt(Rf_rchisq(nu - l));
    for (int m = 0; m < l; ++m) A[l + m * K] = norm_rand();
  }
  double* C = s.C.data();
  std::copy(psi, psi + K * K, C);
  // A's diagonal is positive unless a chi-square came out 0.
  bool proper = cholesky_lower(K, C);
  for (int l = 0; l < K; ++l) proper = proper && A[l + l * K] > 0.0;
  if (!proper) Rcpp::stop("a group-level covariance is not positive definite at iteration %d", t);
  double* Ainv = s.Ainv.data();
  double* Cinv = s.Cinv.data();
  double* T = s.T.data();
  invert_lower(K, A, Ainv);
  invert_lower(K, C, Cinv);
  // T = C Ainv', lower; Sigma = T T'.
  for (int i = 0; i < K; ++i) {
    for (int j = 0; j < K; ++j) {
      double v = 0.0;
      for (int m = 0; m <= j && m <= i; ++m) v += C[i + m * K] * Ainv[j + m * K];
      T[i + j * K] = v;
    }
  }
  for (int i = 0; i < K; ++i) {
    for (int j = 0; j < K; ++j) {
      double v = 0.0;
      for (int m = 0; m < K; ++m) v += T[i + m * K] * T[j + m * K];
      Sk[i + j * K] = v;
    }
  }
  // G = A' Cinv, upper (kept in T); W = G' G.
  for (int i = 0; i < K; ++i) {
    for (int j = 0; j < K; ++j) {
      double v = 0.0;
      for (int m = std::max(i, j); m < K; ++m) v += A[m + i * K] * Cinv[m + j * K];
      T[i + j * K] = v;
    }
  }
  for (int i = 0; i < K; ++i) {
    for (int j = 0; j < K; ++j) {
      double v = 0.0;
      for (int m = 0; m < K; ++m) v += T[m + i * K] * T[m + j * K];
      Wk[i + j * K] = v;
    }
  }
}

// phi | eta: w_j = log_phi_weight[j] + j S(eta), j = 1..phi_max,
// S = sum_i b_i (eta_i y_i + log C(eta_i)); the smallest phi whose
// cumulative weight reaches u times the total, u one uniform.
int draw_phi(const CbGroupChainInput& d, const double* eta, double* weight, long long t) {
  double S = 0.0;
  for (int i = 0; i < d.n; ++i) S += d.b[i] * (eta[i] * d.y[i] + cb_log_norm_const(eta[i]));
  if (!std::isfinite(S)) stop_not_finite(t);
  double top = R_NegInf;
  for (int j = 0; j < d.phi_max; ++j) {
    weight[j] = d.log_phi_weight[j] + (j + 1) * S;
    if (weight[j] > top) top = weight[j];
  }
  double total = 0.0;
  for (int j = 0; j < d.phi_max; ++j) {
    weight[j] = std::exp(weight[j] - top);
    total += weight[j];
  }
  const double target = unif_rand() * total;
  double cumulative = 0.0;
  int last_positive = 1;
  for (int j = 0; j < d.phi_max; ++j) {
    if (weight[j] > 0.0) last_positive = j + 1;
    cumulative += weight[j];
    if (cumulative >= target && weight[j] > 0.0) return j + 1;
  }
  // The partial sum at the last positive weight is the total and u < 1, so
  // this is not reached; the loop stays bounded for any generator.
  return last_positive;
}

// The standard deviations sqrt(Sigma_ll) of every term, and the
// correlations Sigma_lm / (sd_l sd_m) for l < m, m-major within a term
// (l = 1, m = 2; then l = 1, 2, m = 3; ...), into row `row` of the
// n_iter-row column-major outputs.
void store_covariances(const CbGroupChainInput& d, const double* Sigma, double* sd_draws,
                       double* cor_draws, long long row) {
  long long sd_col = 0, cor_col = 0;
  for (int k = 0; k < d.n_terms; ++k) {
    const int K = d.term_K[k];
    const double* Sk = Sigma + d.term_W[k];
    for (int l = 0; l < K; ++l) sd_draws[row + (sd_col + l) * d.n_iter] = std::sqrt(Sk[l + l * K]);
    for (int m = 1; m < K; ++m) {
      for (int l = 0; l < m; ++l, ++cor_col) {
        cor_draws[row + cor_col * d.n_iter] = Sk[l + m * K] / std::sqrt(Sk[l + l * K] * Sk[m + m * K]);
      }
    }
    sd_col += K;
  }
}

}  // namespace

void cb_group_chain(const CbGroupChainInput& d, CbGroupChainOutput& out) {
  const int dim = d.p + d.q;
  int K_max = 1, W_size = 0;
  for (int k = 0; k < d.n_terms; ++k) {
    K_max = std::max(K_max, d.term_K[k]);
    W_size += d.term_K[k] * d.term_K[k];
  }
  // All scratch memory is taken here, none inside the iterations.
  std::vector<double> theta(d.theta_start, d.theta_start + dim);
  std::vector<double> Sigma(d.sigma_start, d.sigma_start + W_size), W(W_size);
  std::vector<double> eta(d.n), omega(d.n), weighted(d.n), Q(static_cast<size_t>(dim) * dim);
  std::vector<double> weight(d.phi_max);
  CovarianceScratch scratch(K_max);
  for (int k = 0; k < d.n_terms; ++k) {
    // W_k = Sigma_k^-1 from the start, through its Cholesky factor.
    const int K = d.term_K[k];
    std::vector<double> L(Sigma.begin() + d.term_W[k], Sigma.begin() + d.term_W[k] + K * K), Linv(K * K);
    if (!cholesky_lower(K, L.data())) Rcpp::stop("the starting group-level covariances must be positive definite");
    invert_lower(K, L.data(), Linv.data());
    for (int i = 0; i < K; ++i) {
      for (int j = 0; j < K; ++j) {
        double v = 0.0;
        for (int m = std::max(i, j); m < K; ++m) v += Linv[m + i * K] * Linv[m + j * K];
        W[d.term_W[k] + i + j * K] = v;
      }
    }
  }
  int phi = d.phi;
  long long work = 0;
  const long long iterations = d.warmup + static_cast<long long>(d.n_iter) * d.thin;
  linear_predictor(d, theta.data(), eta.data(), 0);
  for (long long t = 1; t <= iterations; ++t) {
    draw_omega(d, phi, eta.data(), omega.data(), t, work);
    joint_precision(d, omega.data(), W.data(), weighted.data(), Q.data());
    draw_theta(d, phi, Q.data(), theta.data(), t);
    linear_predictor(d, theta.data(), eta.data(), t);
    for (int k = 0; k < d.n_terms; ++k) {
      draw_covariance(d, k, theta.data() + d.p, Sigma.data(), W.data(), scratch, t);
    }
    if (d.phi_max > 0) phi = draw_phi(d, eta.data(), weight.data(), t);
    if (t > d.warmup && (t - d.warmup) % d.thin == 0) {
      const long long row = (t - d.warmup) / d.thin - 1;
      for (int j = 0; j < d.p; ++j) out.beta[row + static_cast<long long>(j) * d.n_iter] = theta[j];
      for (int j = 0; j < d.q; ++j) out.u[row + static_cast<long long>(j) * d.n_iter] = theta[d.p + j];
      store_covariances(d, Sigma.data(), out.sd, out.cor, row);
      out.phi[row] = phi;
    }
    // An interrupt throws: the caller's random-number scope stores R's
    // generator state on the way out.
    work += d.n + static_cast<long long>(dim) * dim / 8 + 1;
    if (work >= poll_every) {
      work = 0;
      Rcpp::checkUserInterrupt();
    }
  }
}

// ---------------------------------------------------------------------------
// The entry point: one named list of arguments, its checks, the result and
// the random-number scope.  The R side (cb_model() in R/cb-fit.R,
// cb_group_structure() and group_prior_values() in R/cb-group.R) owns the
// meaning of every argument and the user's messages: y in [0, 1], finite
// values, positive df and scales, a phi of positive weight.  These checks
// only keep a direct .Call from reading or writing outside an array: the
// types and lengths, the sparse indices of Z', the K and J that size the
// arrays, the start of phi within its weight table, and the KG counts
// phi * b that the samplers take as ints.

namespace {

SEXP element(SEXP args, const char* name) {
  SEXP names = Rf_getAttrib(args, R_NamesSymbol);
  for (R_xlen_t j = 0; j < XLENGTH(args); ++j) {
    if (std::strcmp(CHAR(STRING_ELT(names, j)), name) == 0) return VECTOR_ELT(args, j);
  }
  Rcpp::stop("'args' has no element '%s'", name);
}

const double* doubles(SEXP args, const char* name, R_xlen_t length) {
  SEXP x = element(args, name);
  if (TYPEOF(x) != REALSXP || XLENGTH(x) != length) {
    Rcpp::stop("'%s' must be a double vector of length %d", name, static_cast<long long>(length));
  }
  return REAL(x);
}

const int* ints(SEXP args, const char* name, R_xlen_t length) {
  SEXP x = element(args, name);
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != length) {
    Rcpp::stop("'%s' must be an integer vector of length %d", name, static_cast<long long>(length));
  }
  return INTEGER(x);
}

int int_scalar(SEXP args, const char* name, int min) {
  const int v = ints(args, name, 1)[0];
  if (v == NA_INTEGER || v < min) Rcpp::stop("'%s' must be one integer >= %d", name, min);
  return v;
}

// The rows of Z as the CSC arrays of Z' (q x n): column pointers from 0 to
// their length, rising, and row indices in [0, q) increasing within a
// column, which the upper triangle of Z' Omega Z relies on.
void check_rows_of_Z(const CbGroupChainInput& d, R_xlen_t nnz) {
  if (d.zt_p[0] != 0 || d.zt_p[d.n] != nnz) Rcpp::stop("'zt_p' must run from 0 to length(zt_i)");
  for (int i = 0; i < d.n; ++i) {
    if (d.zt_p[i + 1] < d.zt_p[i]) Rcpp::stop("'zt_p' must not decrease");
    for (int e = d.zt_p[i]; e < d.zt_p[i + 1]; ++e) {
      if (d.zt_i[e] < 0 || d.zt_i[e] >= d.q || (e > d.zt_p[i] && d.zt_i[e] <= d.zt_i[e - 1])) {
        Rcpp::stop("'zt_i' must be increasing row indices in [0, %d) within each column", d.q);
      }
    }
  }
}

struct TermLayout {
  std::vector<int> u, W, coef;  // offsets into u, the stacked K x K matrices, the K's
  int q = 0, W_size = 0, coefs = 0, correlations = 0;
};

TermLayout term_layout(const CbGroupChainInput& d) {
  TermLayout layout;
  for (int k = 0; k < d.n_terms; ++k) {
    const int K = d.term_K[k], J = d.term_J[k];
    if (K < 1 || J < 1 || K > 100 || J > INT_MAX / 100 || layout.q > INT_MAX - K * J) {
      Rcpp::stop("'term_K' must be in 1..100 and 'term_J' positive, with sum(term_K * term_J) an int");
    }
    layout.u.push_back(layout.q);
    layout.W.push_back(layout.W_size);
    layout.coef.push_back(layout.coefs);
    layout.q += K * J;
    layout.W_size += K * K;
    layout.coefs += K;
    layout.correlations += K * (K - 1) / 2;
  }
  return layout;
}

struct OutputSizes {
  int n_iter, p, q, coefs, correlations;
};

SEXP allocate_result(void* data) {
  const OutputSizes* s = static_cast<const OutputSizes*>(data);
  const char* names[] = {"beta", "u", "sd", "cor", "phi"};
  const int cols[] = {s->p, s->q, s->coefs, s->correlations};
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
  SEXP result_names = PROTECT(Rf_allocVector(STRSXP, 5));
  for (int j = 0; j < 5; ++j) SET_STRING_ELT(result_names, j, Rf_mkChar(names[j]));
  Rf_setAttrib(result, R_NamesSymbol, result_names);
  for (int j = 0; j < 4; ++j) SET_VECTOR_ELT(result, j, Rf_allocMatrix(REALSXP, s->n_iter, cols[j]));
  SET_VECTOR_ELT(result, 4, Rf_allocVector(INTSXP, s->n_iter));
  UNPROTECT(2);
  return result;
}

}  // namespace

RcppExport SEXP _zelko_call_cb_group_chain(SEXP args) {
  BEGIN_RCPP
  Rcpp::RObject result;
  if (TYPEOF(args) != VECSXP || Rf_getAttrib(args, R_NamesSymbol) == R_NilValue) {
    Rcpp::stop("'args' must be a named list");
  }
  CbGroupChainInput d;
  SEXP X = element(args, "X");
  if (TYPEOF(X) != REALSXP || !Rf_isMatrix(X)) Rcpp::stop("'X' must be a double matrix");
  d.n = Rf_nrows(X);
  d.p = Rf_ncols(X);
  if (d.n < 1 || d.p < 1) Rcpp::stop("'X' must have a row and a column at least");
  d.X = doubles(args, "X", static_cast<R_xlen_t>(d.n) * d.p);
  d.y = doubles(args, "y", d.n);
  d.n_terms = Rf_length(element(args, "term_K"));
  if (d.n_terms < 1) Rcpp::stop("'term_K' must have one element at least");
  d.term_K = ints(args, "term_K", d.n_terms);
  d.term_J = ints(args, "term_J", d.n_terms);
  d.term_df = doubles(args, "term_df", d.n_terms);
  const TermLayout layout = term_layout(d);
  d.q = layout.q;
  d.term_u = layout.u.data();
  d.term_W = layout.W.data();
  d.term_coef = layout.coef.data();
  d.term_scale = doubles(args, "term_scale", layout.coefs);
  d.zt_p = ints(args, "zt_p", static_cast<R_xlen_t>(d.n) + 1);
  const R_xlen_t nnz = Rf_xlength(element(args, "zt_i"));
  d.zt_i = ints(args, "zt_i", nnz);
  d.zt_x = doubles(args, "zt_x", nnz);
  check_rows_of_Z(d, nnz);
  const int dim = d.p + d.q;
  d.kappa_term = doubles(args, "kappa_term", dim);
  d.prior_precision = doubles(args, "prior_precision", static_cast<R_xlen_t>(d.p) * d.p);
  d.prior_term = doubles(args, "prior_term", d.p);
  d.theta_start = doubles(args, "theta_start", dim);
  d.sigma_start = doubles(args, "sigma_start", layout.W_size);
  SEXP w = element(args, "log_phi_weight");
  if (TYPEOF(w) != REALSXP || XLENGTH(w) > INT_MAX) Rcpp::stop("'log_phi_weight' must be a double vector");
  d.phi_max = static_cast<int>(XLENGTH(w));
  d.log_phi_weight = REAL(w);
  // phi starts inside its weight table; draw_phi returns an index of the
  // table whatever the weights, so they need no check here
  d.phi = int_scalar(args, "phi", 1);
  if (d.phi_max > 0 && d.phi > d.phi_max) Rcpp::stop("'phi' must be at most length(log_phi_weight)");
  // KG(phi b_i, eta) is drawn as a sum of phi b_i KG(1) variables: every
  // phi * b_i must be a positive int.
  const int phi_most = d.phi_max > 0 ? d.phi_max : d.phi;
  d.b_count = ints(args, "b", d.n);
  std::vector<double> b(d.n);
  for (int i = 0; i < d.n; ++i) {
    if (d.b_count[i] < 1 || d.b_count[i] > INT_MAX / phi_most) {
      Rcpp::stop("'b' must be positive integers, with phi * b at most %d", INT_MAX);
    }
    b[i] = d.b_count[i];
  }
  d.b = b.data();
  d.n_iter = int_scalar(args, "n_iter", 0);
  d.warmup = int_scalar(args, "warmup", 0);
  d.thin = int_scalar(args, "thin", 1);
  SEXP fast = element(args, "fast");
  if (TYPEOF(fast) != LGLSXP || XLENGTH(fast) != 1 || LOGICAL(fast)[0] == NA_LOGICAL) {
    Rcpp::stop("'fast' must be TRUE or FALSE");
  }
  d.fast = LOGICAL(fast)[0] != 0;

  OutputSizes sizes = {d.n_iter, d.p, d.q, layout.coefs, layout.correlations};
  result = Rcpp::unwindProtect(allocate_result, &sizes);
  CbGroupChainOutput out = {REAL(VECTOR_ELT(result, 0)), REAL(VECTOR_ELT(result, 1)),
                            REAL(VECTOR_ELT(result, 2)), REAL(VECTOR_ELT(result, 3)),
                            INTEGER(VECTOR_ELT(result, 4))};
  {
    Rcpp::RNGScope rng_scope;
    cb_group_chain(d, out);
  }
  return result;
  END_RCPP
}
