// rinvgauss(n, mean, shape) of the R interface: n inverse-Gaussian draws in
// one call, the parameters recycled by index and drawn element by element,
// so the draws and the generator state are those of n calls with one
// element each.  statmod's conventions at the edges of the parameter space
// (limits of IG(mu, lambda), drawn with no variate where they are a point):
//   mu = 0 or lambda = 0        0 (the point mass at 0)
//   lambda = inf                mu (the point mass at the mean; inf for mu = inf)
//   mu = inf, lambda finite     lambda / z^2, z one normal variate: the Levy
//                               law with scale lambda, IG's limit as mu -> inf
//   mu or lambda NA or NaN      NA or NaN, as R's arithmetic propagates them
//   mu < 0 or lambda < 0        NaN
// Elements that are NA or NaN draw nothing; R's function warns once for them.
#include <cmath>
#include <Rmath.h>
#include "gig_draw.h"
#include "zelko_workers.h"

Rcpp::NumericVector rinvgauss_vector_export(int n, Rcpp::NumericVector mean, Rcpp::NumericVector shape) {
  // The constants of the last (mu, lambda) drawn from, reused while they
  // repeat: scalar parameters are worked out once.
  InvGaussConstants k = invgauss_constants(NAN, NAN);
  return recycled_draws(n, mean, shape, [&k](double mu, double lambda, unsigned&) {
    if (std::isnan(mu) || std::isnan(lambda)) return mu + lambda;
    if (mu < 0.0 || lambda < 0.0) return R_NaN;
    if (mu == 0.0 || lambda == 0.0) return 0.0;
    if (lambda == R_PosInf) return mu;
    if (mu == R_PosInf) {
      const double z = Rf_rnorm(0.0, 1.0);
      return lambda / (z * z);
    }
    if (!(mu == k.mu && lambda == k.lambda)) k = invgauss_constants(mu, lambda);
    return rinvgauss_with(k);
  });
}
