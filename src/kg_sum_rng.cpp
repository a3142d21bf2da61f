// KG(b, c) draws for real b at a cost that does not grow with b.
//
// A draw is the quantile of one uniform: u = unif_rand(), and X with
// P(X <= x) = u solved in the lower tail for u <= 1/2 and with
// P(X > x) = 1 - u (exact there) in the upper, so that each draw is the
// quantile of its uniform to the accuracy of qkg (a few ulps of x, from
// distribution functions accurate to about 1e-13).  Inversion is exact in
// law for every b and costs about the same at every b; for a whole b below
// kg_inversion_from the sum of b draws of the "fast" KG(1, c) sampler is
// cheaper and is used instead.
#include <cmath>
#include <R_ext/Random.h>
#include "zelko.h"

double rkg_inversion(double b, double c) {
  const double u = unif_rand();
  if (u <= 0.5) return qkg_b(std::log(u), c, b, true, true);
  return qkg_b(std::log1p(-u), c, b, false, true);
}

double rkg_real_b(double b, double c) {
  if (!(b >= 0.0) || std::isinf(b) || !std::isfinite(c)) return NAN;
  const KgCount k = kg_count(b);
  if (k.fault != KgCount::valid || k.count >= kg_inversion_from) return rkg_inversion(b, c);
  if (k.count == 0) return 0.0;
  const KgFastEnvelope e = kg_fast_envelope(c);
  double s = 0.0;
  for (int i = 0; i < k.count; ++i) s += rkg_one_fast_with(e);
  return s;
}
