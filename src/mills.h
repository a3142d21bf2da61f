// The Mills ratio of the standard normal law, R(u) = (1 - Phi(u)) / phi(u),
// and the tools built on it that the inverse-Gaussian and GIG(+-3/2)
// distribution functions share.  Both laws' distribution functions are
// phi(z) times sums and differences of Mills ratios; written that way the
// factor e^{2 lambda/mu} of the textbook form, which overflows while the
// Phi it multiplies underflows, never appears.
#ifndef ZELKO_MILLS_H
#define ZELKO_MILLS_H

#include <cmath>
#include <Rmath.h>

namespace zelko_mills {

constexpr double log_sqrt_2pi = 0.91893853320467274;  // log(sqrt(2 pi))
// Beyond this the asymptotic series of R(u) is used: its terms fall below
// 1e-17 of the sum within 10 terms, while 1 - Phi(u) is still far above the
// smallest normal double, so below it the ratio is formed directly.
constexpr double asymptotic_from = 30.0;

// R(u) for u > asymptotic_from: (1/u) sum_k (-1)^k (2k - 1)!! / u^{2k}.
inline double mills_series(double u) {
  const double v = 1.0 / (u * u);
  double term = 1.0, sum = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= -(2.0 * k - 1.0) * v;
    sum += term;
    if (std::fabs(term) < 1e-17 * sum) break;
  }
  return sum / u;
}

// R(u) = (1 - Phi(u)) / phi(u), accurate to a few ulps for every u >= -5
// (for u below about -37 it overflows, as it should).
inline double mills(double u) {
  if (u > asymptotic_from) return mills_series(u);
  return Rf_pnorm5(u, 0.0, 1.0, 0, 0) / Rf_dnorm4(u, 0.0, 1.0, 0);
}

// g(v) = 1 - v R(v) = -R'(v), positive for every v.  For large v it is
// 1/v^2 - 3/v^4 + ..., whose leading terms the difference 1 - v R(v) would
// cancel, so there the series is summed directly.
inline double mills_slope(double v) {
  if (v > asymptotic_from) {
    const double w = 1.0 / (v * v);
    double term = w, sum = w;
    for (int k = 2; k < 40; ++k) {
      term *= -(2.0 * k - 1.0) * w;
      sum += term;
      if (std::fabs(term) < 1e-17 * sum) break;
    }
    return sum;
  }
  return 1.0 - v * mills(v);
}

// The 5-point Gauss-Legendre rule on [-1, 1].
constexpr double gauss_node[5] = {0.0, 0.53846931010568309, -0.53846931010568309, 0.90617984593866400,
                                  -0.90617984593866400};
constexpr double gauss_weight[5] = {0.56888888888888889, 0.47862867049936647, 0.47862867049936647,
                                    0.23692688505618909, 0.23692688505618909};

// Whether R(u) and R(u + delta), u >= -1, are far enough apart for their
// difference to be taken directly: delta at least 1/100 of the scale
// max(1, u) on which R varies.  The difference then loses at most a factor
// of about 1000 to cancellation (about 1e-13 relative).
inline bool mills_apart(double u, double delta) { return delta >= 0.01 * (u > 1.0 ? u : 1.0); }

// R(u) - R(u + delta), delta > 0, u >= -1: the integral of g over
// [u, u + delta], formed directly where the two are apart.  Closer, the
// integral is taken by 5-point Gauss-Legendre: g is analytic, its nearest
// singular behaviour (g ~ 1/v^2) lies at distance max(1, u) >= 100 delta,
// and the rule's error is of order (delta / (4 max(1, u)))^10, below 1e-26
// relative.
inline double mills_difference(double u, double delta) {
  if (mills_apart(u, delta)) return mills(u) - mills(u + delta);
  const double half = 0.5 * delta, mid = u + half;
  double sum = 0.0;
  for (int i = 0; i < 5; ++i) sum += gauss_weight[i] * mills_slope(mid + half * gauss_node[i]);
  return half * sum;
}

// log(R(u) - R(u + delta)), as mills_difference, also where the difference
// itself is below the smallest double: far out (u from 1e100 up) it is about
// delta / u^2, and delta may be as small as 1/u.  There the 5-point rule is
// summed with each g(v) = 1/v^2 (v^2 g(v)) and the common 1/mid^2 taken out
// as a logarithm; v^2 g(v) = 1 - 3/v^2 + ... is its series divided by 1/v^2.
inline double log_mills_difference(double u, double delta) {
  const double direct = mills_difference(u, delta);
  if (direct > 1e-300 || !(u > asymptotic_from) || mills_apart(u, delta)) return std::log(direct);
  const double half = 0.5 * delta, mid = u + half;
  double sum = 0.0;
  for (int i = 0; i < 5; ++i) {
    const double v = mid + half * gauss_node[i];
    const double w = 1.0 / (v * v);
    double term = 1.0, scaled = 1.0;  // v^2 g(v)
    for (int k = 2; k < 40; ++k) {
      term *= -(2.0 * k - 1.0) * w;
      scaled += term;
      if (std::fabs(term) < 1e-17 * scaled) break;
    }
    const double r = mid / v;
    sum += gauss_weight[i] * scaled * (r * r);
  }
  return std::log(half) + std::log(sum) - 2.0 * std::log(mid);
}

}  // namespace zelko_mills

#endif
