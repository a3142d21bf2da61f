// The closed-form distribution functions with which the KG sampler weighs
// the two pieces of its envelope, registered as three of the library's six
// routines; their arithmetic is fixed, so that the sampler's draws stay the
// same (R's accurate d/p/q functions for these laws are in
// invgauss_dist.cpp and gig_dist.cpp).  Three members of the generalised
// inverse-Gaussian family, GIG(p, a, b) with density proportional to
// x^(p-1) e^{-(a x + b/x)/2}:
//   p = -1/2  the inverse-Gaussian law IG(sqrt(b/a), b)       pinvgauss
//   p = +3/2                                                   pgig_onehalf
//   p = -3/2  the reciprocal of GIG(+3/2, b, a)                pgig_negonehalf
// and a log-sum-exp.  Nothing here validates its arguments: values outside a
// law's domain give NaN or an infinity through IEEE arithmetic, and results
// are not clamped to [0, 1].
#include <cfloat>
#include <cmath>
#include <Rmath.h>
#include "zelko_workers.h"

namespace {

constexpr double half_pi = 1.5707963267948966;   // pi / 2
constexpr double sqrt_pi = 1.7724538509055159;   // sqrt(pi)
constexpr double two_sqrt2 = 2.8284271247461903; // 2 sqrt(2)
constexpr double sqrt2 = 1.4142135623730951;     // sqrt(2)
constexpr double pi = 3.141592653589793;

double std_normal_cdf(double z) { return Rf_pnorm5(z, 0.0, 1.0, 1, 0); }
double std_normal_log_cdf(double z) { return Rf_pnorm5(z, 0.0, 1.0, 1, 1); }

// e^{2 sqrt(ab)} Phi(z2), the reflected term of the inverse-Gaussian CDF.
// The product is formed directly while Phi(z2) is a normal double.  Below
// DBL_MIN, Phi(z2) has lost its relative accuracy, and for ab above about
// 1.26e5 the exponential overflows while Phi(z2) underflows (inf * 0): there
// the product is taken in log space.  The exponent is then
// 2 lambda/mu + log Phi(z2) <= -lambda (x - mu)^2 / (2 mu^2 x) + O(log), never
// large, so the exponential cannot overflow.
double reflected_term(double two_sqrt_ab, double z2) {
  const double phi2 = std_normal_cdf(z2);
  if (phi2 < DBL_MIN) {
    return std::exp(two_sqrt_ab + std_normal_log_cdf(z2));
  }
  return std::exp(two_sqrt_ab) * phi2;
}

}  // namespace

// P(X <= x) for X ~ GIG(-1/2, a, b) = IG(mu, lambda) with 1/mu = sqrt(a/b) and
// lambda = b:  Phi(sqrt(lambda/x) (x/mu - 1)) + e^{2 lambda/mu} Phi(-sqrt(lambda/x) (x/mu + 1)).
double pinvgauss(double x, double a, double b) {
  const double j = std::sqrt(b / x);
  const double k = std::sqrt(a / b);
  const double z1 = (k * x - 1.0) * j;
  const double z2 = -j * (x * k + 1.0);
  return reflected_term(2.0 * std::sqrt(b * a), z2) + std_normal_cdf(z1);
}

double pinvgauss_export(double x, double a, double b) { return pinvgauss(x, a, b); }

// P(X <= x) for X ~ GIG(3/2, a, b).
//
// GIG(3/2, a, b) is the law of M + E, E ~ Exp(rate a/2) independent of the
// mixture M = GIG(-1/2, a, b) w.p. h, GIG(1/2, a, b) w.p. 1 - h, where
// omega = sqrt(ab) and h = omega / (1 + omega).  Hence
//   F(x) = F_M(x) - e^{-ax/2} int_0^x f_M(y) e^{ay/2} dy,
// and with r = sqrt(b / (2x)) the two integrals are
//   int_0^x y^{-3/2} e^{-b/(2y)} dy = sqrt(2 pi / b) erfc(r),
//   int_0^x y^{-1/2} e^{-b/(2y)} dy = sqrt(2 b) (e^{-r^2} / r - sqrt(pi) erfc(r)).
// K = K_{1/2}(omega) = e^{-omega} sqrt(pi / (2 omega)) normalises both
// components.  F_M(x) = h v + (1 - h)(1 - w), v the GIG(-1/2, a, b) CDF at x
// and 1 - w the GIG(1/2, a, b) CDF, the reciprocal of GIG(-1/2, b, a).
//
// The form below is kept exactly as written because the KG sampler's piece
// weights are computed from it.  Where it cannot be trusted (K below the
// smallest normal double, or a non-finite result from inf/inf, inf * 0), the
// two erfc terms, which cancel exactly because h = omega (1 - h), are dropped:
//   F(x) = (1 - h)(1 - w) + h v - h sqrt(2x / (pi b)) e^{omega - ax/2 - b/(2x)},
// with the exponent summed before exponentiating.
double pgig_onehalf(double x, double a, double b) {
  const double P = a * b;
  const double omega = std::sqrt(P);
  const double K = std::exp(-omega) * std::sqrt(half_pi / omega);
  const double h = 1.0 / (std::pow(P, -0.5) + 1.0);
  const double r = std::sqrt(b / (2.0 * x));
  const double G = sqrt_pi * std::erfc(r);
  const double u = std::pow(P, -0.25);
  const double d = std::pow(P, 0.25);
  const double Q = ((d * (1.0 - h) / two_sqrt2) / K) * ((2.0 / r) * std::exp(-b / (2.0 * x)) - 2.0 * G) +
                   ((u / sqrt2) / (K / h)) * G;
  const double v = pinvgauss(x, a, b);
  const double w = pinvgauss(1.0 / x, b, a);
  const double plain = (1.0 - w) * (1.0 - h) + h * v - std::exp(-a * x / 2.0) * Q;
  if (K < DBL_MIN || !std::isfinite(plain)) {
    const double tail = h * std::sqrt(2.0 * x / (pi * b)) * std::exp(omega - a * x / 2.0 - b / (2.0 * x));
    return (1.0 - h) * (1.0 - w) + h * v - tail;
  }
  return plain;
}

double pgig_onehalf_export(double x, double a, double b) { return pgig_onehalf(x, a, b); }

// P(X <= x) for X ~ GIG(-3/2, a, b): 1/X ~ GIG(3/2, b, a), so
// F(x) = 1 - P(1/X < 1/x).  x = +-0 gives +0 rather than 1 - F(+-inf).
double pgig_negonehalf(double x, double a, double b) {
  if (x == 0.0) return 0.0;
  return 1.0 - pgig_onehalf(1.0 / x, b, a);
}

double pgig_negonehalf_export(double x, double a, double b) { return pgig_negonehalf(x, a, b); }

// log(e^a + e^b) = m + log(1 + e^{-|a - b|}), m the larger argument.  The sum
// is exactly 1 once |a - b| >= 53 log 2, and the result then exactly m.
double log_sum_exp(double a, double b) {
  const double m = b > a ? b : a;
  return std::log(std::exp(-std::fabs(a - b)) + 1.0) + m;
}
