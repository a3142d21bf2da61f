# A long call can be stopped with Ctrl-C: the samplers poll for an interrupt
# every 2^14 draws, and the compiled chains (cb_gibbs's, and the one with
# group-level effects) every 2^14 units of work.
# An R subprocess starts a call of about a minute (for rkg a huge b, so that
# no large allocation delays the first poll), receives SIGINT after a second
# and must, within seconds, leave the call through R's interrupt condition
# with the generator state stored, and draw again.

skip_on_cran()
skip_on_os("windows")
skip_if_not_installed("processx")

test_that("SIGINT stops a long sampler call promptly, stores the state and leaves R usable", {
  cases <- list(
    rkg = list(setup = "", call = "rkg(1, 2e9, 1)"),
    cb_gibbs = list(setup = "X <- cbind(1, runif(10000)); y <- runif(10000)",
                    call = "cb_gibbs(y, X, n_iter = 1e6, warmup = 0, chains = 1)"),
    cb_group_chain = list(setup = paste("d <- data.frame(y = runif(10000), x = runif(10000), g = gl(200, 50))",
                                        "s <- zelko:::cb_group_structure(y ~ x + (1 | g), d)", sep = "; "),
                          call = "zelko:::cb_group_chain(d$y, cbind(1, d$x), s$Z, group = s, n_iter = 1e6)")
  )
  for (name in names(cases)) {
    code <- sprintf('
      suppressMessages(library(zelko))
      set.seed(1)
      %s
      start <- .Random.seed
      cat("ready\n")
      outcome <- tryCatch({ %s; "finished" }, interrupt = function(e) "interrupted")
      cat(outcome, "\n")
      cat("state stored:", !identical(start, .Random.seed), "\n")
      cat("next call:", length(rkg(3, 2, 1)), "\n")
    ', cases[[name]]$setup, cases[[name]]$call)
    p <- processx::process$new(file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", code),
                               stdout = "|", stderr = "|",
                               env = c("current", R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep)))
    expect_equal(p$poll_io(30000)[["output"]], "ready", info = name)
    expect_equal(p$read_output_lines(), "ready", info = name)
    Sys.sleep(1)
    expect_true(p$is_alive(), info = name)
    p$interrupt()
    p$wait(10000)
    still_running <- p$is_alive()
    if (still_running) p$kill()  # so that reading its output below cannot block
    expect_false(still_running, info = name)
    expect_equal(trimws(p$read_all_output_lines()),
                 c("interrupted", "state stored: TRUE", "next call: 3"), info = name)
  }
})
