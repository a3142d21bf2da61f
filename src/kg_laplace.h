// The Laplace transform of the KG laws and the moments it gives, for the
// distribution functions at real b (kg_sum_dist.cpp, in long double) and
// the inversion sampler (kg_sum_rng.cpp, in double).  Each function is a
// template on the floating type T; the long double instances are the
// distribution functions' own arithmetic.
//
// KG(b, c) has Laplace transform E e^{-sX} = exp(b (F(w_c + s) - F(w_c))),
//   F(w) = log L(w) = log(v / sinh v) = -sum_k log(1 + w / (2 pi^2 k^2)),  v = sqrt(w/2),
// analytic in w off the cut (-inf, -2 pi^2], with w_c = c^2/2.  Its
// derivatives give the moments of KG(1, c) at w: F' = -mean1(w) =
// -sum_k 1/(2 pi^2 k^2 + w), F'' = var1(w) = sum_k 1/(2 pi^2 k^2 + w)^2.
#ifndef ZELKO_KG_LAPLACE_H
#define ZELKO_KG_LAPLACE_H

#include <cmath>
#include <complex>

namespace zelko_kg_laplace {

constexpr long double pi_l = 3.141592653589793238462643383279502884L;
constexpr long double pi_sq_l = 9.869604401089358618834490999876151135L;       // pi^2
constexpr long double two_pi_sq_l = 19.73920880217871723766898199975230227L;  // 2 pi^2, the first rate at c = 0
constexpr long double ln2_l = 0.6931471805599453094172321214581765681L;

// |V| = |w|/2 up to which F, mean1 and var1 come from their power series in
// V = v^2; the series converge for |V| < pi^2 (ratio below 0.41 at |V| = 4).
constexpr long double series_below = 4.0L;
constexpr int series_terms = 56;  // 0.41^56 < 1e-21

// z_n = zeta(2n) / pi^(2n), n = 1..series_terms: log(sinh v / v) =
// sum_n (-1)^(n+1) z_n v^(2n) / n.  The exact rationals for n <= 4, then
// sum over k <= 40 of k^(-2n) / pi^(2n) (the rest below 5e-16 of it at
// n = 5, whose term is below 1e-17 of the sum wherever the series is used,
// and below 1e-19 from n = 6 on).
struct ZetaTable {
  long double z[series_terms + 1];
  double z_double[series_terms + 1];  // the same, rounded once for the double instances
  ZetaTable() {
    z[0] = 0.0L;
    z[1] = 1.0L / 6.0L;
    z[2] = 1.0L / 90.0L;
    z[3] = 1.0L / 945.0L;
    z[4] = 1.0L / 9450.0L;
    for (int n = 5; n <= series_terms; ++n) {
      long double s = 0.0L;
      for (int k = 40; k >= 1; --k) s += std::pow(static_cast<long double>(k), -2.0L * n);
      z[n] = s / std::pow(pi_sq_l, static_cast<long double>(n));
    }
    for (int n = 0; n <= series_terms; ++n) z_double[n] = static_cast<double>(z[n]);
  }
};

inline const ZetaTable& zeta_table() {
  static const ZetaTable table;
  return table;
}

// The table in the precision of T (the conversion of each long double
// value, which the double instances would otherwise repeat at every term,
// done once).
template <typename T>
const T* zeta_values();
template <>
inline const long double* zeta_values<long double>() { return zeta_table().z; }
template <>
inline const double* zeta_values<double>() { return zeta_table().z_double; }

// The log of the relative error each type's series aim at: 1e-21 in long
// double, 1e-17 in double.
template <typename T>
constexpr T series_log_target() {
  return sizeof(T) > sizeof(double) ? 48.4L : 39.2L;
}

// Terms of the series in V for that relative error: z_n <= 1.1 pi^(-2n)
// for n >= 2, so the n-th term is at most 1.1 (|V|/pi^2)^n.
template <typename T>
int terms_for(T abs_v) {
  const T r = abs_v / static_cast<T>(pi_sq_l);
  if (r < static_cast<T>(1e-21L)) return 2;
  const int n = 3 + static_cast<int>(-series_log_target<T>() / std::log(r));
  return n < series_terms ? n : series_terms;
}

// F(w) = -sum_n (-1)^(n+1) z_n V^n / n, V = w/2 (|V| <= series_below); V
// real or complex of T.
template <typename T, typename V_type>
V_type log_l_series(V_type V) {
  const T* z = zeta_values<T>();
  V_type out = static_cast<T>(0);
  for (int n = terms_for<T>(std::abs(V)); n >= 1; --n)
    out = (out - static_cast<T>((n & 1) ? 1 : -1) * z[n] / static_cast<T>(n)) * V;
  return out;
}

// sinh(v)/v's log and KG(1, c)'s moments at a real w, V = w/2.
//   V > 0:  v = sqrt(V),   mean1 = (coth v - 1/v)/(4v),  var1 = (coth v - 2/v + v/sinh^2 v)/(16 v^3);
//   V < 0:  v = i q, q = pi - e in (0, pi):  mean1 = (1/q + cot e)/(4q),
//           var1 = ((q - sin e cos e)/sin^2 e - 2/q)/(16 q^3),  F = log(q / sin e),
// with e = (pi^2 + V)/(pi + q) free of the cancellation in pi - q near the
// cut; near 0 the series.
template <typename T>
struct Moments {
  T mean, var;
};

// The closed forms alone, for w != 0 (they cancel near 0: by about
// 2 / |V| ulps in var1).
template <typename T>
Moments<T> moments_closed_form(T w) {
  const T V = static_cast<T>(0.5L) * w;
  if (V > 0) {
    const T v = std::sqrt(V);
    const T coth = 1 + 2 / std::expm1(2 * v);
    const T sh = std::sinh(v);
    const T csch2 = v > static_cast<T>(11000.0L) ? static_cast<T>(0) : 1 / (sh * sh);
    return {(coth - 1 / v) / (4 * v), (coth - 2 / v + v * csch2) / (16 * v * v * v)};
  }
  const T q = std::sqrt(-V);
  const T e = (static_cast<T>(pi_sq_l) + V) / (static_cast<T>(pi_l) + q);
  const T se = std::sin(e), ce = std::cos(e);
  return {(1 / q + ce / se) / (4 * q), ((q - se * ce) / (se * se) - 2 / q) / (16 * q * q * q)};
}

template <typename T>
Moments<T> moments_at(T w) {
  const T V = static_cast<T>(0.5L) * w;
  if (std::fabs(V) <= static_cast<T>(2.25L)) {
    const T* z = zeta_values<T>();
    // mean1 = 1/2 sum_{n>=1} (-1)^(n+1) z_n V^(n-1), var1 = 1/4 sum_{n>=2} (n-1) (-1)^n z_n V^(n-2)
    T m = 0, s = 0;
    const int terms = terms_for<T>(std::fabs(V)) + 1;
    for (int n = terms; n >= 1; --n) m = m * V + ((n & 1) ? z[n] : -z[n]);
    for (int n = terms; n >= 2; --n) s = s * V + static_cast<T>(n - 1) * ((n & 1) ? -z[n] : z[n]);
    return {static_cast<T>(0.5L) * m, static_cast<T>(0.25L) * s};
  }
  return moments_closed_form(w);
}

// F(w) for real w > -2 pi^2.
template <typename T>
T log_l(T w) {
  const T V = static_cast<T>(0.5L) * w;
  if (std::fabs(V) <= static_cast<T>(series_below)) return log_l_series<T>(V);
  if (V > 0) {
    const T v = std::sqrt(V);
    return std::log(v) - v - std::log1p(-std::exp(-2 * v)) + static_cast<T>(ln2_l);
  }
  const T q = std::sqrt(-V);
  const T e = (static_cast<T>(pi_sq_l) + V) / (static_cast<T>(pi_l) + q);
  return std::log(q / std::sin(e));
}

// log(1 + z) for complex z, accurate for small |z|.
template <typename T>
std::complex<T> log1p_c(std::complex<T> z) {
  const T a = z.real(), b = z.imag();
  return {static_cast<T>(0.5L) * std::log1p(a * (2 + a) + b * b), std::atan2(b, 1 + a)};
}

// F(w) on the branch continued from the positive axis, for complex w off
// the cut: log v - log sinh v with log sinh v = v + log(1 - e^{-2v}) - log 2
// (Re v >= 0), continuous along any path that keeps clear of the cut.
template <typename T>
std::complex<T> log_l_complex(std::complex<T> w) {
  const std::complex<T> V = static_cast<T>(0.5L) * w;
  if (std::abs(V) <= static_cast<T>(series_below)) return log_l_series<T>(V);
  const std::complex<T> v = std::sqrt(V);
  return std::log(v) - v - log1p_c(-std::exp(static_cast<T>(-2) * v)) + static_cast<T>(ln2_l);
}

// F(w1 + d) - F(w1), w1 real, d complex, accurate relative to its own size
// when d is small: by the series where both points lie inside its disc
// (V2^n - V1^n by V2^n - V1^n = V2 (V2^(n-1) - V1^(n-1)) + (V2 - V1) V1^(n-1)),
// else with v2 = v1 + e, e = (d/2)/(v1 + v2), from
//   F(w1 + d) - F(w1) = log(1 + e/v1) - log(cosh e + coth(v1) sinh e)
// while e and both arguments stay small (principal logs then follow the
// branch: sinh(v1 + e)/sinh(v1) turns by about Im e, which may wind),
// and from the two values otherwise.
template <typename T>
std::complex<T> log_l_diff(T w1, std::complex<T> d) {
  using cplx = std::complex<T>;
  const T V1 = static_cast<T>(0.5L) * w1;
  const cplx dV = static_cast<T>(0.5L) * d;
  const cplx V2 = V1 + dV;
  if (std::fabs(V1) <= static_cast<T>(series_below) && std::abs(V2) <= static_cast<T>(series_below)) {
    const T* z = zeta_values<T>();
    cplx diff = static_cast<T>(0), dn = dV;  // V2^n - V1^n
    T p = 1;                                 // V1^(n-1)
    const int terms = terms_for<T>(std::fmax(std::fabs(V1), std::abs(V2)));
    for (int n = 1; n <= terms; ++n) {
      diff -= static_cast<T>((n & 1) ? 1 : -1) * (z[n] / static_cast<T>(n)) * dn;
      p *= V1;
      dn = V2 * dn + dV * p;
    }
    return diff;
  }
  const cplx v1 = V1 > 0 ? cplx(std::sqrt(V1), 0) : cplx(0, std::sqrt(-V1));
  const cplx v2 = std::sqrt(V2);
  const cplx e = dV / (v1 + v2);
  if (V1 > static_cast<T>(400.0L)) {
    // v1 > 20: log sinh v = v + log(1 - e^{-2v}) - log 2 with the last
    // logarithms below e^{-40}, so F(w1 + d) - F(w1) = log(v2/v1) - e -
    // (log(1 - e^{-2 v2}) - log(1 - e^{-2 v1})) keeps its branch (v2/v1 in
    // the right half-plane) for every e, however far the node.
    return log1p_c(e / v1) - e -
           (log1p_c(-std::exp(static_cast<T>(-2) * v2)) - std::log1p(-std::exp(-2 * v1.real())));
  }
  cplx coth1;
  if (V1 > 0) {
    coth1 = 1 + 2 / std::expm1(2 * v1.real());
  } else {
    const T q = v1.imag();
    const T eps = (static_cast<T>(pi_sq_l) + V1) / (static_cast<T>(pi_l) + q);
    coth1 = cplx(0, std::cos(eps) / std::sin(eps));  // coth(i q) = -i cot q = i cot(pi - q)
  }
  const cplx r1 = e / v1;
  const cplx se = std::sinh(e), sh = std::sinh(static_cast<T>(0.5L) * e);
  const cplx r2 = static_cast<T>(2) * sh * sh + coth1 * se;
  const T half = static_cast<T>(0.5L);
  if (std::abs(e) <= half && std::abs(r1) <= half && std::abs(r2) <= half) return log1p_c(r1) - log1p_c(r2);
  return log_l_complex(V2 * static_cast<T>(2)) - log_l(w1);
}

}  // namespace zelko_kg_laplace

#endif
