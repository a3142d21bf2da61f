# A million KG(1, c) draws for a few c under a fixed seed: sample moments
# beside the exact ones, the time per draw, and a figure of the draws against
# the density and the distribution function.
#
# The figure goes to the file named by the environment variable
# ZELKO_DEMO_PNG (default "zelko-demo.png" in the session's temporary
# directory, so that running the demo leaves nothing in the package sources).
library(zelko)

n <- 1e6
tilts <- c(0, 1, 5)
png_file <- Sys.getenv("ZELKO_DEMO_PNG", file.path(tempdir(), "zelko-demo.png"))

set.seed(2026)
draws <- list()
rows <- list()
for (c in tilts) {
  seconds <- system.time(x <- rkg(n, b = 1, c = c))[["elapsed"]]
  draws[[as.character(c)]] <- x
  rows[[length(rows) + 1L]] <- data.frame(
    c = c,
    mean = mean(x), kg_mean = kg_mean(1, c),
    var = var(x), kg_var = kg_var(1, c),
    ns_per_draw = 1e9 * seconds / n)
}
cat(sprintf("%g draws of KG(1, c) under set.seed(2026):\n\n", n))
print(do.call(rbind, rows), digits = 5, row.names = FALSE)

png(png_file, width = 1500, height = 900, res = 150)
op <- par(mfrow = c(2, length(tilts)), mar = c(4, 4, 2.5, 1), las = 1)
for (c in tilts) {
  x <- draws[[as.character(c)]]
  upper <- quantile(x, 0.995)
  hist(x[x <= upper], breaks = 120, freq = FALSE, col = "grey85", border = "grey60",
       main = sprintf("KG(1, %g): histogram and dkg", c), xlab = "x")
  curve(dkg(x, c = c) / pkg(upper, c = c), from = 1e-4, to = upper, n = 400,
        add = TRUE, col = "firebrick", lwd = 2)
}
for (c in tilts) {
  x <- draws[[as.character(c)]]
  grid <- seq(0, quantile(x, 0.995), length.out = 300)
  plot(grid, ecdf(x)(grid), type = "s", lwd = 3, col = "grey60",
       main = sprintf("KG(1, %g): ECDF and pkg", c), xlab = "x", ylab = "P(X <= x)")
  lines(grid, pkg(grid, c = c), col = "firebrick", lwd = 1.5, lty = 2)
}
par(op)
invisible(dev.off())
cat(sprintf("\nfigure written to %s\n", png_file))
