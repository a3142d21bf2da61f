// Exact KG(b, c) draws by the "fast" method: the same laws as kg_rng.cpp,
// drawn in an order of their own, with fewer and cheaper variates.
//
// The law.  KG(1, 0) has the density f(x) = sum_{k>=1} (-1)^{k-1} 4 pi^2 k^2
// e^{-2 pi^2 k^2 x}, and KG(1, c) the density proportional to
// f_c(x) = f(x) e^{-c^2 x/2}.  f has two alternating expansions:
//   large-x form  f(x) = A(x) (1 - 4 q^3 + 9 q^8 - 16 q^15 + ...),
//                 A(x) = 4 pi^2 q, q = e^{-2 pi^2 x}: terms k^2 q^{k^2 - 1};
//   small-x form  f(x) = a(x) sum_{m odd} e^{-(m^2 - 1)/(8x)} (m^2 - 4x),
//                 a(x) = x^{-5/2} e^{-1/(8x)} / (4 sqrt(2 pi)): terms
//                 1, 4x, 9 e^{-1/x}, 4x e^{-1/x}, 25 e^{-3/x}, 4x e^{-3/x}, ...
// Alternating-series bounds.  A form's partial sums bracket f when its terms
// decrease from the first.  Large-x: (k+1)^2 q^{(k+1)^2-1} <= k^2 q^{k^2-1}
// iff ((k+1)/k)^2 <= e^{2 pi^2 (2k+1) x}, hardest at k = 1: x >= log(4)/(6 pi^2)
// = 0.02341.  Small-x: 4x <= m^2 needs x <= 1/4, and so does
// (m+2)^2 e^{-(m+1)/(2x)} <= 4x: with v = 1/x >= 4 it reads
// (m+2)^2 v e^{-(m+1) v/2} <= 4, whose left side falls for v >= 2/(m+1), so
// its largest value is at v = 4, where (m+2)^2 <= e^{2(m+1)}.  So a switch point s in
// [0.02341, 1/4] may send x > s to the large-x form and x <= s to the small-x
// form; both give valid bounds, the first term being the upper bound.
//
// Accept/reject.  Let D(x) >= f_c(x) be any envelope with a proposal density
// proportional to D.  A proposal x is accepted when V D(x) <= f_c(x), V
// uniform; dividing by the first term of the form in use, A or a times
// e^{-c^2 x/2}, the test reads W <= r(x) with W = V D / (first term tilted)
// and r the bracketed series above.  Accepted draws have density f_c exactly.
// D needs to dominate f_c only: where D falls below a first term, the bounds
// still decide W <= r.  One uniform thus pays for the envelope's slack and
// the series test together, and a cheap bound (r >= 1 - 4x, r >= 1 - 4 q^3,
// r <= 1) decides most proposals before a series term is evaluated.
//
// Two envelopes, chosen by |c|:
//
// 1. |c| < c_switch: two pieces split at t(c).  Right, x > t: the large-x
//    first term, D = 4 pi^2 e^{-z x}, z = c^2/2 + 2 pi^2, drawn as
//    x = t + E/z, E standard exponential.  Left, x <= t: in y = 1/(8x) the
//    small-x first term is (4/sqrt(pi)) T(y) dy with T(y) = y^{1/2} e^{-y - k/y},
//    k = c^2/16, on y >= y0 = 1/(8t).  log T is concave (its second
//    derivative is -1/(2y^2) - 2k/y^3), so its tangent at any y1 lies above
//    it: T(y) <= T(y1) e^{-rho (y - y1)}, rho = 1 - 1/(2 y1) - k/y1^2.  With
//    rho > 0 the tangent is an exponential on y >= y0, drawn as
//    y = y0 + E/rho: no truncated draw is repeated.  Masses (in units of the
//    first terms):  M_R = 4 pi^2 e^{-z t} / z,
//                   M_L = (4/sqrt(pi)) T(y1) e^{-rho (y0 - y1)} / rho,
//    and the right piece is taken with probability M_R / (M_R + M_L).
//    The choice of t.  The pieces' total mass has derivative in t of
//    D_L(t) - D_R(t) times the tilt; with the small-x first term itself as
//    the left piece it vanishes where the two first terms cross, at
//    t = 0.0502393 for every c (the tilt cancels).  The tangent makes the
//    left piece heavier as c grows, so the best t moves down with c; t(c)
//    and y1(c) below are fits, on [0, 13], to the minimisers of M_R + M_L
//    (found numerically), within 1e-6 of the best acceptance.  Exactness
//    does not rest on the fits: any t in [0.02341, 1/4] (the left piece uses
//    the small-x form, valid up to 1/4, the right piece the large-x form,
//    valid from 0.02341) and any y1 with rho > 0 give a valid envelope;
//    t(c) stays in [0.0386, 0.0488] and rho > 0.58 on [0, c_switch].
//    Acceptance: 0.913 at c = 0, 0.874 at c = 5, 0.773 at c = 11.
//
// 2. |c| >= c_switch: one piece, an inverse-Gaussian proposal
//    h(x) = x^{-3/2} e^{-alpha/(8x) - c^2 x/2}, that is IG(mu, lambda) with
//    lambda = alpha/4, mu = sqrt(alpha)/(2|c|), and D = M h with
//    M = K / (4 sqrt(2 pi)), K = 8 / (delta e), delta = 1 - alpha.
//    On x <= 1/4, D / (small-x first term tilted) = K x e^{delta/(8x)}
//    = w e^{1/w - 1} with w = 8x/delta, which is >= 1 (e^v >= 1 + v), so D
//    dominates f_c there.  On x > 1/4, D / (large-x first term tilted)
//    = (K / (4 sqrt(2 pi) 4 pi^2)) x^{-3/2} e^{2 pi^2 x - alpha/(8x)}: K >= 8/e
//    makes it >= 5 at x = 1/4, and its log-derivative
//    -3/(2x) + 2 pi^2 + alpha/(8x^2) is positive beyond, so it stays >= 5.
//    D dominates f_c everywhere and no right piece is needed.  The mass of
//    D is (K / (2 sqrt(alpha))) e^{-|c| sqrt(alpha)/2}, least where
//    delta = (4 - 6 delta) / (|c| sqrt(1 - delta)).  Three fixed-point steps
//    from delta = 4/(|c| + 6) stay in (0, 0.63) (for |c| >= 11 the map sends
//    (0, 2/3) into (0, 4 sqrt(3)/11)) and lose less than 5e-5 of the best
//    acceptance at c = 11, less further on; any delta in (0, 1) is exact.
//    Acceptance: 0.775 at c = 11, 0.865 at c = 20, 0.971 at c = 100,
//    0.9997 at c = 1e4.
//
// Order of the random draws, per attempt (the contract of the "fast" method):
//   |c| < c_switch:  unif_rand() (piece choice), exp_rand() (the proposal),
//                    unif_rand() (the test);
//   |c| >= c_switch: norm_rand() and unif_rand() (the inverse-Gaussian
//                    proposal: Michael, Schucany and Haas's root choice),
//                    unif_rand() (the test).
// Attempts repeat until one accepts; a KG(b, c) draw makes b KG(1, c) draws
// in turn and adds them in the order drawn.
#include <cmath>
#include <R_ext/Random.h>
#include <Rmath.h>
#include "zelko_workers.h"

namespace {

constexpr double two_pi2 = 19.739208802178716;   // 2 pi^2
constexpr double four_pi2 = 39.478417604357432;  // 4 pi^2
constexpr double four_over_sqrt_pi = 2.2567583341910251;  // 4 / sqrt(pi)
constexpr double eight_over_e = 2.9430355293715387;       // 8 / e
// 1 / (4 sqrt(2 pi) 4 pi^2): the inverse-Gaussian envelope against the
// large-x first term.
constexpr double inv_16_sqrt_2pi_pi2 = 0.0025263376477218098;
constexpr double c_switch = 11.0;  // from it on, the inverse-Gaussian envelope
constexpr double ig_switch = 0.05; // series switch point of the one-piece envelope

// The fits t(c) and y1(c) (see the header comment), c in [0, 13].
double split_point(double a) {
  const double a2 = a * a;
  return 4.875176e-02 + a2 * (-1.313065e-04 + a * (4.050272e-06 + a * 2.845337e-08));
}
double tangent_point(double a) {
  const double a2 = a * a;
  return 3.719534 + a2 * (1.213938e-02 + a * (-1.232556e-04 + a * -6.232852e-06));
}

// 1 - 4 q^3 at x = t, bounded below without an exponential: e^{-u} is
// convex, so on u = 6 pi^2 t in [u_lo, u_hi] (t(c_switch) and t(0)) it lies
// below its chord.  Right proposals have x > t, hence q^3 < e^{-6 pi^2 t},
// and r >= 1 - 4 q^3 exceeds this bound.
constexpr double six_pi2 = 59.217626406536148;      // 6 pi^2
constexpr double chord_u_lo = 2.2900149760594175;   // 6 pi^2 t(11)
constexpr double chord_u_hi = 2.8869635103411126;   // 6 pi^2 t(0)
constexpr double chord_e_lo = 0.10126494529268977;  // e^{-u_lo}
constexpr double chord_e_hi = 0.055745225679712761; // e^{-u_hi}
double right_squeeze(double t) {
  const double u = six_pi2 * t;
  return 1.0 - 4.0 * (chord_e_lo + (chord_e_hi - chord_e_lo) * (u - chord_u_lo) /
                                       (chord_u_hi - chord_u_lo));
}

// W <= r(x) in the large-x form, W > squeeze already known not to decide.
bool large_x_accepts(double x, double W) {
  if (W > 1.0) return false;
  const double q = std::exp(-two_pi2 * x);
  const double q2 = q * q;
  double step = q2 * q;   // q^{2k-1}, from k = 2
  double power = 1.0;     // q^{k^2-1}
  double s = 1.0;
  for (int k = 2;; ++k) {
    power *= step;
    step *= q2;
    const double term = static_cast<double>(k) * k * power;
    if (k % 2 == 0) {
      s -= term;
      if (W <= s) return true;
    } else {
      s += term;
      if (W > s) return false;
    }
  }
}

// W <= r(x) in the small-x form.  Terms past the first two:
// m^2 e_m and 4x e_m, e_m = e^{-(m^2 - 1)/(8x)}, e_{m+2} = e_m e^{-(m+1)/(2x)}.
bool small_x_accepts(double x, double W) {
  const double four_x = 4.0 * x;
  double s = 1.0 - four_x;
  if (W <= s) return true;
  if (W > 1.0) return false;
  const double e1 = std::exp(-1.0 / x);
  double step = 1.0;
  double e = 1.0;
  for (double m = 3.0;; m += 2.0) {
    step *= e1;  // e^{-(m-1)/(2x)}
    e *= step;
    s += m * m * e;
    if (W > s) return false;
    s -= four_x * e;
    if (W <= s) return true;
  }
}

}  // namespace

KgFastEnvelope kg_fast_envelope(double c) {
  const double a = std::fabs(c);
  KgFastEnvelope e;
  e.c = c;
  e.one_piece = !(a < c_switch);
  if (e.one_piece) {
    double delta = 4.0 / (a + 6.0);
    for (int i = 0; i < 3; ++i) delta = (4.0 - 6.0 * delta) / (a * std::sqrt(1.0 - delta));
    const double alpha = 1.0 - delta;
    e.delta = delta;
    e.mu = 0.5 * (std::sqrt(alpha) / a);  // 2|c| would overflow near DBL_MAX
    e.lambda = 0.25 * alpha;
    e.alpha_8 = 0.125 * alpha;
    e.large_scale = eight_over_e / delta * inv_16_sqrt_2pi_pi2;
    e.switch_point = ig_switch;
    return e;
  }
  const double t = split_point(a);
  const double y1 = tangent_point(a);
  const double k = 0.0625 * c * c;
  const double z = 0.5 * c * c + two_pi2;
  const double y0 = 0.125 / t;
  const double rho = 1.0 - 0.5 / y1 - k / (y1 * y1);
  // M_L / M_R = (4/sqrt(pi)) z sqrt(y1) / (4 pi^2 rho)
  //             e^{-y1 - k/y1 - rho (y0 - y1) + z t}
  const double ratio = four_over_sqrt_pi * z * std::sqrt(y1) / (four_pi2 * rho) *
                       std::exp(z * t - y1 - k / y1 - rho * (y0 - y1));
  e.p_right = 1.0 / (1.0 + ratio);
  e.t = t;
  e.z = z;
  e.y0 = y0;
  e.y1 = y1;
  e.rho = rho;
  e.k = k;
  e.k_over_y1 = k / y1;
  e.slope = 1.0 - rho;
  e.squeeze = right_squeeze(t);
  e.switch_point = t;
  return e;
}

double rkg_one_fast_with(const KgFastEnvelope& e) {
  if (e.one_piece) {
    for (;;) {
      // IG(mu, lambda): the roots x1 <= mu <= x2 = mu^2/x1 of
      // lambda (x - mu)^2 / (mu^2 x) = N^2, the larger in cancellation-free
      // form; x1 is taken with probability mu / (mu + x1).
      const double n = norm_rand();
      const double v = n * n;
      const double mv = e.mu * v;
      const double x2 = e.mu + e.mu * (mv + std::sqrt(mv * (4.0 * e.lambda + mv))) / (2.0 * e.lambda);
      const double x1 = e.mu * (e.mu / x2);  // mu^2 underflows from |c| ~ 1e154
      const double x = unif_rand() * (e.mu + x1) <= e.mu ? x1 : x2;
      if (!(x > 0.0 && x < INFINITY)) Rcpp::stop("Invalid propval in rkg_one_fast");
      const double V = unif_rand();
      if (x <= e.switch_point) {
        // W = V w e^{1/w - 1}, w = 8x/delta.  For w > 1/2, e^{1/w - 1} <=
        // 1/(2 - 1/w) (as e^v <= 1/(1 - v) for v < 1) gives the cheap bound
        // W <= V w^2/(2w - 1), tried first against r >= 1 - 4x.
        const double w = 8.0 * x / e.delta;
        if (w > 0.5 && V * w * w <= (1.0 - 4.0 * x) * (2.0 * w - 1.0)) return x;
        const double W = V * w * std::exp(1.0 / w - 1.0);
        if (small_x_accepts(x, W)) return x;
      } else {
        const double W = V * e.large_scale * std::exp(two_pi2 * x - e.alpha_8 / x) / (x * std::sqrt(x));
        if (W <= 1.0 - 4.0 * std::exp(-3.0 * two_pi2 * x)) return x;
        if (large_x_accepts(x, W)) return x;
      }
    }
  }
  for (;;) {
    const bool right = unif_rand() < e.p_right;
    const double E = exp_rand();
    if (right) {
      const double x = e.t + E / e.z;
      const double W = unif_rand();
      if (W <= e.squeeze || large_x_accepts(x, W)) return x;
    } else {
      const double y = e.y0 + E / e.rho;
      const double x = 0.125 / y;
      // W = V T(y1) e^{-rho (y - y1)} / T(y) = V sqrt(y1/y) e^g with
      // g = (1 - rho)(y - y1) + k/y - k/y1; e^g <= 1/(1 - g) for g < 1.
      const double V = unif_rand();
      const double root = std::sqrt(e.y1 / y);
      const double g = e.slope * (y - e.y1) + e.k / y - e.k_over_y1;
      if (g < 1.0 && V * root <= (1.0 - 4.0 * x) * (1.0 - g)) return x;
      if (small_x_accepts(x, V * root * std::exp(g))) return x;
    }
  }
}

double rkg_one_fast(double c) {
  if (!std::isfinite(c)) Rcpp::stop("c is not finite in rkg_one_fast");
  return rkg_one_fast_with(kg_fast_envelope(c));
}

double rkg_b_fast(int b, double c) {
  if (b <= 0) return 0.0;
  if (!std::isfinite(c)) Rcpp::stop("c is not finite in rkg_b_fast");
  const KgFastEnvelope e = kg_fast_envelope(c);
  unsigned ticks = 0;
  double s = 0.0;
  for (int i = 0; i < b; ++i) {
    s += rkg_one_fast_with(e);
    poll_interrupt(ticks);
  }
  return s;
}

// n draws for rkg(method = "fast"): the i-th from KG(b_i, c_i), b and c
// recycled by index (both of length at least 1).  The rules are rkg_export's:
// an element whose b_i is negative, NaN or infinite, or whose c_i is not
// finite, is NaN and draws nothing, and *invalid becomes true; a count of 0
// gives 0.  Whole b_i below kg_inversion_from are summed, all others drawn
// by inversion, at a cost flat in b.  The envelope is weighed once per run of equal consecutive c_i,
// which changes no draw.
Rcpp::NumericVector rkg_fast_export(int n, Rcpp::NumericVector b, Rcpp::NumericVector c,
                                    bool* invalid) {
  KgFastEnvelope env;
  env.c = NAN;
  return kg_draws_recycled(n, b, c, invalid, [&env](int count, double ci, unsigned& ticks) {
    if (count > 0 && !(env.c == ci)) env = kg_fast_envelope(ci);
    double s = 0.0;
    for (int j = 0; j < count; ++j) {
      s += rkg_one_fast_with(env);
      poll_interrupt(ticks);
    }
    return s;
  }, kg_inversion_from);
}
