// Density, distribution function and quantile function of KG(1, c).
//
// KG(1, 0) has the theta-type density
//   f(x) = sum_{k >= 1} (-1)^(k-1) 4 pi^2 k^2 exp(-2 pi^2 k^2 x)                (large-x form)
//        = sum_{m = 1, 3, 5, ...} (m^2/4 - x) x^(-5/2) exp(-m^2/(8x)) / sqrt(2 pi)  (small-x form),
// the two forms being related by Jacobi's theta transformation, and Laplace
// transform phi(s) = sqrt(s/2) / sinh(sqrt(s/2)).  KG(1, c) is the tilt
// f(x) exp(-c^2 x/2) / phi(c^2/2); with a = |c| its normalising factor is
// 1/phi(c^2/2) = sinh(a/2)/(a/2) = exp(a/2) (1 - exp(-a)) / a.
//
// Everything is computed on the log scale and exponentiated at the end, so
// that neither a tail far below the smallest double nor a large |c| (whose
// factors exp(-c^2 x/2) and exp(|c|/2) overflow and underflow separately)
// loses the result.  Where a product of large factors cancels exactly (the
// normal-tail terms of the distribution function at large |c|), the
// cancellation is done in the algebra, not in floating point.
//
// The kernels in the unnamed namespaces take a = |c| >= 0 finite and x or q
// in (0, Inf).  The public dkg, pkg and qkg handle the edges (NA and NaN
// propagate; an infinite c, or a p outside [0, 1], gives NaN, which the R
// functions report in one warning), and the R functions' entry points loop
// over their arguments recycled by index.  Nothing here draws random numbers.
#include <cfloat>
#include <cmath>
#include <Rmath.h>
#include "zelko_workers.h"
#include "dist_loop.h"
#include "exact_arith.h"
#include "log_arith.h"
#include "quantile_newton.h"
#include "kg_quantile_start.h"

namespace {

constexpr double pi_sq = 9.869604401089358;           // pi^2
constexpr double two_pi_sq = 19.739208802178716;      // 2 pi^2
constexpr double log_4pi_sq = 3.675754132818691;      // log(4 pi^2)
constexpr double log_sqrt_2pi = 0.9189385332046728;   // log(sqrt(2 pi))
constexpr double inv_sqrt_2pi = 0.3989422804014327;   // 1/sqrt(2 pi)
constexpr double log_sqrt_2_over_pi = -0.22579135264472743;  // log(sqrt(2/pi)) = log(2/sqrt(2 pi))
constexpr double ln2 = 0.6931471805599453;            // log(2)

// The two forms trade places at the fixed point of the theta transformation,
// where exp(-2 pi^2 x) = exp(-1/(8x)): x = 1/(4 pi).  There the ratio of
// successive terms is exp(-(j^2 - 1) pi/2) in both forms, so a handful of
// terms reach full precision on either side.
constexpr double series_switch = 0.07957747154594767;  // 1/(4 pi)

// Terms kept.  On the small-x side (x <= 1/(4 pi)) the m-th term is below
// the first by at most m^2 exp(-(m^2 - 1)/(8x)) / (1 - 4x), and on the
// large-x side the k-th by at most k^2 exp(-2 pi^2 (k^2 - 1) x); the first
// term left out, m = 11 or k = 8, is below 1e-40 of the first.
constexpr int small_x_m_max = 9;
constexpr int large_x_k_max = 7;

// Terms kept at most in the upper tail below the switch point, which is
// summed there only when the lower tail exceeds upper_direct_above
// (|c| > 7.5).  A term with m < 2|c|q is then about exp(-(m^2 - 1)/(8q)) of
// the first; one with m > 2|c|q is at most exp(-(m - 1)|c|/2) of the total
// mass.  Past m = 21 both are below 1e-32.  (The sum stops sooner where a
// bound shows the rest negligible: see log_upper_small_q.)
constexpr int upper_small_q_m_max = 21;
constexpr double log_upper_direct_above = -0.10536051565782628;  // log(0.9)

// Below this argument Mills' ratio comes from the normal tail itself; above
// it from its continued fraction (below), which converges the faster the
// larger t.  Terms kept, u = 1/t:
//   6 + floor(53u + 280u^2) for R(t) to 2^-56 (36 at t = 4, 6 from t = 60);
//   5 + floor(35u + 165u^2) for R(t) to 2^-43 (24 at t = 4), enough for a
//     term of the lower tail's sum that weighs at most 4.6e-5 of it;
//   6 + floor(95u + 180u^2) where K(t) is needed too (41 at t = 4), whose
//     truncation error is relatively larger, to 2^-56.
// Each leaves its relative truncation error below its bound: checked against
// 200-bit values at 1500 points of t from 4 to 3000, with one term more than
// the fewest that do.  (At t = 4, 32 terms leave K wrong by 1.9e-15.)
constexpr double mills_cf_from = 4.0;
int mills_ratio_terms(double u) { return 6 + static_cast<int>(u * (53.0 + 280.0 * u)); }
int mills_ratio_terms_2_43(double u) { return 5 + static_cast<int>(u * (35.0 + 165.0 * u)); }
int mills_k_terms(double u) { return 6 + static_cast<int>(u * (95.0 + 180.0 * u)); }

// KG(1, c) as the kernels take it: a = |c|, log a, and the log of the
// tilt's normalising factor without its exp(a/2),
//   log((1 - exp(-a)) / a) = log(sinh(u)/u) - u for u = a/2 (0 at a = 0),
// which every density and tail value carries.  Taken once per value of c
// rather than at each term, and by the quantile function once for all of
// its solver's evaluations.
struct Law {
  double a;
  double log_a;
  double log_tilt;
};

Law law_of(double a) {
  const double log_a = std::log(a);
  return {a, log_a, a == 0.0 ? 0.0 : std::log(-std::expm1(-a)) - log_a};
}

using zelko_log::exp_or_zero;
using zelko_log::log_add_exp;
using zelko_log::log_one_minus_exp;

// u v - m for u, v, m >= 0 with a single rounding where u v is close to m:
// Dekker's product splits u v exactly into p + e (exact_arith.h), and p - m
// is exact when p is within a factor 2 of m.  Near the mode of a large-|c|
// law, 2|c|q is that close to m, and the rounding of the product alone
// would cost digits in proportion to sqrt(|c|).  For u, v below 1e300.
double product_minus(double u, double v, double m) {
  const zelko_exact::Rounded uv = zelko_exact::two_product(u, v);
  return (uv.value - m) + uv.error;
}

// 2aq - m with one rounding for every finite a >= 0 and q > 0 below the
// switch point.  From a = 1e299 up, the split of 2a would overflow (and 2a
// itself does above half the largest double): the product is taken as
// (a 2^-128)(2q 2^128) instead, both scalings by a power of 2 and exact, so
// that the mode of the law, where 2aq = 1, is still resolved to an ulp.
double two_a_q_minus(double a, double q, double m) {
  if (a < 1e299) return product_minus(2.0 * a, q, m);
  return product_minus(std::ldexp(a, -128), std::ldexp(q, 129), m);
}

// Mills' ratio R(t) = Phi(-t)/phi(t) for t >= 0, and, for t >= 4, K(t)
// with R(t) = 1/(t + K(t)).  The continued fraction
//   R(t) = 1/(t + 1/(t + 2/(t + 3/(t + ...))))
// gives K = 1/(t + 2/(t + 3/(t + ...))) directly, and with it
// R(t) - 1/t = -K/(t (t + K)) without the cancellation of the difference.

// K(t), t >= 4, from the first n terms of the fraction, taken from the last
// up.  The tail of the fraction is carried as a ratio num/den, and each term
// j/(t + num/den) = (j den)/(t den + num) is a product and a multiply-add,
// with no division to wait for until the last.  num rounds once and den
// twice per term (the quotient form rounds its sum and its quotient), and
// the fraction damps what each term adds: against 300-bit values at 3000
// points of t from 4 to 1e4, R(t) stays within 1.5 units of 2^-53 as
// before, and K(t) within 2.6 (1.5 before), which only the upper tail's
// small correction rho sees.  den grows by about t + j/t at the j-th term:
// at t = 1e40 the six terms kept take it to about 1e240, and it would
// overflow from t = 2.4e51.  From t = 1e40 on, K is 1/t (the next term of
// its expansion, -2/t^3, is far below an ulp of it).
double mills_k_fraction(double t, int n) {
  if (t >= 1e40) return 1.0 / t;
  double num = 0.0, den = 1.0;
  for (int j = n; j >= 2; --j) {
    const double next_num = j * den;
    den = t * den + num;
    num = next_num;
  }
  return den / (t * den + num);
}

// R(t) to 2^-56, or only to 2^-43 where the caller's term is that small;
// below the fraction's range, from the normal tail itself.
double mills_ratio(double t, bool full_precision = true) {
  if (t < mills_cf_from) {
    return Rf_pnorm5(-t, 0.0, 1.0, 1, 0) / (inv_sqrt_2pi * std::exp(-0.5 * t * t));
  }
  const double u = 1.0 / t;
  const int n = full_precision ? mills_ratio_terms(u) : mills_ratio_terms_2_43(u);
  return 1.0 / (t + mills_k_fraction(t, n));
}

// K(t), t >= 4, to 2^-56.
double mills_k(double t) { return mills_k_fraction(t, mills_k_terms(1.0 / t)); }

// The decay factors of the two series.  On the small-x side the m-th term
// carries exp(-(m^2 - 1)/(8x)) relative to the first, and (m^2 - 1)/8 =
// j(j + 1)/2 for m = 2j + 1: the factors are e^1, e^3, e^6, e^10, ... of
// e = exp(-1/x), each the last times e^j.  On the large-x side the k-th term
// carries exp(-2 pi^2 (k^2 - 1) x), and k^2 - 1 grows by 2k - 1: the factors
// are E^3, E^8, E^15, ... of E = exp(-2 pi^2 x), each the last times an odd
// power of E: one or two exponentials in place of one per term.  The first
// factor of each is exp itself; the others, products with a few ulps of
// rounding, are below exp(-3/x) <= exp(-12 pi) = 4e-17 (x <= 1/(4 pi)) and
// exp(-16 pi^2 x) <= exp(-4 pi) = 3.5e-6 (x > 1/(4 pi)) of the leading
// term, so those ulps fall far below an ulp of the sum.
void small_x_decay(double x, double out[(small_x_m_max - 1) / 2]) {
  const double e = exp_or_zero(-1.0 / x);
  double step = e;
  out[0] = e;
  for (int j = 1; j < (small_x_m_max - 1) / 2; ++j) {
    step *= e;
    out[j] = out[j - 1] * step;
  }
}

void large_x_decay(double x, double out[large_x_k_max - 1]) {
  const double e2 = exp_or_zero(-2.0 * two_pi_sq * x);
  out[0] = exp_or_zero(-two_pi_sq * 3.0 * x);
  double step = out[0] * e2;  // E^5
  for (int k = 3; k <= large_x_k_max; ++k) {
    out[k - 2] = out[k - 3] * step;
    step *= e2;
  }
}

// ---------------------------------------------------------------------------
// Density

// log f(x | c) for 0 < x <= 1/(4 pi) from the small-x form.  With the tilt
// folded into each term's exponent,
//   -m^2/(8x) - a^2 x/2 + a/2 = -(m - 2ax)^2/(8x) - (m - 1) a/2,
// the m = 1 term carries exp(-(1 - 2ax)^2/(8x)), which stays representable
// around the mode however large a is; the others are a fixed multiple of it.
// With dlog given, *dlog is d log f / dx, for the quantile solver's
// curvature: from d/dx [-(1 - 2ax)^2/(8x)] = (1 - 2ax)(1 + 2ax)/(8x^2) and
// each term's ratio r_m to the first, whose logarithmic derivative is
// 1/(1/4 - x) - 1/(m^2/4 - x) + (m^2 - 1)/(8x^2).
double log_density_small_x(double x, const Law& law, double* dlog = nullptr) {
  double decay[(small_x_m_max - 1) / 2];
  small_x_decay(x, decay);
  double ratio = 0.0, ratio_slope = 0.0;
  for (int m = 3; m <= small_x_m_max; m += 2) {
    const double m2 = double(m) * m;
    const double r = (m2 / 4.0 - x) / (0.25 - x) * decay[(m - 3) / 2];
    ratio += r;
    if (dlog) ratio_slope += r * (1.0 / (0.25 - x) - 1.0 / (m2 / 4.0 - x) + (m2 - 1.0) / (8.0 * x * x));
  }
  const double d = -two_a_q_minus(law.a, x, 1.0);
  if (dlog) {
    *dlog = -1.0 / (0.25 - x) - 2.5 / x + d * (2.0 - d) / (8.0 * x * x) +
            ratio_slope / (1.0 + ratio);
  }
  return std::log(0.25 - x) - log_sqrt_2pi - 2.5 * std::log(x) - d * d / (8.0 * x) +
         law.log_tilt + std::log1p(ratio);
}

// log f(x | c) for x > 1/(4 pi) from the large-x form:
//   4 pi^2 exp(-2 pi^2 x - a (a x - 1)/2) (1 - exp(-a))/a
//     (1 + sum_{k >= 2} (-1)^(k-1) k^2 exp(-2 pi^2 (k^2 - 1) x)),
// the tilt's exponent -a^2 x/2 + a/2 written as a product, which neither
// cancels near a x = 1 nor overflows before the result does.  With dlog
// given, *dlog is d log f / dx = -2 pi^2 - a^2/2 + (d ratio/dx)/(1 + ratio).
double log_density_large_x(double x, const Law& law, double* dlog = nullptr) {
  const double a = law.a;
  double decay[large_x_k_max - 1];
  large_x_decay(x, decay);
  double ratio = 0.0, ratio_slope = 0.0;
  for (int k = 2; k <= large_x_k_max; ++k) {
    const double k2 = double(k) * k;
    const double term = ((k & 1) ? k2 : -k2) * decay[k - 2];
    ratio += term;
    ratio_slope -= two_pi_sq * (k2 - 1.0) * term;
  }
  if (dlog) *dlog = -two_pi_sq - 0.5 * a * a + ratio_slope / (1.0 + ratio);
  return log_4pi_sq - two_pi_sq * x - 0.5 * a * (a * x - 1.0) + law.log_tilt +
         std::log1p(ratio);
}

double log_density(double x, const Law& law, double* dlog = nullptr) {
  return x <= series_switch ? log_density_small_x(x, law, dlog) : log_density_large_x(x, law, dlog);
}

// ---------------------------------------------------------------------------
// Distribution function below the switch point
//
// The odd-m term of the small-x form integrates in closed form.  Writing
//   h_m(x) = (m^2/4 - x) x^(-5/2) exp(-m^2/(8x)) / sqrt(2 pi)
//          = 2/sqrt(2 pi) d/dx [x^(-1/2) exp(-m^2/(8x))]
// and integrating by parts against exp(-a^2 x/2), the remaining integral of
// x^(-1/2) exp(-m^2/(8x) - a^2 x/2) being an inverse-Gaussian partial mean,
// gives, with s = sqrt(q), y = 2aq, t1 = (y - m)/(2s), t2 = (y + m)/(2s):
//   I_m(q) = exp(a/2) int_0^q   h_m(x) exp(-a^2 x/2) dx = A + B - C,
//   J_m(q) = exp(a/2) int_q^Inf h_m(x) exp(-a^2 x/2) dx = B' + C - A,
//   A  = (2/s) G,   G = phi(t1) exp(-(m - 1) a/2),
//   B  = W Phi(t1),   B' = W Phi(-t1),   W = a exp(-(m - 1) a/2),
//   C  = a exp((m + 1) a/2) Phi(-t2) = a G R(t2),
// R being Mills' ratio.  The last form uses t2^2 = t1^2 + 2am: the factors
// exp((m + 1) a/2) and Phi(-t2), which overflow and underflow for large a,
// cancel to G exactly.  I_m + J_m = W, and the W summed over odd m, times
// the normalising factor, is 1.
struct SmallQ {
  double s, y, t1, t2;
  double log_g;  // log G
  double log_w;  // log W
};

SmallQ small_q_terms(double q, const Law& law, int m) {
  const double a = law.a;
  SmallQ z;
  z.s = std::sqrt(q);
  z.y = 2.0 * (a * q);
  // 2aq - m with one rounding (see two_a_q_minus); 2aq + m does not cancel.
  const double d1 = two_a_q_minus(a, q, m);
  const double d2 = z.y + m;
  z.t1 = d1 / (2.0 * z.s);
  z.t2 = d2 / (2.0 * z.s);
  const double tilt = m == 1 ? 0.0 : 0.5 * (m - 1) * a;
  z.log_g = -0.5 * z.t1 * z.t1 - tilt - log_sqrt_2pi;
  z.log_w = law.log_a - tilt;
  return z;
}

// log(2/s + a v), v >= -1/(a s), without overflow of a v for a near the
// largest double.
double log_two_over_s_plus(double s, const Law& law, double v) {
  const double a = law.a;
  if (a <= 1.0) return std::log(2.0 / s + a * v);
  return law.log_a + std::log(2.0 / (a * s) + v);
}

// log I_m(q).  Below the mode of the term (t1 <= 0) B = a G R(-t1), so
//   I_m = G (2/s + a (R(-t1) - R(t2))),
// where R(-t1) >= R(t2); the difference loses digits only when a q is small,
// and it is then smaller than 2/s by a factor of order (a q)^2.  Above it,
//   I_m = W Phi(t1) + G (2/s - a R(t2)),
// where a R(t2) < 1/s: both parts are positive.  A relative error e in the
// Mills ratios moves I_m by at most e relative: below the mode it moves the
// bracket by at most e a (R(-t1) + R(t2)) <= e (2/s + a (R(-t1) - R(t2))),
// as 2 a R(t2) < 2/s.  For m >= 3, whose I_m is at most 4.6e-5 of the sum
// (see log_lower_small_q), e = 2^-43 leaves the sum within 2^-57.
double log_lower_term(double q, const Law& law, int m) {
  const double a = law.a;
  const SmallQ z = small_q_terms(q, law, m);
  if (z.log_g == R_NegInf && !(z.t1 > 0.0)) return R_NegInf;
  const bool leading = m == 1;
  const double r2 = mills_ratio(z.t2, leading);
  if (z.t1 <= 0.0) {
    const double v = a == 0.0 ? 0.0 : mills_ratio(-z.t1, leading) - r2;
    return z.log_g + log_two_over_s_plus(z.s, law, v);
  }
  const double bulk = z.log_w + Rf_pnorm5(z.t1, 0.0, 1.0, 1, 1);
  if (z.log_g == R_NegInf) return bulk;
  return log_add_exp(bulk, z.log_g + log_two_over_s_plus(z.s, law, -r2));
}

// log P(X <= q) for 0 < q <= 1/(4 pi).  The integrands of the terms stand
// in the ratio h_m(x)/h_1(x) = (m^2/4 - x)/(1/4 - x) exp(-(m^2 - 1)/(8x)),
// whatever c, which on (0, q] is at most m^2/(1 - 4q) exp(-(m^2 - 1)/(8q))
// (for m = 3 at most 4.6e-5, at q = 1/(4 pi)); the terms from the first m
// where that is below e^-40 are left out.
double log_lower_small_q(double q, const Law& law) {
  constexpr double exp_minus_40 = 4.248354255291589e-18;
  double decay[(small_x_m_max - 1) / 2];
  small_x_decay(q, decay);
  double hi = R_NegInf;
  double terms[(small_x_m_max + 1) / 2];
  int n = 0;
  for (int m = 1; m <= small_x_m_max; m += 2) {
    const double m2 = double(m) * m;
    if (m > 1 && m2 * decay[(m - 3) / 2] < exp_minus_40 * (1.0 - 4.0 * q)) break;
    terms[n] = log_lower_term(q, law, m);
    if (terms[n] > hi) hi = terms[n];
    ++n;
  }
  if (hi == R_NegInf) return R_NegInf;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += exp_or_zero(terms[i] - hi);
  const double out = law.log_tilt + hi + std::log(sum);
  // A lower tail within rounding of 1 may come out a few units above it.
  return out < 0.0 ? out : 0.0;
}

// J_m(q) as sign * exp(log_abs).
struct Signed {
  double log_abs;
  double sign;
};

// J_m(q) = B' + C - A.  Above the term's mode,
//   J_m = G (a R(t1) + a R(t2) - 2/s),
// whose bracket is smaller than its parts by about m^2/(y^2 - m^2): taken
// directly for t1 < 4 (where y < m + 2.3, so at most a digit is lost), and
// beyond that with the cancelling leading parts a/t1 + a/t2 - 2/s taken
// exactly, m^2 a/(y s t1 t2), and the rest from R(t) - 1/t = -K/(t (t + K)):
//   J_m = G a m^2/(y s t1 t2) (1 + rho),
//   rho = -(K1/(t1 + K1) y (y + m) + K2/(t2 + K2) y (y - m)) / (2 m^2),
// with -0.45 < rho <= 0 wherever t1 >= 4 and q <= 1/(4 pi), so 1 + rho
// keeps its precision.  Below the mode,
//   J_m = W Phi(-t1) - G (2/s - a R(t2)),
// which is negative only for a small a (then the upper tail is not summed
// this way) or far beyond m^2/4, where it is negligible.
Signed upper_term(double q, const Law& law, int m) {
  const double a = law.a;
  const SmallQ z = small_q_terms(q, law, m);
  if (z.t1 >= mills_cf_from) {
    if (z.log_g == R_NegInf) return {R_NegInf, 1.0};
    const double k1 = mills_k(z.t1);
    const double k2 = mills_k(z.t2);
    const double m2 = double(m) * m;
    const double rho = -(k1 / (z.t1 + k1) * (z.y * (z.y + m)) +
                         k2 / (z.t2 + k2) * (z.y * (z.y - m))) / (2.0 * m2);
    return {z.log_g + law.log_a + std::log(m2) - std::log(z.y) - std::log(z.s) -
                std::log(z.t1) - std::log(z.t2) + std::log1p(rho),
            1.0};
  }
  const double r2 = mills_ratio(z.t2);
  if (z.t1 >= 0.0) {
    const double bracket = a * mills_ratio(z.t1) + a * r2 - 2.0 / z.s;
    return {z.log_g + std::log(std::fabs(bracket)), bracket < 0.0 ? -1.0 : 1.0};
  }
  const double bulk = z.log_w + Rf_pnorm5(-z.t1, 0.0, 1.0, 1, 1);
  const double cut = z.log_g + log_two_over_s_plus(z.s, law, -r2);
  if (cut == R_NegInf) return {bulk, 1.0};
  if (bulk >= cut) return {bulk + log_one_minus_exp(cut - bulk), 1.0};
  return {cut + log_one_minus_exp(bulk - cut), -1.0};
}

// log P(X > q) for 0 < q <= 1/(4 pi) when the lower tail is near 1 (which
// takes a large |c|): the signed J_m summed relative to the largest.  The
// sum stops early where what is left is provably below e^-40 of the largest
// term so far.  J_m = W Phi(-t1) - G (2/s - a R(t2)) is a difference of two
// nonnegative parts (a R(t2) < 1/s), W Phi(-t1) <= a exp(-(m - 1) a/2) and
// G (2/s - a R(t2)) <= phi(t1) (2/s) exp(-(m - 1) a/2), so that for every m
//   |J_m| <= B exp(-(m - 1) a/2),   B = max(a, 2/(s sqrt(2 pi))),
// and the terms from m on sum to at most B exp(-(m - 1) a/2) / (1 - e^-a).
double log_upper_small_q(double q, const Law& law) {
  const double a = law.a;
  const double log_b = std::fmax(law.log_a, log_sqrt_2_over_pi - 0.5 * std::log(q));
  const double log_rest_factor = log_b - log_one_minus_exp(-a);
  Signed terms[(upper_small_q_m_max + 1) / 2];
  double hi = R_NegInf;
  int n = 0;
  for (int m = 1; m <= upper_small_q_m_max; m += 2) {
    if (log_rest_factor - 0.5 * (m - 1) * a < hi - 40.0) break;
    terms[n] = upper_term(q, law, m);
    if (terms[n].log_abs > hi) hi = terms[n].log_abs;
    ++n;
  }
  if (hi == R_NegInf) return R_NegInf;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += terms[i].sign * exp_or_zero(terms[i].log_abs - hi);
  return law.log_tilt + hi + std::log(sum);
}

// ---------------------------------------------------------------------------
// Distribution function above the switch point
//
// log P(X > q) for q > 1/(4 pi), from the large-x form integrated term by term:
//   (1 - exp(-a))/a exp(a/2) sum_k (-1)^(k-1) 4 pi^2 k^2 exp(-r_k q) / r_k,
//   r_k = 2 pi^2 k^2 + a^2/2,
// with r_1/r_k = 1/(1 + 2 pi^2 (k^2 - 1)/r_1), finite when r_1 overflows,
// and the tilt's exponent -a^2 q/2 + a/2 as a product, as in the density.
double log_upper_large_q(double q, const Law& law) {
  const double a = law.a;
  const double r1 = two_pi_sq + 0.5 * a * a;
  const double log_r1 = std::isinf(r1) ? 2.0 * law.log_a - ln2 : std::log(r1);
  double decay[large_x_k_max - 1];
  large_x_decay(q, decay);
  double ratio = 0.0;
  for (int k = 2; k <= large_x_k_max; ++k) {
    const double k2 = double(k) * k;
    const double term = k2 / (1.0 + two_pi_sq * (k2 - 1.0) / r1) * decay[k - 2];
    ratio += (k & 1) ? term : -term;
  }
  return log_4pi_sq - log_r1 - two_pi_sq * q - 0.5 * a * (a * q - 1.0) + law.log_tilt +
         std::log1p(ratio);
}

// Log of the lower (lower_tail) or upper tail at 0 < q < Inf, a finite.
double log_cdf(double q, const Law& law, bool lower_tail) {
  if (q <= series_switch) {
    const double log_lower = log_lower_small_q(q, law);
    if (lower_tail) return log_lower;
    // 1 - P is exact enough unless P is close to 1, which below the switch
    // point takes a large |c|; the upper tail is then summed directly.
    if (log_lower > log_upper_direct_above) return log_upper_small_q(q, law);
    return log_one_minus_exp(log_lower);
  }
  // Above the switch point the upper tail is below 1/2 for every c.
  const double log_upper = log_upper_large_q(q, law);
  return lower_tail ? log_one_minus_exp(log_upper) : log_upper;
}

}  // namespace

// ---------------------------------------------------------------------------
// Scalar kernels

double dkg(double x, double c, bool give_log) {
  if (std::isnan(x) || std::isnan(c)) return x + c;
  if (std::isinf(c)) return R_NaN;
  const double out = (x <= 0.0 || x == R_PosInf) ? R_NegInf : log_density(x, law_of(std::fabs(c)));
  return give_log ? out : std::exp(out);
}

double pkg(double q, double c, bool lower_tail, bool log_p) {
  if (std::isnan(q) || std::isnan(c)) return q + c;
  if (std::isinf(c)) return R_NaN;
  double out;
  if (q <= 0.0) {
    out = lower_tail ? R_NegInf : 0.0;
  } else if (q == R_PosInf) {
    out = lower_tail ? 0.0 : R_NegInf;
  } else {
    out = log_cdf(q, law_of(std::fabs(c)), lower_tail);
  }
  return log_p ? out : std::exp(out);
}

// ---------------------------------------------------------------------------
// Quantile function

namespace {

// Mean and a scale of KG(1, c) for the first guess: the mean is
// (coth(u) - 1/u)/(4u), u = a/2 (1/12 - u^2/180 near 0), and 2 mean^(3/2)
// is the standard deviation of the inverse-Gaussian law with that mean and
// shape 1/4, which the law approaches for large a (and within 10% at a = 0).
// The divisions are taken one after the other: 4u overflows for u near the
// largest double, long before the mean 1/(4u) underflows.
void first_moments(double a, double& mean, double& sd) {
  const double u = 0.5 * a;
  if (u < 1e-3) {
    mean = 1.0 / 12.0 - u * u / 180.0;
  } else if (u > 20.0) {
    mean = (1.0 - 1.0 / u) / 4.0 / u;
  } else {
    mean = (1.0 / std::tanh(u) - 1.0 / u) / (4.0 * u);
  }
  sd = 2.0 * mean * std::sqrt(mean);
}

// The root y = 2aq in (0, 1] of (1 - y)^2 a/(4y) = L, L > 0: the point
// below the mode where the exponent (1 - 2aq)^2/(8q) of the small-x form
// reaches L; y = 1/(1 + e + sqrt(e (2 + e))), e = 2L/a, the form free of
// cancellation.  The root above the mode is 1/y.
double near_mode_y(double L, double a) {
  const double e = 2.0 * L / a;
  return 1.0 / (1.0 + e + std::sqrt(e * (2.0 + e)));
}

// The leading term of the lower tail at small q: the m = 1 term of the
// small-x form, integrated, is
//   P(X <= q) ~ (1 - exp(-a))/a sqrt(2/(pi q)) exp(-(1 - 2aq)^2/(8q))
// to a relative O(q) + O(aq).  Its log is -L at about the root of
// (1 - 2aq)^2/(8q) = L', L' = L + log((1 - exp(-a))/a sqrt(2/(pi q))), found
// for the exponent alone (L' = L: at a = 0, q = 1/(8L)) and then once more
// with the prefactor taken at that first root, where aq is small.
// Far out, where 8L or e = 2L/a overflows (log p below about -DBL_MAX/8 at
// a = 0, or -DBL_MAX/2 at a = 1) and those forms give 0 for a root that may
// still be a double, the same root as
//   q = 1/(2a/y) = 1/(2 (a + 2L + 2 sqrt(L (a + L))))
//     = (1/16) / (a/8 + L/4 + sqrt(L/4) sqrt(a/4 + L/4)),
// each part at most 7/8 of the largest double (1/(8L) at a = 0).
double lower_tail_start(double L, const Law& law) {
  const double a = law.a;
  auto root = [a](double l) {
    const double q = a == 0.0 ? 1.0 / (8.0 * l) : 0.5 * near_mode_y(l, a) / a;
    if (q > 0.0 || (8.0 * l < INFINITY && 2.0 * l / a < INFINITY)) return q;
    return 0.0625 / (0.125 * a + 0.25 * l + std::sqrt(0.25 * l) * std::sqrt(0.25 * a + 0.25 * l));
  };
  const double q0 = root(L);
  if (a * q0 > 0.1) return q0;
  const double l1 = L + law.log_tilt + log_sqrt_2_over_pi - 0.5 * std::log(q0);
  return l1 > 0.0 ? root(l1) : q0;
}

// The leading term of the upper tail at large q, the k = 1 term of the
// large-x form, integrated:
//   log P(X > q) ~ log(4 pi^2/r1) - r1 q + a/2 + log((1 - exp(-a))/a),
// r1 = 2 pi^2 + a^2/2, linear in q and solved exactly; used where it lands
// above the switch point, where the other terms are below 1e-40 of it.  Below
// the switch point (a large |c|, whose law sits about 1/(2|c|)), the root
// above the mode of the lower tail's exponent, 2aq = 1/y.
double upper_tail_start(double L, const Law& law) {
  const double a = law.a;
  const double r1 = two_pi_sq + 0.5 * a * a;
  const double log_r1 = std::isinf(r1) ? 2.0 * law.log_a - ln2 : std::log(r1);
  const double x = (log_4pi_sq - log_r1 + 0.5 * a + law.log_tilt + L) / r1;
  if (x > series_switch || a == 0.0) return x;
  return 0.5 / a / near_mode_y(L, a);
}

// Four-point Lagrange weights at offset t in [0, 1] from the second of four
// equally spaced nodes at -1, 0, 1, 2.
void lagrange4(double t, double w[4]) {
  w[0] = -t * (t - 1.0) * (t - 2.0) / 6.0;
  w[1] = (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0;
  w[2] = -(t + 1.0) * t * (t - 2.0) / 2.0;
  w[3] = (t + 1.0) * t * (t - 1.0) / 6.0;
}

// The first node of the four around f (in units of the node spacing), kept
// inside a table of n nodes, and the weights of the four at f.
int stencil(double f, int n, double w[4]) {
  int i = static_cast<int>(std::floor(f)) - 1;
  if (i < 0) i = 0;
  if (i > n - 4) i = n - 4;
  lagrange4(f - (i + 1), w);
  return i;
}

// log(x / mean) at the normal score z, |z| <= 6.4, for the law whose
// v = sd / mean is v: v r(z, v) with r interpolated, cubically in each
// direction, from the table of kg_quantile_start.h, which
// tools/kg-quantile-start.R computed from qkg itself.  Good to about 2e-6:
// Halley's first step from it lands within rounding of the root.
double tabulated_log_ratio(double z, double v) {
  double wz[4], wv[4];
  const int iz = stencil((z + kg_start_z_max) / kg_start_z_step, kg_start_z_nodes, wz);
  const int iv = stencil(v / kg_start_v_step, kg_start_v_nodes, wv);
  double r = 0.0;
  for (int j = 0; j < 4; ++j) {
    const double* row = kg_start_table[iz + j] + iv;
    r += wz[j] * (wv[0] * row[0] + wv[1] * row[1] + wv[2] * row[2] + wv[3] * row[3]);
  }
  return v * r;
}

// The quantile x with log T(x) = target for the tail T (lower or upper),
// target <= log(1/2), by the solver shared by every law's quantile function
// (quantile_newton.h), which steps in log x (Halley's steps, from the
// density's logarithmic derivative), keeps the root bracketed, and stops on
// a short step only once the sign change is seen.  The first guess: in the
// bulk (target >= -20, normal scores |z| <= 6.2) the tabulated quantile,
// else the leading asymptotic term of the tail.
double quantile(double target, double a, bool lower_tail) {
  const Law law = law_of(a);
  double x;
  if (target < -20.0) {
    x = lower_tail ? lower_tail_start(-target, law) : upper_tail_start(-target, law);
  } else {
    double mean, sd;
    first_moments(a, mean, sd);
    const double z = Rf_qnorm5(target, 0.0, 1.0, lower_tail, 1);
    // v = sd / mean taken as 2 sqrt(mean), which stays finite when the mean
    // underflows.
    x = mean * std::exp(tabulated_log_ratio(z, 2.0 * std::sqrt(mean)));
  }
  if (!(x > 0.0) || std::isinf(x)) {
    double mean, sd;
    first_moments(a, mean, sd);
    x = mean;
  }
  return zelko_quantile::solve(
      zelko_quantile::Target{lower_tail, target}, x,
      [&law](double q, bool lower) { return log_cdf(q, law, lower); },
      [&law](double q) {
        zelko_quantile::LogDensity d;
        d.log_f = log_density(q, law, &d.dlog_f);
        return d;
      });
}

}  // namespace

double qkg(double p, double c, bool lower_tail, bool log_p) {
  if (std::isnan(p) || std::isnan(c)) return p + c;
  if (std::isinf(c)) return R_NaN;
  // Boundaries and validity as in base R's q functions.
  if (log_p ? p > 0.0 : (p < 0.0 || p > 1.0)) return R_NaN;
  const double lp = log_p ? p : std::log(p);
  if (lp == R_NegInf) return lower_tail ? 0.0 : R_PosInf;
  if (lp == 0.0) return lower_tail ? R_PosInf : 0.0;
  // Solve in the tail whose probability is at most 1/2, so that the target
  // keeps its digits: 1 - p is exact for p >= 1/2.
  const double a = std::fabs(c);
  if (lp <= -ln2) return quantile(lp, a, lower_tail);
  const double other = log_p ? log_one_minus_exp(p) : std::log1p(-p);
  return quantile(other, a, !lower_tail);
}

// ---------------------------------------------------------------------------
// KG(b, c) for real b: b = 1 by the kernels above, every other b by the
// inversion of the Laplace transform (kg_sum_dist.cpp).  b must be positive
// and finite, c finite (NaN otherwise); NA and NaN propagate.

namespace {

bool invalid_shape(double b, double c) { return !(b > 0.0) || std::isinf(b) || std::isinf(c); }

// Mean and variance of KG(b, c), b > 0 and c finite: b times those of
// KG(1, c), (coth u - 1/u)/(4u) and (coth u - 2/u + u/sinh^2 u)/(16 u^3)
// with u = |c|/2, from their series near 0.
void sum_moments(double b, double c, double& mean, double& var) {
  const double u = 0.5 * std::fabs(c);
  double m, v;
  if (u < 0.05) {
    const double w = u * u;
    m = 1.0 / 12.0 - w / 180.0 + w * w / 1890.0;
    v = 1.0 / 360.0 - w / 1890.0 + w * w / 15120.0;
  } else if (u > 2e102) {
    m = 0.25 / u / u;
    v = 1.0 / 16.0 / u / u / u;
  } else {
    const double coth = 1.0 / std::tanh(u), sh = std::sinh(u);
    m = (coth - 1.0 / u) / (4.0 * u);
    v = (coth - 2.0 / u + (u > 700.0 ? 0.0 : u / (sh * sh))) / (16.0 * u * u * u);
  }
  mean = b * m;
  var = b * v;
}

}  // namespace

double dkg_b(double x, double c, double b, bool give_log) {
  if (std::isnan(x) || std::isnan(c) || std::isnan(b)) return x + c + b;
  if (invalid_shape(b, c)) return R_NaN;
  if (b == 1.0) return dkg(x, c, give_log);
  const double out = (x <= 0.0 || x == R_PosInf) ? R_NegInf : kg_sum_log_density(x, b, c);
  return give_log ? out : std::exp(out);
}

double pkg_b(double q, double c, double b, bool lower_tail, bool log_p) {
  if (std::isnan(q) || std::isnan(c) || std::isnan(b)) return q + c + b;
  if (invalid_shape(b, c)) return R_NaN;
  if (b == 1.0) return pkg(q, c, lower_tail, log_p);
  double out;
  if (q <= 0.0) {
    out = lower_tail ? R_NegInf : 0.0;
  } else if (q == R_PosInf) {
    out = lower_tail ? 0.0 : R_NegInf;
  } else {
    out = kg_sum_log_cdf(q, b, c, lower_tail);
  }
  return log_p ? out : std::exp(out);
}

double qkg_b(double p, double c, double b, bool lower_tail, bool log_p) {
  if (std::isnan(p) || std::isnan(c) || std::isnan(b)) return p + c + b;
  if (invalid_shape(b, c)) return R_NaN;
  if (b == 1.0) return qkg(p, c, lower_tail, log_p);
  if (log_p ? p > 0.0 : (p < 0.0 || p > 1.0)) return R_NaN;
  const double lp = log_p ? p : std::log(p);
  if (lp == R_NegInf) return lower_tail ? 0.0 : R_PosInf;
  if (lp == 0.0) return lower_tail ? R_PosInf : 0.0;
  const zelko_quantile::Target target = zelko_quantile::small_tail(p, lower_tail, log_p);
  // First guess: the gamma law with the same mean and variance.
  double mean, var;
  sum_moments(b, c, mean, var);
  double x = Rf_qgamma(target.log_p, mean * mean / var, var / mean, target.lower, 1);
  if (!(x > 0.0) || std::isinf(x)) x = mean;
  return zelko_quantile::newton(
      target, x, [=](double xq, bool lower) { return kg_sum_log_cdf(xq, b, c, lower); },
      [=](double xq) { return kg_sum_log_density(xq, b, c); });
}

// ---------------------------------------------------------------------------
// The R functions' entry points: x (or q, p), c and b recycled by index, one
// .Call per R call (dist_loop.h).

RcppExport SEXP _zelko_call_dkg(SEXP x, SEXP c, SEXP b, SEXP give_log) {
  const bool lg = zelko_dist::flag(give_log);
  return zelko_dist::recycled_loop(x, c, b, [=](double xi, double ci, double bi) { return dkg_b(xi, ci, bi, lg); });
}

RcppExport SEXP _zelko_call_pkg(SEXP q, SEXP c, SEXP b, SEXP lower_tail, SEXP log_p) {
  const bool lower = zelko_dist::flag(lower_tail), lg = zelko_dist::flag(log_p);
  return zelko_dist::recycled_loop(q, c, b, [=](double qi, double ci, double bi) { return pkg_b(qi, ci, bi, lower, lg); });
}

RcppExport SEXP _zelko_call_qkg(SEXP p, SEXP c, SEXP b, SEXP lower_tail, SEXP log_p) {
  const bool lower = zelko_dist::flag(lower_tail), lg = zelko_dist::flag(log_p);
  return zelko_dist::recycled_loop(p, c, b, [=](double pr, double ci, double bi) { return qkg_b(pr, ci, bi, lower, lg); });
}
