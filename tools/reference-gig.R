# Reference values of the inverse-Gaussian, GIG(3/2) and GIG(-3/2) laws,
# computed once at high precision from their closed forms, for the test
# suite.  Run from the package root:
#   Rscript tools/reference-gig.R
# writes tests/testthat/fixtures/gig-reference.csv.  Needs Rmpfr.
#
# The laws are those of tools/gig-mpfr.R.  Each value is computed at `bits`
# bits and at twice as many, and the script stops unless the two agree to
# 1e-25 relative, so the stored doubles are correctly rounded to within that.
#
# Columns: law ("ig": IG(mean = p1, shape = p2); "gig_onehalf",
# "gig_negonehalf": GIG(+-3/2, a = p1, b = p2)), x, p1, p2, and the natural
# logarithms of P(X <= x), P(X > x) and the density at x, as doubles written
# with 17 significant digits.
source(file.path("tools", "gig-mpfr.R"))

reference <- function(law, x, p1, p2, bits = 512) {
  at <- function(prec) {
    r <- law_fun[[law]](mpfr(x, prec), mpfr(p1, prec), mpfr(p2, prec))
    c(r$lower, r$upper, r$log_density)
  }
  lo <- at(bits)
  hi <- at(2 * bits)
  gap <- asNumeric(abs(lo - hi) / pmax(abs(hi), 1))
  if (any(!is.finite(gap)) || max(gap) > 1e-25) {
    stop(sprintf("%s at (%g, %g, %g): precision not enough", law, x, p1, p2))
  }
  # a double rounded to nearest from the 2 * bits value, written in 17
  # significant digits, which read back as the same double
  sprintf("%.17g", asNumeric(hi))
}

# A grid over the stated range: x and the parameters from 1e-8 to 1e8, and
# for the inverse-Gaussian law mean/shape up to 1e12; the points near the
# body of each law (x at the mean times 0.5, 1, 2) besides.
decades <- 10^c(-8, -5, -2, 0, 2, 5, 8)
grid <- rbind(
  expand.grid(law = "ig", x = decades, p1 = decades, p2 = decades, stringsAsFactors = FALSE),
  expand.grid(law = "gig_onehalf", x = decades, p1 = decades, p2 = decades, stringsAsFactors = FALSE),
  expand.grid(law = "gig_negonehalf", x = decades, p1 = decades, p2 = decades, stringsAsFactors = FALSE)
)
grid <- grid[!(grid$law == "ig" & grid$p1 / grid$p2 > 1e12), ]
body <- expand.grid(law = "ig", ratio = c(0.5, 1, 2), p1 = c(1e-4, 1, 1e4), p2 = c(1e-4, 1, 1e4),
                    stringsAsFactors = FALSE)
body$x <- body$ratio * body$p1
# The reproducers of the tails that 1 - p and log(p) lost.
extra <- data.frame(
  law = c("ig", "ig", "ig", rep("gig_onehalf", 4)),
  x = c(100, 1.03, 1e-4, 0.02, 0.0085357, 100, 1),
  p1 = c(1, 1, 1, 1, 1, 1, 0.01),
  p2 = c(1, 1e5, 1, 1, 1, 1, 100)
)
grid <- rbind(grid, body[c("law", "x", "p1", "p2")], extra)
values <- t(mapply(reference, grid$law, grid$x, grid$p1, grid$p2))
out <- data.frame(grid, log_lower = values[, 1], log_upper = values[, 2], log_density = values[, 3])
write.csv(out, "tests/testthat/fixtures/gig-reference.csv", row.names = FALSE, quote = FALSE)
cat(nrow(out), "reference values written\n")
