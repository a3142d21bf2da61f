// Arithmetic on the log scale that every law's distribution functions share:
// log(1 - e^x), log(1 + e^x), log(e^x + e^y) and the cumulant function of
// the continuous Bernoulli law, each written once, without the cancellation
// or overflow of its textbook form.  (Rmath.h defines log1mexp and log1pexp
// as macros; these names stay clear of them.)  The KG sampler's log_sum_exp
// (gig_closed_form_cdf.cpp) is not one of them: its piece weights depend on
// its own rounding, log(e^{-|a - b|} + 1) + m.
#ifndef ZELKO_LOG_ARITH_H
#define ZELKO_LOG_ARITH_H

#include <cmath>

namespace zelko_log {

constexpr double log_2 = 0.69314718055994531;  // log(2)

// exp(x), answering at once for x below -746, where it is 0: glibc's exp
// takes a slow path for each such argument (to report the underflow in
// errno), and the series of the KG law meet them at every evaluation far in
// a tail or at a large |c|.  The value is exp's: e^-746 is below half the
// smallest subnormal.
inline double exp_or_zero(double x) { return x < -746.0 ? 0.0 : std::exp(x); }

// log(1 - e^x) for x <= 0: log(-expm1(x)) above x = -log 2, where e^x is
// near 1, and log1p(-e^x) below it, where e^x is small (Maechler's branch).
inline double log_one_minus_exp(double x) {
  return x > -log_2 ? std::log(-std::expm1(x)) : std::log1p(-exp_or_zero(x));
}

// log(1 + e^x), without overflow for large x.
inline double log_one_plus_exp(double x) {
  return x > 0.0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x));
}

// log(e^x + e^y) = m + log(1 + e^{-|x - y|}), m the larger; -Inf when both are.
inline double log_add_exp(double x, double y) {
  const double m = x > y ? x : y;
  if (m == -INFINITY) return m;
  return m + std::log1p(exp_or_zero(-std::fabs(x - y)));
}

// log(e^x - e^y) = x + log(1 - e^{y - x}) for y <= x.
inline double log_sub_exp(double x, double y) { return x + log_one_minus_exp(y - x); }

// K(z) = log((e^z - 1) / z), the cumulant function of CB(z) (density
// e^{z x - K(z)} on [0, 1]), taken from the end of [0, 1] that z favours so
// that nothing overflows:
//   z > 0:  z + log(1 - e^{-z}) - log z,   z < 0:  log(1 - e^z) - log(-z).
// Near 0 both terms approach log|z| and their difference keeps only an
// absolute accuracy: where relative accuracy is needed there, K(z) =
// z/2 + log(sinh(z/2) / (z/2)) (cb_log_sinhc).
inline double cb_cumulant(double z) {
  if (z > 0.0) return z + log_one_minus_exp(-z) - std::log(z);
  if (z < 0.0) return log_one_minus_exp(z) - std::log(-z);
  return 0.0;
}

}  // namespace zelko_log

#endif
