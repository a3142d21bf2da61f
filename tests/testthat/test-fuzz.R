# The short form of the argument fuzzer (tools/fuzz.R; `make fuzz` runs the
# long one).  Every call is judged against the model in the driver: result
# or error class and message, R's warnings, draws and .Random.seed against
# the plain-R transcriptions, arguments unmodified, R's stream intact after
# the call.

fuzz_driver <- file.path(test_path(), "..", "..", "tools", "fuzz.R")

test_that("fuzzed arguments to the six routines give the modelled result or error", {
  skip_if_not(file.exists(fuzz_driver), "the fuzz driver is not in this tree")
  source(fuzz_driver, local = environment())
  # About 5 ms a call; the time cap only bites under valgrind and the like.
  run <- fuzz_zelko(calls = 800, seconds = 60, seed = 20240611)
  expect_identical(run$problems, character())
  if (run$calls == 800) {
    # The grammar still reaches every kind of outcome: successful calls of
    # each routine and each family of errors.
    kinds <- names(run$outcomes)
    for (kind in c(paste("value", sub("_zelko_", "", fuzz_routines)),
                   "Rcpp::not_compatible Not compatible with requested type",
                   "Rcpp::not_compatible Expecting a single value",
                   "Rcpp::exception rkgcpp error", "simpleError warning",
                   "simpleError long vectors not supported yet",
                   "simpleError vector memory exhausted ",
                   "Rcpp::exception Invalid propval in rkg_one ")) {
      expect_true(kind %in% kinds, label = kind)
    }
  }
})
