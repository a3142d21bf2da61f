# The C++ interface for other packages (inst/include/zelko.h): a function
# compiled against it, as another package's Gibbs loop would be, must draw
# exactly what the registered routines draw under the same seed, leave the
# same .Random.seed, and pass the samplers' errors through as R conditions.

skip_on_cran()
skip_if_not_installed("Rcpp")
cxx <- strsplit(trimws(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX"),
                                stdout = TRUE)), " ")[[1]][1]
skip_if(!nzchar(Sys.which(cxx)), "no C++ compiler")

api <- new.env()
local({
  code <- '
    // [[Rcpp::depends(zelko)]]
    #include <Rcpp.h>
    #include <zelko.h>

    // The i-th draw from KG(b[i], c[i]), one call per observation.
    // [[Rcpp::export]]
    Rcpp::NumericVector api_rkg_b(Rcpp::IntegerVector b, Rcpp::NumericVector c) {
      Rcpp::NumericVector x(c.size());
      for (R_xlen_t i = 0; i < c.size(); ++i) x[i] = zelko::rkg_b(b[i], c[i]);
      return x;
    }

    // [[Rcpp::export]]
    Rcpp::NumericVector api_rkg_b_fast(Rcpp::IntegerVector b, Rcpp::NumericVector c) {
      Rcpp::NumericVector x(c.size());
      for (R_xlen_t i = 0; i < c.size(); ++i) x[i] = zelko::rkg_b_fast(b[i], c[i]);
      return x;
    }

    // [[Rcpp::export]]
    Rcpp::NumericVector api_rkg_real_b(Rcpp::NumericVector b, Rcpp::NumericVector c) {
      Rcpp::NumericVector x(c.size());
      for (R_xlen_t i = 0; i < c.size(); ++i) x[i] = zelko::rkg_real_b(b[i], c[i]);
      return x;
    }

    // [[Rcpp::export]]
    Rcpp::NumericVector api_rkg_one_fast(Rcpp::NumericVector c) {
      Rcpp::NumericVector x(c.size());
      for (R_xlen_t i = 0; i < c.size(); ++i) x[i] = zelko::rkg_one_fast(c[i]);
      return x;
    }

    // [[Rcpp::export]]
    Rcpp::NumericVector api_rkg_one(Rcpp::NumericVector c) {
      Rcpp::NumericVector x(c.size());
      for (R_xlen_t i = 0; i < c.size(); ++i) x[i] = zelko::rkg_one(c[i]);
      return x;
    }

    // [[Rcpp::export]]
    Rcpp::NumericVector api_rkg_one_zero(int n) {
      Rcpp::NumericVector x(n);
      for (int i = 0; i < n; ++i) x[i] = zelko::rkg_one_zero();
      return x;
    }

    // [[Rcpp::export]]
    Rcpp::NumericVector api_rinvgauss(int n, double mu, double lambda) {
      Rcpp::NumericVector x(n);
      for (int i = 0; i < n; ++i) x[i] = zelko::rinvgauss(mu, lambda);
      return x;
    }

    // [[Rcpp::export]]
    Rcpp::NumericVector api_rgig_negonehalf(int n, double a, double b) {
      Rcpp::NumericVector x(n);
      for (int i = 0; i < n; ++i) x[i] = zelko::rgig_negonehalf(a, b);
      return x;
    }

    // [[Rcpp::export]]
    Rcpp::NumericVector api_p(double x, double a, double b) {
      return Rcpp::NumericVector::create(zelko::pinvgauss(x, a, b),
                                         zelko::pgig_onehalf(x, a, b),
                                         zelko::pgig_negonehalf(x, a, b));
    }
  '
  Rcpp::sourceCpp(code = code, env = api, verbose = FALSE, showOutput = FALSE)
})

# Draws and the generator state after them, from one seed.
drawn <- function(seed, f, ...) {
  set.seed(seed)
  x <- f(...)
  list(x = x, seed = .Random.seed)
}

test_that("KG draws through the C++ interface are rkg's draws", {
  # c changes from element to element (the interface weighs the envelope per
  # call, rkgcpp once per run of equal c), runs of equal c, both samplers
  # (|c| < 1e-6 is the c = 0 sampler), |c| past 200 where only the left piece
  # is drawn, and counts 0 to 4 (0 draws nothing in either).
  set.seed(11)
  c <- c(rep(0.5, 50), runif(200, 0, 30), rep(c(0, 3e-7, -2, 2, 150, 250), 20))
  b <- sample(0:4, length(c), replace = TRUE)
  via_api <- drawn(1, api$api_rkg_b, b, c)
  expect_identical(via_api, drawn(1, zelko::rkg, length(c), b, c))
  expect_identical(via_api, drawn(1, function() {
    x <- numeric(length(c))
    x[b > 0] <- call_routine("_zelko_rkgcpp", sum(b > 0), as.numeric(b[b > 0]), c[b > 0])
    x
  }))

  c1 <- c(rep(1, 100), runif(100, 0, 5), 0, -0.0, 5e-7)
  expect_identical(drawn(2, api$api_rkg_one, c1),
                   drawn(2, call_routine, "_zelko_rkgcpp", length(c1), 1, c1))
  expect_identical(drawn(3, api$api_rkg_one_zero, 500L),
                   drawn(3, call_routine, "_zelko_rkgcpp", 500L, 1, 0))
})

test_that("fast KG draws through the C++ interface are rkg(method = \"fast\")'s draws", {
  # Runs of equal c (rkg weighs the envelope once per run, the interface once
  # per call), both envelopes (|c| below and from 11), counts 0 to 4.
  set.seed(12)
  c <- c(rep(0.5, 50), runif(200, 0, 30), rep(c(0, -2, 2, 11, 150), 20))
  b <- sample(0:4, length(c), replace = TRUE)
  expect_identical(drawn(1, api$api_rkg_b_fast, b, c),
                   drawn(1, zelko::rkg, length(c), b, c, method = "fast"))
  c1 <- c(runif(100, 0, 20), 0, 1e4)
  expect_identical(drawn(2, api$api_rkg_one_fast, c1),
                   drawn(2, zelko::rkg, length(c1), 1, c1, method = "fast"))
  for (bad in c(NaN, Inf, -Inf)) {
    before <- drawn(3, function() NULL)$seed
    expect_error(api$api_rkg_one_fast(bad), "c is not finite in rkg_one_fast",
                 fixed = TRUE, class = "Rcpp::exception")
    expect_identical(.Random.seed, before)
    expect_error(api$api_rkg_b_fast(2L, bad), "c is not finite in rkg_b_fast",
                 fixed = TRUE, class = "Rcpp::exception")
  }
  expect_identical(api$api_rkg_b_fast(0L, NaN), 0)
})

test_that("real-b KG draws through the C++ interface are rkg(method = \"fast\")'s draws", {
  # whole b summed (0 to 4), non-whole b and b from 5000 inverted
  b <- c(0, 1, 3, 2.5, 0.3, 4, 5000, 7.25)
  c <- c(1, 0.5, 12, 2, 0, 30, 1, 1)
  expect_identical(drawn(6, api$api_rkg_real_b, b, c),
                   drawn(6, zelko::rkg, length(c), b, c, method = "fast"))
  before <- drawn(7, function() NULL)$seed
  expect_identical(api$api_rkg_real_b(c(-1, NaN, Inf, 1), c(1, 1, 1, NaN)), rep(NaN, 4))
  expect_identical(.Random.seed, before)
})

test_that("IG and GIG(-3/2) draws through the C++ interface are the vector routines'", {
  for (p in list(c(1, 1), c(2, 0.5), c(1e-3, 1e3))) {
    expect_identical(drawn(4, api$api_rinvgauss, 1000L, p[1], p[2]),
                     drawn(4, call_routine, "_zelko_rinvgauss_mulambda_export", 1000L, p[1], p[2]))
    expect_identical(drawn(5, api$api_rgig_negonehalf, 1000L, p[1], p[2]),
                     drawn(5, call_routine, "_zelko_rgig_negonehalf_export", 1000L, p[1], p[2]))
  }
})

test_that("distribution functions through the C++ interface are the registered ones", {
  for (x in c(0.01, 0.5, 3, 40)) {
    expect_identical(api$api_p(x, 2, 0.7), c(
      call_routine("_zelko_pinvgauss_export", x, 2, 0.7),
      call_routine("_zelko_pgig_onehalf_export", x, 2, 0.7),
      call_routine("_zelko_pgig_negonehalf_export", x, 2, 0.7)))
  }
})

test_that("a sampler error crosses the interface as the R condition and stores the state", {
  # The draws made before the error stay consumed, as with the registered
  # routine: both store the same .Random.seed.
  expect_error(api$api_rkg_one(c(1, 2, NaN)), "Invalid propval in rkg_one (left branch)",
               fixed = TRUE, class = "Rcpp::exception")
  after <- function(f, ...) {
    set.seed(6)
    try(f(...), silent = TRUE)
    .Random.seed
  }
  expect_identical(after(api$api_rkg_one, c(1, 2, Inf)),
                   after(call_routine, "_zelko_rkgcpp", 3L, 1, c(1, 2, Inf)))
})
