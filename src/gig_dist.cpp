// The GIG(3/2, a, b) and GIG(-3/2, a, b) laws for R: densities, distribution
// functions in both tails and on the log scale, and quantiles, each one
// .Call over recycled vectors.  GIG(p, a, b) has density proportional to
// x^(p-1) e^{-(a x + b/x)/2}; if Y ~ GIG(3/2, b, a), 1/Y ~ GIG(-3/2, a, b),
// so every GIG(-3/2) function is its GIG(3/2) twin at 1/x with a and b
// swapped and the tails exchanged.
//
// With omega = sqrt(ab), eta = sqrt(b/a) and h = omega / (1 + omega),
// GIG(3/2, a, b) is the law of M + E, E ~ Exp(rate a/2) independent of M,
// and M is GIG(-1/2, a, b) = IG(eta, b) with probability h and
// GIG(1/2, a, b) = 1 / IG(1/eta, a) with probability 1 - h.  Hence
//   P(X > x)  = (1 - h) w + h (1 - v) + h T,
//   P(X <= x) = (1 - h) (1 - w) + h v - h T,
// v the IG(eta, b) distribution function at x, w the IG(1/eta, a) one at
// 1/x, and T = sqrt(2x / (pi b)) e^{-A^2/2}, A = sqrt(a/x) (eta - x).
// The upper tail is a sum of positive terms and is taken as such, in log
// space, from the inverse-Gaussian tails.  The lower tail cancels where it is
// small (x far below eta, or a x small when omega is small).  All its terms
// carry the factor phi(A) = e^{-A^2/2} / sqrt(2 pi), and with B =
// sqrt(a/x) (eta + x) they are
//   P(X <= x) = phi(A) ((1 - h) (R(A) - R(B)) + h (R(A) + R(B)) - 4h / (A + B)),
// R the normal Mills ratio: the bracket is formed with the common factor
// removed, and used where it keeps 3 of its 16 digits.  Elsewhere the lower
// tail is the integral of the density, taken in log space by a
// double-exponential rule (below).
#include <cmath>
#include <cfloat>
#include <Rmath.h>
#include "zelko_workers.h"
#include "log_arith.h"
#include "mills.h"
#include "dist_loop.h"
#include "quantile_newton.h"

using zelko_log::log_one_minus_exp;
using zelko_log::log_add_exp;
using zelko_mills::log_sqrt_2pi;
using zelko_mills::mills;

namespace {

constexpr double log_2_over_pi = -0.45158270528945486;  // log(2 / pi)
constexpr double log_pi_over_2 = 0.45158270528945486;   // log(pi / 2)
constexpr double log_2 = 0.69314718055994531;           // log(2)
constexpr double pi = 3.141592653589793;                // pi

struct Params {
  double omega, eta;   // sqrt(ab), sqrt(b/a)
  double log_h;        // log(omega / (1 + omega))
  double log_1mh;      // log(1 / (1 + omega))
};

Params params(double a, double b) {
  Params p;
  p.omega = std::sqrt(a) * std::sqrt(b);
  p.eta = std::sqrt(b) / std::sqrt(a);
  p.log_1mh = -std::log1p(p.omega);
  p.log_h = std::log(p.omega) + p.log_1mh;
  return p;
}

// log(2 eta^{3/2} K_{3/2}(omega)) + omega, the log of the normalising
// constant of x^{1/2} e^{-(ax + b/x)/2} with the e^{-omega} of
// K_{3/2}(omega) = sqrt(pi / (2 omega)) e^{-omega} (1 + 1/omega) taken out.
double log_norm_scaled(const Params& p) {
  return log_2 + 1.5 * std::log(p.eta) + 0.5 * (log_pi_over_2 - std::log(p.omega)) + std::log1p(1.0 / p.omega);
}

// A = sqrt(a/x) (eta - x): omega - a x / 2 - b / (2x) = -A^2 / 2.  Where
// sqrt(a/x) overflows (a near 1e300, x subnormal) while A does not, the
// factor sqrt(a) eta = sqrt(b) is formed first.
double a_of(double x, double a, const Params& p) {
  const double r = std::sqrt(a) / std::sqrt(x);
  if (r < INFINITY) return r * (p.eta - x);
  return std::sqrt(a) * (p.eta - x) / std::sqrt(x);
}

// log of int_0^inf (1+s)^{-5/2} e^{-beta s + alpha s / (1+s)} ds, the lower
// tail's integral after y = x / (1 + s) (beta = b/(2x), alpha = ax/2), with
// its value e^{-alpha - beta} at s = 0 taken out.  Where it is used (x below
// the median) the integrand decreases from 1 at s = 0, exponentially (rate
// beta - alpha + 5/2 near 0), as e^{-alpha s^2} when alpha is near beta, or
// as s^{-5/2} up to s ~ 1/beta; it is analytic on s > -1.  The exp-sinh
// substitution s = c exp((pi/2) sinh t), c = 1 / (beta - alpha + 5/2 +
// sqrt(2 alpha)) the decay length, makes the integrand decay
// double-exponentially at both ends of t, and the trapezoidal rule in t
// converges geometrically in 1/step.  On a sweep of alpha <= beta over
// 1e-17..1e9 (quarter decades) the step 1/16 agrees with the step 1/64 to
// 5.2e-13 relative (the step 1/8 errs by up to 7e-10).  The sum runs outward
// from t = 0 and stops on each side once a term falls below 1e-18 of the
// sum, after about 100 terms; |t| <= 6 bounds it.
double log_lower_integral(double alpha, double beta) {
  const double c = 1.0 / (beta - alpha + 2.5 + std::sqrt(2.0 * alpha));
  constexpr double step = 1.0 / 16.0;
  constexpr int half_width = 96;  // 6 / step
  const double e_step = std::exp(step);
  // e = e^t, so sinh t = (e - 1/e) / 2 and cosh t = (e + 1/e) / 2
  auto term = [=](double e) {
    const double s = c * std::exp(0.25 * pi * (e - 1.0 / e));
    const double one_s = 1.0 + s;
    return std::exp(-beta * s + alpha * (s / one_s)) / (one_s * one_s * std::sqrt(one_s)) * s * (0.25 * pi) *
           (e + 1.0 / e);
  };
  double sum = term(1.0);
  double e = 1.0;
  for (int k = 1; k <= half_width; ++k) {
    e *= e_step;
    const double v = term(e);
    sum += v;
    if (v < 1e-18 * sum) break;
  }
  e = 1.0;
  for (int k = 1; k <= half_width; ++k) {
    e /= e_step;
    const double v = term(e);
    sum += v;
    if (v < 1e-18 * sum) break;
  }
  return std::log(sum * step);
}

// Both tails of GIG(3/2, a, b) at x, on the log scale; x, a, b finite and
// positive.
void log_tails(double x, double a, double b, double* log_lower, double* log_upper) {
  const Params p = params(a, b);
  const double A = a_of(x, a, p);
  const double log_t = 0.5 * (log_2_over_pi + std::log(x) - std::log(b)) - 0.5 * A * A;
  // Below 1/DBL_MAX, 1/x overflows and the sum cannot be formed; x is then
  // far below the median but for a b near the smallest double, and the lower
  // tail is taken directly below.
  if (1.0 / x < INFINITY) {
    *log_upper = log_add_exp(log_add_exp(p.log_1mh + invgauss_log_cdf(1.0 / x, 1.0 / p.eta, a, true),
                                           p.log_h + invgauss_log_cdf(x, p.eta, b, false)),
                              p.log_h + log_t);
    if (*log_upper < -log_2) {
      *log_lower = log_one_minus_exp(*log_upper);
      return;
    }
  }
  *log_lower = NAN;
  // The bracket of phi(A) (...) above, where R(A) is finite (A > -30).
  if (A > -30.0) {
    const double B = std::sqrt(a) / std::sqrt(x) * (p.eta + x);
    // e^{log h} costs |log h| ulps (1.5e-13 relative at omega = 1e-300),
    // which the bracket's cancellation multiplies: beyond omega = 1e-8 or 1e8
    // (|log h| or |log(1 - h)| above 18), h and 1 - h are taken as quotients.
    const bool far_omega = p.omega < 1e-8 || p.omega > 1e8;
    const double h = far_omega ? p.omega / (1.0 + p.omega) : std::exp(p.log_h);
    const double one_minus_h = far_omega ? 1.0 / (1.0 + p.omega) : std::exp(p.log_1mh);
    const double ra = mills(A), rb = mills(B);
    const double difference = A >= -1.0 ? zelko_mills::mills_difference(A, 2.0 * std::sqrt(a) * std::sqrt(x)) : ra - rb;
    const double positive = one_minus_h * difference + h * (ra + rb);
    // 4h / (A + B), A + B = 2 sqrt(b/x); h sqrt(x) underflows for tiny
    // omega and x (h = 1e-300, x = 1e-100), where sqrt(x / b) is formed first.
    const double h_sqrt_x = 2.0 * h * std::sqrt(x);
    const double negative = h_sqrt_x >= DBL_MIN ? h_sqrt_x / std::sqrt(b) : 2.0 * h * (std::sqrt(x) / std::sqrt(b));
    const double bracket = positive - negative;
    if (bracket > 1e-3 * positive) {
      *log_lower = -0.5 * A * A - log_sqrt_2pi + std::log(bracket);
    }
  }
  // P(X <= x) = x^{3/2} e^{-alpha - beta} J / (2 eta^{3/2} K_{3/2}(omega)),
  // and omega - alpha - beta = -A^2 / 2.
  if (!(*log_lower <= 0.0)) {
    // e^{-A^2/2} below every double (A^2 / 2 overflows only for x below 1e-150
    // of eta): the integral is not needed
    *log_lower = std::isfinite(0.5 * A * A) ? 1.5 * std::log(x) - 0.5 * A * A - log_norm_scaled(p) +
                                            log_lower_integral(0.5 * a * x, 0.5 * b / x)
                                      : -INFINITY;
  }
  // The lower tail is the smaller here: the upper's logarithm, near 0, from
  // it keeps its relative accuracy.
  *log_upper = log_one_minus_exp(*log_lower);
}

double log_density(double x, double a, double b) {
  const Params p = params(a, b);
  const double A = a_of(x, a, p);
  return 0.5 * std::log(x) - 0.5 * A * A - log_norm_scaled(p);
}

// The fast path: both tails in plain arithmetic, from the careful path's own
// forms without its logarithms.  With phi(A) R(A) = Phi(-A), phi(A) R(-A) =
// Phi(A) and S = phi(A) R(B) (the e^{2 omega} Phi(-B) of the textbook form),
//   P(X > x)  = (1 - h) w + h u + h T,    w = Phi(A) + S,  u = Phi(A) - S,
//                                         T = 2 sqrt(x/b) phi(A),
//   P(X <= x) = (1 - h) (Phi(-A) - S) + h (Phi(-A) + S) - h T,
// w and u the inverse-Gaussian tails of the careful path.  One normal
// distribution function gives Phi(A) and Phi(-A) together; S costs one more
// and a normal density, whatever omega (the e^{2 omega} form would cost the
// same and lose 12 omega ulps to the rounding of B).  Each term is the same
// quantity as in the careful path, formed in the same way (phi(A) times a
// Mills ratio or a Mills-ratio difference): u and Phi(-A) - S are the direct
// differences that mills_difference takes where its increment is at least
// 1/100 of max(1, its start) (cancellation below 1000, so 1e-13 relative),
// and its 5-point rule elsewhere.  The upper tail is a sum of positive terms,
// the lower one is used where it keeps 3 of its 16 digits, and each is taken
// directly where it is the smaller (upper below 1/2), the other as its
// complement, as in the careful path.  The two paths differ by the rounding
// of the logarithms and exponentials the careful path adds (a few ulps),
// amplified where a difference cancels: up to 1000 times in the lower
// tail's bracket, where each path is accurate to about 4e-12 relative and
// they differ by as much.
// Returns false, and the careful path is taken, where |A| > 36 or B is
// infinite (phi(A) and the tails must be normal doubles: phi(36) ~ 2e-282),
// where the lower tail's bracket cancels (its integral is needed), or where
// the smaller tail falls below 1e-280 (a subnormal tail needs logarithms).
constexpr double direct_z_bound = 36.0;
constexpr double direct_smallest_tail = 1e-280;

// phi(A) (R(v) - R(v + delta)) = Phi(-v) - S, S = phi(A) R(v + delta), v =
// +-A (so phi(v) = phi(A)): the direct difference where mills_difference
// takes it, its 5-point rule elsewhere.  For v < -1 the difference does not
// cancel: v + delta = B > |A| gives S < phi(A) R(|A|) = Phi(-|A|) < 0.16,
// against Phi(-v) > 0.84.
double scaled_mills_difference(double v, double delta, double phi_a, double upper_v, double s) {
  if (v < -1.0 || zelko_mills::mills_apart(v, delta)) return upper_v - s;
  return phi_a * zelko_mills::mills_difference(v, delta);
}

bool direct_tail(double x, double a, double b, bool lower, bool log_p, double* value) {
  const double sa = std::sqrt(a), sb = std::sqrt(b), sx = std::sqrt(x);
  const double omega = sa * sb, eta = sb / sa;
  const double A = sa / sx * (eta - x);
  if (!(std::fabs(A) <= direct_z_bound)) return false;
  const double B = sa / sx * (eta + x);
  if (!(B < INFINITY)) return false;
  const double h = omega / (1.0 + omega), one_minus_h = 1.0 / (1.0 + omega);
  double phi_upper_a, phi_lower_a;  // Phi(A), Phi(-A)
  Rf_pnorm_both(A, &phi_upper_a, &phi_lower_a, 2, 0);
  const double phi_a = Rf_dnorm4(A, 0.0, 1.0, 0);
  const double s = phi_a * mills(B);
  const double t = 2.0 * (sx / sb) * phi_a;
  const double w = phi_upper_a + s;
  const double u = scaled_mills_difference(-A, 2.0 * (sb / sx), phi_a, phi_upper_a, s);  // A + B = 2 sqrt(b/x)
  const double upper = one_minus_h * w + h * u + h * t;
  if (upper < 0.5) {
    if (!(upper >= direct_smallest_tail)) return false;
    *value = lower ? (log_p ? std::log1p(-upper) : 1.0 - upper) : (log_p ? std::log(upper) : upper);
    return true;
  }
  if (!(A > -30.0)) return false;
  const double difference = scaled_mills_difference(A, 2.0 * sa * sx, phi_a, phi_lower_a, s);  // B - A = 2 sqrt(ax)
  const double positive = one_minus_h * difference + h * (phi_lower_a + s);
  const double lower_tail = positive - h * t;
  if (!(lower_tail > 1e-3 * positive) || !(lower_tail >= direct_smallest_tail)) return false;
  *value = lower ? (log_p ? std::log(lower_tail) : lower_tail) : (log_p ? std::log1p(-lower_tail) : 1.0 - lower_tail);
  return true;
}

double certain(bool one, bool log_p) { return log_p ? (one ? 0.0 : -INFINITY) : (one ? 1.0 : 0.0); }

// The parameters for which the d/p/q functions are computed: a and b in
// [1e-300, 1e300].  Beyond that range sqrt(ab), sqrt(b/a) and the normalising
// constant leave the doubles or lose their digits in ways the formulas above
// do not follow (a subnormal b carries only a few significant bits), and the
// functions give NaN, with the R functions' one warning, rather than a
// confident wrong number.
constexpr double param_min = 1e-300;
constexpr double param_max = 1e300;

bool invalid(double a, double b) { return !(a >= param_min && a <= param_max && b >= param_min && b <= param_max); }

double log_tail(double x, double a, double b, bool lower) {
  double lo, up;
  log_tails(x, a, b, &lo, &up);
  return lower ? lo : up;
}

// The far tails of GIG(3/2, a, b) in y = 1/x, for x beyond the largest
// double or below the smallest normal one, where neither x nor 1/x can be
// handed to the forms above:
//   upper: log P(X > x)  = log(2/a) - log(y)/2 - a/(2y) - b y/2 + log1p(y/a) - log N,
//   lower: log P(X <= x) = log(2/b) - 5 log(y)/2 - b y/2 - a/(2y) + log1p(-5/(b y)) - log N,
// log N = log_norm_scaled - omega, from the incomplete gamma functions
// Gamma(3/2, a x/2) and Gamma(-3/2, b/(2x)), whose next terms are
// O((a x)^-2) and O((x/b)^2).  With a and b in [1e-300, 1e300], x beyond the
// doubles makes a x / 2 or b / (2x) at least 2e7, so these terms shift the
// log-probability by less than 1e-13 (a relative 1e-20 of it).
// far_log_tail_rest is the log-probability less its leading term, a/(2y)
// (upper) or b y/2 (lower), and varies slowly in y.
double far_log_tail_rest(double y, double a, double b, const Params& p, bool lower) {
  const double log_n = log_norm_scaled(p) - p.omega;
  if (lower) return std::log(2.0 / b) - 2.5 * std::log(y) - a / (2.0 * y) + std::log1p(-5.0 / (b * y)) - log_n;
  return std::log(2.0 / a) - 0.5 * std::log(y) - 0.5 * b * y + std::log1p(y / a) - log_n;
}

double far_log_tail(double y, double a, double b, bool lower) {
  const Params p = params(a, b);
  return far_log_tail_rest(y, a, b, p, lower) - (lower ? 0.5 * b * y : a / (2.0 * y));
}

// 1/x for the GIG(3/2, a, b) quantile x of such a far tail: the leading term
// is the log-probability less the rest, solved for y by a few fixed-point
// steps (the rest changes by a relative 1e-7 at most between them).
double reciprocal_far_quantile(zelko_quantile::Target t, double a, double b) {
  const Params p = params(a, b);
  double y = t.lower ? -t.log_p / b * 2.0 : a / 2.0 / -t.log_p;
  for (int i = 0; i < 4 && y > 0.0 && y < INFINITY; ++i) {
    const double rest = far_log_tail_rest(y, a, b, p, t.lower) - t.log_p;
    y = t.lower ? 2.0 / b * rest : a / 2.0 / rest;
  }
  return y;
}

}  // namespace

double gig_onehalf_cdf(double x, double a, double b, bool lower, bool log_p) {
  if (std::isnan(x) || std::isnan(a) || std::isnan(b)) return x + a + b;
  if (invalid(a, b)) return R_NaN;
  if (x <= 0.0) return certain(!lower, log_p);
  if (x == INFINITY) return certain(lower, log_p);
  double direct;
  if (direct_tail(x, a, b, lower, log_p, &direct)) return direct;
  const double value = log_tail(x, a, b, lower);
  return log_p ? value : std::exp(value);
}

double gig_negonehalf_cdf(double x, double a, double b, bool lower, bool log_p) {
  if (std::isnan(x) || std::isnan(a) || std::isnan(b)) return x + a + b;
  if (invalid(a, b)) return R_NaN;
  if (x <= 0.0) return certain(!lower, log_p);
  if (x == INFINITY) return certain(lower, log_p);
  if (1.0 / x < INFINITY) return gig_onehalf_cdf(1.0 / x, b, a, !lower, log_p);
  // x below 1/DBL_MAX: the lower tail is the far upper tail of GIG(3/2, b, a)
  // at 1/x, and the upper tail its complement.
  const double log_lower = far_log_tail(x, b, a, false);
  if (lower) return log_p ? log_lower : std::exp(log_lower);
  return log_p ? log_one_minus_exp(log_lower) : -std::expm1(log_lower);
}

double gig_onehalf_density(double x, double a, double b, bool log_d) {
  if (std::isnan(x) || std::isnan(a) || std::isnan(b)) return x + a + b;
  if (invalid(a, b)) return R_NaN;
  const double value = x > 0.0 && x < INFINITY ? log_density(x, a, b) : -INFINITY;
  return log_d ? value : std::exp(value);
}

// f(x) = g(1/x) / x^2, g the GIG(3/2, b, a) density.
double gig_negonehalf_density(double x, double a, double b, bool log_d) {
  if (std::isnan(x) || std::isnan(a) || std::isnan(b)) return x + a + b;
  if (invalid(a, b)) return R_NaN;
  double value = -INFINITY;
  if (x > 0.0 && x < INFINITY) {
    if (1.0 / x < INFINITY) {
      value = log_density(1.0 / x, b, a) - 2.0 * std::log(x);
    } else {
      // Below 1/DBL_MAX, 1/x overflows: the same terms in x itself, with
      // A = sqrt(b/y) (eta - y) = sqrt(b x) eta - sqrt(b / x) at y = 1/x.
      const Params p = params(b, a);
      const double sx = std::sqrt(x);
      const double A = std::sqrt(b) * sx * p.eta - std::sqrt(b) / sx;
      value = -2.5 * std::log(x) - 0.5 * A * A - log_norm_scaled(p);
    }
  }
  return log_d ? value : std::exp(value);
}

double gig_onehalf_quantile(double p, double a, double b, bool lower, bool log_p) {
  if (std::isnan(p) || std::isnan(a) || std::isnan(b)) return p + a + b;
  if (invalid(a, b)) return R_NaN;
  if (log_p ? p > 0.0 : (p < 0.0 || p > 1.0)) return R_NaN;
  if (log_p ? p == (lower ? -INFINITY : 0.0) : p == (lower ? 0.0 : 1.0)) return 0.0;
  if (log_p ? p == (lower ? 0.0 : -INFINITY) : p == (lower ? 1.0 : 0.0)) return INFINITY;
  const zelko_quantile::Target target = zelko_quantile::small_tail(p, lower, log_p);
  // Start from the mean, eta (omega^2 + 3 omega + 3) / (omega (omega + 1)),
  // or, far in a tail, from its leading term: log P(X <= x) ~ -b / (2x) and
  // log P(X > x) ~ -a x / 2.
  const Params par = params(a, b);
  const double w = par.omega;
  double x0 = par.eta * (w * w + 3.0 * w + 3.0) / (w * (w + 1.0));
  // w^2 overflows from w = 1e154, where the mean is eta to a relative 2/w;
  // for tiny w it is 3 / a.
  if (!(x0 > 0.0 && x0 < INFINITY)) x0 = w > 1.0 ? par.eta : 3.0 / a;
  if (target.lower) {
    const double tail_start = 0.5 * b / -target.log_p;
    if (tail_start < x0) x0 = tail_start;
  } else {
    double tail_start = 2.0 * -target.log_p / a;
    if (tail_start == INFINITY) tail_start = -target.log_p / a * 2.0;  // 2 |log p| overflows
    if (tail_start > x0) x0 = tail_start;
  }
  return zelko_quantile::newton(
      target, x0, [=](double x, bool low) { return log_tail(x, a, b, low); },
      [=](double x) { return log_density(x, a, b); });
}

double gig_negonehalf_quantile(double p, double a, double b, bool lower, bool log_p) {
  if (std::isnan(p) || std::isnan(a) || std::isnan(b)) return p + a + b;
  if (invalid(a, b)) return R_NaN;
  const double x = gig_onehalf_quantile(p, b, a, !lower, log_p);
  const bool end = log_p ? (p == 0.0 || p == -INFINITY) : (p == 0.0 || p == 1.0);
  if ((x >= DBL_MIN && x < INFINITY) || end || std::isnan(x)) return 1.0 / x;
  return reciprocal_far_quantile(zelko_quantile::small_tail(p, !lower, log_p), b, a);
}

RcppExport SEXP _zelko_call_dgig_onehalf(SEXP x, SEXP a, SEXP b, SEXP log_d) {
  const bool lg = zelko_dist::flag(log_d);
  return zelko_dist::recycled_loop(x, a, b, [=](double v, double p1, double p2) {
    return gig_onehalf_density(v, p1, p2, lg);
  });
}

RcppExport SEXP _zelko_call_dgig_negonehalf(SEXP x, SEXP a, SEXP b, SEXP log_d) {
  const bool lg = zelko_dist::flag(log_d);
  return zelko_dist::recycled_loop(x, a, b, [=](double v, double p1, double p2) {
    return gig_negonehalf_density(v, p1, p2, lg);
  });
}

RcppExport SEXP _zelko_call_pgig_onehalf(SEXP q, SEXP a, SEXP b, SEXP lower_tail, SEXP log_p) {
  const bool lower = zelko_dist::flag(lower_tail), lg = zelko_dist::flag(log_p);
  return zelko_dist::recycled_loop(q, a, b, [=](double v, double p1, double p2) {
    return gig_onehalf_cdf(v, p1, p2, lower, lg);
  });
}

RcppExport SEXP _zelko_call_pgig_negonehalf(SEXP q, SEXP a, SEXP b, SEXP lower_tail, SEXP log_p) {
  const bool lower = zelko_dist::flag(lower_tail), lg = zelko_dist::flag(log_p);
  return zelko_dist::recycled_loop(q, a, b, [=](double v, double p1, double p2) {
    return gig_negonehalf_cdf(v, p1, p2, lower, lg);
  });
}

RcppExport SEXP _zelko_call_qgig_onehalf(SEXP p, SEXP a, SEXP b, SEXP lower_tail, SEXP log_p) {
  const bool lower = zelko_dist::flag(lower_tail), lg = zelko_dist::flag(log_p);
  return zelko_dist::recycled_loop(p, a, b, [=](double v, double p1, double p2) {
    return gig_onehalf_quantile(v, p1, p2, lower, lg);
  });
}

RcppExport SEXP _zelko_call_qgig_negonehalf(SEXP p, SEXP a, SEXP b, SEXP lower_tail, SEXP log_p) {
  const bool lower = zelko_dist::flag(lower_tail), lg = zelko_dist::flag(log_p);
  return zelko_dist::recycled_loop(p, a, b, [=](double v, double p1, double p2) {
    return gig_negonehalf_quantile(v, p1, p2, lower, lg);
  });
}
