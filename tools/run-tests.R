# Runs the test suite against the installed package and prints a closing
# line "N passed, N failed"; exits non-zero when a test fails or errors.
library(testthat)
# run the tests that skip_on_cran() keeps off CRAN: compiling against the
# C++ interface and interrupting a subprocess
Sys.setenv(NOT_CRAN = "true")
res <- as.data.frame(test_dir("tests/testthat", package = "zelko",
                              load_package = "installed",
                              reporter = ProgressReporter$new(show_praise = FALSE),
                              stop_on_failure = FALSE))
failed <- sum(res$failed) + sum(res$error)
cat(sprintf("%d passed, %d failed, %d skipped\n",
            sum(res$passed), failed, sum(res$skipped)))
quit(status = if (failed > 0) 1 else 0)
