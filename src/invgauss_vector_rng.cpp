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
#include "zelko.h"

Rcpp::NumericVector rinvgauss_vector_export(int n, Rcpp::NumericVector mean, Rcpp::NumericVector shape) {
  if (n < 0) Rcpp::stop("n must be a non-negative number of draws, not NA or negative");
  Rcpp::NumericVector result = allocate_numeric(n);
  const R_xlen_t n_mean = mean.size();
  const R_xlen_t n_shape = shape.size();
  double* out = result.begin();
  if (n_mean == 0 || n_shape == 0) {
    std::fill(out, out + n, NA_REAL);
    return result;
  }
  const double* m = mean.begin();
  const double* s = shape.begin();
  // The constants of the last (mu, lambda) drawn from, reused while they
  // repeat: scalar parameters are worked out once.
  InvGaussConstants k = invgauss_constants(NAN, NAN);
  unsigned ticks = 0;
  R_xlen_t im = 0, is = 0;
  for (int i = 0; i < n; ++i) {
    const double mu = m[im];
    const double lambda = s[is];
    double x;
    if (std::isnan(mu) || std::isnan(lambda)) {
      x = mu + lambda;
    } else if (mu < 0.0 || lambda < 0.0) {
      x = R_NaN;
    } else if (mu == 0.0 || lambda == 0.0) {
      x = 0.0;
    } else if (lambda == R_PosInf) {
      x = mu;
    } else if (mu == R_PosInf) {
      const double z = Rf_rnorm(0.0, 1.0);
      x = lambda / (z * z);
    } else {
      if (!(mu == k.mu && lambda == k.lambda)) k = invgauss_constants(mu, lambda);
      x = rinvgauss_with(k);
    }
    out[i] = x;
    poll_interrupt(ticks);
    if (++im == n_mean) im = 0;
    if (++is == n_shape) is = 0;
  }
  return result;
}
