// The loop shared by the R-facing distribution functions: one .Call per R
// call, the three numeric arguments recycled by index to the longest (none if
// any is empty), as R's own math3 functions do for pgamma and friends.
//
// The entry points use R's C API only and keep no C++ object with a
// destructor alive, so that an allocation failure, a user interrupt or a
// warning turned into an error (options(warn = 2)) may leave by R's longjmp.
// They open no random-number scope: they draw nothing.
#ifndef ZELKO_DIST_LOOP_H
#define ZELKO_DIST_LOOP_H

#include <R.h>
#include <Rinternals.h>

namespace zelko_dist {

// The first element of a logical flag, coerced by the R wrapper.
inline bool flag(SEXP x) { return Rf_asLogical(x) == 1; }

// Evaluates kernel(x[i], p1[i], p2[i]) over the recycled arguments.  The
// result takes the attributes (names, dim, dimnames) of the first argument of
// full length, as base R's distribution functions do.  A NaN produced from
// arguments none of which is NA or NaN gives one "NaNs produced" warning for
// the call, as in base R.  NA and NaN arguments give NA or NaN quietly: the
// kernels return x + p1 + p2 for them.
template <typename Kernel>
SEXP recycled_loop(SEXP x, SEXP p1, SEXP p2, Kernel kernel) {
  // The R functions coerce their arguments; a direct .Call with another type
  // is refused rather than read as doubles.
  if (TYPEOF(x) != REALSXP || TYPEOF(p1) != REALSXP || TYPEOF(p2) != REALSXP) {
    Rf_error("the numeric arguments must be double vectors");
  }
  const R_xlen_t nx = XLENGTH(x), n1 = XLENGTH(p1), n2 = XLENGTH(p2);
  R_xlen_t n = 0;
  if (nx > 0 && n1 > 0 && n2 > 0) {
    n = nx;
    if (n1 > n) n = n1;
    if (n2 > n) n = n2;
  }
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  const double* vx = REAL(x);
  const double* v1 = REAL(p1);
  const double* v2 = REAL(p2);
  double* vout = REAL(out);
  bool nan_produced = false;
  R_xlen_t ix = 0, i1 = 0, i2 = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    // Some values cost microseconds (quantiles, far tails of GIG(3/2)): poll
    // for an interrupt every 2^14 values, as the samplers do.
    if ((i & 0x3FFF) == 0x3FFF) R_CheckUserInterrupt();
    const double a = vx[ix], b = v1[i1], c = v2[i2];
    const double value = kernel(a, b, c);
    if (ISNAN(value) && !ISNAN(a) && !ISNAN(b) && !ISNAN(c)) nan_produced = true;
    vout[i] = value;
    if (++ix == nx) ix = 0;
    if (++i1 == n1) i1 = 0;
    if (++i2 == n2) i2 = 0;
  }
  if (n == nx) {
    SHALLOW_DUPLICATE_ATTRIB(out, x);
  } else if (n == n1) {
    SHALLOW_DUPLICATE_ATTRIB(out, p1);
  } else if (n == n2) {
    SHALLOW_DUPLICATE_ATTRIB(out, p2);
  }
  if (nan_produced) Rf_warningcall(R_NilValue, "NaNs produced");
  UNPROTECT(1);
  return out;
}

}  // namespace zelko_dist

#endif
