// The inverse-Gaussian law IG(mu, lambda) for R: density, distribution
// function in both tails and on the log scale, and quantiles, each one
// .Call over recycled vectors.  The edges follow statmod's conventions: mean
// 0 or shape 0 is a point mass at 0, shape Inf a point mass at the mean, and
// mean Inf the Levy law with scale lambda.
//
// With z1 = sqrt(lambda/x) (x - mu)/mu and zb = sqrt(lambda/x) (x + mu)/mu,
//   F(x) = Phi(z1) + e^{2 lambda/mu} Phi(-zb).
// Since zb^2 - z1^2 = 4 lambda / mu, the second term is phi(z1) R(zb), R the
// normal Mills ratio, and both tails are phi(z1) times Mills ratios:
//   F(x)     = phi(z1) (R(-z1) + R(zb))    a sum of positive terms,
//   1 - F(x) = phi(z1) (R(z1) - R(zb))    a difference taken by
//                                          mills_difference without cancellation.
// The first is used for z1 < -1, where F < 2 Phi(-1) < 1/3; the second for
// z1 >= -1, where F >= Phi(-1) > 1/7: each tail is computed directly where it
// is the small one, and the other is its complement.  On the log scale the
// factor phi(z1) is the exact -z1^2/2 - log sqrt(2 pi).
#include <cmath>
#include <cfloat>
#include <Rmath.h>
#include "zelko_workers.h"
#include "exact_arith.h"
#include "log_arith.h"
#include "mills.h"
#include "dist_loop.h"
#include "quantile_newton.h"

using zelko_mills::log_sqrt_2pi;

namespace {

// s d / mu with s = sqrt(lambda / x), taken through logarithms where the
// plain product overflows or underflows (0 * inf) outside the usual range.
double scaled(double s_log, double s, double d, double mu) {
  const double r = s * (d / mu);
  if (std::isfinite(r) && (r != 0.0 || d == 0.0)) return r;
  return std::copysign(std::exp(s_log + std::log(std::fabs(d)) - std::log(mu)), d);
}

struct Standard {
  double z1;     // sqrt(lambda/x) (x - mu) / mu
  double delta;  // zb - z1 = 2 sqrt(lambda / x)
};

Standard standardise(double x, double mu, double lambda) {
  const double s_log = 0.5 * (std::log(lambda) - std::log(x));
  double s = std::sqrt(lambda) / std::sqrt(x);
  if (!std::isfinite(s) || s == 0.0) s = std::exp(s_log);
  return {scaled(s_log, s, x - mu, mu), 2.0 * s};
}

// Both tails of IG(mu, lambda) at x, on the log scale.  x, mu, lambda finite
// and positive.
void log_tails(double x, double mu, double lambda, double* log_lower, double* log_upper) {
  const Standard z = standardise(x, mu, lambda);
  // sqrt(lambda/x) |x/mu - 1| overflows (lambda near the largest double, x
  // or mu near the smallest): x is infinitely many standard deviations
  // from the mean, and the tail beyond it is 0.
  if (std::isinf(z.z1)) {
    *log_lower = z.z1 < 0.0 ? -INFINITY : 0.0;
    *log_upper = z.z1 < 0.0 ? 0.0 : -INFINITY;
    return;
  }
  const double log_phi = -0.5 * z.z1 * z.z1 - log_sqrt_2pi;
  if (z.z1 < -1.0) {
    *log_lower = log_phi + std::log(zelko_mills::mills(-z.z1) + zelko_mills::mills(z.z1 + z.delta));
    *log_upper = zelko_log::log_one_minus_exp(*log_lower);
  } else {
    *log_upper = log_phi + zelko_mills::log_mills_difference(z.z1, z.delta);
    *log_lower = zelko_log::log_one_minus_exp(*log_upper);
  }
}

// e^{(zb^2 - z1^2)/2}, with the exponent t = (zb - z1)(zb + z1)/2 taken
// exactly as hi + lo (two-sums and Dekker's product, exact_arith.h) and
// e^t = e^hi (1 + lo): a rounded t, up to 685 here, would cost the result
// t eps relative, which the difference below multiplies.
double exp_half_square_difference(double z1, double zb) {
  const zelko_exact::Rounded d = zelko_exact::two_sum(zb, -z1);
  const zelko_exact::Rounded s = zelko_exact::two_sum(zb, z1);
  const zelko_exact::Rounded p = zelko_exact::two_product(d.value, s.value);
  const double lo = 0.5 * (p.error + d.value * s.error + d.error * s.value);
  const double e = std::exp(0.5 * p.value);
  return e + e * lo;
}

// 1 - F(x) for z1 >= -1, with zb = z1 + delta.  Where the Mills ratios
// are apart (mills_apart: delta >= max(1, z1) / 100, so that R(zb) / R(z1)
// stays away from 1) and Phi(-zb) is a normal double (zb <= 37), as
//   U = Phi(-z1) - E Phi(-zb),   E = e^{(zb^2 - z1^2)/2},
// two normal distribution functions and one exponential.  E is
// e^{2 lambda / mu} in exact arithmetic; it is taken from the rounded z1 and
// zb themselves, so that E phi(zb) = phi(z1) holds for the doubles used, and
//   dU/dz1 = -phi(z1) g(z1) - z1 U,   dU/dzb = phi(z1) g(zb)
// (g = -R'): the first-order sensitivities of phi(z1) (R(z1) - R(zb)), so
// that the rounding of z1 and zb costs both forms alike.  (E from lambda / mu
// is exact to the parameters but not to the rounded zb: it costs the term
// zb^2 ulps, which the sum F below bears and this difference would
// multiply.)  Against 300-bit values the two forms err alike: at most
// 2.8e-13 relative on 3000 random points (p99 8e-14), where the difference
// cancels most.  Elsewhere the difference of Mills ratios, by quadrature
// where they are close.
constexpr double upper_exp_form_z_bound = 37.0;  // Phi(-37) ~ 6e-300; e^{37^2/2} < e^685

double direct_upper(double z1, double zb, double delta) {
  if (zelko_mills::mills_apart(z1, delta) && zb <= upper_exp_form_z_bound) {
    return Rf_pnorm5(z1, 0.0, 1.0, 0, 0) - exp_half_square_difference(z1, zb) * Rf_pnorm5(zb, 0.0, 1.0, 0, 0);
  }
  return Rf_dnorm4(z1, 0.0, 1.0, 0) * zelko_mills::mills_difference(z1, delta);
}

// (x + mu) / mu, also where x + mu overflows (x and the mean both near the largest
// double): there x / mu + 1.
double one_plus_ratio(double x, double mu) {
  const double r = (x + mu) / mu;
  return r < INFINITY ? r : x / mu + 1.0;
}

// The fast path: both tails from normal distribution functions and
// densities without logarithms, for |z1| <= 36 and lambda / x and
// 2 lambda / mu in range, where every factor below is a normal double.
// Then
//   F(x)     = Phi(z1) + phi(z1) R(zb)            (a sum of positive terms)
//   1 - F(x) = 1 - F(x)                  z1 < -1  (F < 1/3: no cancellation)
//            = phi(z1) (R(z1) - R(zb))   z1 >= -1 (direct_upper),
// the careful path's forms without its logarithms and exponentials.  For
// r = lambda / mu <= 64 the second term of F is taken as
// Phi(-zb) e^{2r} (zb^2 - z1^2 = 4r): one normal distribution function and
// one exponential instead of a Mills ratio.  The rounding of zb, a few
// ulps, costs Phi(-zb) a relative 2.5 zb^2 eps = 2.5 (z1^2 + 4r) eps, and
// the rounding of 2r costs the exponential 2r eps, against 2.5 z1^2 eps for
// phi(z1) R(zb), whose R(zb) is well conditioned in zb: 12 r eps more in the
// second term.  That term is at most min(1, (|z1| + 1) / (2 sqrt(r))) of F
// (R(zb) <= 1/zb <= 1/(2 sqrt(r)), Phi(z1) >= phi(z1) / (|z1| + 1)), so F
// errs by at most 6 sqrt(r) (|z1| + 1) eps <= 48 (|z1| + 1) eps more than by
// the Mills ratio form: 1e-14 relative in the body, and below the 2.5 z1^2
// eps that the rounding of z1 costs Phi(z1) itself once |z1| > 20.  The
// other forms keep the careful path's accuracy.
// Each tail is taken directly where it is the smaller (F for z1 < -1,
// 1 - F for z1 >= -1) and as log1p(-smaller) on the log scale where it is
// the larger; the plain lower tail is the sum F everywhere.  Returns false,
// and the careful path is taken, outside that range or where the smaller
// tail falls below 1e-280 (a subnormal tail needs the careful path's logs).
constexpr double direct_z_bound = 36.0;        // phi(36) ~ 2e-282, Phi(-36.5) ~ 1e-291: normal doubles
constexpr double direct_exp_form_below = 64.0;  // lambda / mu: e^{2 lambda/mu} <= e^128
constexpr double direct_smallest_tail = 1e-280;

bool direct_tail(double x, double mu, double lambda, bool lower, bool log_p, double* value) {
  const double ratio = lambda / x;
  if (!(ratio >= DBL_MIN && ratio <= DBL_MAX)) return false;
  const double s = std::sqrt(ratio);
  const double z1 = s * ((x - mu) / mu);
  if (!(std::fabs(z1) <= direct_z_bound)) return false;
  const double zb = s * one_plus_ratio(x, mu);
  if (z1 < -1.0 || (lower && !log_p)) {
    const double shape_over_mean = lambda / mu;
    double second;
    if (shape_over_mean <= direct_exp_form_below) {
      second = Rf_pnorm5(zb, 0.0, 1.0, 0, 0) * std::exp(2.0 * shape_over_mean);
    } else {
      if (!(zb < INFINITY)) return false;
      second = Rf_dnorm4(z1, 0.0, 1.0, 0) * zelko_mills::mills(zb);
    }
    const double F = Rf_pnorm5(z1, 0.0, 1.0, 1, 0) + second;
    if (!(F >= direct_smallest_tail)) return false;
    // F is the smaller tail where z1 < -1; for z1 >= -1 only the plain lower
    // tail is asked for here, a sum that keeps its relative accuracy.
    *value = lower ? (log_p ? std::log(F) : F) : (log_p ? std::log1p(-F) : 1.0 - F);
    return true;
  }
  const double U = direct_upper(z1, zb, 2.0 * s);
  if (!(U >= direct_smallest_tail)) return false;
  *value = lower ? std::log1p(-U) : (log_p ? std::log(U) : U);
  return true;
}

// lambda / (2x), also where lambda / x overflows and the half of it does
// not (the Levy law's exponent at x down to lambda / 2 / DBL_MAX).
double half_ratio(double lambda, double x) {
  const double ratio = lambda / x;
  return ratio < INFINITY ? 0.5 * ratio : (0.5 * lambda) / x;
}

// Probability 1 or 0, on the scale asked for.
double certain(bool one, bool log_p) { return log_p ? (one ? 0.0 : -INFINITY) : (one ? 1.0 : 0.0); }

// The Levy law with scale lambda: X = lambda / Z^2, Z standard normal, so
// P(X <= x) = P(Z^2 >= lambda / x).
// Where lambda / x underflows (x more than 1e308 times lambda), the upper
// tail P(|Z| < s), s = sqrt(lambda / x), is 2 s phi(0) (1 - s^2/6 + ...),
// exactly s sqrt(2/pi) in double precision, with s = sqrt(lambda) / sqrt(x)
// still far above the smallest double.
// Where lambda / x overflows (x below lambda / DBL_MAX), the lower tail
// 2 Phi(-s) = sqrt(2/pi) e^{-s^2/2} / s (1 - 1/s^2 + ...), s above 1.3e154,
// has the log -lambda/(2x) - log s + log sqrt(2/pi) to a relative 1e-308,
// with lambda/(2x) taken as (lambda/2)/x, a double down to x = lambda / 2 /
// DBL_MAX (beyond it, below -DBL_MAX, -Inf), and s = sqrt(lambda) / sqrt(x);
// chi-squared's tail at the overflowed ratio would be 0.  The upper tail is
// 1 there.
double levy_cdf(double x, double lambda, bool lower, bool log_p) {
  constexpr double sqrt_2_over_pi = 0.79788456080286536;      // sqrt(2/pi)
  constexpr double log_sqrt_2_over_pi = -0.22579135264472744;  // log(sqrt(2/pi))
  if (x <= 0.0) return certain(!lower, log_p);
  const double ratio = lambda / x;
  if (ratio == INFINITY && x < INFINITY) {
    if (!lower) return certain(true, log_p);
    const double log_lower = -(0.5 * lambda) / x - std::log(std::sqrt(lambda) / std::sqrt(x)) + log_sqrt_2_over_pi;
    return log_p ? log_lower : 0.0;
  }
  if (ratio >= DBL_MIN || x == INFINITY) return Rf_pchisq(ratio, 1.0, !lower, log_p);
  const double upper = sqrt_2_over_pi * (std::sqrt(lambda) / std::sqrt(x));
  if (lower) return log_p ? std::log1p(-upper) : 1.0 - upper;
  return log_p ? std::log(upper) : upper;
}

// The Levy quantile.  P(X <= x) = P(Z^2 >= lambda / x): x = lambda / c, c
// the chi-squared(1) quantile of the other tail, wherever c is a normal
// double; R's qchisq is not good to an ulp there (1e-13 relative, and up to
// 4e-10 on the log scale), and its x is polished by the solver on
// levy_cdf's log-tails, with
// log f = log(lambda)/2 - log sqrt(2 pi) - 3 log(x)/2 - lambda/(2x).
// Beyond that range qchisq has lost c, and the tails of |Z| give it instead:
//  - c overflows (or comes back -Inf, as R's qchisq does for log
//    probabilities below about -1e250) far in X's lower tail, where
//    P(X <= x) = 2 Phi(-s), s = sqrt(lambda / x): s from qnorm on the log
//    scale, x = lambda / s / s (s^2 itself overflows beyond s = 1.3e154),
//    polished as above;
//  - c underflows far in X's upper tail, P(X > x) = P(|Z| < s) =
//    sqrt(2/pi) s (1 - s^2/6 + ...), so s = P sqrt(pi/2) to a relative
//    s^2/6 < 1e-300, and x = lambda / s / s exactly to rounding, through
//    logarithms where P is not a normal double.
double levy_quantile(double p, double lambda, bool lower, bool log_p) {
  constexpr double sqrt_half_pi = 1.2533141373155003;       // sqrt(pi/2)
  constexpr double log_sqrt_half_pi = 0.22579135264472733;  // log(sqrt(pi/2))
  const double c = Rf_qchisq(p, 1.0, !lower, log_p);
  double x0;
  if (c >= DBL_MIN && c < INFINITY) {
    x0 = lambda / c;
  } else if (c == INFINITY || c == -INFINITY) {
    const double log_lower = log_p ? (lower ? p : zelko_log::log_one_minus_exp(p))
                                   : (lower ? std::log(p) : std::log1p(-p));
    const double s = -Rf_qnorm5(log_lower - M_LN2, 0.0, 1.0, 1, 1);
    x0 = lambda / s / s;
  } else {
    const double upper = log_p ? (lower ? -std::expm1(p) : std::exp(p)) : (lower ? 1.0 - p : p);
    if (upper >= DBL_MIN) {
      const double s = upper * sqrt_half_pi;
      return lambda / s / s;
    }
    const double log_upper = log_p ? (lower ? zelko_log::log_one_minus_exp(p) : p) : std::log(p);
    return std::exp(std::log(lambda) - 2.0 * (log_upper + log_sqrt_half_pi));
  }
  // A start of 0 or Inf is a root beyond the doubles.
  if (!(x0 > 0.0 && x0 < INFINITY)) return x0;
  const double log_norm = 0.5 * std::log(lambda) - log_sqrt_2pi;
  return zelko_quantile::solve(
      zelko_quantile::small_tail(p, lower, log_p), x0,
      [=](double x, bool low) { return levy_cdf(x, lambda, low, true); },
      [=](double x) {
        const double half = half_ratio(lambda, x);
        return zelko_quantile::LogDensity{log_norm - 1.5 * std::log(x) - half, -1.5 / x + half / x};
      });
}

// P(X <= x), or P(X > x), for a point mass at m.
double point_mass_cdf(double x, double m, bool lower, bool log_p) { return certain((x >= m) == lower, log_p); }

}  // namespace

double invgauss_log_cdf(double x, double mu, double lambda, bool lower) {
  double lo, up;
  log_tails(x, mu, lambda, &lo, &up);
  return lower ? lo : up;
}

double invgauss_log_density(double x, double mu, double lambda) {
  const Standard z = standardise(x, mu, lambda);
  return 0.5 * std::log(lambda) - log_sqrt_2pi - 1.5 * std::log(x) - 0.5 * z.z1 * z.z1;
}

double invgauss_cdf(double x, double mu, double lambda, bool lower, bool log_p) {
  if (std::isnan(x) || std::isnan(mu) || std::isnan(lambda)) return x + mu + lambda;
  if (mu < 0.0 || lambda < 0.0) return R_NaN;
  if (mu == 0.0 || lambda == 0.0) return point_mass_cdf(x, 0.0, lower, log_p);
  if (lambda == INFINITY) return point_mass_cdf(x, mu, lower, log_p);
  if (mu == INFINITY) return levy_cdf(x, lambda, lower, log_p);
  if (x <= 0.0) return certain(!lower, log_p);
  if (x == INFINITY) return certain(lower, log_p);
  double direct;
  if (direct_tail(x, mu, lambda, lower, log_p, &direct)) return direct;
  const double value = invgauss_log_cdf(x, mu, lambda, lower);
  return log_p ? value : std::exp(value);
}

double invgauss_density(double x, double mu, double lambda, bool log_d) {
  if (std::isnan(x) || std::isnan(mu) || std::isnan(lambda)) return x + mu + lambda;
  if (mu < 0.0 || lambda < 0.0) return R_NaN;
  double value;
  if (x == INFINITY) {
    value = -INFINITY;
  } else if (mu == 0.0 || lambda == 0.0) {
    value = x == 0.0 ? INFINITY : -INFINITY;
  } else if (lambda == INFINITY) {
    value = x == mu ? INFINITY : -INFINITY;
  } else if (x <= 0.0) {
    value = -INFINITY;
  } else if (mu == INFINITY) {
    // Levy: sqrt(lambda / (2 pi x^3)) e^{-lambda / (2x)}
    value = 0.5 * std::log(lambda) - log_sqrt_2pi - 1.5 * std::log(x) - half_ratio(lambda, x);
  } else {
    value = invgauss_log_density(x, mu, lambda);
  }
  return log_d ? value : std::exp(value);
}

double invgauss_quantile(double p, double mu, double lambda, bool lower, bool log_p) {
  if (std::isnan(p) || std::isnan(mu) || std::isnan(lambda)) return p + mu + lambda;
  if (mu < 0.0 || lambda < 0.0) return R_NaN;
  if (log_p ? p > 0.0 : (p < 0.0 || p > 1.0)) return R_NaN;
  if (mu == 0.0 || lambda == 0.0) return 0.0;
  if (lambda == INFINITY) return mu;
  if (log_p ? p == (lower ? -INFINITY : 0.0) : p == (lower ? 0.0 : 1.0)) return 0.0;
  if (log_p ? p == (lower ? 0.0 : -INFINITY) : p == (lower ? 1.0 : 0.0)) return INFINITY;
  if (mu == INFINITY) return levy_quantile(p, lambda, lower, log_p);
  const zelko_quantile::Target target = zelko_quantile::small_tail(p, lower, log_p);
  // Start from the quantile of the normal approximation z1 = q: with
  // t = x / mu and phi = mu / lambda, (t - 1) / sqrt(phi t) = q gives
  // sqrt(t) = (q sqrt(phi) + sqrt(q^2 phi + 4)) / 2, taken in the form free
  // of cancellation for either sign of q.
  const double q = Rf_qnorm5(target.log_p, 0.0, 1.0, target.lower, 1);
  const double qs = q * std::sqrt(mu / lambda);
  const double root = std::sqrt(qs * qs + 4.0);
  const double sqrt_t = qs >= 0.0 ? 0.5 * (qs + root) : 2.0 / (root - qs);
  double x0 = mu * sqrt_t * sqrt_t;
  if (!(x0 > 0.0 && x0 < INFINITY)) x0 = mu;
  // d log f / dx = -3/(2x) - lambda (x^2 - mu^2)/(2 mu^2 x^2), for the
  // solver's curvature.
  const double half_lambda = 0.5 * lambda;
  return zelko_quantile::solve(
      target, x0,
      // the distribution function's own choice of the fast or careful path
      [=](double x, bool low) { return invgauss_cdf(x, mu, lambda, low, true); },
      [=](double x) {
        const double dlog = -1.5 / x - half_lambda / mu / mu + half_lambda / x / x;
        return zelko_quantile::LogDensity{invgauss_log_density(x, mu, lambda), dlog};
      });
}

RcppExport SEXP _zelko_call_dinvgauss(SEXP x, SEXP mean, SEXP shape, SEXP log_d) {
  const bool lg = zelko_dist::flag(log_d);
  return zelko_dist::recycled_loop(x, mean, shape,
                                   [=](double v, double mu, double lambda) { return invgauss_density(v, mu, lambda, lg); });
}

RcppExport SEXP _zelko_call_pinvgauss(SEXP q, SEXP mean, SEXP shape, SEXP lower_tail, SEXP log_p) {
  const bool lower = zelko_dist::flag(lower_tail), lg = zelko_dist::flag(log_p);
  return zelko_dist::recycled_loop(q, mean, shape, [=](double v, double mu, double lambda) {
    return invgauss_cdf(v, mu, lambda, lower, lg);
  });
}

RcppExport SEXP _zelko_call_qinvgauss(SEXP p, SEXP mean, SEXP shape, SEXP lower_tail, SEXP log_p) {
  const bool lower = zelko_dist::flag(lower_tail), lg = zelko_dist::flag(log_p);
  return zelko_dist::recycled_loop(p, mean, shape, [=](double v, double mu, double lambda) {
    return invgauss_quantile(v, mu, lambda, lower, lg);
  });
}
