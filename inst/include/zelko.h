// zelko's C++ interface for other packages.
//
// A package that draws KG, inverse-Gaussian or GIG(-3/2) variates one
// observation at a time inside its own compiled loop (a Gibbs sweep, say)
// calls zelko's workers directly, with no .Call per draw:
//
//   DESCRIPTION:  Imports: zelko    LinkingTo: zelko, Rcpp
//   NAMESPACE:    importFrom(zelko, rkg)  (any import, so that zelko's
//                 namespace, and with it these functions, is loaded)
//   C++:          #include <zelko.h>
//                 double x = zelko::rkg_one(c);
//
// The functions draw from R's generators and neither load nor store R's
// generator state: bracket the draws with GetRNGstate()/PutRNGstate(), or
// an Rcpp::RNGScope (a function exported with Rcpp attributes has one).  The
// draws, and the generator state left afterwards, are exactly those of
// rkg(), rinvgauss() and rgig_negonehalf() with the same parameters under
// the same seed: zelko::rkg_b(b, c) for element i of rkg(n, b, c) with
// b = b[i], c = c[i].
//
// The KG samplers can throw Rcpp::exception (c NaN or infinite: "Invalid
// propval in rkg_one (left branch)") and, during a long rkg_b,
// Rcpp::internal::InterruptedException when the user presses Ctrl-C.  Call
// them where such exceptions are caught: inside BEGIN_RCPP/END_RCPP, which
// functions exported with Rcpp attributes have.  The other functions never
// throw.  Nothing is validated: parameters outside a law's domain give NaN
// or an infinity through IEEE arithmetic (see the R documentation).
//
// Each function looks its worker up with R_GetCCallable on its first call
// and keeps the address.
#ifndef ZELKO_API_H
#define ZELKO_API_H

#include <R_ext/Rdynload.h>

namespace zelko {
namespace detail {

// The worker registered under `name`, as a pointer of type Fn.  The detour
// through void (*)() keeps -Wcast-function-type quiet.
template <typename Fn>
Fn callable(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(R_GetCCallable("zelko", name)));
}

}  // namespace detail

// One KG(1, 0) draw.
inline double rkg_one_zero() {
  static double (*const f)() = detail::callable<double (*)()>("rkg_one_zero");
  return f();
}

// One KG(1, c) draw; |c| < 1e-6 draws KG(1, 0).  KG(1, c) has density
// proportional to f(x) exp(-c^2 x / 2), f the KG(1, 0) density.
inline double rkg_one(double c) {
  static double (*const f)(double) = detail::callable<double (*)(double)>("rkg_one");
  return f(c);
}

// One KG(b, c) draw: the sum of b KG(1, c) draws (0 for b <= 0).  Its
// piece weights are computed once for the b draws.
inline double rkg_b(int b, double c) {
  static double (*const f)(int, double) = detail::callable<double (*)(int, double)>("rkg_b");
  return f(b, c);
}

// The same laws by rkg's method "fast": an exact sampler with an order of
// draws of its own, several times faster (see ?rkg).  Under the same seed
// zelko::rkg_b_fast(b[i], c[i]) is element i of rkg(n, b, c, method = "fast").
// They throw Rcpp::exception for a c that is NaN or infinite ("c is not
// finite in rkg_one_fast", "... in rkg_b_fast") before drawing anything.

// One KG(1, c) draw, method "fast".
inline double rkg_one_fast(double c) {
  static double (*const f)(double) = detail::callable<double (*)(double)>("rkg_one_fast");
  return f(c);
}

// One KG(b, c) draw, method "fast": the sum of b KG(1, c) draws (0 for
// b <= 0, drawing nothing), the envelope weighed once for the b draws.
inline double rkg_b_fast(int b, double c) {
  static double (*const f)(int, double) = detail::callable<double (*)(int, double)>("rkg_b_fast");
  return f(b, c);
}

// One KG(b, c) draw for real b >= 0 at a cost that does not grow with b: a
// whole b (within 1e-10) below 50 sums b draws of method "fast" (the
// draws of zelko::rkg_b_fast(b, c)); any other b is the quantile of one
// unif_rand() (rkg(n, b, c, method = "fast") draws element i the same way).
// b = 0 gives 0 and draws nothing; a negative, NaN or infinite b, or a
// non-finite c, gives NaN and draws nothing.  Never throws.
inline double rkg_real_b(double b, double c) {
  static double (*const f)(double, double) = detail::callable<double (*)(double, double)>("rkg_real_b");
  return f(b, c);
}

// One IG(mu, lambda) draw: mean mu, shape lambda.
inline double rinvgauss(double mu, double lambda) {
  static double (*const f)(double, double) =
      detail::callable<double (*)(double, double)>("rinvgauss");
  return f(mu, lambda);
}

// One GIG(-3/2, a, b) draw, density proportional to
// x^(-5/2) exp(-(a x + b / x) / 2): a multiplies x, b multiplies 1/x.
inline double rgig_negonehalf(double a, double b) {
  static double (*const f)(double, double) =
      detail::callable<double (*)(double, double)>("rgig_negonehalf");
  return f(a, b);
}

// P(X <= x) for X ~ GIG(-1/2, a, b), the inverse-Gaussian law with mean
// sqrt(b / a) and shape b.  Valid for x > 0 finite, a > 0, b > 0.
inline double pinvgauss(double x, double a, double b) {
  static double (*const f)(double, double, double) =
      detail::callable<double (*)(double, double, double)>("pinvgauss");
  return f(x, a, b);
}

// P(X <= x) for X ~ GIG(3/2, a, b).  Valid for x > 0 finite, a > 0, b > 0.
inline double pgig_onehalf(double x, double a, double b) {
  static double (*const f)(double, double, double) =
      detail::callable<double (*)(double, double, double)>("pgig_onehalf");
  return f(x, a, b);
}

// P(X <= x) for X ~ GIG(-3/2, a, b).  Valid for x > 0 finite, a > 0, b > 0.
inline double pgig_negonehalf(double x, double a, double b) {
  static double (*const f)(double, double, double) =
      detail::callable<double (*)(double, double, double)>("pgig_negonehalf");
  return f(x, a, b);
}

}  // namespace zelko

#endif
