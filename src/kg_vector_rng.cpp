// rkg(n, b, c, method) of the R interface: its arguments read as R/utils.R
// and R/kg.R read them, the draws of either method, and the warning for
// invalid elements.  The entry point _zelko_call_rkg (init.cpp) brackets it.
#include <climits>
#include <cstring>
#include "unwind_protect.h"
#include "zelko_workers.h"

using zelko_unwind::converted;
using zelko_unwind::unwind_protected;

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

// rkg(n, b, c, method), argument handling included, in one call, inside
// the entry point's BEGIN_RCPP/END_RCPP.  The arguments are taken in R's
// order, n first, so that the first bad one is reported.  The random-number
// scope is opened only around the draws: the R functions that odd arguments
// go to could draw themselves, and a call that draws nothing leaves the
// generator state alone.  The warning for invalid elements is raised after
// the scope has stored the state, as a warning from R code would be.
SEXP rkg_vector(SEXP n, SEXP b, SEXP c, SEXP method) {
  Rcpp::RObject result;
  const int count = draw_count(n);
  const Rcpp::NumericVector vb = real_argument(b, "b");
  const Rcpp::NumericVector vc = real_argument(c, "c");
  const bool fast = fast_method(method);
  bool invalid = false;
  if (count == 0) {
    result = allocate_numeric(0);
  } else if (vb.size() == 0 || vc.size() == 0) {
    Rcpp::NumericVector na = allocate_numeric(count);
    std::fill(na.begin(), na.end(), NA_REAL);
    result = na;
    invalid = true;
  } else {
    Rcpp::RNGScope rng_scope;
    result = fast ? rkg_fast_export(count, vb, vc, &invalid) : rkg_export(count, vb, vc, &invalid);
  }
  if (invalid) warn_nas_produced();
  return result;
}

