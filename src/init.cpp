// The library's face towards R: the routine table, R_init_zelko and the six
// .Call entry points.
//
// Every entry point has the same shape.  BEGIN_RCPP interns `stop` once and
// opens the failure bracket; the RNGScope loads R's generator state (also in
// the distribution-function routines, which draw nothing).  The arguments
// are converted third first, so that with several bad arguments the error
// names the last one.  Each conversion runs under unwind protection (see
// converted below), so an error that R raises inside it takes the same way
// out as a C++ exception.  The result is held in an RObject declared before the
// scope, so on the way out the converted arguments are released first, then
// the scope stores the generator state, then the result is unprotected.  On
// failure the same destructors run while the exception unwinds, and END_RCPP
// raises the R condition by calling base::stop in R's base environment.
#include <R_ext/Rdynload.h>
#include "zelko.h"

#include <exception>

namespace {

SEXP allocate_real(void* n) { return Rf_allocVector(REALSXP, *static_cast<R_xlen_t*>(n)); }

// Runs f, which calls into R, under Rcpp's unwind protection and returns its
// SEXP.  Should R raise an error inside f, the error unwinds the C++ frames
// as Rcpp's long-jump exception: the entry point then releases what it has
// converted and stores the generator state before R resumes the error,
// instead of R's longjmp skipping those destructors (the converted vectors
// would stay preserved for the rest of the session).  An exception thrown by
// f itself must not cross R's C frames, so it is caught there and rethrown
// here unchanged: Rcpp's conversion failures keep their own class.
template <typename F>
SEXP unwind_protected(F f) {
  std::exception_ptr failure;
  SEXP value = Rcpp::unwindProtect([&]() -> SEXP {
    try {
      return f();
    } catch (...) {
      failure = std::current_exception();
      return R_NilValue;
    }
  });
  if (failure) std::rethrow_exception(failure);
  return value;
}

// Rcpp's as<T> for a scalar argument.  R can raise errors inside it: R's
// length refuses a long vector, and a coercion warning (a double outside the
// int range, a complex with an imaginary part) is an error under
// options(warn = 2).
template <typename T>
T converted(SEXP x) {
  T value = T();
  unwind_protected([&] {
    value = Rcpp::as<T>(x);
    return R_NilValue;
  });
  return value;
}

// The NumericVector view of a vector argument: Rcpp's r_cast coerces other
// types (or refuses them with Rcpp's own message), and REAL() materialises an
// ALTREP vector, such as a compact sequence, whose allocation R may refuse.
// Both happen under protection, before any Rcpp object holds the vector, so
// the NumericVector built afterwards only wraps memory that already exists.
template <>
Rcpp::NumericVector converted<Rcpp::NumericVector>(SEXP x) {
  return Rcpp::NumericVector(unwind_protected([&] {
    SEXP y = PROTECT(Rcpp::r_cast<REALSXP>(x));
    REAL(y);
    UNPROTECT(1);
    return y;
  }));
}

}  // namespace

Rcpp::NumericVector allocate_numeric(R_xlen_t n) {
  Rcpp::NumericVector out(Rcpp::unwindProtect(allocate_real, &n));
  std::fill(out.begin(), out.end(), 0.0);
  return out;
}

namespace {

// The call sequence shared by the six routines, instantiated once per worker
// (so each routine interns its own `stop` in BEGIN_RCPP).  The conversions are
// separate statements, third argument first: as arguments of the worker call
// their order would be unspecified.
template <typename Result, typename A1, typename A2, typename A3, Result (*worker)(A1, A2, A3)>
SEXP call_worker(SEXP arg1, SEXP arg2, SEXP arg3) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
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
  return call_worker<double, double, double, double, pinvgauss_export>(x, a, b);
}

RcppExport SEXP _zelko_pgig_onehalf_export(SEXP x, SEXP a, SEXP b) {
  return call_worker<double, double, double, double, pgig_onehalf_export>(x, a, b);
}

RcppExport SEXP _zelko_pgig_negonehalf_export(SEXP x, SEXP a, SEXP b) {
  return call_worker<double, double, double, double, pgig_negonehalf_export>(x, a, b);
}

RcppExport SEXP _zelko_rkgcpp(SEXP n, SEXP b, SEXP c) {
  return call_worker<NumericVector, int, NumericVector, NumericVector, rkgcpp>(n, b, c);
}

RcppExport SEXP _zelko_rinvgauss_mulambda_export(SEXP n, SEXP mu, SEXP lambda) {
  return call_worker<NumericVector, int, double, double, rinvgauss_mulambda_export>(n, mu, lambda);
}

RcppExport SEXP _zelko_rgig_negonehalf_export(SEXP n, SEXP a, SEXP b) {
  return call_worker<NumericVector, int, double, double, rgig_negonehalf_export>(n, a, b);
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
  R_RegisterCCallable("zelko", "rinvgauss", routine(&rinvgauss));
  R_RegisterCCallable("zelko", "rgig_negonehalf", routine(&rgig_negonehalf));
  R_RegisterCCallable("zelko", "pinvgauss", routine(&pinvgauss));
  R_RegisterCCallable("zelko", "pgig_onehalf", routine(&pgig_onehalf));
  R_RegisterCCallable("zelko", "pgig_negonehalf", routine(&pgig_negonehalf));
}
