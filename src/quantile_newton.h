// Quantiles of a continuous law on (0, inf) by Newton's method on the log
// scale, shared by the quantile functions of every law in the package.
#ifndef ZELKO_QUANTILE_NEWTON_H
#define ZELKO_QUANTILE_NEWTON_H

#include <cmath>
#include <cfloat>
#include "log_arith.h"

namespace zelko_quantile {

// The tail a quantile is solved in, and the log of its probability: the
// smaller of the two tails, so that its probability and logarithm carry full
// relative accuracy.  p is as given to q*(p, ..., lower.tail, log.p) and lies
// strictly inside (0, 1) (or (-inf, 0) on the log scale).
struct Target {
  bool lower;         // solve P(X <= x) = e^log_p, else P(X > x) = e^log_p
  double log_p;
};

inline Target small_tail(double p, bool lower, bool log_p) {
  constexpr double log_half = -0.69314718055994531;
  if (log_p) {
    if (p <= log_half) return {lower, p};
    return {!lower, zelko_log::log_one_minus_exp(p)};
  }
  // 1 - p is exact for p >= 1/2 (Sterbenz).
  if (p <= 0.5) return {lower, std::log(p)};
  return {!lower, std::log(1.0 - p)};
}

// The log-density at x and, where the law gives it cheaply, its derivative
// d log f / dx (NaN where it does not: the solver then takes Newton's steps).
struct LogDensity {
  double log_f;
  double dlog_f;
};

// Solves log T(x) = t.log_p for x, T the lower or upper tail as t.lower says.
// log_tail(x, lower) is log T(x), and log_density(x) a LogDensity, log f(x)
// accurate in relative terms of its own size.  h(y) = log T(e^y) - log_p is
// monotone in y = log x with slope h' = +-x f(x) / T(x) and curvature
//   h'' = h' (1 + x (log f)'(x) - h'),
// the same for either tail, since d log T / dx = h' / x.  Where the
// derivative of log f is given, and the step is small enough that its
// correction is (|h h''| <= h'^2), the step is Halley's,
//   -(h / h') / (1 - h h'' / (2 h'^2)),
// whose error is of the order of the cube of the last (Newton's: the
// square), which saves a step or two from a start good to a few digits.
// The laws here have log-concave tails in y, so Newton's steps from any start
// approach the root from one side after the first.  The root is kept
// bracketed all the same, and a step that leaves the bracket (or a NaN
// slope) is replaced by geometric bisection; a step multiplies x by at most
// e^{+-50}.  Once a Halley step Delta is so short that the slope changes over
// it by a relative |Delta h''/h'| < 1e-4, the slope of the last point is used
// again instead of the density at the new one: the next step, of the order
// of Delta^3 h''^2/h'^2 and so below 1e-8 Delta, is then off by a relative
// 1e-4, below 1e-12 Delta, far below an ulp.  (Without the derivative the
// density is evaluated at every point.)  The iteration
// stops once a step moves x by less than 4 ulps and the sign of h changes
// within 8 ulps beyond x (else the slope was wrong, and the bracket is
// bisected), or once the bracket is 4 ulps wide (among the subnormals:
// holds no double inside); x is then accurate to the conditioning of the
// problem, a few ulps times max(1, |log T|) / (x f/T).  A root beyond the
// smallest or largest double gives 0 or Inf.  Far out in log.p the caller's
// first guess is the tail's leading asymptotic term, which puts the root
// within a few steps.
template <typename LogTail, typename LogDensityAt>
double solve(Target t, double x0, LogTail log_tail, LogDensityAt log_density) {
  constexpr double reuse_slope_below = 1e-4;
  double x = x0, lo = 0.0, hi = INFINITY, h_prev = INFINITY;
  double slope = NAN, curvature = NAN;  // h' and h''/h' at the last point the density was taken
  double slope_change = INFINITY;        // relative change of h' over the last step
  for (int iter = 0; iter < 200; ++iter) {
    const double lt = log_tail(x, t.lower);
    const double h = lt - t.log_p;
    if (h == 0.0) return x;
    // T(x) too small: the lower tail needs a larger x, the upper a smaller.
    if ((h < 0.0) == t.lower) {
      lo = x;
    } else {
      hi = x;
    }
    if (!(slope_change < reuse_slope_below)) {
      const LogDensity d = log_density(x);
      const double s = std::exp(std::log(x) + d.log_f - lt);
      slope = t.lower ? s : -s;
      curvature = 1.0 + x * d.dlog_f - slope;
    }
    double step = -h / slope;
    // Halley's correction, where it is a correction: 1 - h h''/(2 h'^2) in
    // [1/2, 3/2].  A NaN curvature (no derivative given) fails the test.
    const double halley = 0.5 * step * curvature;
    if (std::fabs(halley) <= 0.5) step /= 1.0 + halley;
    if (!(step == step)) step = (h < 0.0) == t.lower ? 1.0 : -1.0;
    if (step > 50.0) step = 50.0;
    if (step < -50.0) step = -50.0;
    double next = x * std::exp(step);
    bool stepped = true;  // next is x moved by the step, not a bisection
    // A step this short may round onto x itself, which is an end of the
    // bracket: it is judged below, not taken for a step out of the bracket.
    const bool short_step = std::fabs(next - x) <= 4.0 * DBL_EPSILON * x;
    if (!short_step && !(next > lo && next < hi)) {
      stepped = false;
      if (lo > 0.0 && hi < INFINITY) {
        next = std::sqrt(lo) * std::sqrt(hi);
      } else {
        next = x * std::exp(step > 0.0 ? 50.0 : -50.0);
      }
    }
    // A step beyond the doubles (a root among the smallest subnormals, or
    // near the largest double) moves by a factor 2 instead, and a root
    // beyond them rounds to 0 or Inf.
    if (next == 0.0 || next == INFINITY) {
      next = next == INFINITY ? 2.0 * x : 0.5 * x;
      stepped = false;
      if (next == 0.0 || next == INFINITY) return next;
    }
    // Newton's steps from a true slope shrink |h| by far more than half; a
    // step after which |h| has not halved shows a wrong slope, and the
    // bracket is bisected instead.
    const bool stalled = iter > 0 && std::fabs(h) > 0.5 * h_prev;
    h_prev = std::fabs(h);
    if (short_step) {
      // A step this short ends the iteration only once the root is seen to
      // lie within a few ulps of x: far in a tail the slope is the exponential
      // of a difference of two large logarithms, log f - log T, and may be
      // wrong by a large factor there, so a short step alone proves nothing.
      const bool up = (h < 0.0) == t.lower;
      double probe = x * (up ? 1.0 + 8.0 * DBL_EPSILON : 1.0 - 8.0 * DBL_EPSILON);
      // Among the subnormals 8 ulps of relative size round back to x: the
      // next double is the nearest probe there is.
      if (probe == x) probe = std::nextafter(x, up ? INFINITY : 0.0);
      const double hp = log_tail(probe, t.lower) - t.log_p;
      if (hp == 0.0 || (hp < 0.0) != (h < 0.0)) return next;
      stepped = false;
      if (up) {
        lo = probe;
      } else {
        hi = probe;
      }
      if (lo > 0.0 && hi < INFINITY) {
        next = std::sqrt(lo) * std::sqrt(hi);
      } else {
        next = x * std::exp(up ? 50.0 : -50.0);
        // beyond the doubles, by a factor 2 as above: among the subnormals a
        // slope from two logarithms near 1e17 may be wrong by e^40, and its
        // short step no sign of a root below the smallest double
        if (next == 0.0 || next == INFINITY) next = up ? 2.0 * x : 0.5 * x;
      }
    } else if (stalled && lo > 0.0 && hi < INFINITY) {
      next = std::sqrt(lo) * std::sqrt(hi);
      stepped = false;
    }
    // Converged: the bracket is 4 ulps wide, or, among the subnormals, where
    // an ulp is a large fraction of x, holds no double between its ends.
    if (lo > 0.0 && hi < INFINITY &&
        (hi - lo <= 4.0 * DBL_EPSILON * lo || std::nextafter(lo, INFINITY) >= hi)) {
      return next;
    }
    // After a bisection, or a step from a slope found wrong, the density is
    // evaluated afresh at the next point.
    slope_change = stepped ? std::fabs(step * curvature) : INFINITY;
    x = next;
  }
  return x;
}

// The solver for a law whose log-density is given without its derivative:
// Newton's steps throughout.
template <typename LogTail, typename LogDensityValue>
double newton(Target t, double x0, LogTail log_tail, LogDensityValue log_density) {
  return solve(t, x0, log_tail, [&](double x) { return LogDensity{log_density(x), NAN}; });
}

}  // namespace zelko_quantile

#endif
