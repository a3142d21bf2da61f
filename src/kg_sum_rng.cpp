// KG(b, c) draws for real b at a cost that does not grow with b.
//
// A draw is the quantile of one uniform: u = unif_rand(), and X with
// P(X <= x) = u solved in the lower tail for u <= 1/2 and with
// P(X > x) = 1 - u (exact there) in the upper.  Inversion is exact in law
// for every b and costs about the same at every b; for a whole b below
// kg_inversion_from the sum of b draws of the "fast" KG(1, c) sampler is
// cheaper and is used instead.
//
// From b = kg_fast_inversion_b on, the quantile is solved here, in double,
// by Newton's method on one trapezoid rule (see kg_quantile_of_uniform);
// below it, and for |c| beyond fast_inversion_c_max, by qkg_b.
#include <cmath>
#include <complex>
#include <R_ext/Random.h>
#include <Rmath.h>
#include "kg_laplace.h"
#include "zelko_workers.h"

namespace {

using cplx = std::complex<double>;
namespace lap = zelko_kg_laplace;

constexpr double pi = 3.141592653589793;          // pi
constexpr double two_pi_sq = 19.739208802178716;  // 2 pi^2: the branch point of F at w = -2 pi^2

// Up to this |c| the moments and the saddle point are computed without
// overflow (var1 ~ 1/(16 v^3) with v = |c|/2); beyond it qkg_b serves.
constexpr double fast_inversion_c_max = 1e100;
// From this b on the law's skewness moves its quantiles by less than 1e-17
// of themselves (the Cornish-Fisher term is about 0.15 z^2 / b of x), and
// the normal quantile mean + sd z is returned.
constexpr double normal_from_b = 1e18;
// The trapezoid: its step in units of 1/sigma, sigma the sd of the law
// tilted to the vertex, and nodes to where they fall below 1e-14 of the sum
// of their magnitudes (the root then moves by far less than 1e-12 of x), at
// most max_nodes of them.  For a Gaussian integrand a step of a / sigma
// aliases by about e^{-2 pi^2 / a^2}; the transform is further from
// Gaussian the smaller b, and the step follows, as measured against qkg_b
// (long double, on its own contour) at 60 quantiles per b (u from 2.3e-10
// to 1 - 2.3e-10, |c| to 100): a = 0.5 agrees to 2.5e-15 at every b from
// 20 to 1e6; a = 0.6 to 9e-15 from b = 40 on; a = 0.65 to 2e-15 from
// b = 100 on; a = 0.7 leaves 2e-10 at b = 20 and 1e-13 at b = 100, and
// agrees to 2.5e-15 from b = 300 on.  With the moments to 1e-13 and the
// vertex as placed below, the worst at the steps chosen is 3.6e-14 (b = 100).
double trapezoid_step(double b) { return b < 40.0 ? 0.5 : b < 100.0 ? 0.6 : b < 300.0 ? 0.65 : 0.7; }
constexpr double node_floor = 1e-14;
constexpr int max_nodes = 96;

// mean1 and var1 at a real w > -2 pi^2 to about 1e-13: the closed forms
// of kg_laplace.h, whose cancellation is at most 2 / |V| ulps (V = w/2),
// from |V| = 1/4 out, and within it 13 terms of the power series (ratio
// below 0.026), with the coefficients z_n/2 and (n - 1) z_n/4 (signs
// included) tabulated once.  They place the start and the contour, and
// give the polynomial its first two coefficients (whose error moves a
// node's exponent by at most about 1e-13 t x, and the root by less than
// 1e-14 of x).
struct SeriesCoefficients {
  double mean[14], var[14];
  SeriesCoefficients() {
    const double* z = lap::zeta_values<double>();
    for (int n = 0; n < 14; ++n) {
      mean[n] = n == 0 ? 0.0 : 0.5 * ((n & 1) ? z[n] : -z[n]);
      var[n] = n < 2 ? 0.0 : 0.25 * (n - 1) * ((n & 1) ? -z[n] : z[n]);
    }
  }
};

lap::Moments<double> vertex_moments(double w) {
  const double V = 0.5 * w;
  if (std::fabs(V) > 0.25) return lap::moments_closed_form(w);
  static const SeriesCoefficients co;
  double m = 0.0, v = 0.0;
  for (int n = 13; n >= 1; --n) m = m * V + co.mean[n];
  for (int n = 13; n >= 2; --n) v = v * V + co.var[n];
  return {m, v};
}

// The saddle point of x for KG(b, c): the w = w_c + s > -2 pi^2 with
// b mean1(w) = x, from the start w0, by Newton's method in r = log(delta),
// delta = w + 2 pi^2, on log mean1, which is monotone and close to linear
// at both ends (mean1 ~ 1/delta near the cut, ~ 1/(2 sqrt(2 w)) far right),
// kept inside a bracket.  Only the vertex of the contour depends on it: the
// search ends once b mean1(w) is within 0.02 of the tilted law's sd
// sqrt(b var1(w)) from x, which moves the vertex by 0.02 of that sd's
// reciprocal: the integrand at the vertex grows by a factor of about
// e^{0.02^2 / 2} over its least value, and the trapezoid's relative error
// with it.  The moments there are returned in *at.
double saddle_w(double x, double b, double w0, lap::Moments<double>* at) {
  const double m = x / b;
  const double target = std::log(m);
  double r = std::log(w0 + two_pi_sq);
  double lo = -INFINITY, hi = INFINITY;
  lap::Moments<double> mo{};
  for (int iter = 0; iter < 60; ++iter) {
    const double delta = std::exp(r);
    mo = vertex_moments(delta - two_pi_sq);
    if (std::fabs(b * mo.mean - x) <= 0.02 * std::sqrt(b * mo.var) || iter == 59) break;
    const double g = std::log(mo.mean) - target;
    if (g > 0.0) lo = r; else hi = r;  // mean1 too large: move right
    double next = r + g * mo.mean / (mo.var * delta);
    if (!(next > lo && next < hi)) {
      if (std::isinf(lo) || std::isinf(hi)) next = r + (g > 0.0 ? 2.0 : -2.0);
      else next = 0.5 * (lo + hi);
    }
    r = next;
  }
  *at = mo;
  return std::exp(r) - two_pi_sq;
}

// b (F(w_v + i t) - F(w_v)) at the nodes of one vertex w_v, t >= 0.  As
// F(w) = -sum_k log(1 + w / (2 pi^2 k^2)), with delta_k = 2 pi^2 k^2 + w_v,
//   F(w_v + i t) - F(w_v) = -sum_k log(1 + i t / delta_k)
//     = -sum_{k<=K} log(1 + i t / delta_k) - sum_{n>=1} (-1)^(n+1) (i t)^n R_n / n,
//   R_n = sum_{k>K} delta_k^(-n),
// the series converging for t < delta_{K+1}.  The first K terms (K = 0, 1
// or 2, the fewest for which the nodes reach no further than 0.35
// delta_{K+1}, else 2), whose singularities at t = i delta_k are the
// nearest, are taken exactly; the rest is a polynomial in t (even in its
// real part, odd in its imaginary part) whose coefficients are computed once
// per vertex:
//   R_1 = mean1(w_v) - sum_{k<=K} 1/delta_k,  R_2 = var1(w_v) - sum_{k<=K} 1/delta_k^2,
//   R_n = sum_{k=K+1}^{8} delta_k^(-n) + sum_{k>8} delta_k^(-n)  (n >= 3),
// the last from its expansion in w = w_v,
//   sum_{k>8} (2 pi^2 k^2 + w)^(-n) = (2 pi^2)^(-n) sum_m binom(-n, m) (w / (2 pi^2))^m Z(2n + 2m),
//   Z(s) = sum_{k>8} k^(-s),
// which converges quickly while |w_v| <= poly_w_max; from n = 13 on that
// tail is below 1e-16 of R_n (about (delta_3 / delta_9)^n) and left out.
// The polynomial serves t up to t_poly, where its degree keeps the
// truncation of b times the series below 1e-16; nodes beyond take the
// closed form (kg_laplace.h).  Few nodes reach far at large b, where K = 0
// leaves only the polynomial.
constexpr int poly_head_k = 8;
constexpr int poly_tail_n = 12;
constexpr int poly_degree_max = 60;
constexpr double poly_w_max = 400.0;

// Z(2j) = sum_{k>8} k^(-2j), j = 3..poly_degree_max: the terms to k = 200,
// and beyond them the midpoint integral (K + 1/2)^(1 - 2j) / (2j - 1),
// whose error is below 2e-16 of Z at j = 3 and less beyond.
struct HurwitzTable {
  double z[poly_degree_max + 1];
  // (-1)^m binom(n + m - 1, m) = binom(-n, m), n = 3..poly_tail_n
  double binom[poly_tail_n + 1][poly_degree_max + 1];
  HurwitzTable() {
    long double acc[poly_degree_max + 1] = {};
    for (int k = 200; k > poly_head_k; --k) {
      const long double r = 1.0L / (static_cast<long double>(k) * k);
      long double pw = r * r;
      for (int j = 3; j <= poly_degree_max; ++j) {
        pw *= r;
        acc[j] += pw;
      }
    }
    for (int j = 0; j <= poly_degree_max; ++j) {
      z[j] = j < 3 ? 0.0
                   : static_cast<double>(acc[j] + std::pow(200.5L, 1.0L - 2.0L * j) / (2.0L * j - 1.0L));
    }
    for (int n = 0; n <= poly_tail_n; ++n) {
      double coef = 1.0;
      for (int m = 0; m <= poly_degree_max; ++m) {
        binom[n][m] = coef;
        coef *= -(n + m) / (m + 1.0);
      }
    }
  }
};

const HurwitzTable& hurwitz_table() {
  static const HurwitzTable table;
  return table;
}

struct NodeExponent {
  double b, w_v;
  int exact;        // K
  double delta[3];  // delta_1, delta_2 (index 0 unused)
  double t_poly;    // the polynomial serves t <= t_poly
  int degree;
  double brn[poly_degree_max + 1] = {};     // b R_n / n
  double re[poly_degree_max / 2 + 2] = {};  // b times the coefficients of t^(2m) in Re
  double im[poly_degree_max / 2 + 2] = {};  // b times the coefficients of t^(2m+1) in Im

  NodeExponent(double b_, double w_v_, const lap::Moments<double>& mo, double t_reach)
      : b(b_), w_v(w_v_), exact(2), delta{0.0, two_pi_sq + w_v_, 4.0 * two_pi_sq + w_v_},
        t_poly(0.0), degree(0) {
    if (std::fabs(w_v) > poly_w_max) return;
    for (int k = 0; k <= 2; ++k) {
      const double next = two_pi_sq * (k + 1) * (k + 1) + w_v;  // delta_{K+1}
      if (k < 2 && t_reach > 0.35 * next) continue;
      t_poly = std::fmin(t_reach, 0.5 * next);
      // Degree: the remainder sum_{n>N} b R_n t^n / n, with R_n at most
      // (9 - K) delta_{K+1}^(-n) (the head's terms and the tail), below 1e-16.
      const double q = t_poly / next;
      int n_max = 4;
      double bound = (9 - k) * b * std::pow(q, n_max + 1) / ((n_max + 1) * (1.0 - q));
      while (bound > 1e-16 && n_max < poly_degree_max) {
        ++n_max;
        bound *= q * n_max / (n_max + 1.0);
      }
      if (bound > 1e-16) continue;
      exact = k;
      degree = n_max;
      break;
    }
    if (degree == 0) {
      t_poly = 0.0;
      return;
    }
    double R[poly_degree_max + 1];
    R[1] = mo.mean;
    R[2] = mo.var;
    for (int k = 1; k <= exact; ++k) {
      R[1] -= 1.0 / delta[k];
      R[2] -= 1.0 / (delta[k] * delta[k]);
    }
    double rk[poly_head_k + 1], pk[poly_head_k + 1];
    for (int k = exact + 1; k <= poly_head_k; ++k) {
      rk[k] = 1.0 / (two_pi_sq * k * k + w_v);
      pk[k] = rk[k] * rk[k];
    }
    const HurwitzTable& hz = hurwitz_table();
    const double ratio = w_v / two_pi_sq;
    double a_pow = 1.0 / (two_pi_sq * two_pi_sq);  // (2 pi^2)^(-n)
    double reach = b * t_poly * t_poly;             // b t_poly^n
    bool tail_matters = true;
    int k_top = poly_head_k;  // delta_k^(-n) falls fastest for the largest k
    for (int n = 3; n <= degree; ++n) {
      double sum = 0.0;
      for (int k = k_top; k > exact; --k) {
        pk[k] *= rk[k];
        sum += pk[k];
      }
      // a term below 1e-17 of the sum stays below it for every larger n
      while (k_top > exact + 1 && pk[k_top] < 1e-17 * sum) --k_top;
      a_pow /= two_pi_sq;
      reach *= t_poly;
      // The tail's share of a node's exponent, b t^n tail / n at t = t_poly,
      // falls geometrically with n: once below 1e-17 it is left out for
      // every larger n.
      if (tail_matters && n <= poly_tail_n) {
        double tail = 0.0, wm = 1.0;
        for (int m = 0; n + m <= poly_degree_max; ++m) {
          const double term = hz.binom[n][m] * wm * hz.z[n + m];
          tail += term;
          if (std::fabs(term) <= 1e-17 * std::fabs(tail)) break;
          wm *= ratio;
        }
        sum += a_pow * tail;
        tail_matters = reach * a_pow * std::fabs(tail) / n > 1e-17;
      }
      R[n] = sum;
    }
    // -(-1)^(n+1) (i t)^n R_n / n: n = 2m gives (-1)^m t^(2m) R_n / n in
    // the real part, n = 2m + 1 gives -(-1)^m t^(2m+1) R_n / n in the
    // imaginary part.
    for (int n = 1; n <= degree; ++n) {
      brn[n] = b * R[n] / n;
      const int m = n / 2;
      const double sign = (m & 1) ? -1.0 : 1.0;
      if (n % 2 == 0) re[m] = sign * brn[n];
      else im[m] = -sign * brn[n];
    }
  }

  // log M at the vertex, b (F(w_v) - F(w_v - s_v)) = b sum_k log(1 - s_v / delta_k),
  // from the same terms: b (log(1 - s_v/delta_1) + log(1 - s_v/delta_2)) -
  // sum_n b R_n s_v^n / n, for |s_v| <= t_poly; NaN beyond.
  double log_transform_at_vertex(double s_v) const {
    if (!(std::fabs(s_v) <= t_poly)) return NAN;
    double poly = 0.0;
    for (int n = degree; n >= 1; --n) poly = poly * s_v + brn[n];
    double exact_part = 0.0;
    for (int k = 1; k <= exact; ++k) exact_part += std::log1p(-s_v / delta[k]);
    return b * exact_part - poly * s_v;
  }

  // b (F(w_v + i t) - F(w_v)).  Two exact terms as one logarithm:
  // (1 + i tau_1)(1 + i tau_2) = 1 - tau_1 tau_2 + i (tau_1 + tau_2), whose
  // argument runs continuously from 0 to pi as t grows.
  cplx at(double t) const {
    if (t == 0.0) return 0.0;
    if (t > t_poly) return b * lap::log_l_diff(w_v, cplx(0.0, t));
    // Both polynomials in u = t^2 in one loop (re[0] = 0, and im beyond its
    // degree is 0), so that their two chains of multiply-adds overlap.
    const double u = t * t;
    double pr = 0.0, pi_ = 0.0;
    for (int m = degree / 2; m >= 0; --m) {
      pr = pr * u + re[m];
      pi_ = pi_ * u + im[m];
    }
    double exact_re = 0.0, exact_im = 0.0;
    if (exact == 1) {
      const double tau1 = t / delta[1];
      exact_re = std::log1p(tau1 * tau1);
      exact_im = std::atan(tau1);
    } else if (exact == 2) {
      const double tau1 = t / delta[1], tau2 = t / delta[2];
      const double t11 = tau1 * tau1, t22 = tau2 * tau2;
      exact_re = std::log1p(t11 + t22 + t11 * t22);
      exact_im = std::atan2(tau1 + tau2, 1.0 - tau1 * tau2);
    }
    return {pr - 0.5 * b * exact_re, pi_ * t - b * exact_im};
  }
};

// The Bromwich integrals of KG(b, c) on the vertical line s = s_v + i t,
// with M(s) = E e^{-sX} = exp(b (F(w_c + s) - F(w_c))):
//   f(x) = (1/2 pi) int e^{s x} M(s) dt,
//   P(X <= x) (s_v > 0) or -P(X > x) (s_v < 0) = (1/2 pi) int e^{s x} M(s) / s dt,
// by the trapezoid rule with step h over t = j h (the integrands are
// conjugate-symmetric in t).  The nodes' transform values are computed once
// for a reference point x0, a_j = M(s_v + i t_j)/M(s_v) e^{i t_j x0}, so that
// at x = x0 + dx each integral is sum_j a_j w^j times e^{s_v x} M(s_v)
// with w = e^{i h dx}: every Newton step costs a few flops per node.
//
// The pole of the tails' integrand at s = 0 lies at t = i s_v, a distance
// |s_v| from the line; its residue 1/(2 pi i) adds 1/(e^{2 pi |s_v| / h} - 1)
// to the trapezoid sum (with the sign of the half-plane), which is
// subtracted exactly, so the vertex may sit as close as h/2 to the pole.
struct Trapezoid {
  double x0, s_v, h;
  double sd_tilted;   // sd of the law tilted to the saddle point of x0
  double log_scale0;  // log(e^{s_v x0} M(s_v) h / pi)
  double pole;        // 1/(e^{2 pi |s_v| / h} - 1)
  int n;
  cplx a[max_nodes];  // a_j, halved at j = 0
  cplx p[max_nodes];  // a_j / (s_v + i t_j)
};

// The nodes for the vertex s_v: false if they do not decay within max_nodes.
bool fill_nodes(Trapezoid& tr, const NodeExponent& exponent, double sigma_v) {
  double total = 0.0;
  for (int j = 0; j < max_nodes; ++j) {
    const double t = j * tr.h;
    const cplx d = exponent.at(t);
    const double mag = std::exp(d.real());
    const double phase = d.imag() + t * tr.x0;
    const double weight = j == 0 ? 0.5 : 1.0;
    const double ar = weight * mag * std::cos(phase), ai = weight * mag * std::sin(phase);
    const double inv = 1.0 / (tr.s_v * tr.s_v + t * t);  // 1/(s_v + i t) = (s_v - i t) inv
    tr.a[j] = cplx(ar, ai);
    tr.p[j] = cplx((ar * tr.s_v + ai * t) * inv, (ai * tr.s_v - ar * t) * inv);
    total += weight * mag;
    if (mag < node_floor * total && t * sigma_v > 3.0) {
      tr.n = j + 1;
      return true;
    }
  }
  return false;
}

// log of the tail on the vertex's side of the pole (the lower tail for
// s_v > 0, the upper for s_v < 0) at x, and the ratio tail / density.
struct TailAt {
  double log_tail, tail_over_density;
};

TailAt tail_at(const Trapezoid& tr, double x) {
  const double dx = x - tr.x0;
  // w^j by repeated multiplication, written out in real arithmetic: only
  // the real parts of a_j w^j and p_j w^j are summed, and std::complex's
  // product would add the checks for infinite parts at every node.
  const double wr = std::cos(tr.h * dx), wi = std::sin(tr.h * dx);
  double pr = 1.0, pi_ = 0.0;
  double dens = 0.0, tail = 0.0;
  for (int j = 0; j < tr.n; ++j) {
    dens += tr.a[j].real() * pr - tr.a[j].imag() * pi_;
    tail += tr.p[j].real() * pr - tr.p[j].imag() * pi_;
    const double next_r = pr * wr - pi_ * wi;
    pi_ = pr * wi + pi_ * wr;
    pr = next_r;
  }
  const double log_scale = tr.log_scale0 + tr.s_v * dx;
  if (tr.s_v < 0.0) tail = -tail;
  if (tr.pole > 0.0) tail -= tr.pole * std::exp(-log_scale);
  return {log_scale + std::log(tail), tail / dens};
}

// The trapezoid whose vertex is the saddle point of x0 (moved to h/2 from
// the pole when closer, on the side of the tail asked for).
bool trapezoid_at(Trapezoid& tr, double x0, double b, double wc, double w_start, bool lower) {
  lap::Moments<double> at_hat;
  const double w_hat = saddle_w(x0, b, w_start, &at_hat);
  const double s_hat = w_hat - wc;
  const double sigma = std::sqrt(b * at_hat.var);
  // The step resolves the tilted law's Gaussian peak, and keeps the branch
  // point at w = -2 pi^2 (distance w_hat + 2 pi^2) 40 e-foldings of aliasing away.
  const double h = std::fmin(trapezoid_step(b) / sigma, 2.0 * pi * (w_hat + two_pi_sq) / 40.0);
  double s_v = s_hat;
  if (lower && s_v < 0.5 * h) s_v = 0.5 * h;
  if (!lower && s_v > -0.5 * h) s_v = -0.5 * h;
  const double w_v = wc + s_v;
  // The moments of the saddle point, unless the vertex moved.
  const NodeExponent exponent(b, w_v, s_v == s_hat ? at_hat : vertex_moments(w_v), 10.0 / sigma);
  double log_m = exponent.log_transform_at_vertex(s_v);
  if (std::isnan(log_m)) log_m = b * lap::log_l_diff(wc, cplx(s_v, 0.0)).real();
  tr.x0 = x0;
  tr.s_v = s_v;
  tr.h = h;
  tr.sd_tilted = sigma;
  tr.log_scale0 = s_v * x0 + log_m + std::log(h / pi);
  tr.pole = 1.0 / std::expm1(2.0 * pi * std::fabs(s_v) / h);
  return fill_nodes(tr, exponent, sigma);
}

// Newton's method on log P(tail) - log p from x, kept within a bracket;
// NaN if it does not settle.  It stops once a step is below 1e-13 of x, or
// once the step's square shows the error left below 1e-14 of x (quadratic
// convergence); the trapezoid's own error moves the root by far less than
// 1e-12 of x.
double newton_root(const Trapezoid& tr, double x, double log_p, bool lower) {
  double lo = 0.0, hi = INFINITY;
  for (int iter = 0; iter < 50; ++iter) {
    const TailAt at = tail_at(tr, x);
    if (!std::isfinite(at.log_tail) || !(at.tail_over_density > 0.0)) return NAN;
    const double g = at.log_tail - log_p;
    // the lower tail grows with x, the upper falls
    if ((g > 0.0) == lower) hi = x; else lo = x;
    double next = x + (lower ? -g : g) * at.tail_over_density;
    // Newton's error after a step d is about |g''/(2 g')| d^2, and
    // |g''/g'| <= |f'/f| + f/P: f'/f is near 0 at the vertex's saddle
    // point, within a few 1/sd_tilted of it, and f/P is the ratio's
    // reciprocal.  Once that bound puts the error below 1e-14 of x, the
    // step just taken is the last.
    const double d = next - x;
    const double curvature = 1.0 / at.tail_over_density + 2.0 / tr.sd_tilted;
    if (std::fabs(d) <= 1e-13 * x || curvature * d * d <= 1e-14 * x) return next;
    if (!(next > lo && next < hi)) next = std::isinf(hi) ? 2.0 * x : (lo > 0.0 ? std::sqrt(lo * hi) : 0.5 * hi);
    x = next;
  }
  return NAN;
}

}  // namespace

// The quantile of u in (0, 1) of KG(b, c), b >= kg_fast_inversion_b, to
// within 1e-12 of itself.  Start: the lognormal law with the law's mean and
// variance (right-skewed, as KG is), in the tail of u.  The trapezoid's
// vertex is the saddle point of that start; if the root lands more than
// three of its tilted sds away, where the integrand's cancellation would
// grow, it is solved once more from a vertex at the root.  NaN where the
// trapezoid does not apply (the caller then takes qkg_b).
double kg_quantile_of_uniform(double u, double b, double c) {
  const bool lower = u <= 0.5;
  const double p = lower ? u : 1.0 - u;  // exact for u >= 1/2
  const double wc = 0.5 * c * c;
  const lap::Moments<double> m1 = vertex_moments(wc);
  const double mean = b * m1.mean, sd = std::sqrt(b * m1.var);
  const double z = Rf_qnorm5(p, 0.0, 1.0, 1, 0);  // <= 0
  if (b >= normal_from_b) return mean + (lower ? z : -z) * sd;
  const double cv2 = m1.var / (b * m1.mean * m1.mean);
  const double sl = std::sqrt(std::log1p(cv2));
  double x = mean * std::exp((lower ? z : -z) * sl - 0.5 * sl * sl);
  const double log_p = std::log(p);
  Trapezoid tr;
  // The saddle point's first guess: the normal law's, s = (mean - x) / var,
  // kept off the cut.
  double w_start = std::fmax(wc + (mean - x) / (sd * sd), 0.5 * (wc - two_pi_sq));
  for (int pass = 0; pass < 2; ++pass) {
    if (!trapezoid_at(tr, x, b, wc, w_start, lower)) return NAN;
    const double root = newton_root(tr, x, log_p, lower);
    if (!(root > 0.0)) return NAN;
    const bool near = std::fabs(root - x) <= 3.0 * tr.sd_tilted;
    x = root;
    w_start = wc + tr.s_v;
    if (near) break;
  }
  return x;
}

double rkg_inversion(double b, double c) {
  const double u = unif_rand();
  if (b >= kg_fast_inversion_b && std::fabs(c) <= fast_inversion_c_max) {
    const double x = kg_quantile_of_uniform(u, b, c);
    if (x > 0.0) return x;
  }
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
