// Inverse-Gaussian and GIG(-3/2) draws with the parts that depend on the
// parameters alone worked out once, for loops that make many draws with the
// same parameters: the vectorised samplers, and the KG sampler's left piece,
// which draws GIG(-3/2, c^2, 1/4) again and again for one c.
//
// Each constant is the very subexpression that rinvgauss and
// rgig_negonehalf (invgauss_gig_rng.cpp) evaluate per draw, computed from the same
// operands in the same order, so the draws are bit for bit theirs; only the
// per-draw square roots and divisions that do not involve a random variate
// are saved.
#ifndef ZELKO_GIG_DRAW_H
#define ZELKO_GIG_DRAW_H

#include <cfloat>
#include <cmath>
#include <Rmath.h>

// v is a normal double: not zero, subnormal, infinite or NaN (for v >= 0).
inline bool is_normal_positive(double v) { return v >= DBL_MIN && v <= DBL_MAX; }

// Both parameters finite and positive (a subnormal value is positive).
inline bool finite_positive(double p1, double p2) {
  return p1 > 0.0 && p1 <= DBL_MAX && p2 > 0.0 && p2 <= DBL_MAX;
}

// IG(mu, lambda), see rinvgauss.
struct InvGaussConstants {
  double mu;
  double lambda;
  double mu_sq;               // mu mu
  double four_mu_lambda;      // (4 mu) lambda
  double two_lambda;          // lambda + lambda
  double mu_over_two_lambda;  // mu / (lambda + lambda)
  double switch_bound;        // 4e3 lambda: above mu y = 4e3 lambda the written root loses digits
  bool in_domain;             // mu, lambda finite and positive: the written root may be replaced
  bool constants_normal;      // none of the constants above over- or underflowed
};

inline InvGaussConstants invgauss_constants(double mu, double lambda) {
  InvGaussConstants k;
  k.mu = mu;
  k.lambda = lambda;
  k.mu_sq = mu * mu;
  k.four_mu_lambda = (4.0 * mu) * lambda;
  k.two_lambda = lambda + lambda;
  k.mu_over_two_lambda = mu / (lambda + lambda);
  k.switch_bound = 4e3 * lambda;
  k.in_domain = finite_positive(mu, lambda);
  k.constants_normal = k.in_domain && is_normal_positive(k.mu_sq) &&
                       is_normal_positive(k.four_mu_lambda) && is_normal_positive(k.two_lambda) &&
                       is_normal_positive(k.mu_over_two_lambda);
  return k;
}

// The smaller root x = mu / (t + sqrt(1 + t^2))^2 = mu exp(-2 asinh t), with
// t = (|z| / 2) sqrt(mu / lambda), so that t^2 = r / 4 for r = mu y / lambda:
// the written form's (1 + r/2) - sqrt(r) sqrt(1 + r/4) as the reciprocal of
// the sum (1 + r/2) + sqrt(r) sqrt(1 + r/4) = (t + sqrt(1 + t^2))^2, which
// cancels nothing.  t is taken from sqrt(mu) and sqrt(lambda), which are
// normal for any finite positive mu and lambda, so mu / lambda, which may
// overflow or underflow, is never formed.  From t > 1e8 on,
// (t + sqrt(1 + t^2))^2 = 4 t^2 (1 + 1 / (2 t^2)) is 4 t^2 to double
// precision, and x = lambda / z^2, divided by |z| twice because z^2 may
// underflow.  With h = x / mu = 1 / (t + sqrt(1 + t^2))^2, the smaller root
// is returned with probability mu / (mu + x) = 1 / (1 + h), the other root
// mu^2 / x = mu / h otherwise; the same uniform u decides as in the written
// form.  For t > 1e8, h < 2.5e-17, so 1 / (1 + h) rounds to 1 >= u and the
// other root (of probability below 2.5e-17) is never taken.
inline double invgauss_root_cancellation_free(const InvGaussConstants& k, double z, double u) {
  const double az = std::fabs(z);
  const double half_z = 0.5 * az;
  const double sqrt_mu = std::sqrt(k.mu);
  const double sqrt_lambda = std::sqrt(k.lambda);
  double x;
  double h;
  if (half_z * sqrt_mu > 1e8 * sqrt_lambda) {
    x = (k.lambda / az) / az;
    h = x / k.mu;
  } else {
    const double t = (half_z * sqrt_mu) / sqrt_lambda;
    const double g = t + std::sqrt(1.0 + t * t);
    h = 1.0 / (g * g);
    x = k.mu * h;
  }
  if (u <= 1.0 / (1.0 + h)) return x;
  return k.mu / h;
}

// rinvgauss(mu, lambda), operation for operation: one normal, then one uniform.
//
// The written smaller root (q / (2 lambda) + mu) - sqrt(D) mu / (2 lambda) is
// the difference of two nearly equal numbers once r = mu y / lambda is large:
// each term is about mu r / 2 and the root about mu / r, so the terms'
// rounding errors make a relative error of up to about 2.4e-16 r^2 (the
// largest seen against 256-bit arithmetic), 5e-9 at r = 4.5e3, 2e-8 at
// r = 1e4; from r ~ 1e8 on the root can come out zero or negative.  Its
// constants and terms also overflow or underflow for extreme mu and lambda.
// Where either happens to parameters in the law's domain, the root is taken
// in the cancellation-free form above, from the same z and u; everywhere
// else the written form stands, bit for bit, and so do the draws made with
// it.  The written root is kept where y = 0 (it is then mu, exactly) or
// where every term is a normal number, mu y <= 4e3 lambda and the root is
// positive.
inline double rinvgauss_with(const InvGaussConstants& k) {
  const double z = Rf_rnorm(0.0, 1.0);
  const double y = z * z;
  const double q = k.mu_sq * y;
  const double qy = q * y;
  const double fy = k.four_mu_lambda * y;
  const double D = fy + qy;
  const double s = q / k.two_lambda;
  const double w = std::sqrt(D) * k.mu_over_two_lambda;
  const double x = (s + k.mu) - w;
  const double u = Rf_runif(0.0, 1.0);
  if (k.in_domain) {
    const bool written_sound =
        k.constants_normal &&
        (y == 0.0 || (is_normal_positive(y) & is_normal_positive(q) & is_normal_positive(qy) &
                      is_normal_positive(fy) & is_normal_positive(D) & is_normal_positive(s) &
                      is_normal_positive(w) & is_normal_positive(x) & !(k.mu * y > k.switch_bound)));
    if (!written_sound) return invgauss_root_cancellation_free(k, z, u);
  }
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

// sqrt(a b) and sqrt(a / b) are taken as written unless, for a and b in
// the law's domain, the product or quotient under the root overflows or
// underflows (a b = 1e-600 would make p = 0, a b = 1e600 a NaN p); then they
// are sqrt(a) sqrt(b) and sqrt(a) / sqrt(b), finite and positive for any a
// and b from 1e-300 to 1e300.  The inverse-Gaussian constants built from
// them may still overflow (for a = 1e206, b = 1/4, (4 mu) lambda of
// IG(2e103, 1e206)); rinvgauss_with then takes its cancellation-free root.
inline double gig_sqrt_product(double a, double b) {
  const double ab = a * b;
  if (finite_positive(a, b) && !is_normal_positive(ab)) return std::sqrt(a) * std::sqrt(b);
  return std::sqrt(ab);
}

inline double gig_sqrt_quotient(double a, double b) {
  const double a_over_b = a / b;
  if (finite_positive(a, b) && !is_normal_positive(a_over_b)) return std::sqrt(a) / std::sqrt(b);
  return std::sqrt(a_over_b);
}

inline GigNegOneHalfConstants gig_negonehalf_constants(double a, double b) {
  const double omega = gig_sqrt_product(a, b);
  return GigNegOneHalfConstants{omega / (omega + 1.0), 2.0 / b,
                                invgauss_constants(gig_sqrt_quotient(a, b), a),
                                invgauss_constants(gig_sqrt_quotient(b, a), b)};
}

// The GIG(3/2, b, a) variate whose reciprocal is the GIG(-3/2, a, b) draw of
// rgig_negonehalf(a, b), operation for operation: gamma, uniform, then the
// normal and uniform of one IG draw.
inline double gig_onehalf_sum_with(const GigNegOneHalfConstants& k) {
  const double g = Rf_rgamma(1.0, k.gamma_scale);
  const double u = Rf_runif(0.0, 1.0);
  if (k.p > u) return rinvgauss_with(k.direct) + g;
  return 1.0 / rinvgauss_with(k.inverted) + g;
}

// rgig_negonehalf(a, b) from its constants.
inline double rgig_negonehalf_with(const GigNegOneHalfConstants& k) {
  return 1.0 / gig_onehalf_sum_with(k);
}

// One GIG(3/2, a, b) variate: gig_onehalf_sum_with(gig_negonehalf_constants(b, a)),
// with the same draws and the same arithmetic, the constants worked out only
// for the branch taken.  w ~ IG(sqrt(b/a), b) = GIG(-1/2, a, b)
// with probability p = sqrt(ab) / (1 + sqrt(ab)), otherwise 1/w with
// w ~ IG(sqrt(a/b), a), so 1/w ~ GIG(1/2, a, b); plus g ~ Exp(rate a/2).
// So 1.0 / rgig_onehalf_sum(b, a) is rgig_negonehalf(a, b), bit for bit.
inline double rgig_onehalf_sum(double a, double b) {
  const double omega = gig_sqrt_product(b, a);
  const double p = omega / (omega + 1.0);
  const double g = Rf_rgamma(1.0, 2.0 / a);
  const double u = Rf_runif(0.0, 1.0);
  if (p > u) return rinvgauss_with(invgauss_constants(gig_sqrt_quotient(b, a), b)) + g;
  return 1.0 / rinvgauss_with(invgauss_constants(gig_sqrt_quotient(a, b), a)) + g;
}

#endif
