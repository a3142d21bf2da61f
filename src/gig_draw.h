// Inverse-Gaussian and GIG(-3/2) draws with the parts that depend on the
// parameters alone worked out once, for loops that make many draws with the
// same parameters: the vectorised samplers, and the KG sampler's left piece,
// which draws GIG(-3/2, c^2, 1/4) again and again for one c.
//
// Each constant is the very subexpression that rinvgauss and
// rgig_negonehalf (gig_rng.cpp) evaluate per draw, computed from the same
// operands in the same order, so the draws are bit for bit theirs; only the
// per-draw square roots and divisions that do not involve a random variate
// are saved.
#ifndef ZELKO_GIG_DRAW_H
#define ZELKO_GIG_DRAW_H

#include <cmath>
#include <Rmath.h>

// IG(mu, lambda), see rinvgauss.
struct InvGaussConstants {
  double mu;
  double lambda;
  double mu_sq;               // mu mu
  double four_mu_lambda;      // (4 mu) lambda
  double two_lambda;          // lambda + lambda
  double mu_over_two_lambda;  // mu / (lambda + lambda)
};

inline InvGaussConstants invgauss_constants(double mu, double lambda) {
  return InvGaussConstants{mu, lambda, mu * mu, (4.0 * mu) * lambda, lambda + lambda,
                           mu / (lambda + lambda)};
}

// rinvgauss(mu, lambda), operation for operation: one normal, then one uniform.
inline double rinvgauss_with(const InvGaussConstants& k) {
  const double z = Rf_rnorm(0.0, 1.0);
  const double y = z * z;
  const double q = k.mu_sq * y;
  const double D = k.four_mu_lambda * y + q * y;
  const double x = (q / k.two_lambda + k.mu) - std::sqrt(D) * k.mu_over_two_lambda;
  const double u = Rf_runif(0.0, 1.0);
  if (u <= k.mu / (k.mu + x)) return x;
  return k.mu_sq / x;  // also taken when the comparison involves NaN
}

// GIG(-3/2, a, b), see rgig_negonehalf.
struct GigNegOneHalfConstants {
  double p;                  // sqrt(ab) / (sqrt(ab) + 1), the branch probability
  double gamma_scale;        // 2 / b, the exponential's scale
  InvGaussConstants direct;  // IG(sqrt(a/b), a), taken with probability p
  InvGaussConstants inverted;  // IG(sqrt(b/a), b), whose reciprocal is taken otherwise
};

inline GigNegOneHalfConstants gig_negonehalf_constants(double a, double b) {
  const double omega = std::sqrt(a * b);
  return GigNegOneHalfConstants{omega / (omega + 1.0), 2.0 / b,
                                invgauss_constants(std::sqrt(a / b), a),
                                invgauss_constants(std::sqrt(b / a), b)};
}

// rgig_negonehalf(a, b), operation for operation: gamma, uniform, then the
// normal and uniform of one IG draw.
inline double rgig_negonehalf_with(const GigNegOneHalfConstants& k) {
  const double g = Rf_rgamma(1.0, k.gamma_scale);
  const double u = Rf_runif(0.0, 1.0);
  if (k.p > u) return 1.0 / (rinvgauss_with(k.direct) + g);
  return 1.0 / (1.0 / rinvgauss_with(k.inverted) + g);
}

#endif
