// The library's face towards R: the routine table, R_init_zelko, the six
// .Call entry points of the compiled library and, after them, the entry
// points of the package's R functions.
//
// Each of the six has the same shape.  BEGIN_RCPP interns `stop` once and
// opens the failure bracket; the RNGScope loads R's generator state (also in
// the distribution-function routines, which draw nothing).  The arguments
// are converted third first, so that with several bad arguments the error
// names the last one.  Each conversion runs under unwind protection (see
// converted below), so an error that R raises inside it takes the same way
// out as a C++ exception (call_routine below gives the order of release).  On
// failure the same destructors run while the exception unwinds, and END_RCPP
// raises the R condition by calling base::stop in R's base environment.
#include <R_ext/Rdynload.h>
#include "zelko.h"

#include <climits>
#include <cstring>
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

namespace {

// rkg()'s arguments, taken as R/utils.R's draw_count and as_real take them.
// The common values, classless logical, integer and double vectors, are read
// here; any other value, and every value those functions refuse, goes to the
// R function itself, which owns the rule and its message.  The value is
// quoted, so that a symbol or a call reaches the R function as itself.
// `take` reads the function's value while it is still protected.
template <typename Take>
auto call_zelko(const char* fun, SEXP x, const char* name, Take take) {
  decltype(take(R_NilValue)) taken{};
  unwind_protected([&] {
    SEXP ns = PROTECT(R_FindNamespace(PROTECT(Rf_mkString("zelko"))));
    SEXP quoted = PROTECT(Rf_lang2(Rf_install("quote"), x));
    SEXP call = PROTECT(name == nullptr ? Rf_lang2(Rf_install(fun), quoted)
                                        : Rf_lang3(Rf_install(fun), quoted, Rf_mkString(name)));
    taken = take(PROTECT(Rf_eval(call, ns)));
    UNPROTECT(5);
    return R_NilValue;
  });
  return taken;
}

bool plain_number_vector(SEXP x) {
  const int type = TYPEOF(x);
  return !OBJECT(x) && (type == REALSXP || type == INTSXP || type == LGLSXP);
}

// n: length(n) when n is a vector, otherwise n truncated to a whole number.
int draw_count(SEXP n) {
  if (plain_number_vector(n)) {
    const R_xlen_t length = XLENGTH(n);
    if (length > 1 && length <= INT_MAX) return static_cast<int>(length);
    if (length == 1) {
      // The *_ELT accessors read an ALTREP value without materialising it.
      const int i = TYPEOF(n) == INTSXP ? INTEGER_ELT(n, 0)
                    : TYPEOF(n) == LGLSXP ? LOGICAL_ELT(n, 0)
                                          : 0;
      const double v = TYPEOF(n) == REALSXP ? REAL_ELT(n, 0) : i == NA_INTEGER ? NA_REAL : i;
      if (v >= 0.0 && v <= INT_MAX) return static_cast<int>(v);  // NaN fails both
    }
  }
  // draw_count returns a whole number in [0, INT_MAX] or fails.
  return call_zelko("draw_count", n, nullptr, [](SEXP count) { return Rf_asInteger(count); });
}

// b or c: a double vector (logical and integer values coerced).
Rcpp::NumericVector real_argument(SEXP x, const char* name) {
  // A double vector in memory is wrapped as it is: no coercion, nothing to
  // materialise.
  if (TYPEOF(x) == REALSXP && !OBJECT(x) && !ALTREP(x)) return Rcpp::NumericVector(x);
  if (plain_number_vector(x)) return converted<Rcpp::NumericVector>(x);
  // as_real returns a double vector; the NumericVector holds it before the
  // protection ends.
  return call_zelko("as_real", x, name, [](SEXP value) {
    REAL(value);  // materialises an ALTREP vector
    return Rcpp::NumericVector(value);
  });
}

void warn_nas_produced() {
  unwind_protected([] {
    Rf_warningcall(R_NilValue, "NAs produced");
    return R_NilValue;
  });
}

// Whether `method` asks for the fast sampler.  The plain strings "default"
// and "fast" are read here; any other value goes to R/kg.R's
// kg_method_is_fast, which owns the rule and its message.
bool fast_method(SEXP method) {
  if (TYPEOF(method) == STRSXP && XLENGTH(method) == 1 && ATTRIB(method) == R_NilValue) {
    const SEXP m = STRING_ELT(method, 0);
    if (m != NA_STRING) {
      if (std::strcmp(CHAR(m), "default") == 0) return false;
      if (std::strcmp(CHAR(m), "fast") == 0) return true;
    }
  }
  return call_zelko("kg_method_is_fast", method, nullptr,
                    [](SEXP fast) { return Rf_asLogical(fast) == TRUE; });
}

}  // namespace

// rkg(n, b, c, method), argument handling included, in one call.  The arguments are
// taken in R's order, n first, so that the first bad one is reported.  The
// random-number scope is opened only around the draws: the R functions that
// odd arguments go to could draw themselves, and a call that draws nothing
// leaves the generator state alone.  The warning for invalid elements is
// raised after the scope has stored the state, as a warning from R code
// would be.
RcppExport SEXP _zelko_call_rkg(SEXP n, SEXP b, SEXP c, SEXP method) {
  BEGIN_RCPP
  Rcpp::RObject result;
  const int count = draw_count(n);
  const NumericVector vb = real_argument(b, "b");
  const NumericVector vc = real_argument(c, "c");
  const bool fast = fast_method(method);
  bool invalid = false;
  if (count == 0) {
    result = allocate_numeric(0);
  } else if (vb.size() == 0 || vc.size() == 0) {
    NumericVector na = allocate_numeric(count);
    std::fill(na.begin(), na.end(), NA_REAL);
    result = na;
    invalid = true;
  } else {
    Rcpp::RNGScope rng_scope;
    result = fast ? rkg_fast_export(count, vb, vc, &invalid) : rkg_export(count, vb, vc, &invalid);
  }
  if (invalid) warn_nas_produced();
  return result;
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
