// Inverse-Gaussian and GIG(-3/2) samplers.  Neither has a rejection loop:
// each draw makes a fixed sequence of calls into R's generators, and that
// sequence is part of the contract (the same seed gives the same numbers and
// leaves the same generator state).  No parameter is validated.
#include <cmath>
#include <Rmath.h>
#include "gig_draw.h"
#include "zelko_workers.h"

// One IG(mu, lambda) draw by the transformation with two roots (Michael,
// Schucany and Haas, 1976).  With y = z^2 for a standard normal z, the
// equation lambda (x - mu)^2 = mu^2 y x has the roots x and mu^2 / x; the
// smaller root is returned with probability mu / (mu + x).
//
// With q = mu^2 y and D = 4 mu lambda y + q y, the smaller root is
//   x = (q / (2 lambda) + mu) - sqrt(D) mu / (2 lambda),
// evaluated in exactly the grouping of rinvgauss_with (gig_draw.h): an
// algebraically equal form rounds differently and would change the draws.
// Where this form cancels or overflows (mu y > 4e3 lambda, a term that is
// not a normal number, a root that is not positive), the root is taken in a
// cancellation-free form from the same normal and uniform instead.  The
// uniform is drawn on every path, so the stream position does not depend on
// the value of D.
double rinvgauss(double mu, double lambda) {
  return rinvgauss_with(invgauss_constants(mu, lambda));
}

// One exact GIG(-3/2, a, b) draw.
//
// With omega = sqrt(ab) and p = omega / (1 + omega), the mixture of
// w ~ IG(sqrt(a/b), a) = GIG(-1/2, b, a) (probability p) and 1/w' with
// w' ~ IG(sqrt(b/a), b), so 1/w' ~ GIG(1/2, b, a) (probability 1 - p), has
// density proportional to (x + a) x^{-3/2} e^{-(bx + a/x)/2}.  Adding an
// independent g ~ Exp(rate b/2) gives GIG(3/2, b, a), whose reciprocal is
// GIG(-3/2, a, b).  The exponential is drawn before the branch uniform
// (rgig_negonehalf_with, gig_draw.h, gives the grouping of every operation).
// One draw works out only the constants of the branch it takes.
double rgig_negonehalf(double a, double b) { return 1.0 / rgig_onehalf_sum(b, a); }

// One exact GIG(3/2, a, b) draw: the reciprocal of a GIG(-3/2, b, a) draw,
// taken before the reciprocal is formed (the same draws).
double rgig_onehalf(double a, double b) { return rgig_onehalf_sum(a, b); }

namespace {

// R's allocator would raise its own error for a negative length, bypassing
// the caller's random-number scope; n is refused before anything is drawn.
// An NA from R arrives here as INT_MIN and is refused the same way.
void check_count(int n) {
  if (n < 0) Rcpp::stop("n must be a non-negative number of draws, not NA or negative");
}

// n draws into a new vector; a long call can be interrupted with Ctrl-C.
template <typename Sampler>
Rcpp::NumericVector draw_n(int n, Sampler draw) {
  check_count(n);
  Rcpp::NumericVector out = allocate_numeric(n);
  double* x = out.begin();
  unsigned ticks = 0;
  for (int i = 0; i < n; ++i) {
    x[i] = draw();
    poll_interrupt(ticks);
  }
  return out;
}

}  // namespace

// The parameters' constant parts are worked out once for the n draws.
Rcpp::NumericVector rinvgauss_mulambda_export(int n, double mu, double lambda) {
  const InvGaussConstants k = invgauss_constants(mu, lambda);
  return draw_n(n, [&k] { return rinvgauss_with(k); });
}

Rcpp::NumericVector rgig_negonehalf_export(int n, double a, double b) {
  const GigNegOneHalfConstants k = gig_negonehalf_constants(a, b);
  return draw_n(n, [&k] { return rgig_negonehalf_with(k); });
}
