// The continuous Bernoulli law CB(eta) and the law of the mean of `size`
// independent CB(eta) variables: density, both tails of the distribution
// function (also on the log scale), quantiles, draws, mean and variance.
//
// CB(eta) has density eta e^{eta x} / (e^eta - 1) on [0, 1]: the uniform law
// tilted by e^{eta x}.  Its cumulant function in the natural parameter is
//   K(z) = log phi(z),   phi(z) = (e^z - 1) / z = E e^{z U},  U uniform,
// so CB(eta) has mean K'(eta) = 1/(1 - e^{-eta}) - 1/eta and variance
// K''(eta).  The sum S of m independent CB(eta) variables has density
//   f_S(s) = IH_m(s) e^{eta s} / phi(eta)^m,   0 <= s <= m,
// IH_m the Irwin-Hall density (the sum of m uniforms), and the mean X = S/m
// has density m f_S(m x).  The alternating sum that writes IH_m as a
// polynomial cancels catastrophically; here
//   - for s <= 1 (and m - s <= 1) IH_m is the single power s^{m-1}/(m-1)!;
//   - for m < contour_min_size it is the cardinal B-spline of order m,
//     evaluated by its recursion of positive terms, and the tails are its
//     integrals by Gauss-Legendre quadrature; the density alone keeps the
//     recursion up to spline_density_max_size;
//   - for larger m the density and both tails are the inversion integrals of
//     the Laplace transform phi(z)^m along a vertical line through (or near)
//     the saddle point z0 (K'(z0) = x), summed by the trapezoid rule, which
//     converges geometrically for these analytic integrands, times the tilt
//     from that line to eta (g_difference, in closed form).
// The law of 1 - X is the law of X with -eta, so every computation is done
// at the end where it is accurate, with u = 1 - x carried alongside x.
// A quantile is the double at which the log tail crosses log p
// (quantile_at_root).
#include <array>
#include <cmath>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <complex>
#include <limits>
#include <Rmath.h>
#include "zelko_workers.h"
#include "dist_loop.h"
#include "log_arith.h"
#include "quantile_newton.h"

namespace {

using cplx = std::complex<double>;
using zelko_log::cb_cumulant;
using zelko_log::log_add_exp;
using zelko_log::log_one_minus_exp;
using zelko_log::log_one_plus_exp;
using zelko_log::log_sub_exp;

// The size from which the inversion integral is used (below it the
// B-spline forms).
constexpr int contour_min_size = 16;
// The density alone takes the B-spline recursion further: its O(m^2)
// products of positive terms are cheaper than the inversion integral up
// to this size, whose reach the side lobes of sin(t)/t widen at small m.
constexpr int spline_density_max_size = 64;
// The largest size the law's functions serve: beyond it their accuracy is
// not established, and the d/p/q functions and rcb give NaN.  (R/cb-fit.R's
// cb_size_max, 1e4, is another limit: the largest phi * b for which the fit
// weighs the dispersion.)
constexpr double size_accuracy_limit = 1e5;
constexpr double pi = 3.141592653589793;

// Gauss-Legendre nodes (positive half) and weights of order 20 on [-1, 1].
constexpr int gl_half = 10;
constexpr double gl_node[gl_half] = {
    0.076526521133497338, 0.22778585114164507, 0.37370608871541955, 0.51086700195082713,
    0.63605368072651502,  0.7463319064601508,  0.83911697182221889, 0.91223442825132595,
    0.96397192727791381,  0.99312859918509488};
constexpr double gl_weight[gl_half] = {
    0.15275338713072598, 0.14917298647260374, 0.14209610931838215, 0.1316886384491765,
    0.11819453196151829, 0.10193011981724048, 0.083276741576704755, 0.06267204833410904,
    0.04060142980038705, 0.017614007139152264};

// Integral of f over [a, b] by 20-point Gauss-Legendre.
template <typename F>
double gauss_legendre(F f, double a, double b) {
  const double mid = 0.5 * (a + b), half = 0.5 * (b - a);
  double sum = 0.0;
  for (int i = 0; i < gl_half; ++i) {
    const double d = half * gl_node[i];
    sum += gl_weight[i] * (f(mid - d) + f(mid + d));
  }
  return sum * half;
}

// B_{2k} / (2k)!, the coefficients of the series of the mean near 0:
//   K'(z) = 1/2 + sum_k B_{2k} z^{2k-1} / (2k)!,
// and (2k - 1) B_{2k} / (2k)!, those of the variance K''(z).  Both series
// converge for |z| < 2 pi; at |z| <= 1 twelve terms leave less than 1e-19.
constexpr int n_series = 12;
constexpr double mean_series[n_series] = {
    0.083333333333333329, -0.0013888888888888889, 3.3068783068783064e-05, -8.2671957671957675e-07,
    2.08767569878681e-08, -5.2841901386874932e-10, 1.338253653068468e-11, -3.3896802963225827e-13,
    8.5860620562778452e-15, -2.1748686985580619e-16, 5.5090028283602295e-18, -1.3954464685812525e-19};
constexpr double var_series[n_series] = {
    0.083333333333333329, -0.0041666666666666666, 0.00016534391534391533, -5.7870370370370367e-06,
    1.8789081289081291e-07, -5.812609152556242e-09, 1.7397297489890083e-10, -5.0845204444838739e-12,
    1.4596305495672335e-13, -4.1322505272603176e-15, 1.1568905939556482e-16, -3.2095268777368808e-18};

double series_in_square(const double* c, double z2) {
  double s = 0.0;
  for (int k = n_series - 1; k >= 0; --k) s = s * z2 + c[k];
  return s;
}

// 1/2 - K'(-a) = K'(a) - 1/2 for a >= 0: 1/2 - 1/a + 1/(e^a - 1), without
// the cancellation of the direct form near 0.
double mean_above_half(double a) {
  if (a < 1.0) return a * series_in_square(mean_series, a * a);
  return 0.5 - 1.0 / a + 1.0 / std::expm1(a);
}

// K'(-a) = 1/a - 1/(e^a - 1) for a >= 0: the mean of CB(-a), at most 1/2.
double mean_below_half(double a) {
  if (a < 1.0) return 0.5 - mean_above_half(a);
  return 1.0 / a - 1.0 / std::expm1(a);
}

// K''(z) = 1/z^2 - 1/(4 sinh^2(z/2)), the variance of CB(z).
double unit_variance(double z) {
  const double a = std::fabs(z);
  if (a < 1.0) return series_in_square(var_series, a * a);
  const double s = 2.0 * std::sinh(0.5 * a);
  return 1.0 / (a * a) - 1.0 / (s * s);
}

// 1/sqrt(m K''(z)): the width of the inversion integrand across the line
// Re z (and the distance kept from a pole).  Beyond |z| = 1e100, where
// K''(z) = 1/z^2 underflows, it is |z|/sqrt(m).
double saddle_scale(double z, double m) {
  const double a = std::fabs(z);
  if (a > 1e100) return a / std::sqrt(m);
  return 1.0 / std::sqrt(m * unit_variance(z));
}

// G(z) = K(z) - z x, taken from the end of [0, 1] that z favours:
//   z > 0:  z u + log(1 - e^{-z}) - log z,   u = 1 - x,
//   z < 0: -z x + log(1 - e^{z}) - log(-z).
// m (G(z0) - G(eta)) is the log of the saddle-point factor of the density
// of the mean at x.
double legendre_g(double z, double x, double u) {
  if (z > 0.0) return z * u + log_one_minus_exp(-z) - std::log(z);
  if (z < 0.0) return -z * x + log_one_minus_exp(z) - std::log(-z);
  return 0.0;
}

// G(eta) - G(c), the log of the factor e^{-m (G(eta) - G(c))} of the
// density and of the tails moved to the line Re z = c, in a form whose
// rounding is a few ulps of the terms that vary with eta - c rather than of
// G itself, so that m times it keeps its absolute accuracy and varies
// smoothly with x (the root of a quantile is located to an ulp of x only if
// the tail does not jitter by more than its change over that ulp):
//   c, eta > 1: from the forms of legendre_g, with r = (eta - c)/c,
//       (r - log(1 + r)) + r (c u - 1) + log(1 + (e^{-c} - e^{-eta}) / (1 - e^{-c})),
//     where c u - 1 is small at the saddle point (u = 1/c there, up to
//     e^{-c}) and is formed with one rounding, and r - log(1 + r) by R's
//     log1pmx; for c, eta < -1 the same with -c x - 1 in place of c u - 1;
//   otherwise each G by legendre_g beyond |z| = 1 and, within it, as
//       G(z) = z (1/2 - x) + log(sinh(z/2) / (z/2)),
//   the second term below 0.042 (the form of legendre_g loses |log z| ulps
//   there).  Where one of eta, c is within [-1, 1] and the other far out,
//   the difference is large and keeps its accuracy relative to itself.
double g_near_zero(double z, double x, double u) {
  if (std::fabs(z) > 1.0) return legendre_g(z, x, u);
  return z * (0.5 - x) + cb_log_sinhc(0.5 * std::fabs(z));
}

double g_difference(double eta, double c, double x, double u) {
  const double d = eta - c;
  if (d == 0.0) return 0.0;
  if ((c > 1.0 && eta > 1.0) || (c < -1.0 && eta < -1.0)) {
    const double a = std::fabs(c), b = std::fabs(eta), r = d / c;
    const double off_saddle = c > 0.0 ? std::fma(c, u, -1.0) : std::fma(-c, x, -1.0);
    // e^{-a} - e^{-b}, from the smaller exponential
    const double gap = b >= a ? -std::exp(-a) * std::expm1(a - b) : std::exp(-b) * std::expm1(b - a);
    return -Rf_log1pmx(r) + r * off_saddle + std::log1p(gap / -std::expm1(-a));
  }
  return g_near_zero(eta, x, u) - g_near_zero(c, x, u);
}

// The Bregman divergence of K from z0 to eta, both within [-1, 1],
//   D = K(eta) - K(z0) - K'(z0) (eta - z0) = int_{z0}^{eta} (eta - t) K''(t) dt,
// by quadrature of the integral (cut at 0): the difference of the K's
// loses the absolute accuracy that m D needs when m is large and D small.
double bregman(double z0, double eta) {
  if (z0 == eta) return 0.0;
  const double lo = std::fmin(z0, eta), hi = std::fmax(z0, eta);
  const auto integrand = [=](double t) { return std::fabs(eta - t) * unit_variance(t); };
  if (lo >= 0.0 || hi <= 0.0) return gauss_legendre(integrand, lo, hi);
  return gauss_legendre(integrand, lo, 0.0) + gauss_legendre(integrand, 0.0, hi);
}

// m (G(c) - G(eta)) <= 0, the log of the factor exp(m (K(c) - K(eta)) -
// (c - eta) m x) that moves the inversion integral to the line Re z = c:
// by g_difference where c or eta lies beyond [-1, 1]; within it, where m D
// is large the tail is far below the smallest double and the plain
// difference keeps the relative accuracy the log scale needs, and
// elsewhere the Bregman divergence by quadrature.
double log_tilt_factor(double c, double eta, double x, double u, double m) {
  if (std::fabs(c) > 1.0 || std::fabs(eta) > 1.0) return -m * g_difference(eta, c, x, u);
  const double plain = m * (legendre_g(c, x, u) - legendre_g(eta, x, u));
  if (plain < -2000.0) return plain;
  // G(c) - G(eta) = -D(c, eta) + (eta - c) (x - K'(c)), with
  // x - K'(c) = K'(-c) - u for c >= 0 (the mean of CB(-c) is 1 - K'(c)).
  const double off_mean = c >= 0.0 ? mean_below_half(c) - u : x - mean_below_half(-c);
  return m * (-bregman(c, eta) + (eta - c) * off_mean);
}

// The natural parameter z whose CB(z) has mean x (u = 1 - x): K'(z) = x.
// Newton's method on the monotone mean; the result only chooses the line of
// integration, so a few ulps do not matter.
double natural_of_mean(double x, double u) {
  const double t = x <= u ? x : u;  // the mean of CB(-a), at most 1/2
  double a;
  if (t == 0.5) return 0.0;
  if (t < 0.02) {
    // 1/a = t + 1/(e^a - 1), a contraction for a > 50
    a = 1.0 / t;
    a = 1.0 / (t + 1.0 / std::expm1(a));
    a = 1.0 / (t + 1.0 / std::expm1(a));
  } else {
    // K'(-a) >= 1/(a + 2), so a = 1/t - 2 starts below the root, and Newton's
    // steps on the convex decreasing mean stay below it.
    a = std::fmax(0.0, 1.0 / t - 2.0);
    const double gap = 0.5 - t;
    for (int i = 0; i < 60; ++i) {
      const double step = (gap - mean_above_half(a)) / unit_variance(a);
      a += step;
      if (std::fabs(step) <= 1e-15 * a) break;
    }
  }
  return x <= u ? -a : a;
}

// log(1 + w) for complex w, accurate for small |w|.
cplx log1pc(cplx w) {
  const double a = w.real(), b = w.imag();
  return {0.5 * std::log1p(a * (2.0 + a) + b * b), std::atan2(b, 1.0 + a)};
}

// 1/j! for j = 0, ..., 32, as the chain of divisions 1/j! = (1/(j-1)!) / j
// gives them (the series below reads them without that chain of latency).
const std::array<double, 33> inverse_factorial = [] {
  std::array<double, 33> f{};
  f[0] = 1.0;
  for (int j = 1; j < 33; ++j) f[j] = f[j - 1] / j;
  return f;
}();

// L(c + iy) - L(c), L(z) = K(z) - z x, up to multiples of 2 pi i (which m
// times it, m a whole number, does not see).  Near the peak at y = 0 the
// difference is small against the two L's, and m times it must keep its
// relative accuracy, so it is formed without subtracting them:
//   |c| <= 1, |c + iy| <= 2:  log(1 + (phi(z) - phi(c)) / phi(c)) - i y x,
//       phi(z) - phi(c) = sum_k (z^k - c^k) / (k+1)!, each difference by
//       z^k - c^k = z (z^{k-1} - c^{k-1}) + i y c^{k-1};
//   |c| > 1: phi(c + iy) / phi(c) = (1 + w) / (1 + i y / c), with
//       w = -(e^{iy} - 1) / expm1(-c) for c < 0 and the mirror image,
//       w = -(e^{-iy} - 1) / expm1(c) and phase i y u, for c > 0;
//   elsewhere (|c| <= 1, |z| > 2, far from the peak) the plain difference
//   log(expm1(z) / z) - K(c) - i y x, kc = K(c).
cplx log_phi_ratio(double c, double y, double x, double u, double kc) {
  const cplx iy(0.0, y);
  if (std::fabs(c) <= 1.0) {
    const cplx z(c, y);
    if (c * c + y * y <= 4.0) {
      const double phi_c = c == 0.0 ? 1.0 : std::expm1(c) / c;
      // in real arithmetic: std::complex's product checks for infinities
      // and NaNs in a library call, which would dominate the loop
      double diff_re = 0.0, diff_im = 0.0, d_re = 0.0, d_im = y;  // d_k = z^k - c^k
      double c_pow = 1.0;  // c^{k-1}
      // |d_j| <= j |z|^{j-1} y: past k >= 3 the terms shrink by half or more
      // at each j (|z| <= 2), and the sum stops once the rest,
      // 2 (k+1) |z|^k y / (k+2)!, is below 1e-18 y, far below an ulp of
      // the sum (at least 0.18 y: |phi(z) - phi(c)| ~ y phi'(c)).
      const double radius = std::sqrt(c * c + y * y);
      double r_pow = 1.0;  // |z|^{k-1}
      for (int k = 1; k <= 30; ++k) {
        diff_re += d_re * inverse_factorial[k + 1];
        diff_im += d_im * inverse_factorial[k + 1];
        c_pow *= c;
        const double next_re = c * d_re - y * d_im, next_im = c * d_im + y * d_re + y * c_pow;
        d_re = next_re;
        d_im = next_im;
        r_pow *= radius;
        if (k >= 3 && 2.0 * (k + 1) * r_pow * inverse_factorial[k + 2] <= 1e-18) break;
      }
      return log1pc(cplx(diff_re, diff_im) / phi_c) - iy * x;
    }
    // log(expm1(z) / z) as the log of the modulus of expm1(z) conj(z) / |z|^2
    // and its argument (wrong by a multiple of 2 pi at most, which m times
    // it does not see); e^{iy} from one sine and cosine of y/2
    const double sh = std::sin(0.5 * y), ch = std::cos(0.5 * y);
    const double e_re = std::expm1(c) * (1.0 - 2.0 * sh * sh) - 2.0 * sh * sh, e_im = std::exp(c) * 2.0 * sh * ch;
    const double q_re = e_re * c + e_im * y, q_im = e_im * c - e_re * y, z_sq = c * c + y * y;
    return cplx(0.5 * std::log((q_re * q_re + q_im * q_im) / (z_sq * z_sq)) - kc, std::atan2(q_im, q_re) - y * x);
  }
  // phi(c + iy) / phi(c) = (1 + w) / (1 + i y/c), w as above, with
  // e^{-+iy} - 1 = -2 sin^2(y/2) -+ 2 i sin(y/2) cos(y/2); the log of the
  // ratio as one log1p of the ratio of squared moduli minus one,
  //   (a (2 + a) + b^2 - (y/c)^2) / (1 + (y/c)^2),  w = a + i b,
  // and one argument, of (1 + w)(1 - i y/c)
  const double sh = std::sin(0.5 * y), ch = std::cos(0.5 * y);
  const double scale = -1.0 / std::expm1(std::fabs(c));
  const double a = -2.0 * sh * sh * scale, b = (c < 0.0 ? 2.0 : -2.0) * sh * ch * scale;
  const double yc = y / c, yc_sq = yc * yc;
  const double log_mod = 0.5 * std::log1p((a * (2.0 + a) + b * b - yc_sq) / (1.0 + yc_sq));
  const double arg = std::atan2(b - (1.0 + a) * yc, (1.0 + a) + b * yc);
  return cplx(log_mod, arg + (c < 0.0 ? -y * x : y * u));
}

// The inversion integral of the lower tail at Re z = c < eta:
//   (1/pi) int_0^inf Re[ exp(m (L(c + iy) - L(c))) / (d - i y) ] dy,
// d = eta - c > 0 (the transform of the lower tail has the factor
// 1/(eta - z)).
// The trapezoid step h is at most a third of the standard deviation of the
// Gaussian peak at y = 0, and short enough that the aliasing of the pole at
// distance d (of size e^{-2 pi d / h} in probability) stays e^{-45}
// below the tail computed.  The sum stops where the envelope
// |phi(c + iy)| <= (1 + e^c) / |c + iy| puts the rest below e^{-45}.
// Returns NaN if more than max_points terms would be needed.
double inversion_integral(double c, double x, double u, double m, double d, double log_tail_guess) {
  const double sd = saddle_scale(c, m);
  double h = sd / 3.0;
  const double needed = -log_tail_guess + 45.0;
  const double h_pole = 2.0 * pi * std::fabs(d) / needed;
  if (h_pole < h) h = h_pole;
  const double kc = cb_cumulant(c);
  const double log_radius = log_one_plus_exp(c) - kc + 45.0 / m;
  // |c + iy| >= e^r:  y >= sqrt(e^{2r} - c^2), written relative to |c|.
  double y_max;
  if (std::fabs(c) > 1.0) {
    const double excess = 2.0 * (log_radius - std::log(std::fabs(c)));
    if (excess > 600.0) return NAN;
    y_max = std::fabs(c) * std::sqrt(std::fmax(0.0, std::expm1(excess)));
  } else {
    if (log_radius > 300.0) return NAN;
    y_max = std::sqrt(std::fmax(0.0, std::exp(2.0 * log_radius) - c * c));
  }
  if (y_max < 10.0 * sd) y_max = 10.0 * sd;
  constexpr double max_points = 2e6;
  if (y_max / h > max_points) return NAN;
  double sum = 0.0;
  const long n = static_cast<long>(std::ceil(y_max / h));
  for (long k = 0; k <= n; ++k) {
    const double y = k * h;
    const cplx g = std::exp(m * log_phi_ratio(c, y, x, u, kc)) / cplx(d, -y);
    sum += (k == 0 ? 0.5 : 1.0) * g.real();
  }
  return sum * h / pi;
}

// A y_max beyond which |phi(c + iy) / phi(c)|^m <= e^{-36}: the density's
// inversion integrand has fallen that far (2.3e-16) below its peak.  With t = y/2,
//   |phi(c + iy) / phi(c)|^2 = (beta + alpha sin^2 t) / (beta + t^2),
//   beta = (c/2)^2,  alpha = ((c/2) / sinh(c/2))^2 <= 1,
// and sin^2 t <= t^2 e^{-t^2/3} <= t^2 / (1 + t^2/3) for t <= pi (log of
// sin(t)/t is at most -t^2/6 there), sin^2 t <= 1 beyond.  Both bounds
// decrease in t (alpha <= 1), so the first t at which the bound that holds
// there is r = e^{-72/m} bounds every later t: the root of a quadratic in
// t^2 if the plateau (alpha + beta) / (beta + pi^2) of the second bound is
// already below r, else the point where the second bound reaches r.  At
// large m this is about 8.5 standard deviations of the Gaussian peak; at
// small m the side lobes of sin(t)/t need the wider reach.
double density_reach(double c, double m) {
  const double hc = 0.5 * std::fabs(c), beta = hc * hc;
  const double alpha = std::exp(-2.0 * cb_log_sinhc(hc));
  const double r = std::exp(-72.0 / m), one_minus_r = -std::expm1(-72.0 / m);
  constexpr double pi_sq = pi * pi;
  double t_sq;
  if ((alpha + beta) <= r * (beta + pi_sq)) {
    // (r/3) w^2 + b1 w + c1 = 0 in w = t^2, c1 <= 0: its positive root
    const double a1 = r / 3.0, b1 = r - alpha - one_minus_r * beta / 3.0, c1 = -one_minus_r * beta;
    const double root = std::sqrt(b1 * b1 - 4.0 * a1 * c1);
    t_sq = b1 > 0.0 ? -2.0 * c1 / (b1 + root) : (root - b1) / (2.0 * a1);
    if (t_sq > pi_sq) t_sq = pi_sq;
  } else {
    t_sq = beta * std::expm1(72.0 / m) + alpha / r;
  }
  return 2.0 * std::sqrt(t_sq);
}

// The density's inversion integral at the saddle point c,
//   (1/pi) int_0^inf Re exp(m (L(c + iy) - L(c))) dy,
// by the trapezoid rule as far as density_reach.  The integrand is the
// characteristic function of S - s under the law tilted by e^{c S}, whose
// mean is s; the trapezoid rule of step h adds to the integral the tilted
// density at s +- 2 pi k / h (k >= 1) relative to that at s (Poisson's
// summation), so the step makes 2 pi / h kappa tilted standard deviations
// sqrt(m K''(c)), with kappa = 8.5 + 36 / sqrt(m): at that distance the
// density of a sum of m exponential variables, the most skewed of the
// tilted laws (c -> -inf), has fallen below e^{-36} of its value at the
// mean, and every other tilt falls faster.
double density_inversion_integral(double c, double x, double u, double m) {
  const double kappa = 8.5 + 36.0 / std::sqrt(m);
  const double h = 2.0 * pi * saddle_scale(c, m) / kappa;
  const double y_max = density_reach(c, m);
  constexpr double max_points = 2e6;
  if (!(y_max / h <= max_points)) return NAN;
  const double kc = cb_cumulant(c);
  const long n = static_cast<long>(std::ceil(y_max / h));
  double sum = 0.5;  // the term at y = 0
  for (long k = 1; k <= n; ++k) {
    const cplx w = m * log_phi_ratio(c, k * h, x, u, kc);
    sum += std::exp(w.real()) * std::cos(w.imag());
  }
  return sum * h / pi;
}

// IH_m(t) for 1 < t <= m/2 and m < spline_density_max_size: the cardinal
// B-spline N_m(t) by the recursion of positive terms
//   N_k(t) = (t N_{k-1}(t) + (k - t) N_{k-1}(t - 1)) / (k - 1),
// kept at the points t - j that are nonzero.
double irwin_hall_density(int m, double t) {
  const int k0 = static_cast<int>(std::floor(t));
  const double f = t - k0;
  // b[i + 1] = N_k(f + i); b[0] = 0 stands for N_k(f - 1), and the zeros
  // above the support for N_k(f + i), i >= k
  double b[spline_density_max_size + 1] = {};
  b[1] = 1.0;
  for (int k = 2; k <= m; ++k) {
    const int top = k - 1 < k0 ? k - 1 : k0;
    const double inv = 1.0 / (k - 1);
    for (int i = top; i >= 0; --i) b[i + 1] = ((f + i) * b[i + 1] + (k - f - i) * b[i]) * inv;
  }
  return k0 <= m - 1 ? b[k0 + 1] : 0.0;
}

// log f_S(s) - log of the tilt, that is log IH_m(s), for s in (0, m/2].
double log_irwin_hall(int m, double s) {
  if (s <= 1.0) return (m - 1) * std::log(s) - std::lgamma(static_cast<double>(m));
  return std::log(irwin_hall_density(m, s));
}

// CB(eta), size 1: log density, log lower tail.  x in [0, 1], u = 1 - x.
double log_density_one(double x, double u, double eta) {
  if (eta == 0.0) return 0.0;
  const double a = std::fabs(eta);
  const double dist = eta > 0.0 ? u : x;
  return -a * dist - std::log(-std::expm1(-a) / a);
}

// log(1 - e^{-a x}) for a, x >= 0, also where the product a x underflows
// (1 - e^{-t} = t to within t/2).
double log1mexp_product(double a, double x) {
  const double t = a * x;
  if (t < 1e-290) return std::log(a) + std::log(x);
  return log_one_minus_exp(-t);
}

// F(x) = expm1(eta x) / expm1(eta), written for eta > 0 as
// e^{-eta u} (1 - e^{-eta x}) / (1 - e^{-eta}) so that nothing overflows.
// The terms A = log(1 - e^{-a x}) and B = log(1 - e^{-a}), a = |eta|, are
// returned apart (A - B is log F for eta < 0, -eta u + A - B for eta > 0),
// with the sensitivity S = a e^{-a x} / (1 - e^{-a x}) = dA/dx.
struct LowerOneTerms {
  double log_f, a_term, b_term, slope;
};

LowerOneTerms log_lower_one_terms(double x, double u, double eta) {
  if (eta == 0.0) return {std::log(x), 0.0, 0.0, 1.0 / x};
  const double a = std::fabs(eta);
  const double big_a = log1mexp_product(a, x), big_b = log_one_minus_exp(-a);
  const double slope = a / std::expm1(a * x);
  if (eta < 0.0) return {big_a - big_b, big_a, big_b, slope};
  return {-eta * u + big_a - big_b, big_a, big_b, slope};
}

// The same on the plain scale, with the ratio of expm1's where it is safe
// (|eta| <= 700, eta x a normal number): one division of two expm1's.
double lower_one(double x, double u, double eta) {
  if (eta == 0.0) return x;
  const double t = eta * x;
  if (std::fabs(eta) <= 700.0) {
    if (std::fabs(t) >= DBL_MIN) return std::expm1(t) / std::expm1(eta);
    return x * (eta / std::expm1(eta));  // expm1(t) = t
  }
  return std::exp(log_lower_one_terms(x, u, eta).log_f);
}

// log F(x).  Where F is near 1, log F = log(1 - G), G = 1 - F, is small and
// the difference A - B above has cancelled: it keeps the absolute accuracy
// of its terms, eps (|A| + |B|), and of x = 1 - u, rounded, which costs
// eps x S more, but not a relative one (at eta = 1e-8, A and B are about
// -18 while log F at u = 1e-10 is -1e-10; at u below 2^-54, x is 1 and the
// difference 0).  Where the cancellation has cost more than two bits,
// 4 |log F| < |A| + |B| + x S in the upper half of F, and u is exact (x >=
// 1/2: u is either the argument itself or 1 - x by Sterbenz's lemma), log F
// is taken as log1p(-G) instead, G = P(X > x) being the lower tail of
// 1 - X ~ CB(-eta) at u, which lower_one gives to full relative accuracy
// from u.
double log_lower_one(double x, double u, double eta) {
  constexpr double log_half = -0.69314718055994531;
  const LowerOneTerms f = log_lower_one_terms(x, u, eta);
  if (x >= 0.5 && f.log_f > log_half &&
      4.0 * std::fabs(f.log_f) < std::fabs(f.a_term) + std::fabs(f.b_term) + x * f.slope) {
    return std::log1p(-lower_one(u, x, -eta));
  }
  return f.log_f;
}

// log of the density of the mean X at x in (0, 1), eta finite.
double log_density_mean(double x, double u, double eta, int m) {
  if (m == 1) return log_density_one(x, u, eta);
  if (x > u) {  // 1 - X is the mean of CB(-eta) variables
    std::swap(x, u);
    eta = -eta;
  }
  const double s = m * x, log_m = std::log(static_cast<double>(m));
  if (s <= 1.0) {
    if (eta <= -1.0) {
      // s^{m-1} e^{eta s} / (m-1)! (|eta| / (1 - e^eta))^m: a gamma density
      return log_m + Rf_dgamma(s, m, -1.0 / eta, 1) - m * log_one_minus_exp(eta);
    }
    return log_m + log_irwin_hall(m, s) - m * legendre_g(eta, x, u);
  }
  if (m < spline_density_max_size) return log_m + log_irwin_hall(m, s) - m * legendre_g(eta, x, u);
  const double z0 = natural_of_mean(x, u);
  return log_m - m * g_difference(eta, z0, x, u) + std::log(density_inversion_integral(z0, x, u, m));
}

// Below s = 1 the lower tail is
//   log P(S <= s) = m log s - log (m-1)! + log Q - m G(eta),
// a sum of terms of size up to m log|eta| + log (m-1)!.  Where |eta| >= m
// the whole law lies below s = 1, and near its median log P is of order 1:
// the rounding of those terms (a few ulps each) then swamps it, by 1e-11 at
// m = 1e4.  The sum is unsound where its terms are more than 64 times the
// larger of 1 and |log P|, beyond which their rounding is no longer a few
// ulps of log P.
bool single_power_sum_unsound(double assembled, double log_scale, double m_g) {
  return std::fabs(log_scale) + std::fabs(m_g) > 64.0 * std::fmax(1.0, std::fabs(assembled));
}

// The same tail for eta <= -1 without those large terms.  With
// lambda = -eta s, -m G(eta) = m log(-eta) - lambda - m log(1 - e^eta), so
//   P(S <= s) = m (lambda^m e^{-lambda} / m!) Q / (1 - e^eta)^m,
// and the Poisson probability lambda^m e^{-lambda} / m! is computed by R to
// full relative accuracy for every m and lambda.
double log_poisson_lower(double s, double eta, int m, double log_q) {
  const double lambda = -eta * s;
  return std::log(static_cast<double>(m)) + Rf_dpois(m, lambda, 1) - m * log_one_minus_exp(eta) + log_q;
}

// log P(X <= x) for m < contour_min_size by quadrature of the density of S
// over [0, s]:
//   P(S <= s) = e^{-m G(eta)} J,   J = int_0^s IH_m(t) e^{-eta (s - t)} dt,
// from s leftwards in pieces that neither cross a knot of IH_m nor span more
// than 8 / |eta|, until the integrand (unimodal: IH_m e^{eta t} is
// log-concave) has fallen e^{-45} below the sum.  Below s = 1, where IH_m is
// the single power, J = s^m/(m-1)! int_0^1 v^{m-1} e^{-eta s (1 - v)} dv,
// for every m.
double log_lower_small(double x, double u, double eta, int m) {
  const double s = m * x;
  double log_scale, total = 0.0;
  if (s <= 1.0) {
    // Q = int_0^1 (1 - w)^{m-1} e^{-eta s w} dw, w = 1 - v, taken in
    // y = c w, c = m + |eta s|, from y = 0 in pieces of width 8, over each
    // of which the log of the integrand changes by at most about 8:
    //   Q = (1/c) int_0^c (1 - y/c)^{m-1} e^{-(eta s / c) y} dy.
    // (In w the pieces would be 8/c wide: subnormal, with the sum
    // underflowing before it converged, once eta s nears the largest double.)
    const double rate = eta * s, c = m + std::fabs(rate);
    const double piece = std::fmin(c, 8.0);
    double left = 0.0;
    while (left < c) {
      const double right = std::fmin(c, left + piece);
      const double part = gauss_legendre(
          [=](double y) { return std::exp((m - 1) * std::log1p(-y / c) - (rate / c) * y); }, left, right);
      total += part;
      if (part < 1e-20 * total) break;
      left = right;
    }
    const double log_q = std::log(total) - std::log(c);
    log_scale = m * std::log(s) - std::lgamma(static_cast<double>(m));
    const double m_g = m * legendre_g(eta, x, u);
    const double assembled = log_scale + log_q - m_g;
    if (eta <= -1.0 && single_power_sum_unsound(assembled, log_scale, m_g)) {
      return log_poisson_lower(s, eta, m, log_q);
    }
    return assembled;
  } else {
    // In the scaled distance v = r (s - t) from s, r = max(1, |eta|),
    //   J = (1/r) int_0^{r s} IH_m(s - v/r) e^{-(eta/r) v} dv,
    // pieces of width min(8, r) in v (at most 8/|eta| and 1 in t) stay
    // resolved and their sums stay normal however large |eta| is (in t they
    // would be 8/|eta| wide: below an ulp of s once |eta| s passes about
    // 1e16, and subnormal near the top).
    const double r = std::fmax(1.0, std::fabs(eta)), v_piece = std::fmin(8.0, r);
    const auto integrand = [=](double v) {
      const double t = s - v / r;
      const double ih = t <= 0.5 * m ? irwin_hall_density(m, t) : irwin_hall_density(m, m - t);
      return ih * std::exp(-(eta / r) * v);
    };
    // from knot to knot of IH_m, each stretch in equal pieces of at most
    // v_piece (no slivers); a stretch beyond the largest double is cut
    // there, long after e^{-v} has made the rest negligible
    double near = 0.0;
    bool negligible = false;
    for (double knot = std::ceil(s) - 1.0; knot >= 0.0 && !negligible; knot -= 1.0) {
      const double start = near, to_knot = std::fmin(r * (s - knot), DBL_MAX);
      const double n_pieces = std::ceil((to_knot - start) / v_piece), width = (to_knot - start) / n_pieces;
      for (double k = 1.0; k <= n_pieces; k += 1.0) {
        const double far = k == n_pieces ? to_knot : start + k * width;
        const double part = gauss_legendre(integrand, near, far);
        total += part;
        near = far;
        if (part < 1e-20 * total) {
          negligible = true;
          break;
        }
      }
    }
    log_scale = -std::log(r);
  }
  return log_scale + std::log(total) - m * legendre_g(eta, x, u);
}

// log P(X <= x) by the inversion integral on a line Re z = c < eta: the
// saddle point where it lies two standard deviations or more left of eta,
// else two standard deviations left of eta, clear of the pole.
double log_lower_contour(double x, double u, double eta, int m) {
  double c = natural_of_mean(x, u);
  const double gap = 2.0 * saddle_scale(eta, m);
  if (c > eta - gap) c = eta - gap;
  const double tilt = log_tilt_factor(c, eta, x, u, m);
  const double integral = inversion_integral(c, x, u, m, eta - c, tilt);
  return tilt + std::log(integral);
}

// log P(X <= x) where it is the smaller tail or near it (x <= K'(eta)).
double log_lower_direct(double x, double u, double eta, int m) {
  if (m == 1) return log_lower_one(x, u, eta);
  if (m < contour_min_size || m * x <= 1.0) return log_lower_small(x, u, eta, m);
  return log_lower_contour(x, u, eta, m);
}

double cb_mean_of(double eta) {
  if (eta >= 0.0) return 0.5 + mean_above_half(eta);
  return mean_below_half(-eta);
}

// Below this eta, e^eta underflows to 0.
constexpr double exp_underflow_eta = 745.2;

// log P(X <= x) (lower) or log P(X > x) for eta < -745.2 and s = m x <= 1.
// Each variable is |eta|^-1 times an exponential E_i conditioned on
// E_i <= |eta|, and below s = 1 that condition holds of itself once the sum
// G of the E_i is at most lambda = -eta s, so
//   P(S <= s) = P(G <= lambda) / (1 - e^eta)^m,
//   P(S > s) = (P(G > lambda) - (1 - (1 - e^eta)^m)) / (1 - e^eta)^m,
// G ~ Gamma(m, 1), and 1 - (1 - e^eta)^m = m e^eta to double precision
// here (it matters only far in the upper tail, where P(G > lambda) is of
// the order of e^eta).  The B-spline quadrature of the other tail at the
// mirror point 1 - x rounds s = m (1 - x) to an absolute eps: a relative
// error of eps |eta| in a tail near the median, 2.7e-10 at eta = -1e6.
double log_gamma_tail(double x, double eta, int m, bool lower) {
  const double lambda = -eta * (m * x), log_norm = m * log_one_minus_exp(eta);
  const double log_gamma_part = Rf_pgamma(lambda, m, 1.0, lower, 1);
  if (lower) return log_gamma_part - log_norm;
  const double log_truncated = eta + std::log(static_cast<double>(m));
  return log_sub_exp(log_gamma_part, log_truncated) - log_norm;
}

// log P(X <= x) or log P(X > x), x in (0, 1), eta finite: the tail on the
// side of x away from the mean is computed, the other is its complement.
double log_tail_mean(double x, double u, double eta, int m, bool lower) {
  // above the mean of a law at 0, or below that of a law at 1, the B-spline
  // forms would work at the mirror point
  if (m > 1 && m < contour_min_size) {
    if (eta < -exp_underflow_eta && m * x <= 1.0 && x > cb_mean_of(eta)) return log_gamma_tail(x, eta, m, lower);
    if (eta > exp_underflow_eta && m * u <= 1.0 && u > cb_mean_of(-eta)) return log_gamma_tail(u, -eta, m, !lower);
  }
  if (!lower) {
    std::swap(x, u);
    eta = -eta;
  }
  if (m == 1) return log_lower_one(x, u, eta);
  // x against the mean on the side where both are exact: near 1, x has lost
  // u (x = 1 for u < 2^-53), and u is compared with 1 - K'(eta) = K'(-eta).
  // (The B-spline quadrature below x = 1 would meet IH_m(m) = 0: the
  // gamma-tail forms above take every such x that lies below the mean.)
  const bool below_mean = x <= u ? x <= cb_mean_of(eta) : u > cb_mean_of(-eta);
  if (below_mean) return log_lower_direct(x, u, eta, m);
  return log_one_minus_exp(log_lower_direct(u, x, -eta, m));
}

// The size as a count of variables, or 0 if it is not one this code serves.
int size_count(double size) {
  if (!(size >= 1.0 && size <= size_accuracy_limit && size == std::floor(size))) return 0;
  return static_cast<int>(size);
}

double certain(bool one, bool log_p) { return log_p ? (one ? 0.0 : -INFINITY) : (one ? 1.0 : 0.0); }

// The size-1 quantile in the lower tail, from log p, by inverting
// F(x) = expm1(eta x) / expm1(eta):
//   eta x = log1p(p expm1(eta)),
// taken for eta > 0 as log1p(e^L), L = log p + log expm1(eta), so nothing
// overflows.
double quantile_one_lower(double log_p, double eta) {
  if (eta == 0.0) return std::exp(log_p);
  // |p expm1(eta)| = e^big_l
  const double big_l = log_p + (eta > 0.0 ? eta + log_one_minus_exp(-eta) : log_one_minus_exp(eta));
  // log1p(+-e^L) = +-e^L to double precision: x = e^{L - log|eta|}, which
  // stays a number where e^L alone would underflow
  if (big_l < -40.0) return std::exp(big_l - std::log(std::fabs(eta)));
  if (eta < 0.0) return std::log1p(-std::exp(big_l)) / eta;
  return std::fmin(1.0, log_one_plus_exp(big_l) / eta);
}

// Solving for y = 1 - x returns x = 1 - y to an absolute eps/2, a relative
// error eps / (2 x): below a mean of 2^-10 that is more than 1e-13 of x
// wherever the law is (eta <= -1e6 puts it at 1e-6, and x came back to only
// 1e-10), so there the upper tail of X is solved for x itself (in closed
// form at size 1).
constexpr double mirror_min_mean = 0x1p-10;

// The size-1 quantile of the upper tail of a law near 0 (eta < 0), for x
// itself: P(X > x) = (e^{eta x} - e^eta) / (1 - e^eta) = p gives
//   eta x = log(e^eta + p (1 - e^eta)),
// a log-sum-exp of eta and log p + log(1 - e^eta), each a modest number.
double quantile_one_upper_near_zero(double log_p, double eta) {
  const double a = log_p + log_one_minus_exp(eta);
  return log_add_exp(a, eta) / eta;
}

// The quantile x of the upper tail, P(X > x) = e^{target.log_p}, m > 1, by
// Newton's method on x, started from the normal approximation (or, where it
// leaves (0, 1), at the mean).
double upper_quantile_near_zero(zelko_quantile::Target target, double eta, int m) {
  const double mean = cb_mean_of(eta), sd = std::sqrt(unit_variance(eta) / m);
  double x0 = mean + sd * Rf_qnorm5(target.log_p, 0.0, 1.0, 0, 1);
  if (!(x0 > 0.0 && x0 < 1.0)) x0 = mean;
  return zelko_quantile::newton(
      target, x0,
      [=](double v, bool) -> double {
        if (v >= 1.0) return -INFINITY;
        return log_tail_mean(v, 1.0 - v, eta, m, false);
      },
      [=](double v) -> double {
        if (v >= 1.0) return -INFINITY;
        return log_density_mean(v, 1.0 - v, eta, m);
      });
}

// The double in (0, 1) next to x, up (+1) or down (-1) by k ulps; positive
// doubles are ordered as their bit patterns.
double ulps_away(double x, std::int64_t k) {
  std::int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits += k;
  double y;
  std::memcpy(&y, &bits, sizeof y);
  return y;
}

std::int64_t ulp_index(double x) {
  std::int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// The quantile x in (0, 1) taken to the root of the tail itself: the
// double at which log T(x) - log p changes sign (of the two doubles around
// the change, the one nearer in log p).  Newton's iteration ends within a
// few ulps of its variable, and that variable is 1 - x where the mirror law
// was solved, whose ulps near 1 are up to 2^52 times those of a small x; so
// from x the search walks out by 1, 2, 4, ... ulps until the sign changes,
// and bisects the bracket down to adjacent doubles.  It costs two
// evaluations of the tail where x is already the root.
double quantile_at_root(zelko_quantile::Target target, double x, double eta, int m) {
  // s increases with x: the lower tail grows and the upper falls
  const auto s = [=](double v) {
    const double h = log_tail_mean(v, 1.0 - v, eta, m, target.lower) - target.log_p;
    return target.lower ? h : -h;
  };
  if (!(x > 0.0 && x < 1.0)) return x;
  const double sx = s(x);
  if (sx == 0.0 || std::isnan(sx)) return x;
  const int dir = sx < 0.0 ? 1 : -1;  // towards the root
  const double end = dir > 0 ? std::nextafter(1.0, 0.0) : std::numeric_limits<double>::denorm_min();
  // The walk goes at most 2^40 ulps (2^-12 of x) out: a crossing farther
  // than that is not a rounding of the variable solved, and Newton's x
  // stands.
  constexpr std::int64_t max_walk = std::int64_t{1} << 40;
  double near = x, s_near = sx, far = x, s_far = sx;
  bool crossed = false;
  for (std::int64_t k = 1; k <= max_walk; k *= 2) {
    double next = ulps_away(x, dir * k);
    if (!(next > 0.0 && next < 1.0)) next = end;
    far = next;
    s_far = s(far);
    if (std::isnan(s_far)) return x;
    crossed = (s_far < 0.0) != (sx < 0.0) || s_far == 0.0;
    if (crossed) break;
    near = far;
    s_near = s_far;
    if (far == end) return far;
  }
  if (!crossed) return x;
  if (s_far == 0.0) return far;
  // s_near and s_far have opposite signs: bisect the ulps between them
  while (std::abs(ulp_index(far) - ulp_index(near)) > 1) {
    const double mid = ulps_away(near, (ulp_index(far) - ulp_index(near)) / 2);
    const double s_mid = s(mid);
    if (s_mid == 0.0) return mid;
    if ((s_mid < 0.0) == (s_near < 0.0)) {
      near = mid;
      s_near = s_mid;
    } else {
      far = mid;
      s_far = s_mid;
    }
  }
  return std::fabs(s_far) < std::fabs(s_near) ? far : near;
}

}  // namespace

double cb_mean(double eta) {
  if (std::isnan(eta)) return eta;
  return cb_mean_of(eta);
}

double cb_variance(double eta, double size) {
  if (std::isnan(eta) || std::isnan(size)) return eta + size;
  if (!(size >= 1.0 && size == std::floor(size))) return R_NaN;
  if (std::isinf(eta)) return 0.0;
  return unit_variance(eta) / size;
}

double cb_density(double x, double eta, double size, bool log_d) {
  if (std::isnan(x) || std::isnan(eta) || std::isnan(size)) return x + eta + size;
  const int m = size_count(size);
  if (m == 0) return R_NaN;
  double value;
  if (std::isinf(eta)) {
    value = x == (eta > 0.0 ? 1.0 : 0.0) ? INFINITY : -INFINITY;
  } else if (!(x >= 0.0 && x <= 1.0)) {
    value = -INFINITY;
  } else if (m == 1 && !log_d && eta != 0.0) {
    // eta e^{eta x} / (e^eta - 1) = a e^{-a d} / (1 - e^{-a}), a = |eta|, d the
    // distance from the end eta favours
    const double a = std::fabs(eta);
    return a * std::exp(-a * (eta > 0.0 ? 1.0 - x : x)) / -std::expm1(-a);
  } else {
    value = log_density_mean(x, 1.0 - x, eta, m);
  }
  return log_d ? value : std::exp(value);
}

double cb_cdf(double q, double eta, double size, bool lower, bool log_p) {
  if (std::isnan(q) || std::isnan(eta) || std::isnan(size)) return q + eta + size;
  const int m = size_count(size);
  if (m == 0) return R_NaN;
  if (std::isinf(eta)) return certain((q >= (eta > 0.0 ? 1.0 : 0.0)) == lower, log_p);
  if (q <= 0.0) return certain(!lower, log_p);
  if (q >= 1.0) return certain(lower, log_p);
  if (m == 1 && !log_p) return lower ? lower_one(q, 1.0 - q, eta) : lower_one(1.0 - q, q, -eta);
  const double value = log_tail_mean(q, 1.0 - q, eta, m, lower);
  return log_p ? value : std::exp(value);
}

double cb_quantile(double p, double eta, double size, bool lower, bool log_p) {
  if (std::isnan(p) || std::isnan(eta) || std::isnan(size)) return p + eta + size;
  const int m = size_count(size);
  if (m == 0) return R_NaN;
  if (log_p ? p > 0.0 : (p < 0.0 || p > 1.0)) return R_NaN;
  if (std::isinf(eta)) return eta > 0.0 ? 1.0 : 0.0;
  if (log_p ? p == (lower ? -INFINITY : 0.0) : p == (lower ? 0.0 : 1.0)) return 0.0;
  if (log_p ? p == (lower ? 0.0 : -INFINITY) : p == (lower ? 1.0 : 0.0)) return 1.0;
  const zelko_quantile::Target target = zelko_quantile::small_tail(p, lower, log_p);
  if (!target.lower && cb_mean_of(eta) < mirror_min_mean) {
    const double x = m == 1 ? quantile_one_upper_near_zero(target.log_p, eta) : upper_quantile_near_zero(target, eta, m);
    return quantile_at_root(target, x, eta, m);
  }
  // The upper tail of X at x is the lower tail of 1 - X (parameter -eta) at
  // 1 - x: solve for y = 1 - x there.
  const double e = target.lower ? eta : -eta;
  double y;
  if (m == 1) {
    y = quantile_one_lower(target.log_p, e);
  } else {
    const double mean = cb_mean_of(e), sd = std::sqrt(unit_variance(e) / m);
    double y0 = mean + sd * Rf_qnorm5(target.log_p, 0.0, 1.0, 1, 1);
    if (!(y0 > 0.0 && y0 < 1.0)) y0 = mean * std::exp(target.log_p / m);
    y = zelko_quantile::newton(
        zelko_quantile::Target{true, target.log_p}, y0,
        [=](double v, bool) -> double {
          if (v >= 1.0) return 0.0;
          return log_tail_mean(v, 1.0 - v, e, m, true);
        },
        [=](double v) -> double {
          if (v >= 1.0) return -INFINITY;
          return log_density_mean(v, 1.0 - v, e, m);
        });
  }
  return quantile_at_root(target, target.lower ? y : 1.0 - y, eta, m);
}

// One draw of the mean of m CB(eta) variables, each by inversion from one
// uniform, in turn.  eta finite, m >= 1.  expm1(eta) is passed in, worked
// out once per run of equal eta.
double rcb_one(double eta, int m, double expm1_eta) {
  double sum = 0.0;
  for (int j = 0; j < m; ++j) {
    const double p = unif_rand();
    double x;
    if (eta == 0.0) {
      x = p;
    } else if (eta <= 700.0) {
      x = std::log1p(p * expm1_eta) / eta;
    } else {
      // e^{-eta} below 1e-304: 1 + log(p + (1 - p) e^{-eta}) / eta
      x = 1.0 + std::log(p + (1.0 - p) * std::exp(-eta)) / eta;
    }
    sum += x;
  }
  return sum / m;
}

// rcb(n, eta, size): element i draws size_i uniforms, in turn, after those
// of element i - 1; elements with NA, NaN or an invalid size are NA or NaN
// and draw nothing, as do the point masses of an infinite eta (R's function
// warns once for the NAs).
Rcpp::NumericVector rcb_export(int n, Rcpp::NumericVector eta, Rcpp::NumericVector size) {
  double cached_eta = NAN, cached_expm1 = NAN;
  return recycled_draws(n, eta, size, [&](double e, double sz, unsigned&) {
    if (std::isnan(e) || std::isnan(sz)) return e + sz;
    const int m = size_count(sz);
    if (m == 0) return R_NaN;
    if (std::isinf(e)) return e > 0.0 ? 1.0 : 0.0;
    if (!(e == cached_eta)) {
      cached_eta = e;
      cached_expm1 = std::expm1(e);
    }
    return rcb_one(e, m, cached_expm1);
  });
}

RcppExport SEXP _zelko_call_dcb(SEXP x, SEXP eta, SEXP size, SEXP log_d) {
  const bool lg = zelko_dist::flag(log_d);
  return zelko_dist::recycled_loop(x, eta, size, [=](double v, double e, double m) { return cb_density(v, e, m, lg); });
}

RcppExport SEXP _zelko_call_pcb(SEXP q, SEXP eta, SEXP size, SEXP lower_tail, SEXP log_p) {
  const bool lower = zelko_dist::flag(lower_tail), lg = zelko_dist::flag(log_p);
  return zelko_dist::recycled_loop(q, eta, size,
                                   [=](double v, double e, double m) { return cb_cdf(v, e, m, lower, lg); });
}

RcppExport SEXP _zelko_call_qcb(SEXP p, SEXP eta, SEXP size, SEXP lower_tail, SEXP log_p) {
  const bool lower = zelko_dist::flag(lower_tail), lg = zelko_dist::flag(log_p);
  return zelko_dist::recycled_loop(p, eta, size,
                                   [=](double v, double e, double m) { return cb_quantile(v, e, m, lower, lg); });
}

// cb_mean(eta) and cb_var(eta, size) reuse the loop of three arguments with
// an argument repeated: the recycled length, the attributes of the first
// argument of full length and the NaN warning are those of base R's
// functions of one and two arguments.
RcppExport SEXP _zelko_call_cb_mean(SEXP eta) {
  return zelko_dist::recycled_loop(eta, eta, eta, [](double e, double, double) { return cb_mean(e); });
}

RcppExport SEXP _zelko_call_cb_var(SEXP eta, SEXP size) {
  return zelko_dist::recycled_loop(eta, size, size, [](double e, double m, double) { return cb_variance(e, m); });
}
