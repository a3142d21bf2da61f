# The short form of the fuzzer of the exported distribution functions
# (tools/fuzz-interface.R; `make fuzz` runs the long one).  Every call is
# judged against the model in the driver: the error and its message naming
# the argument, before any draw; the result's type, length, attributes and
# range; NA and NaN exactly where the arguments call for them, with exactly
# the documented warning; d/p/q untouched .Random.seed; r* reproducible and
# equal to n calls with one element each; arguments unmodified.  Kept to a
# few seconds natively so that it also runs under valgrind and ASan.

fuzz_interface_driver <- file.path(test_path(), "..", "..", "tools", "fuzz-interface.R")

test_that("fuzzed arguments to the exported distribution functions give the modelled result or error", {
  skip_if_not(file.exists(fuzz_interface_driver), "the fuzz driver is not in this tree")
  source(fuzz_interface_driver, local = environment())
  # About 5 ms a call natively; the time cap only bites under valgrind.
  run <- fuzz_interface(calls = 400, seconds = 120, seed = 20261216)
  expect_identical(run$problems, character())
  if (run$calls == 400) {
    # The grammar still reaches every function and every family of errors.
    kinds <- names(run$outcomes)
    for (kind in c(paste("value", names(fi_signatures)),
                   "error 'n' must be a non-negative number",
                   "error 'n' is too large: at most 2147483647 draws",
                   "error 'method' should be one of \"default\", \"fast\"",
                   "error 'log.p' must be TRUE or FALSE", "error 'x' must be numeric")) {
      expect_true(kind %in% kinds, label = kind)
    }
  }
})
