// rgig_negonehalf(n, a, b) and rgig_onehalf(n, a, b) of the R interface: n
// GIG(-3/2, a, b) or GIG(3/2, a, b) draws in one call, the parameters
// recycled by index and drawn element by element, so the draws and the
// generator state are those of n calls with one element each.  An element
// with a or b NA or NaN is NA or NaN (as R's arithmetic propagates them),
// one with a or b not finite and positive is NaN; neither draws anything,
// and R's function warns once for them.
#include <cmath>
#include <Rmath.h>
#include "gig_draw.h"
#include "zelko.h"

namespace {

// True for an element that draws nothing, whose value is then put in *x.
inline bool undrawn(double a, double b, double* x) {
  if (std::isnan(a) || std::isnan(b)) {
    *x = a + b;
    return true;
  }
  if (!finite_positive(a, b)) {
    *x = R_NaN;
    return true;
  }
  return false;
}

// n draws; `draw(a, b)` draws one variate; `draw_with(k)` draws one from
// the constants k = `constants(a, b)`, with the same result.  Scalar a and b
// are worked out once; otherwise each draw works out the constants of the
// branch it takes (rgig_onehalf_sum).
template <typename Draw, typename Constants, typename DrawWith>
Rcpp::NumericVector draw_elementwise(int n, const Rcpp::NumericVector& a, const Rcpp::NumericVector& b,
                                     Draw draw, Constants constants, DrawWith draw_with) {
  if (n < 0) Rcpp::stop("n must be a non-negative number of draws, not NA or negative");
  Rcpp::NumericVector result = allocate_numeric(n);
  const R_xlen_t n_a = a.size();
  const R_xlen_t n_b = b.size();
  double* out = result.begin();
  if (n_a == 0 || n_b == 0) {
    std::fill(out, out + n, NA_REAL);
    return result;
  }
  const double* pa = a.begin();
  const double* pb = b.begin();
  unsigned ticks = 0;
  if (n_a == 1 && n_b == 1) {
    double x;
    if (undrawn(pa[0], pb[0], &x)) {
      std::fill(out, out + n, x);
      return result;
    }
    const GigNegOneHalfConstants k = constants(pa[0], pb[0]);
    for (int i = 0; i < n; ++i) {
      out[i] = draw_with(k);
      poll_interrupt(ticks);
    }
    return result;
  }
  R_xlen_t ia = 0, ib = 0;
  for (int i = 0; i < n; ++i) {
    double x;
    if (!undrawn(pa[ia], pb[ib], &x)) x = draw(pa[ia], pb[ib]);
    out[i] = x;
    poll_interrupt(ticks);
    if (++ia == n_a) ia = 0;
    if (++ib == n_b) ib = 0;
  }
  return result;
}

}  // namespace

Rcpp::NumericVector rgig_negonehalf_vector_export(int n, Rcpp::NumericVector a, Rcpp::NumericVector b) {
  return draw_elementwise(
      n, a, b, [](double ai, double bi) { return 1.0 / rgig_onehalf_sum(bi, ai); },
      [](double ai, double bi) { return gig_negonehalf_constants(ai, bi); },
      [](const GigNegOneHalfConstants& k) { return rgig_negonehalf_with(k); });
}

// GIG(3/2, a, b) is the law of the reciprocal of a GIG(-3/2, b, a) variate:
// its draws are the sums whose reciprocals rgig_negonehalf(n, b, a) returns.
Rcpp::NumericVector rgig_onehalf_vector_export(int n, Rcpp::NumericVector a, Rcpp::NumericVector b) {
  return draw_elementwise(
      n, a, b, [](double ai, double bi) { return rgig_onehalf_sum(ai, bi); },
      [](double ai, double bi) { return gig_negonehalf_constants(bi, ai); },
      [](const GigNegOneHalfConstants& k) { return gig_onehalf_sum_with(k); });
}
