// Density and both tails of KG(b, c) for real b > 0, by numerical inversion
// of its Laplace transform.
//
// KG(b, c) is the law of sum_{k >= 1} G_k / (2 pi^2 k^2 + w_c), G_k iid
// Gamma(b, 1), w_c = c^2/2, with Laplace transform
//   E e^{-sX} = exp(b (F(w_c + s) - F(w_c))),
//   F(w) = log L(w) = log(v / sinh v) = -sum_k log(1 + w / (2 pi^2 k^2)),  v = sqrt(w/2),
// analytic in w off the cut (-inf, -2 pi^2].  Its derivatives give the
// moments of KG(1, c) at w: F' = -mean1(w) = -sum_k 1/(2 pi^2 k^2 + w),
// F'' = var1(w) = sum_k 1/(2 pi^2 k^2 + w)^2.
//
// The density and the distribution function are the Bromwich integrals
//   f(x) = (1/2 pi i) int e^{s x} M(s) ds,   P(X <= x) = (1/2 pi i) int e^{s x} M(s) / s ds,
// taken along the parabola s(t) = s_c + i t - kappa t^2 (which leaves the cut
// and, for the lower tail, the pole at 0 on its left; for the upper tail the
// pole lies on its right and the integral is -P(X > x)) and summed by the
// trapezoid rule, which converges geometrically for these analytic
// integrands.  The vertex s_c is the saddle point of s x + log M(s), where
// b mean1(w_c + s) = x, moved clear of the pole for the distribution
// function.  Along the parabola e^{s x} decays like e^{-kappa x t^2}
// whatever b, so a small b (whose transform decays slowly up a vertical
// line) costs a few hundred nodes, a large b a few dozen, and none grows
// with b.
//
// Accuracy.  b times the logs of the transform are large for large b and
// cancel to the moderate value of the exponent; they are formed as
// differences that keep their relative accuracy (F(w + d) - F(w) from the
// local forms of kg_laplace.h, and the value at the saddle point as a Bregman
// integral of var1 with positive integrand), in long double, where that
// type is wider than double.  Nothing here draws random numbers.
#include <cfloat>
#include <cmath>
#include <complex>
#include <Rmath.h>
#include "zelko_workers.h"
#include "dist_loop.h"
#include "kg_laplace.h"
#include "log_arith.h"
#include "quantile_newton.h"

namespace {

using real = long double;
using cplx = std::complex<long double>;
using zelko_kg_laplace::pi_l;
using zelko_kg_laplace::two_pi_sq_l;

using zelko_kg_laplace::log_l_diff;
using zelko_kg_laplace::moments_at;

// Gauss-Legendre nodes (positive half) and weights of order 20 on [-1, 1].
constexpr int gl_half = 10;
constexpr real gl_node[gl_half] = {
    0.0765265211334973337546404L, 0.2277858511416450780804962L, 0.3737060887154195606725482L,
    0.5108670019508270980043641L, 0.6360536807265150254528367L, 0.7463319064601507926143051L,
    0.8391169718222188233945291L, 0.9122344282513259058677524L, 0.9639719272779137912676661L,
    0.9931285991850949247861224L};
constexpr real gl_weight[gl_half] = {
    0.1527533871307258506980843L, 0.1491729864726037467878287L, 0.1420961093183820513292983L,
    0.1316886384491766268984945L, 0.1181945319615184173123774L, 0.1019301198172404350367501L,
    0.0832767415767047487247581L, 0.0626720483341090635695065L, 0.0406014298003869413310400L,
    0.0176140071391521183118620L};

// The Bregman divergence of F from w_c to w1 = w_c + s,
//   B = F(w_c) - F(w1) - F'(w1)(w_c - w1) = int_{w1}^{w_c} (w_c - t) var1(t) dt >= 0,
// by quadrature in r = log(t + 2 pi^2), over which t var1(t) is smooth from
// the cut to infinity: panels at most one unit of r wide.
real bregman(real wc, real s) {
  if (s == 0.0L) return 0.0L;
  const real dc = wc + two_pi_sq_l;
  const real d1 = dc + s;
  const real r0 = std::log(d1), r1 = std::log(dc);
  const int panels = static_cast<int>(std::ceil(std::fabs(r1 - r0)));
  const int np = panels < 1 ? 1 : panels;
  const real step = (r1 - r0) / np;
  real total = 0.0L;
  for (int p = 0; p < np; ++p) {
    const real mid = r0 + (p + 0.5L) * step, half = 0.5L * step;
    real part = 0.0L;
    for (int i = 0; i < gl_half; ++i) {
      for (int sgn = -1; sgn <= 1; sgn += 2) {
        const real r = mid + sgn * half * gl_node[i];
        const real delta = std::exp(r);
        // w_c - t = dc - delta = -dc expm1(r - r1)
        const real gap = -dc * std::expm1(r - r1);
        part += gl_weight[i] * gap * moments_at(delta - two_pi_sq_l).var * delta;
      }
    }
    total += part * half;
  }
  return total;
}

// The saddle point: the w > -2 pi^2 with mean1(w) = m, as delta = w + 2 pi^2,
// by Newton's method in log(delta) on log mean1, monotone and close to
// linear at both ends (mean1 ~ 1/delta near the cut, ~ 1/(2 sqrt(2 w)) far
// right), kept inside a bracket.
real saddle_delta(real m) {
  real r = std::log(std::fmax(1.0L / m, 0.125L / (m * m) + two_pi_sq_l));
  real lo = -INFINITY, hi = INFINITY;
  const real target = std::log(m);
  for (int iter = 0; iter < 100; ++iter) {
    const real delta = std::exp(r);
    const auto mo = moments_at(delta - two_pi_sq_l);
    const real g = std::log(mo.mean) - target;
    if (g > 0.0L) lo = r; else hi = r;  // mean1 too large: move right
    const real slope = -mo.var * delta / mo.mean;
    real next = r - g / slope;
    if (!(next > lo && next < hi)) {
      if (std::isinf(lo) || std::isinf(hi)) next = r + (g > 0.0L ? 2.0L : -2.0L);
      else next = 0.5L * (lo + hi);
    }
    // The saddle point only places the vertex, and the value there is
    // stationary in it: 1e-13 is ample, and the last Newton step squares it.
    if (std::fabs(next - r) <= 1e-13L * std::fmax(1.0L, std::fabs(r))) return std::exp(next);
    r = next;
  }
  return std::exp(r);
}

// The law as the kernels take it.
struct SumLaw {
  double b;
  real wc;    // c^2 / 2
  real mean;  // b mean1(w_c)
  real sd;    // sqrt(b var1(w_c))
};

SumLaw sum_law(double b, double c) {
  const real a = std::fabs(static_cast<real>(c));
  const real wc = 0.5L * a * a;
  const auto mo = moments_at(wc);
  return {b, wc, b * mo.mean, std::sqrt(b * mo.var)};
}

enum class Integral { density, lower, upper };

// The inversion integral with its vertex at w_c + s_c: log f(x), log P(X <= x)
// (s_c > 0) or log P(X > x) (s_c < 0).  exponent_c is the log of the
// integrand's real factor at the vertex, e^{s_c x} M(s_c).
//
// The trapezoid step h is the shortest of: 2 pi d / L for the distance d (in
// t) from the real t axis to the nearest singularity (the branch point,
// and for the tails the pole), which keeps their aliasing below e^{-L}
// times the integrand there; and 0.5 / sigma, which resolves the Gaussian
// peak of width 1/sigma, sigma^2 = b var1 at the vertex, to e^{-78} (where
// the integrand is far from Gaussian, at a small b, 0.7 / sigma was seen to
// leave 4e-12).  The
// sum stops once the terms have fallen below 1e-19 of the sum of their
// magnitudes (and the peak is passed); NaN past max_nodes.
double log_inversion(const SumLaw& law, double x, real s_c, real exponent_c, Integral kind) {
  const real wv = law.wc + s_c;
  const real delta_v = wv + two_pi_sq_l;  // distance from the vertex to the branch point
  const real kappa = 0.25L / delta_v;
  auto distance = [kappa](real D) {  // D: position of the singularity relative to the vertex
    const real u = 1.0L + 4.0L * kappa * D;
    if (u < 0.0L) return 0.5L / kappa;
    return std::fabs(1.0L - std::sqrt(u)) / (2.0L * kappa);
  };
  const real sigma = std::sqrt(law.b * moments_at(wv).var);
  real h = 0.5L / sigma;
  const real L = 50.0L;
  h = std::fmin(h, 2.0L * pi_l * distance(-delta_v) / L);
  if (kind != Integral::density) {
    const real Lp = L + std::fmax(0.0L, -exponent_c);
    h = std::fmin(h, 2.0L * pi_l * distance(-s_c) / Lp);
  }
  // Far in a tail (log P below -1e6) the trapezoid would need of the order
  // of sqrt(-log P) nodes: there the saddle-point approximation
  // log P = exponent_c - log(|s*| sigma sqrt(2 pi)) (1 + O(1/log P)) is
  // used, whose error is below 1e-12 of log P.
  if (kind != Integral::density && exponent_c < -1e6L) {
    return static_cast<double>(exponent_c - std::log(std::fabs(s_c) * sigma * std::sqrt(2.0L * pi_l)));
  }
  constexpr long max_nodes = 200000;
  const real xr = x;
  real sum = 0.0L, sum_abs = 0.0L;
  int quiet = 0;
  for (long k = 0; k < max_nodes; ++k) {
    const real t = k * h;
    const cplx d(-kappa * t * t, t);  // s(t) - s_c
    cplx g = std::exp(static_cast<real>(law.b) * log_l_diff(wv, d) + d * xr) * cplx(1.0L, 2.0L * kappa * t);
    if (kind != Integral::density) g /= (s_c + d);
    const real term = (k == 0 ? 0.5L : 1.0L) * g.real();
    sum += term;
    const real mag = std::abs(g);
    sum_abs += mag;
    if (mag < 1e-19L * sum_abs && t * sigma > 3.0L) {
      if (++quiet >= 3) {
        real value = sum * h / pi_l;
        if (kind == Integral::upper) value = -value;
        return static_cast<double>(exponent_c + std::log(value));
      }
    } else {
      quiet = 0;
    }
  }
  return NAN;
}

// log e^{s x} M(s) at the saddle point s* (b mean1(w_c + s*) = x):
// -b B(w_c, w_c + s*) + s* (x - b mean1(w_c + s*)), the second term the
// rounding left in the saddle equation.
struct Saddle {
  real s;
  real exponent;
};

Saddle saddle_of(const SumLaw& law, double x) {
  const real delta = saddle_delta(static_cast<real>(x) / law.b);
  const real s = (delta - two_pi_sq_l) - law.wc;
  const real w = law.wc + s;
  const real residual = static_cast<real>(x) - law.b * moments_at(w).mean;
  return {s, -law.b * bregman(law.wc, s) + s * residual};
}

// e^{s x} M(s) at s = s* + ds, from its value at the saddle point.
real exponent_moved(const SumLaw& law, double x, const Saddle& sp, real ds) {
  const real w = law.wc + sp.s;
  return sp.exponent + ds * static_cast<real>(x) + law.b * log_l_diff(w, cplx(ds, 0.0L)).real();
}

}  // namespace

// log f(x) of KG(b, c), x in (0, inf), b > 0, c finite.
double kg_sum_log_density(double x, double b, double c) {
  const SumLaw law = sum_law(b, c);
  const Saddle sp = saddle_of(law, x);
  return log_inversion(law, x, sp.s, sp.exponent, Integral::density);
}

// log P(X <= x) (lower) or log P(X > x), x in (0, inf), b > 0, c finite.
// The tail on the far side of the mean from x is the integral, the other its
// complement; the vertex is the saddle point, or two standard deviations
// (at most half the way to the branch point) from the pole where the saddle
// point lies closer to it.
double kg_sum_log_cdf(double x, double b, double c, bool lower) {
  const SumLaw law = sum_law(b, c);
  const Saddle sp = saddle_of(law, x);
  const bool below_mean = sp.s > 0.0L;
  real s_c = sp.s;
  const real gap = 2.0L / law.sd;
  if (below_mean) {
    if (s_c < gap) s_c = gap;
  } else {
    const real limit = -std::fmin(gap, 0.5L * (law.wc + two_pi_sq_l));
    if (s_c > limit) s_c = limit;
  }
  const real exponent = s_c == sp.s ? sp.exponent : exponent_moved(law, x, sp, s_c - sp.s);
  const double direct =
      log_inversion(law, x, s_c, exponent, below_mean ? Integral::lower : Integral::upper);
  if (lower == below_mean) return direct;
  return zelko_log::log_one_minus_exp(direct);
}
