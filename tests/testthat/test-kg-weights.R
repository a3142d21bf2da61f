# The KG sampler decides most piece choices without computing the right
# piece's probability p(c): it brackets p(c) between two entries of a table
# of p at the nodes |c| = k / 32 (src/kg_weight_table.h, written by
# tools/kg-weight-table.R), and computes p(c) only when the uniform lands in
# the bracket.  That changes no draw if and only if every computed p(c) lies
# in its bracket; these tests check it densely, against the transcription's
# p (helper-transcription-kg.R), which is the compiled arithmetic.

weight_table <- as.numeric(readLines(test_path("fixtures", "kg-weight-table.txt")))
step <- 32
margin <- 1e-9  # the sampler's relative margin on both bounds

test_that("the table holds the computed p at its nodes, falling, as the compiled sampler has it", {
  nodes <- c(1e-6, seq_len(length(weight_table) - 1) / step)
  expect_length(weight_table, 40 * step + 1)
  if (nzchar(Sys.getenv("ZELKO_VALGRIND"))) {
    # valgrind's synthetic CPU rounds some libm results differently in the last bit
    expect_equal(vapply(nodes, ref_kg_right_prob, 0), weight_table, tolerance = 1e-14)
  } else {
    expect_identical(vapply(nodes, ref_kg_right_prob, 0), weight_table)
  }
  expect_true(all(diff(weight_table) < 0))
  # The compiled table is the fixture's, when the sources are at hand (they
  # are not under R CMD check, which runs the tests of the built package).
  header <- test_path("..", "..", "src", "kg_weight_table.h")
  skip_if_not(file.exists(header), "sources not at hand")
  lines <- readLines(header)
  body <- lines[seq(grep("kg_weight_table\\[", lines) + 1, grep("^};", lines) - 1)]
  expect_identical(as.numeric(unlist(strsplit(gsub("[ ,]+", " ", trimws(body)), " "))), weight_table)
})

test_that("every computed p(c) lies in its bracket, with half the margin to spare", {
  skip_if_memcheck()
  # The bracket of |c| in [k h, (k + 1) h) is [table[k + 1], table[k]], each
  # widened by the relative margin; the check below uses half of it, so a
  # last-bit difference between the transcription and the compiled p could
  # not hide a point outside.  Points: both ends of every cell and the
  # doubles next to them, 40 uniform points per cell, and a logarithmic
  # sweep from 1e-6 (about 57000 values of c).
  set.seed(20261216)
  k <- seq_len(length(weight_table) - 1) - 1
  ends <- c(k / step, (k + 1) / step)
  c <- c(ends, ends * (1 - 2^-52), ends * (1 + 2^-52),
         rep(k, each = 40) / step + runif(40 * length(k)) / step,
         exp(seq(log(1e-6), log(40), length.out = 2000)), 1e-6, 1e-6 * (1 + 2^-52))
  c <- c[c >= 1e-6 & c < 40]
  cell <- pmin(floor(c * step), length(k) - 1)
  p <- vapply(c, ref_kg_right_prob, 0)
  low <- weight_table[cell + 2] * (1 - margin / 2)
  high <- weight_table[cell + 1] * (1 + margin / 2)
  expect_true(all(p >= low & p <= high), info = paste("outside:", paste(c[!(p >= low & p <= high)], collapse = " ")))
  # Past the table, up to 200, p stays below the last entry.
  far <- c(40, 40 * (1 + 2^-52), runif(2000, 40, 200), 200 * (1 - 2^-52))
  expect_true(all(vapply(far, ref_kg_right_prob, 0) <= weight_table[length(weight_table)] * (1 + margin / 2)))
  # -c has the p of c.
  expect_identical(vapply(-c[1:500], ref_kg_right_prob, 0), p[1:500])
})

test_that("per-element c gives the transcription's draws, through the bracket and the exact p", {
  # c spread over the cells where p falls fastest (near |c| = 7.3 the bracket
  # is 0.002 wide): 3000 elements make about 3600 piece choices, of which
  # about 6 land in a bracket and compute p (none with probability 0.003).
  # A wrong decision there, or at a bracket's edge, changes the stream.
  set.seed(31)
  cases <- list(
    c(runif(3000, 6.5, 8), -runif(300, 0, 5)),
    c(seq(0, 40, by = 1 / 32), 1e-6, 39.99, 40, 45, 199.9, 200, 300)
  )
  for (i in seq_along(cases)) {
    c <- cases[[i]]
    compiled <- run_from_seed(40 + i, function() call_routine("_zelko_rkgcpp", length(c), 1, c))
    oracle <- run_from_seed(40 + i, function() ref_rkgcpp(length(c), 1, c))
    if (nzchar(Sys.getenv("ZELKO_VALGRIND"))) {
      # the decisions, and so the stream, are the same; values may differ in
      # the last bit (see above)
      expect_equal(compiled$value, oracle$value, tolerance = 1e-14, info = i)
      expect_identical(compiled$seed, oracle$seed, info = i)
    } else {
      expect_identical(compiled, oracle, info = i)
    }
    # Element by element in separate calls, the same stream.
    one_by_one <- run_from_seed(40 + i, function() vapply(c, function(ci) rkg(1, 1, ci), 0))
    expect_identical(one_by_one, compiled, info = i)
  }
})
