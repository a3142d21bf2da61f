// The library's face towards R: the routine table, R_init_zelko and the six
// .Call entry points.
//
// Every entry point has the same shape.  BEGIN_RCPP interns `stop` once and
// opens the failure bracket; the RNGScope loads R's generator state (also in
// the distribution-function routines, which draw nothing).  The arguments
// are converted third first, so that with several bad arguments the error
// names the last one.  The result is held in an RObject declared before the
// scope, so on the way out the converted arguments are released first, then
// the scope stores the generator state, then the result is unprotected.  On
// failure the same destructors run while the exception unwinds, and END_RCPP
// raises the R condition by calling base::stop in R's base environment.
#include <R_ext/Rdynload.h>
#include "zelko.h"

using Rcpp::traits::input_parameter;

namespace {

SEXP allocate_real(void* n) { return Rf_allocVector(REALSXP, *static_cast<R_xlen_t*>(n)); }

}  // namespace

Rcpp::NumericVector allocate_numeric(R_xlen_t n) {
  Rcpp::NumericVector out(Rcpp::unwindProtect(allocate_real, &n));
  std::fill(out.begin(), out.end(), 0.0);
  return out;
}

RcppExport SEXP _zelko_pinvgauss_export(SEXP xSEXP, SEXP aSEXP, SEXP bSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  input_parameter<double>::type b(bSEXP);
  input_parameter<double>::type a(aSEXP);
  input_parameter<double>::type x(xSEXP);
  result = Rcpp::wrap(pinvgauss_export(x, a, b));
  return result;
  END_RCPP
}

RcppExport SEXP _zelko_pgig_onehalf_export(SEXP xSEXP, SEXP aSEXP, SEXP bSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  input_parameter<double>::type b(bSEXP);
  input_parameter<double>::type a(aSEXP);
  input_parameter<double>::type x(xSEXP);
  result = Rcpp::wrap(pgig_onehalf_export(x, a, b));
  return result;
  END_RCPP
}

RcppExport SEXP _zelko_pgig_negonehalf_export(SEXP xSEXP, SEXP aSEXP, SEXP bSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  input_parameter<double>::type b(bSEXP);
  input_parameter<double>::type a(aSEXP);
  input_parameter<double>::type x(xSEXP);
  result = Rcpp::wrap(pgig_negonehalf_export(x, a, b));
  return result;
  END_RCPP
}

RcppExport SEXP _zelko_rkgcpp(SEXP nSEXP, SEXP bSEXP, SEXP cSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  input_parameter<Rcpp::NumericVector>::type c(cSEXP);
  input_parameter<Rcpp::NumericVector>::type b(bSEXP);
  input_parameter<int>::type n(nSEXP);
  result = Rcpp::wrap(rkgcpp(n, b, c));
  return result;
  END_RCPP
}

RcppExport SEXP _zelko_rinvgauss_mulambda_export(SEXP nSEXP, SEXP muSEXP, SEXP lambdaSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  input_parameter<double>::type lambda(lambdaSEXP);
  input_parameter<double>::type mu(muSEXP);
  input_parameter<int>::type n(nSEXP);
  result = Rcpp::wrap(rinvgauss_mulambda_export(n, mu, lambda));
  return result;
  END_RCPP
}

RcppExport SEXP _zelko_rgig_negonehalf_export(SEXP nSEXP, SEXP aSEXP, SEXP bSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  input_parameter<double>::type b(bSEXP);
  input_parameter<double>::type a(aSEXP);
  input_parameter<int>::type n(nSEXP);
  result = Rcpp::wrap(rgig_negonehalf_export(n, a, b));
  return result;
  END_RCPP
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
    {NULL, NULL, 0}};

}  // namespace

// Only the six routines above can be reached from R: dynamic lookup is off,
// although the workers are exported symbols for other compiled code.
RcppExport void R_init_zelko(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_routines, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}
