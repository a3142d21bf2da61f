// Exact draws from the KG(b, c) laws.
//
// KG(1, 0) has the density
//   f(x) = sum_{k>=1} (-1)^{k-1} 4 pi^2 k^2 e^{-2 pi^2 k^2 x}
//        = sum_{m odd} [ m^2 x^{-5/2} e^{-m^2/(8x)} / (4 sqrt(2 pi))
//                        - x^{-3/2} e^{-m^2/(8x)} / sqrt(2 pi) ],
// two expansions of the same function; a_coef(n, x) is the n-th term of the
// first above the truncation point t and of the second at or below it.
// KG(1, c) has density proportional to f(x) e^{-c^2 x / 2}, and KG(b, c) is
// the sum of b independent KG(1, c) variables.
//
// A KG(1, c) draw is accept/reject from the envelope a_0(x) e^{-c^2 x/2},
// split at t into a shifted exponential (right) and a GIG(-3/2, c^2, 1/4)
// restricted to (0, t] (left), followed by the alternating-series test: the
// partial sums of the series are alternately upper and lower bounds of f(x),
// so a uniform U a_0(x) is compared with them one term at a time until one
// decides, which accepts x with probability f(x) / a_0(x).
//
// Draws per attempt, in this order (part of the contract): one piece-choice
// uniform; then one gamma(1, 1) for the right piece, or the left piece's
// draws repeated until the proposal is at most t; then one uniform for the
// series test.
#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>
#include <Rmath.h>
#include "gig_draw.h"
#include "kg_weight_table.h"
#include "zelko_workers.h"

namespace {

constexpr double t = 0.050239;                      // truncation point of the envelope
constexpr double inv_t = 19.904854794084276;        // 1 / t
constexpr double pi2 = 9.869604401089358;           // pi^2
constexpr double two_pi2 = 19.739208802178716;      // 2 pi^2, right-piece rate at c = 0
constexpr double log_four_pi2 = 3.675754132818691;  // log(4 pi^2)
constexpr double inv_sqrt_2pi = 0.3989422804014327;    // 1 / sqrt(2 pi)
constexpr double inv_4sqrt_2pi = 0.09973557010035818;  // 1 / (4 sqrt(2 pi))
// Right piece's share R / (R + L) of the c = 0 envelope's mass, with
// R = 2 e^{-2 pi^2 t} and L the integral of the small-x a_0 over (0, t].
constexpr double p0 = 0.6812728635401339;
constexpr double small_c = 1e-6;   // below it, |c| is treated as 0
constexpr double large_c = 200.0;  // at or above it, the right piece has mass ~0

// The n-th term divided by the common factor of its form, a_n(x) / a_0-shape:
//   x > t:  by 4 pi^2 e^{-2 pi^2 x}:   K e^{-2 pi^2 (K - 1) x};
//   x <= t: by x^{-5/2} e^{-1/(8x)}:   for the pair of odd m,
//           n = m - 1: m^2 e^{-(m^2 - 1)/(8x)} / (4 sqrt(2 pi)),
//           n = m:     x e^{-(m^2 - 1)/(8x)} / sqrt(2 pi).
// Each is at most its first term's 1 or 1/(4 sqrt(2 pi)) times K, so every
// term is representable for every x > 0, however small: the exponential that
// underflows in a_n is the common factor, and it is divided out.
double a_coef_scaled(int n, double x) {
  const double K = static_cast<double>(n + 1) * static_cast<double>(n + 1);
  if (x > t) return std::exp((-two_pi2 * (K - 1.0)) * x) * K;
  const double m = static_cast<double>(n % 2 != 0 ? n : n + 1);
  const double e = std::exp(-(m * m - 1.0) / (x * 8.0));
  return n % 2 != 0 ? (x * inv_sqrt_2pi) * e : (inv_4sqrt_2pi * K) * e;
}

// The alternating-series test on the terms term(n, x), with the uniform u.
// After an odd term the partial sum is a lower bound of the series, after an
// even term an upper bound: accept once a lower bound reaches U = u term(0),
// reject once an upper bound falls below it.  A tie accepts on an odd step
// and goes on on an even one.  The terms decay fast on both sides of t, so a
// decision comes within a few terms.
template <double (*term)(int, double)>
bool alternating_series_accepts(double x, double s, double u) {
  const double U = u * s;
  for (int n = 1;; n += 2) {
    s -= term(n, x);
    if (s >= U) return true;
    s += term(n + 1, x);
    if (U > s) return false;
  }
}

// Decides the proposal x (> 0, not NaN): accepts it with probability
// f(x) / a_0(x), drawing one uniform on every path, so that the stream's
// position does not depend on x.
//
// Where a_0(x) is a normal double the test runs on the terms a_n(x)
// themselves.  Left proposals below x = 1.72e-4 (the typical proposal once
// |c| is above about 2700, KG(1, c) being concentrated near 1/(2|c|))
// make a_0(x) subnormal or 0, as e^{-1/(8x)} underflows, and below
// x = 5e-124 even NaN, x^{-5/2} = inf times 0.  There the terms lose their
// digits (below x = 1.68e-4 all of them are 0), and the test on them comes
// to accept every x, where f(x) / a_0(x) = 1 - 4x + O(e^{-1/x}).  (Right
// proposals would need x above 36 for the same, a gamma(1, 1) draw above
// 700.)  So there the test runs on the terms divided by their common
// positive factor (a_coef_scaled).  Dividing U = u a_0(x) and every partial sum by
// the same positive number leaves each comparison, and so each decision,
// as it is in exact arithmetic: the scaled test accepts x with the same
// probability f(x) / a_0(x), from the same uniform drawn at the same point
// of the stream.  Its first lower bound is (1 - 4x) / (4 sqrt(2 pi)), which
// accepts at once whenever u <= 1 - 4x, and the next upper bound rejects
// when u > 1 - 4x + 9 e^{-1/x}.
bool series_accepts(double x) {
  const double s = a_coef(0, x);
  const double u = Rf_runif(0.0, 1.0);
  if (s >= DBL_MIN) return alternating_series_accepts<a_coef>(x, s, u);
  return alternating_series_accepts<a_coef_scaled>(x, a_coef_scaled(0, x), u);
}

// The right piece's probability p(c) for |c| >= 1e-6, from the two pieces'
// log-masses under a_0(x) e^{-c^2 x / 2}:
//   right: w_R = log(4 pi^2 e^{-z t} / z), the integral of 4 pi^2 e^{-z x} over (t, inf);
//   left:  w_L = log((2 + |c|) e^{-|c|/2} (1 - F)), (2 + |c|) e^{-|c|/2} being the
//          integral of the small-x envelope over (0, inf), and 1 - F =
//          1 - P(GIG(3/2, 1/4, c^2) <= 1/t) the share of it in (0, t].
// From |c| = 200 (and for NaN) p is 0: the right piece's mass is then below
// 1e-300 of the left's, and pgig_onehalf would soon overflow.  These values
// decide every piece choice, so their arithmetic is fixed to the last bit.
double right_probability(double c) {
  const double a = std::fabs(c);
  if (!(a < large_c)) return 0.0;
  const double z = 0.5 * c * c + two_pi2;
  const double L1 = std::log(2.0 + a);
  const double F = pgig_onehalf(inv_t, 0.25, c * c);
  const double L2 = std::log(1.0 - F);
  const double L3 = std::log(z);
  const double w_L = (L1 - 0.5 * a) + L2;
  const double w_R = (log_four_pi2 - z * t) - L3;
  return std::exp(w_R - log_sum_exp(w_L, w_R));
}

// Bounds on p(c) that need no distribution function.
//
// The true p(c) = R / (R + L), with R and L the envelope's masses above and
// below t, falls strictly as |c| grows: with s = c^2 / 2,
//   d/ds log(L / R) = E_R[x] - E_L[x] > 0,
// the means of the tilted envelope's two pieces, every x of the right piece
// lying above every x of the left.  Each table entry kg_weight_table[k] is
// the computed p at the node |c| = k h (h = 1/32; the first node at 1e-6,
// where the general sampler begins), so for |c| in [k h, (k + 1) h)
//   p_true((k + 1) h) <= p_true(c) <= p_true(k h).
// The computed p carries a relative error below 1e-13 (a dozen correctly
// rounded operations; p = exp(w_R - lse) with |w_R - lse| < 40 inside the
// table, and 1 - F >= 0.17 is free of cancellation), far inside the relative
// margin 1e-9 applied to both bounds, so the computed p(c) lies in
//   [table[k + 1] (1 - 1e-9), table[k] (1 + 1e-9)].
// A piece-choice uniform u below the lower bound chooses the right piece and
// one at or above the upper bound the left piece, exactly as comparing u
// with p(c) would; only in between is p(c) computed, which happens with
// probability |p'| h + 2e-9 p per attempt (below 0.3% everywhere).  Beyond
// the table (|c| >= 40) the upper bound is the last entry's.  The table is
// written by tools/kg-weight-table.R, and tests/testthat/test-kg-weights.R
// checks the bounds against the computed p densely.

constexpr double table_step_inv = 32.0;  // 1 / h
constexpr double rel_margin = 1e-9;

// What a KG(1, c) draw with |c| >= 1e-6 needs of c: the rate z of the right
// piece, bounds on its probability p and the constants of the left piece's
// GIG draws.  The bounds are cheap and the rest is computed when first needed
// (p only where the bounds cannot decide, the left piece's constants at its
// first use), so a c that draws once costs little; a run of equal c shares
// one envelope.
//
// From |c| = 1.34e154 on, c^2 overflows, and the left piece is drawn in
// scaled units: if X ~ GIG(-3/2, c^2, 1/4), then 2|c| X ~ GIG(-3/2, |c|/2,
// |c|/2), by kX ~ GIG(p, a/k, kb) for X ~ GIG(p, a, b).  Its parameters are
// finite for every finite c, and X = (Y / 2) / |c| for a draw Y of the scaled
// law, made with the same generator calls.  Such an X is near 1 / (2|c|),
// far below t, and the right piece has probability 0 there.
struct Envelope {
  double c;                     // the c it was set up for (NaN: none yet)
  double z;                     // c^2 / 2 + 2 pi^2
  double p_low, p_high;         // p_low <= p <= p_high; equal once p is computed
  bool scaled;                  // c finite, c^2 not: left draws in units of 1 / (2|c|)
  bool left_ready;              // left holds the constants of c
  GigNegOneHalfConstants left;  // the left piece, GIG(-3/2, c^2, 1/4), or its scaled law
};

Envelope envelope(double c) {
  const double a = std::fabs(c);
  Envelope e;
  e.c = c;
  e.z = 0.5 * c * c + two_pi2;
  e.scaled = a <= DBL_MAX && std::isinf(c * c);
  e.left_ready = false;
  if (!(a < large_c)) {
    e.p_low = e.p_high = 0.0;  // p = 0, as right_probability gives
  } else if (a < kg_weight_table_end) {
    const int k = static_cast<int>(a * table_step_inv);
    e.p_low = kg_weight_table[k + 1] * (1.0 - rel_margin);
    e.p_high = kg_weight_table[k] * (1.0 + rel_margin);
  } else {
    e.p_low = 0.0;
    e.p_high = kg_weight_table[kg_weight_table_last] * (1.0 + rel_margin);
  }
  return e;
}

// One left-piece proposal: a GIG(-3/2, c^2, 1/4) draw.
inline double left_proposal(Envelope& e) {
  if (!e.left_ready) {
    const double half_a = 0.5 * std::fabs(e.c);
    e.left = e.scaled ? gig_negonehalf_constants(half_a, half_a)
                      : gig_negonehalf_constants(e.c * e.c, 0.25);
    e.left_ready = true;
  }
  const double x = rgig_negonehalf_with(e.left);
  return e.scaled ? (0.5 * x) / std::fabs(e.c) : x;
}

// Whether the piece-choice uniform u chooses the right piece, u < p(c).
inline bool chooses_right(double u, Envelope& e) {
  if (u < e.p_low) return true;
  if (u >= e.p_high) return false;
  e.p_low = e.p_high = right_probability(e.c);
  return u < e.p_low;
}

// One KG(1, c) draw for |c| >= 1e-6 (or c NaN), given the envelope of c.
double rkg_one_enveloped(Envelope& e) {
  for (;;) {
    double x;
    if (chooses_right(Rf_runif(0.0, 1.0), e)) {
      x = Rf_rgamma(1.0, 1.0) / e.z + t;
      if (!(x > 0.0)) Rcpp::stop("Invalid propval in rkg_one (right branch)");
    } else {
      do {
        x = left_proposal(e);
      } while (x > t);
      if (!(x > 0.0)) Rcpp::stop("Invalid propval in rkg_one (left branch)");
    }
    if (series_accepts(x)) return x;
  }
}

// The sum of b KG(1, c) draws, added in the order drawn.  env caches the
// envelope of the last c, so a run of equal c sets it up once.
double kg_sum(int b, double c, Envelope& env, unsigned& ticks) {
  double s = 0.0;
  if (b <= 0) return s;
  if (std::fabs(c) < small_c) {
    for (int i = 0; i < b; ++i) {
      s += rkg_one_zero();
      poll_interrupt(ticks);
    }
    return s;
  }
  if (!(env.c == c)) env = envelope(c);
  for (int i = 0; i < b; ++i) {
    s += rkg_one_enveloped(env);
    poll_interrupt(ticks);
  }
  return s;
}

Envelope no_envelope() {
  Envelope e;
  e.c = NAN;
  return e;
}

}  // namespace

// n-th term of the KG(1, 0) density series at x, K = (n + 1)^2:
//   x > t:  4 pi^2 K e^{-2 pi^2 K x};
//   x <= t: n odd  x^{-3/2} e^{-n^2/(8x)} / sqrt(2 pi),
//           n even K x^{-5/2} e^{-K/(8x)} / (4 sqrt(2 pi)).
// On (0, t] each odd m contributes the pair (a_{m-1}, a_m), both with the
// exponent -m^2/(8x).  A NaN x falls through to the small-x forms and gives NaN.
double a_coef(int n, double x) {
  const double K = static_cast<double>(n + 1) * static_cast<double>(n + 1);
  if (x > t) {
    const double B = pi2 * K;
    return std::exp((-2.0 * B) * x) * (4.0 * B);
  }
  if (n % 2 != 0) {
    const double m2 = static_cast<double>(n) * static_cast<double>(n);
    return (std::pow(x, -1.5) * inv_sqrt_2pi) * std::exp(-m2 / (x * 8.0));
  }
  return ((inv_4sqrt_2pi * std::pow(x, -2.5)) * K) * std::exp(-K / (x * 8.0));
}

// One KG(1, 0) draw.  Right piece: 2 pi^2 e^{-2 pi^2 (x - t)} on (t, inf).
// Left piece: x = 1 / Gamma(3/2, scale 8), density proportional to
// x^{-5/2} e^{-1/(8x)}, kept only at or below t by plain repetition.
double rkg_one_zero() {
  for (;;) {
    double x;
    if (Rf_runif(0.0, 1.0) < p0) {
      x = Rf_rgamma(1.0, 1.0) / two_pi2 + t;
      if (!(x > 0.0)) Rcpp::stop("Invalid propval in rkg_one_zero (right branch)");
    } else {
      do {
        x = 1.0 / Rf_rgamma(1.5, 8.0);
      } while (x > t);
      if (!(x > 0.0)) Rcpp::stop("Invalid propval in rkg_one_zero (left branch)");
    }
    if (series_accepts(x)) return x;
  }
}

// One KG(1, c) draw.  The law depends on c only through c^2, so c and -c
// give the same draws; below |c| = 1e-6 the c = 0 sampler is used.
double rkg_one(double c) {
  if (std::fabs(c) < small_c) return rkg_one_zero();
  Envelope e = envelope(c);
  return rkg_one_enveloped(e);
}

// Sum of b independent KG(1, c) draws, added in the order drawn; 0 for b <= 0.
double rkg_b(int b, double c) {
  Envelope env = no_envelope();
  unsigned ticks = 0;
  return kg_sum(b, c, env, ticks);
}

// The count of KG(1, c) variates that b stands for: b rounded, when b is a
// whole number in [0, 2147483647] up to a tolerance of 1e-10.  Only values
// within 1e-10 of a whole number pass, so the rounding of halves never
// matters.  NaN fails the sign test; +inf and values above INT_MAX pass the
// tolerance test but have no 32-bit count.  This is the one statement of the
// rule: rkgcpp refuses what fails it (and b = 0), rkg_export gives NaN.
KgCount kg_count(double b) {
  if (!(b >= 0.0)) return {KgCount::negative, 0};
  const double r = std::round(b);
  if (std::fabs(b - r) > 1e-10) return {KgCount::non_integer, 0};
  if (!(r <= INT_MAX)) return {KgCount::too_large, 0};
  return {KgCount::valid, static_cast<int>(r)};
}

namespace {

// b_i's count for rkgcpp, which also refuses b_i = 0.
int checked_count(double bi) {
  if (!(bi > 0.0)) Rcpp::stop("rkgcpp error: All elements of b must be positive.");
  const KgCount k = kg_count(bi);
  if (k.fault == KgCount::non_integer) Rcpp::stop("rkgcpp error: Non-integer value found in b.");
  if (k.fault == KgCount::too_large) Rcpp::stop("rkgcpp error: Elements of b must not exceed 2147483647.");
  return k.count;
}

// Fails unless a parameter of length m can be recycled to n draws.
void check_recyclable(R_xlen_t m, int n, const char* message) {
  if (m != 1 && m != n) Rcpp::stop(message);
}

}  // namespace

// n draws, the i-th from KG(b_i, c_i).  A length-1 b or c stands for n
// copies of its value: it is read in place rather than copied out, which
// leaves the result as the one vector of n doubles the call writes (at the
// first touch of a fresh page, writing a double costs about as much as a
// uniform draw).  Every argument is checked before the first draw, so a
// validation failure leaves R's random stream untouched; a length-1 b is
// checked once, which fails exactly where checking its n copies would.  The
// envelope is set up once per run of equal consecutive c_i, and its weight
// computed only where its bounds do not decide; neither changes a draw.
Rcpp::NumericVector rkgcpp(int n, Rcpp::NumericVector b, Rcpp::NumericVector c) {
  if (n < 0 && (b.size() == 1 || c.size() == 1)) {
    Rcpp::stop("rkgcpp error: n must be a non-negative number of draws, not NA or negative.");
  }
  check_recyclable(b.size(), n, "rkgcpp error: Length of b must equal 1 or n.");
  check_recyclable(c.size(), n, "rkgcpp error: Length of c must equal 1 or n.");
  if (n == 0) return allocate_numeric(0);

  const bool one_b = b.size() == 1;
  const bool one_c = c.size() == 1;
  std::vector<int> counts(one_b ? 1 : n);
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = checked_count(b[i]);

  Rcpp::NumericVector result = allocate_numeric(n);
  const int* count = counts.data();
  const double* ci = c.begin();
  double* out = result.begin();
  Envelope env = no_envelope();
  unsigned ticks = 0;
  for (int i = 0; i < n; ++i) {
    out[i] = kg_sum(count[one_b ? 0 : i], ci[one_c ? 0 : i], env, ticks);
    poll_interrupt(ticks);
  }
  return result;
}

// n draws for rkg(): the i-th from KG(b_i, c_i) with b and c recycled by
// index (both of length at least 1).  An element whose b_i is negative, NaN
// or infinite, or whose c_i is not finite, is NaN and draws nothing; *invalid
// then becomes true.  A count of 0 gives 0.  Whole b_i draw in order,
// exactly as rkgcpp would draw them if handed those elements alone; any
// other b_i is drawn by inversion of one uniform (rkg_inversion).
Rcpp::NumericVector rkg_export(int n, Rcpp::NumericVector b, Rcpp::NumericVector c, bool* invalid) {
  Envelope env = no_envelope();
  return kg_draws_recycled(n, b, c, invalid, [&env](int count, double ci, unsigned& ticks) {
    return kg_sum(count, ci, env, ticks);
  }, INFINITY);
}
