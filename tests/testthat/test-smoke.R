test_that("the package loads and a routine answers", {
  expect_equal(call_routine("_zelko_pinvgauss_export", 1, 1, 1), 0.668, tolerance = 1e-3)
})
