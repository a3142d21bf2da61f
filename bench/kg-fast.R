# rkg(method = "fast") against rkg's default method and the Polya-Gamma
# samplers pgdraw::pgdraw and BayesLogit::rpg: nanoseconds per variate and
# ratios (method: bench/common.R).  Run from the
# package root against the installed zelko (`make bench-fast`); results go
# to stdout as markdown tables, which bench/README.md records.
#
#   ZELKO_BENCH_REPS   rounds per comparison (default 7)
source("bench/common.R")

reps <- bench_reps(7)
set.seed(20261216)
have <- peers_available(c("pgdraw", "BayesLogit"))
have_pgdraw <- have[["pgdraw"]]
have_rpg <- have[["BayesLogit"]]
ratio <- function(t, num, den) round(median_ratio(t, num, den), 2)

cat("## rkg(method = \"fast\") (bench/kg-fast.R)\n\n")
cat("Rounds per comparison:", reps, "\n\n")

peer_exprs <- function(b, cc) {
  out <- list()
  if (have_pgdraw) out$pgdraw <- bquote(pgdraw::pgdraw(.(b), .(cc)))
  if (have_rpg) out$rpg <- bquote(BayesLogit::rpg(length(.(cc)), .(b), .(cc)))
  out
}

## 1. b = 1, a c per element drawn from U(0, 5) ------------------------------
cat("### b = 1, c ~ U(0, 5) per element, n = 1e6\n\n")
n <- 1e6
cv <- runif(n, 0, 5)
t <- interleaved(c(alist(fast = rkg(n, 1, cv, method = "fast"), default = rkg(n, 1, cv)),
                   peer_exprs(1, quote(cv))), reps)
row <- data.frame(fast_ns = ns(t[, "fast"], n), default_ns = ns(t[, "default"], n),
                  fast_vs_default = ratio(t, "fast", "default"))
if (have_pgdraw) row <- cbind(row, pgdraw_ns = ns(t[, "pgdraw"], n), fast_vs_pgdraw = ratio(t, "fast", "pgdraw"))
if (have_rpg) row <- cbind(row, rpg_ns = ns(t[, "rpg"], n), fast_vs_rpg = ratio(t, "fast", "rpg"))
md_table(row)

## 2. Scalar c --------------------------------------------------------------
cat("### Scalar b and c\n\n")
rows <- list()
for (b in c(1, 2, 10)) {
  # b = 10: 2e4 draws, as rpg takes about 0.1 ms per PG(10, c) variate
  n <- if (b == 1) 1e6 else if (b == 2) 2e5 else 2e4
  for (c in c(0, 1, 10, 100)) {
    cc <- rep(c, n)  # the peers take c per element
    t <- interleaved(c(alist(fast = rkg(n, b, c, method = "fast"), default = rkg(n, b, c)),
                       peer_exprs(b, quote(cc))), reps)
    row <- data.frame(b = b, c = c, n = n, fast_ns = ns(t[, "fast"], n),
                      default_ns = ns(t[, "default"], n), fast_vs_default = ratio(t, "fast", "default"))
    if (have_pgdraw) row <- cbind(row, fast_vs_pgdraw = ratio(t, "fast", "pgdraw"))
    if (have_rpg) row <- cbind(row, fast_vs_rpg = ratio(t, "fast", "rpg"))
    rows[[length(rows) + 1L]] <- row
  }
}
md_table(do.call(rbind, rows))

## 3. Acceptance and generator words per KG(1, c) draw -------------------------
# Acceptance: the mass of f_c, sinh(u)/u with u = |c|/2 inverted, over the
# envelope's mass (the envelope of the plain-R transcription).  Words: the
# 32-bit Mersenne-Twister outputs a draw consumes (a uniform takes one, a
# normal by inversion two, an exponential one or a few), counted by replaying
# the stream with runif(1) until the generator state matches.
source("tests/testthat/helper-transcription-kg-fast.R")
acceptance <- function(c) {
  e <- kgf_envelope(c)
  u <- abs(c) / 2
  log_mass_f <- if (u == 0) 0 else log(u) - u - log1p(-exp(-2 * u)) + log(2)
  log_mass_D <- if (e$one_piece) {
    alpha <- 1 - e$delta
    log(kgf_eight_over_e / e$delta / (2 * sqrt(alpha))) - abs(c) * sqrt(alpha) / 2
  } else {
    log(4 * pi^2 / e$z) - e$z * e$t + log1p((1 - e$p_right) / e$p_right)
  }
  exp(log_mass_f - log_mass_D)
}
words_per_draw <- function(c, m = 2e4) {
  set.seed(1)
  rkg(m, 1, c, method = "fast")
  after <- .Random.seed
  set.seed(1)
  words <- 0
  while (!identical(.Random.seed, after)) {
    runif(1)
    words <- words + 1
  }
  words / m
}
cat("### Acceptance and generator words per KG(1, c) draw (fast)\n\n")
cs <- c(0, 1, 5, 10, 10.999, 11, 20, 100, 1e4)
md_table(data.frame(c = cs, acceptance = round(vapply(cs, acceptance, 0), 4),
                    words_per_draw = round(vapply(cs, words_per_draw, 0), 2)))
