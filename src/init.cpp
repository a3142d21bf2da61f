// The library's face towards R: the routine table, R_init_zelko, the six
// .Call entry points of the compiled library and, after them, the entry
// points of the package's R functions.
//
// Each of the six has the same shape.  BEGIN_RCPP interns `stop` once and
// opens the failure bracket; the RNGScope loads R's generator state (also in
// the distribution-function routines, which draw nothing).  The arguments
// are converted third first, so that with several bad arguments the error
// names the last one.  Each conversion runs under unwind protection
// (converted, in unwind_protect.h), so an error that R raises inside it takes
// the same way out as a C++ exception (call_routine below gives the order of
// release).  On failure the same destructors run while the exception
// unwinds, and END_RCPP raises the R condition by calling base::stop in R's
// base environment.
#include <R_ext/Rdynload.h>
#include "unwind_protect.h"
#include "zelko_workers.h"

namespace {

SEXP allocate_real(void* n) { return Rf_allocVector(REALSXP, *static_cast<R_xlen_t*>(n)); }

}  // namespace

Rcpp::NumericVector allocate_numeric(R_xlen_t n) {
  Rcpp::NumericVector out(Rcpp::unwindProtect(allocate_real, &n));
  std::fill(out.begin(), out.end(), 0.0);
  return out;
}

namespace {

using zelko_unwind::converted;

// The call sequence shared by the registered routines, instantiated once per
// worker (so each routine interns its own `stop` in BEGIN_RCPP).  Every
// routine that uses it draws, or is one of the six of the original interface,
// which load and store R's generator state around every call.  The conversions
// are separate statements, last argument first: as arguments of the worker
// call their order would be unspecified.  The result is held in an RObject
// declared before the scope, so on the way out the converted arguments are
// released first, then the scope stores the generator state, then the result
// is unprotected.
template <typename Result, typename A1, typename A2, typename A3,
          Result (*worker)(A1, A2, A3)>
SEXP call_routine(SEXP arg1, SEXP arg2, SEXP arg3) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope scope;
  (void)scope;
  const A3 v3 = converted<A3>(arg3);
  const A2 v2 = converted<A2>(arg2);
  const A1 v1 = converted<A1>(arg1);
  result = Rcpp::wrap(worker(v1, v2, v3));
  return result;
  END_RCPP
}

}  // namespace

using Rcpp::NumericVector;

RcppExport SEXP _zelko_pinvgauss_export(SEXP x, SEXP a, SEXP b) {
  return call_routine<double, double, double, double, pinvgauss_export>(x, a, b);
}

RcppExport SEXP _zelko_pgig_onehalf_export(SEXP x, SEXP a, SEXP b) {
  return call_routine<double, double, double, double, pgig_onehalf_export>(x, a, b);
}

RcppExport SEXP _zelko_pgig_negonehalf_export(SEXP x, SEXP a, SEXP b) {
  return call_routine<double, double, double, double, pgig_negonehalf_export>(x, a, b);
}

RcppExport SEXP _zelko_rkgcpp(SEXP n, SEXP b, SEXP c) {
  return call_routine<NumericVector, int, NumericVector, NumericVector, rkgcpp>(n, b, c);
}

RcppExport SEXP _zelko_rinvgauss_mulambda_export(SEXP n, SEXP mu, SEXP lambda) {
  return call_routine<NumericVector, int, double, double, rinvgauss_mulambda_export>(n, mu, lambda);
}

RcppExport SEXP _zelko_rgig_negonehalf_export(SEXP n, SEXP a, SEXP b) {
  return call_routine<NumericVector, int, double, double, rgig_negonehalf_export>(n, a, b);
}

RcppExport SEXP _zelko_call_rkg(SEXP n, SEXP b, SEXP c, SEXP method) {
  BEGIN_RCPP
  return rkg_vector(n, b, c, method);
  END_RCPP
}

RcppExport SEXP _zelko_call_rinvgauss(SEXP n, SEXP mean, SEXP shape) {
  return call_routine<NumericVector, int, NumericVector, NumericVector, rinvgauss_vector_export>(n, mean, shape);
}

RcppExport SEXP _zelko_call_rgig_negonehalf(SEXP n, SEXP a, SEXP b) {
  return call_routine<NumericVector, int, NumericVector, NumericVector, rgig_negonehalf_vector_export>(n, a, b);
}

RcppExport SEXP _zelko_call_rgig_onehalf(SEXP n, SEXP a, SEXP b) {
  return call_routine<NumericVector, int, NumericVector, NumericVector, rgig_onehalf_vector_export>(n, a, b);
}

RcppExport SEXP _zelko_call_rcb(SEXP n, SEXP eta, SEXP size) {
  return call_routine<NumericVector, int, NumericVector, NumericVector, rcb_export>(n, eta, size);
}

namespace {

// R's table takes every routine as DL_FUNC; the detour through void (*)()
// (the one function type that converts to and from any other without a
// -Wcast-function-type warning) keeps the table warning-free.
template <typename Routine>
DL_FUNC routine(Routine* f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

const R_CallMethodDef call_routines[] = {
    {"_zelko_pinvgauss_export", routine(&_zelko_pinvgauss_export), 3},
    {"_zelko_pgig_onehalf_export", routine(&_zelko_pgig_onehalf_export), 3},
    {"_zelko_pgig_negonehalf_export", routine(&_zelko_pgig_negonehalf_export), 3},
    {"_zelko_rkgcpp", routine(&_zelko_rkgcpp), 3},
    {"_zelko_rinvgauss_mulambda_export", routine(&_zelko_rinvgauss_mulambda_export), 3},
    {"_zelko_rgig_negonehalf_export", routine(&_zelko_rgig_negonehalf_export), 3},
    {"_zelko_call_rkg", routine(&_zelko_call_rkg), 4},
    {"_zelko_call_dkg", routine(&_zelko_call_dkg), 4},
    {"_zelko_call_pkg", routine(&_zelko_call_pkg), 5},
    {"_zelko_call_qkg", routine(&_zelko_call_qkg), 5},
    {"_zelko_call_rinvgauss", routine(&_zelko_call_rinvgauss), 3},
    {"_zelko_call_rgig_negonehalf", routine(&_zelko_call_rgig_negonehalf), 3},
    {"_zelko_call_rgig_onehalf", routine(&_zelko_call_rgig_onehalf), 3},
    {"_zelko_call_dinvgauss", routine(&_zelko_call_dinvgauss), 4},
    {"_zelko_call_pinvgauss", routine(&_zelko_call_pinvgauss), 5},
    {"_zelko_call_qinvgauss", routine(&_zelko_call_qinvgauss), 5},
    {"_zelko_call_dgig_onehalf", routine(&_zelko_call_dgig_onehalf), 4},
    {"_zelko_call_dgig_negonehalf", routine(&_zelko_call_dgig_negonehalf), 4},
    {"_zelko_call_pgig_onehalf", routine(&_zelko_call_pgig_onehalf), 5},
    {"_zelko_call_pgig_negonehalf", routine(&_zelko_call_pgig_negonehalf), 5},
    {"_zelko_call_qgig_onehalf", routine(&_zelko_call_qgig_onehalf), 5},
    {"_zelko_call_qgig_negonehalf", routine(&_zelko_call_qgig_negonehalf), 5},
    {"_zelko_call_cb_gibbs", routine(&_zelko_call_cb_gibbs), 1},
    {"_zelko_call_dcb", routine(&_zelko_call_dcb), 4},
    {"_zelko_call_pcb", routine(&_zelko_call_pcb), 5},
    {"_zelko_call_qcb", routine(&_zelko_call_qcb), 5},
    {"_zelko_call_rcb", routine(&_zelko_call_rcb), 3},
    {"_zelko_call_cb_mean", routine(&_zelko_call_cb_mean), 1},
    {"_zelko_call_cb_var", routine(&_zelko_call_cb_var), 2},
    {"_zelko_call_cb_group_chain", routine(&_zelko_call_cb_group_chain), 1},
    {NULL, NULL, 0}};

}  // namespace

// Only the routines in the table can be reached from R: dynamic lookup is
// off, although the workers are exported symbols for other compiled code.
// The six routines above come first, in their fixed order; the routines of
// the R interface follow them (those of rkg, dkg/pkg/qkg and the vectorised
// draws, then the d/p/q routines of the inverse-Gaussian and GIG(+-3/2) laws
// in invgauss_dist.cpp and gig_dist.cpp, then the Gibbs chain of cb_gibbs in
// cb_gibbs.cpp, then those of the continuous Bernoulli law in cb_law.cpp,
// then the chain with group-level effects in cb_group_chain.cpp).
//
// The scalar workers are also registered as C-callables, so a package with
// `LinkingTo: zelko` reaches them through R_GetCCallable (inst/include/zelko.h
// wraps that) and draws one variate per observation inside its own compiled
// loop.  The types behind these names are part of that interface: a change
// of signature needs a new name.
RcppExport void R_init_zelko(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_routines, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  R_RegisterCCallable("zelko", "rkg_one_zero", routine(&rkg_one_zero));
  R_RegisterCCallable("zelko", "rkg_one", routine(&rkg_one));
  R_RegisterCCallable("zelko", "rkg_b", routine(&rkg_b));
  R_RegisterCCallable("zelko", "rkg_one_fast", routine(&rkg_one_fast));
  R_RegisterCCallable("zelko", "rkg_b_fast", routine(&rkg_b_fast));
  R_RegisterCCallable("zelko", "rinvgauss", routine(&rinvgauss));
  R_RegisterCCallable("zelko", "rgig_negonehalf", routine(&rgig_negonehalf));
  R_RegisterCCallable("zelko", "pinvgauss", routine(&pinvgauss));
  R_RegisterCCallable("zelko", "pgig_onehalf", routine(&pgig_onehalf));
  R_RegisterCCallable("zelko", "pgig_negonehalf", routine(&pgig_negonehalf));
  R_RegisterCCallable("zelko", "rkg_real_b", routine(&rkg_real_b));
}
