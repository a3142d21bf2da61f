// The compiled floor for bench/cb-law.R: loops over vectors that make only
// the libm calls the size-1 continuous Bernoulli forms need, and nothing
// else (no checks, no edge cases, no tails on the log scale).
#include <Rcpp.h>
#include <cmath>

// density: eta e^{eta x} / (e^eta - 1) as a e^{-a d} / (1 - e^{-a}): exp, expm1
// [[Rcpp::export]]
Rcpp::NumericVector floor_density(Rcpp::NumericVector x, Rcpp::NumericVector eta) {
  const R_xlen_t n = x.size();
  Rcpp::NumericVector out(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    const double a = std::fabs(eta[i]);
    out[i] = a * std::exp(-a * x[i]) / -std::expm1(-a);
  }
  return out;
}

// distribution function: expm1(eta x) / expm1(eta): two expm1
// [[Rcpp::export]]
Rcpp::NumericVector floor_cdf(Rcpp::NumericVector x, Rcpp::NumericVector eta) {
  const R_xlen_t n = x.size();
  Rcpp::NumericVector out(n);
  for (R_xlen_t i = 0; i < n; ++i) out[i] = std::expm1(eta[i] * x[i]) / std::expm1(eta[i]);
  return out;
}

// draws: one uniform and log1p(U expm1(eta)) / eta, expm1 per element
// [[Rcpp::export]]
Rcpp::NumericVector floor_draws(int n, Rcpp::NumericVector eta) {
  Rcpp::RNGScope scope;
  Rcpp::NumericVector out(n);
  for (int i = 0; i < n; ++i) out[i] = std::log1p(unif_rand() * std::expm1(eta[i])) / eta[i];
  return out;
}
