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
#include "zelko_workers.h"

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
  const bool scalar = a.size() == 1 && b.size() == 1;
  double x;
  const bool scalar_drawn = scalar && !undrawn(a[0], b[0], &x);
  const GigNegOneHalfConstants k = scalar_drawn ? constants(a[0], b[0]) : GigNegOneHalfConstants();
  return recycled_draws(n, a, b, [&](double ai, double bi, unsigned&) {
    if (scalar_drawn) return draw_with(k);
    double value;
    if (!undrawn(ai, bi, &value)) value = draw(ai, bi);
    return value;
  });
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
