# A long call can be stopped with Ctrl-C: the samplers poll for an interrupt
# every 2^14 draws.  An R subprocess starts an rkg call of about a minute (a
# huge b, so no large allocation delays the first poll), receives SIGINT
# after a second and must, within seconds, leave the call through R's
# interrupt condition with the generator state stored, and draw again.

skip_on_cran()
skip_on_os("windows")
skip_if_not_installed("processx")

test_that("SIGINT stops a long rkg call promptly, stores the state and leaves R usable", {
  code <- '
    suppressMessages(library(zelko))
    set.seed(1)
    start <- .Random.seed
    cat("ready\n")
    outcome <- tryCatch({ rkg(1, 2e9, 1); "finished" }, interrupt = function(e) "interrupted")
    cat(outcome, "\n")
    cat("state stored:", !identical(start, .Random.seed), "\n")
    cat("next call:", length(rkg(3, 2, 1)), "\n")
  '
  p <- processx::process$new(file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", code),
                             stdout = "|", stderr = "|",
                             env = c("current", R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep)))
  on.exit(p$kill(), add = TRUE)
  expect_equal(p$poll_io(30000)[["output"]], "ready")
  expect_equal(p$read_output_lines(), "ready")
  Sys.sleep(1)
  expect_true(p$is_alive())
  p$interrupt()
  p$wait(10000)
  still_running <- p$is_alive()
  if (still_running) p$kill()  # so that reading its output below cannot block
  expect_false(still_running)
  expect_equal(trimws(p$read_all_output_lines()),
               c("interrupted", "state stored: TRUE", "next call: 3"))
})
