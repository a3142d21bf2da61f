// The loop shared by the R-facing distribution functions: one .Call per R
// call, the numeric arguments recycled by index to the longest (none if any
// is empty), as R's own math2 and math3 functions do for pgamma and friends.
//
// The entry points use R's C API only and keep no C++ object with a
// destructor alive, so that an allocation failure, a user interrupt or a
// warning turned into an error (options(warn = 2)) may leave by R's longjmp.
// They open no random-number scope: they draw nothing.
#ifndef ZELKO_DIST_LOOP_H
#define ZELKO_DIST_LOOP_H

#include <cmath>
#include <R.h>
#include <Rinternals.h>

namespace zelko_dist {

// The first element of a logical flag, coerced by the R wrapper.
inline bool flag(SEXP x) { return Rf_asLogical(x) == 1; }

// Evaluates kernel(v) over the K recycled arguments, v[j] the i-th value of
// argument j.  This loop is the one owner of base R's conventions for the
// d/p/q functions of every family: the result is as long as the longest
// argument (0 if any is empty) and takes the attributes (names, dim,
// dimnames) of the first argument of full length; a NaN produced from
// arguments none of which is NA or NaN gives one "NaNs produced" warning for
// the call.  NA and NaN arguments give NA or NaN quietly: the kernels return
// their sum for them.  (std::isnan tests for both: R's ISNAN is, in C++, a
// function call per value.)
template <int K, typename Kernel>
SEXP recycled_values(const SEXP (&args)[K], Kernel kernel) {
  // The R functions coerce their arguments; a direct .Call with another type
  // is refused rather than read as doubles.
  for (int j = 0; j < K; ++j) {
    if (TYPEOF(args[j]) != REALSXP) Rf_error("the numeric arguments must be double vectors");
  }
  R_xlen_t len[K], at[K] = {};
  const double* v[K];
  R_xlen_t n = 0;
  bool empty = false;
  for (int j = 0; j < K; ++j) {
    len[j] = XLENGTH(args[j]);
    v[j] = REAL(args[j]);
    if (len[j] == 0) empty = true;
    if (len[j] > n) n = len[j];
  }
  if (empty) n = 0;
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  double* vout = REAL(out);
  bool nan_produced = false;
  double value_at[K];
  for (R_xlen_t i = 0; i < n; ++i) {
    // Some values cost microseconds (quantiles, far tails of GIG(3/2)): poll
    // for an interrupt every 2^14 values, as the samplers do.
    if ((i & 0x3FFF) == 0x3FFF) R_CheckUserInterrupt();
    bool given = true;
    for (int j = 0; j < K; ++j) {
      value_at[j] = v[j][at[j]];
      if (std::isnan(value_at[j])) given = false;
      if (++at[j] == len[j]) at[j] = 0;
    }
    const double value = kernel(value_at);
    if (std::isnan(value) && given) nan_produced = true;
    vout[i] = value;
  }
  for (int j = 0; j < K; ++j) {
    if (n == len[j]) {
      SHALLOW_DUPLICATE_ATTRIB(out, args[j]);
      break;
    }
  }
  if (nan_produced) Rf_warningcall(R_NilValue, "NaNs produced");
  UNPROTECT(1);
  return out;
}

// kernel(x[i], p1[i], p2[i]): the inverse-Gaussian and GIG(+-3/2) laws.
template <typename Kernel>
SEXP recycled_loop(SEXP x, SEXP p1, SEXP p2, Kernel kernel) {
  const SEXP args[3] = {x, p1, p2};
  return recycled_values(args, [&](const double* v) { return kernel(v[0], v[1], v[2]); });
}

// kernel(x[i], p1[i]): the KG(1, c) laws.
template <typename Kernel>
SEXP recycled_loop(SEXP x, SEXP p1, Kernel kernel) {
  const SEXP args[2] = {x, p1};
  return recycled_values(args, [&](const double* v) { return kernel(v[0], v[1]); });
}

}  // namespace zelko_dist

#endif
