// The conversions of the registered routines' arguments and the calls they
// make into R, under unwind protection, shared by the call-entry source
// (init.cpp) and rkg's argument handling (kg_vector_rng.cpp).
#ifndef ZELKO_UNWIND_PROTECT_H
#define ZELKO_UNWIND_PROTECT_H

#include <exception>
#include <Rcpp.h>

namespace zelko_unwind {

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
inline Rcpp::NumericVector converted<Rcpp::NumericVector>(SEXP x) {
  return Rcpp::NumericVector(unwind_protected([&] {
    SEXP y = PROTECT(Rcpp::r_cast<REALSXP>(x));
    REAL(y);
    UNPROTECT(1);
    return y;
  }));
}

}  // namespace zelko_unwind

#endif
