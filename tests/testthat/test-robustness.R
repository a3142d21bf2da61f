# Errors that R itself raises while a routine converts its arguments: they
# must leave by the same way as the routine's own errors, releasing the
# vectors already converted and storing the generator state.

# Vector cells in use after a full collection.
vcells_in_use <- function() {
  gc()
  gc()[2, 1]
}

test_that("an R error inside an argument conversion releases the converted vectors and stores the generator state", {
  # c is converted first and held by the routine; the R error then comes from
  # converting b or n.  Before the conversions ran under unwind protection,
  # R's longjmp skipped the release, and c (2e6 cells) stayed allocated for
  # the rest of the session after the caller had dropped it; the threshold of
  # 1e6 cells is far above the noise of a collection (a few thousand).
  cases <- list(
    # a double outside the int range, warned about by R's coercion
    list(n = 3e9, b = 1, warn = 2, message = "NAs introduced by coercion to integer range"),
    # a complex with an imaginary part, warned about by R's coercion
    list(n = 2 + 1i, b = 1, warn = 2, message = "imaginary parts discarded in coercion"),
    # a compact sequence longer than an int can count: R's length refuses it
    list(n = 1:3e9, b = 1, warn = 0, message = "long vectors not supported yet"),
    # b as a compact sequence of 1e11 doubles (800 GB), which R cannot
    # materialise: R's allocator or its vector-size limit refuses it
    list(n = 2, b = 1:1e11, warn = 0, message = "cannot allocate|memory exhausted")
  )
  # The generator state is stored on the way out as well: with no
  # .Random.seed before the call, R's GetRNGstate seeds from the clock and
  # only PutRNGstate writes .Random.seed, which the longjmp used to skip.
  saved_seed <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (is.null(saved_seed)) {
    if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) rm(".Random.seed", envir = globalenv())
  } else {
    assign(".Random.seed", saved_seed, envir = globalenv())
  }, add = TRUE)
  for (case in cases) {
    before <- vcells_in_use()
    local({
      c_arg <- rep(1, 2e6)
      if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) rm(".Random.seed", envir = globalenv())
      old <- options(warn = case$warn)
      on.exit(options(old))
      expect_error(call_routine("_zelko_rkgcpp", case$n, case$b, c_arg), case$message)
      expect_true(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
    })
    expect_lt(vcells_in_use() - before, 1e6)
  }
})
