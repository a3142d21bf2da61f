// zelko: exact draws from the KG(b, c) laws, inverse-Gaussian and GIG(-3/2)
// draws, and the inverse-Gaussian and GIG(+-3/2) distribution functions.
//
// Every public worker of the library is declared here, once, grouped by
// family.  (inst/include/zelko.h is another file: the C++ interface that
// other packages reach through R_GetCCallable.)  Throughout, GIG(p, a, b) has density proportional to
// x^(p-1) exp(-(a x + b / x) / 2) on x > 0: a multiplies x, b multiplies 1/x.
//
// The samplers draw from R's generators and neither load nor store R's
// generator state: a caller outside the registered routines brackets its
// calls with GetRNGstate()/PutRNGstate() (or an Rcpp::RNGScope).
#ifndef ZELKO_WORKERS_H
#define ZELKO_WORKERS_H

#include <Rcpp.h>

// Distribution functions (gig_closed_form_cdf.cpp).  Pure, no validation: arguments
// outside a law's domain give NaN or an infinity through IEEE arithmetic.
double pinvgauss(double x, double a, double b);        // GIG(-1/2, a, b) = IG(sqrt(b/a), b)
double pgig_onehalf(double x, double a, double b);     // GIG(+3/2, a, b)
double pgig_negonehalf(double x, double a, double b);  // GIG(-3/2, a, b)
double log_sum_exp(double a, double b);                // log(e^a + e^b)
double pinvgauss_export(double x, double a, double b);
double pgig_onehalf_export(double x, double a, double b);
double pgig_negonehalf_export(double x, double a, double b);

// The inverse-Gaussian law IG(mu, lambda) for R's d/p/q functions
// (invgauss_dist.cpp), accurate in both tails.  The log_ forms take finite
// positive arguments; the others give statmod's limits at mu = 0, lambda = 0,
// lambda = Inf and mu = Inf, NaN for negative parameters and propagate NA.
double invgauss_log_cdf(double x, double mu, double lambda, bool lower);  // log P(X <= x) or log P(X > x)
double invgauss_log_density(double x, double mu, double lambda);
double invgauss_cdf(double x, double mu, double lambda, bool lower, bool log_p);
double invgauss_density(double x, double mu, double lambda, bool log_d);
double invgauss_quantile(double p, double mu, double lambda, bool lower, bool log_p);
RcppExport SEXP _zelko_call_dinvgauss(SEXP x, SEXP mean, SEXP shape, SEXP log_d);
RcppExport SEXP _zelko_call_pinvgauss(SEXP q, SEXP mean, SEXP shape, SEXP lower_tail, SEXP log_p);
RcppExport SEXP _zelko_call_qinvgauss(SEXP p, SEXP mean, SEXP shape, SEXP lower_tail, SEXP log_p);

// The GIG(3/2) and GIG(-3/2) laws for R's d/p/q functions (gig_dist.cpp),
// accurate in both tails; a and b must be finite and positive (NaN
// otherwise), NA propagates.
double gig_onehalf_cdf(double x, double a, double b, bool lower, bool log_p);      // GIG(+3/2, a, b)
double gig_negonehalf_cdf(double x, double a, double b, bool lower, bool log_p);   // GIG(-3/2, a, b)
double gig_onehalf_density(double x, double a, double b, bool log_d);
double gig_negonehalf_density(double x, double a, double b, bool log_d);
double gig_onehalf_quantile(double p, double a, double b, bool lower, bool log_p);
double gig_negonehalf_quantile(double p, double a, double b, bool lower, bool log_p);
RcppExport SEXP _zelko_call_dgig_onehalf(SEXP x, SEXP a, SEXP b, SEXP log_d);
RcppExport SEXP _zelko_call_dgig_negonehalf(SEXP x, SEXP a, SEXP b, SEXP log_d);
RcppExport SEXP _zelko_call_pgig_onehalf(SEXP q, SEXP a, SEXP b, SEXP lower_tail, SEXP log_p);
RcppExport SEXP _zelko_call_pgig_negonehalf(SEXP q, SEXP a, SEXP b, SEXP lower_tail, SEXP log_p);
RcppExport SEXP _zelko_call_qgig_onehalf(SEXP p, SEXP a, SEXP b, SEXP lower_tail, SEXP log_p);
RcppExport SEXP _zelko_call_qgig_negonehalf(SEXP p, SEXP a, SEXP b, SEXP lower_tail, SEXP log_p);

// The continuous Bernoulli law CB(eta), density eta e^{eta x} / (e^eta - 1)
// on [0, 1], and the law of the mean of `size` independent CB(eta)
// variables (cb_law.cpp).  NA propagates; size not a whole number in
// [1, 1e5] gives NaN; eta = +inf is the point mass at 1, -inf at 0.
double cb_mean(double eta);                             // 1/(1 - e^{-eta}) - 1/eta
double cb_variance(double eta, double size);            // (1/eta^2 - e^eta/(e^eta - 1)^2) / size
double cb_density(double x, double eta, double size, bool log_d);
double cb_cdf(double q, double eta, double size, bool lower, bool log_p);
double cb_quantile(double p, double eta, double size, bool lower, bool log_p);
double rcb_one(double eta, int m, double expm1_eta);    // m uniforms, each by inversion
Rcpp::NumericVector rcb_export(int n, Rcpp::NumericVector eta, Rcpp::NumericVector size);
RcppExport SEXP _zelko_call_dcb(SEXP x, SEXP eta, SEXP size, SEXP log_d);
RcppExport SEXP _zelko_call_pcb(SEXP q, SEXP eta, SEXP size, SEXP lower_tail, SEXP log_p);
RcppExport SEXP _zelko_call_qcb(SEXP p, SEXP eta, SEXP size, SEXP lower_tail, SEXP log_p);
RcppExport SEXP _zelko_call_cb_mean(SEXP eta);
RcppExport SEXP _zelko_call_cb_var(SEXP eta, SEXP size);
RcppExport SEXP _zelko_call_rcb(SEXP n, SEXP eta, SEXP size);

// Inverse-Gaussian and GIG(-3/2) samplers (invgauss_gig_rng.cpp).
double rinvgauss(double mu, double lambda);            // IG(mu, lambda): rnorm, runif
double rgig_negonehalf(double a, double b);            // GIG(-3/2, a, b): rgamma, runif, rnorm, runif
Rcpp::NumericVector rinvgauss_mulambda_export(int n, double mu, double lambda);
Rcpp::NumericVector rgig_negonehalf_export(int n, double a, double b);
double rgig_onehalf(double a, double b);               // GIG(+3/2, a, b): rgamma, runif, rnorm, runif

// The R interface's samplers: parameters recycled by index, element by
// element (invgauss_vector_rng.cpp, gig_vector_rng.cpp).
Rcpp::NumericVector rinvgauss_vector_export(int n, Rcpp::NumericVector mean, Rcpp::NumericVector shape);
Rcpp::NumericVector rgig_negonehalf_vector_export(int n, Rcpp::NumericVector a, Rcpp::NumericVector b);
Rcpp::NumericVector rgig_onehalf_vector_export(int n, Rcpp::NumericVector a, Rcpp::NumericVector b);

// KG sampler (kg_rng.cpp).
double a_coef(int n, double x);                        // n-th term of the KG(1, 0) density series
double rkg_one_zero();                                 // one KG(1, 0) draw
double rkg_one(double c);                              // one KG(1, c) draw
double rkg_b(int b, double c);                         // sum of b KG(1, c) draws
Rcpp::NumericVector rkgcpp(int n, Rcpp::NumericVector b, Rcpp::NumericVector c);
// What a b stands for: its count of KG(1, c) variates, or why it has none.
struct KgCount {
  enum Fault { valid, negative, non_integer, too_large } fault;
  int count;
};
KgCount kg_count(double b);
Rcpp::NumericVector rkg_export(int n, Rcpp::NumericVector b, Rcpp::NumericVector c, bool* invalid);
// rkg(n, b, c, method) of the R interface, arguments read and checked
// (kg_vector_rng.cpp); throws as R's function would stop.
SEXP rkg_vector(SEXP n, SEXP b, SEXP c, SEXP method);

// KG(1, c) density, distribution and quantile functions (kg_dist.cpp): the
// scalar kernels, and the entry points of the R functions, which loop over
// their arguments recycled by index.  NA and NaN propagate, an infinite c gives NaN, p outside
// [0, 1] gives NaN; nothing draws random numbers.
double dkg(double x, double c, bool give_log);
double pkg(double q, double c, bool lower_tail, bool log_p);
double qkg(double p, double c, bool lower_tail, bool log_p);
// KG(b, c) for real b (b = 1 by the kernels above): b must be positive and
// finite, c finite, else NaN.
double dkg_b(double x, double c, double b, bool give_log);
double pkg_b(double q, double c, double b, bool lower_tail, bool log_p);
double qkg_b(double p, double c, double b, bool lower_tail, bool log_p);
RcppExport SEXP _zelko_call_dkg(SEXP x, SEXP c, SEXP b, SEXP give_log);
RcppExport SEXP _zelko_call_pkg(SEXP q, SEXP c, SEXP b, SEXP lower_tail, SEXP log_p);
RcppExport SEXP _zelko_call_qkg(SEXP p, SEXP c, SEXP b, SEXP lower_tail, SEXP log_p);

// KG(b, c) for real b > 0 and finite c by inversion of its Laplace
// transform along a saddle-point contour (kg_sum_dist.cpp): log f(x), and
// log P(X <= x) or log P(X > x), for x in (0, inf); cost flat in b.
double kg_sum_log_density(double x, double b, double c);
double kg_sum_log_cdf(double x, double b, double c, bool lower);

// KG sampler, "fast" method (kg_fast.cpp): the KG laws in an order of its own.
// The envelope of one c, weighed once for all the draws that share it.
struct KgFastEnvelope {
  double c;             // the c it was weighed for
  bool one_piece;       // |c| >= 11: the inverse-Gaussian envelope
  double switch_point;  // x above it: large-x series; at or below: small-x
  // two pieces (|c| < 11)
  double p_right, t, z, y0, y1, rho, k, k_over_y1, slope, squeeze;
  // one piece (|c| >= 11)
  double delta, mu, lambda, alpha_8, large_scale;
};
KgFastEnvelope kg_fast_envelope(double c);             // c finite
double rkg_one_fast_with(const KgFastEnvelope& e);     // one KG(1, c) draw
double rkg_one_fast(double c);                         // one KG(1, c) draw
double rkg_b_fast(int b, double c);                    // sum of b KG(1, c) draws
Rcpp::NumericVector rkg_fast_export(int n, Rcpp::NumericVector b, Rcpp::NumericVector c,
                                    bool* invalid);

// Continuous-Bernoulli regression (cb_gibbs.cpp).  The law CB(eta) has
// density C(eta) e^(eta y) on [0, 1], C(eta) = eta / (e^eta - 1).
double cb_log_sinhc(double h);          // log(sinh(h) / h), h >= 0
double cb_log_norm_const(double eta);   // log C(eta), accurate for every finite eta
// The response laws of the regression, as the R side's cb_family() numbers
// them (its element `law`).
enum class CbLaw : int { continuous_bernoulli = 0 };
// One chain of the blocked Gibbs sampler: the data, the prior and the
// settings, as views into the caller's vectors (column-major matrices).
struct CbChainInput {
  CbLaw law;                      // the response law, which the phi step weighs
  int n, p;
  const double* X;                // n x p
  const double* y;                // n, in [0, 1]
  const int* b;                   // n, positive; phi b_i fits in an int
  const double* xt_kappa;         // p, X' (b (y - 1/2))
  const double* prior_precision;  // p x p, P0
  const double* prior_term;       // p, P0 m0
  const double* beta_start;       // p
  int phi;                        // the fixed phi, or the start when estimated
  const double* log_phi_weight;   // phi_max: log pi(phi) + L(phi), phi = 1..phi_max
  int phi_max;                    // 0: phi fixed
  int n_iter, warmup, thin;
  bool fast;                      // KG draws by rkg's method "fast"
};
// Writes the n_iter kept draws: beta_draws n_iter x p (column-major),
// phi_draws n_iter.  Draws from R's generators without loading or storing
// their state; throws on a non-finite linear predictor, a precision matrix
// that is not positive definite, and an interrupt.
void cb_gibbs_chain(const CbChainInput& d, double* beta_draws, int* phi_draws);
// chain: the named list that cb_chain() in R/cb-fit.R builds, the fields of
// CbChainInput with X, y, xt_kappa, prior_precision, prior_term, beta_start
// double, b, phi, n_iter, warmup, thin and law integer, fast logical.
RcppExport SEXP _zelko_call_cb_gibbs(SEXP chain);

// Continuous-Bernoulli regression with group-level effects
// (cb_group_chain.cpp): eta = X beta + Z u, u ~ N(0, blockdiag over terms of
// I_J kron Sigma_k), each Sigma_k with the Huang-Wand prior.  Views into the
// caller's vectors (column-major matrices).
struct CbGroupChainInput {
  int n, p, q;                    // q = sum_k K_k J_k, the length of u
  const double* X;                // n x p
  const double* y;                // n, in [0, 1]
  const double* b;                // n, positive whole numbers ...
  const int* b_count;             // ... and the same as int
  const int* zt_p;                // n + 1: Z' (q x n) in CSC, the rows of Z
  const int* zt_i;                // increasing within a column
  const double* zt_x;
  const double* kappa_term;       // p + q, [X Z]' (b (y - 1/2))
  const double* prior_precision;  // p x p, P0
  const double* prior_term;       // p, P0 m0
  int n_terms;
  const int* term_K;              // coefficients per level of each term
  const int* term_J;              // levels of each term's grouping factor
  const int* term_u;              // offset of each term in u
  const int* term_W;              // offset of each term's K x K matrix in the stacked matrices
  const int* term_coef;           // offset of each term's K in term_scale
  const double* term_df;          // the half-t degrees of freedom of each term
  const double* term_scale;       // sum K: the half-t scale of each standard deviation
  const double* theta_start;      // p + q: (beta, u)
  const double* sigma_start;      // the stacked K x K covariances
  int phi;                        // the fixed phi, or the start when estimated
  const double* log_phi_weight;   // phi_max: log pi(phi) + L(phi), phi = 1..phi_max
  int phi_max;                    // 0: phi fixed
  int n_iter, warmup, thin;
  bool fast;                      // KG draws by rkg's method "fast"
};
// The kept draws, n_iter rows each (column-major): beta n_iter x p,
// u n_iter x q, sd n_iter x sum K, cor n_iter x sum K (K - 1) / 2, phi n_iter.
struct CbGroupChainOutput {
  double* beta;
  double* u;
  double* sd;
  double* cor;
  int* phi;
};
// Draws from R's generators without loading or storing their state; throws
// on a non-finite linear predictor, a precision that is not positive
// definite, and an interrupt.
void cb_group_chain(const CbGroupChainInput& d, CbGroupChainOutput& out);
RcppExport SEXP _zelko_call_cb_group_chain(SEXP args);

// Helpers shared by the source files, not part of the interface.

// Allocates a double vector of length n, zero-filled, under unwind
// protection: should R refuse the allocation, its error unwinds through the
// C++ frames as an exception, so the caller's random-number scope is closed
// and R's generator state stored before R resumes the error.
Rcpp::NumericVector allocate_numeric(R_xlen_t n);

// Counts one tick (a draw or an element) and checks for a user interrupt
// once every 2^14 ticks, some milliseconds of work apart: prompt enough for
// Ctrl-C, rare enough to cost nothing measurable, and never inside a draw.
// An interrupt throws, so the caller's random-number scope stores R's
// generator state on the way out.
inline void poll_interrupt(unsigned& ticks) {
  if ((++ticks & 0x3FFFu) == 0) Rcpp::checkUserInterrupt();
}

// One KG(b, c) draw for real b > 0 and finite c by inversion: one
// unif_rand() u, and the quantile of u in whichever tail holds at most 1/2
// (qkg_b, to a few ulps), at a cost that does not grow with b
// (kg_sum_rng.cpp).
double rkg_inversion(double b, double c);
// One KG(b, c) draw for real b >= 0 and finite c at a cost flat in b, for
// compiled callers such as a Gibbs sweep: a whole b (within 1e-10) below
// kg_inversion_from by the sum of b draws of rkg_one_fast_with (the draws of
// rkg(method = "fast")), any other b by rkg_inversion; b = 0 gives 0 and
// draws nothing.  NaN for a negative, NaN or infinite b or a non-finite c,
// drawing nothing.
double rkg_real_b(double b, double c);
// The whole b from which rkg(method = "fast"), rkg_real_b and the chains of
// cb_gibbs with method "fast" invert rather than sum: where one inversion
// (about 2.5 us) costs what that many summed draws (about 50 ns each) do,
// as measured side by side in one process.
constexpr int kg_inversion_from = 50;
// The b from which rkg_inversion solves the quantile by its own trapezoid
// rule in double (kg_quantile_of_uniform) rather than by qkg_b.
constexpr double kg_fast_inversion_b = 20.0;
// The quantile of u in (0, 1) of KG(b, c) for b >= kg_fast_inversion_b, to
// within 1e-12 of itself; NaN where its trapezoid does not apply.
double kg_quantile_of_uniform(double u, double b, double c);

// The loop of every r* function of the R interface, as R's random2: n
// elements, the i-th drawn by draw(p1[i mod n1], p2[i mod n2], ticks) after
// the draws of element i - 1, so that the draws and the generator state are
// those of n calls with one element each.  The hook counts its draws in
// ticks if it makes many; the loop counts one per element.  An empty
// parameter vector gives n NAs and draws nothing (the R function warns).
template <typename Draw>
Rcpp::NumericVector recycled_draws(int n, const Rcpp::NumericVector& p1, const Rcpp::NumericVector& p2,
                                   Draw draw) {
  if (n < 0) Rcpp::stop("n must be a non-negative number of draws, not NA or negative");
  Rcpp::NumericVector result = allocate_numeric(n);
  double* out = result.begin();
  const R_xlen_t n1 = p1.size(), n2 = p2.size();
  if (n1 == 0 || n2 == 0) {
    std::fill(out, out + n, NA_REAL);
    return result;
  }
  const double* v1 = p1.begin();
  const double* v2 = p2.begin();
  unsigned ticks = 0;
  R_xlen_t i1 = 0, i2 = 0;
  for (int i = 0; i < n; ++i) {
    out[i] = draw(v1[i1], v2[i2], ticks);
    poll_interrupt(ticks);
    if (++i1 == n1) i1 = 0;
    if (++i2 == n2) i2 = 0;
  }
  return result;
}

// rkg()'s two methods: the i-th element from KG(b_i, c_i).  An element
// whose b_i is negative, NaN or infinite, or whose c_i is not finite, is NaN
// and draws nothing, and *invalid becomes true; the others draw in order, a
// count of 0 giving 0.  A b_i within 1e-10 of a whole number below
// sum_below is drawn by sum_draws(count, c_i, ticks), which makes one
// element's draws and returns their sum; every other b_i by rkg_inversion.
template <typename SumDraws>
Rcpp::NumericVector kg_draws_recycled(int n, const Rcpp::NumericVector& b,
                                      const Rcpp::NumericVector& c, bool* invalid,
                                      SumDraws sum_draws, double sum_below) {
  // A length-1 b is checked once.
  const bool one_b = b.size() == 1;
  KgCount count = kg_count(b.size() > 0 ? b[0] : NAN);
  return recycled_draws(n, b, c, [&](double bi, double ci, unsigned& ticks) {
    if (!one_b) count = kg_count(bi);
    if (!(bi >= 0.0) || std::isinf(bi) || !std::isfinite(ci)) {
      *invalid = true;
      return static_cast<double>(NAN);
    }
    if (count.fault == KgCount::valid && count.count < sum_below) return sum_draws(count.count, ci, ticks);
    return rkg_inversion(bi, ci);
  });
}

#endif
