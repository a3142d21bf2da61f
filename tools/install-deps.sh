#!/bin/sh
# Installs the R packages that building, testing and checking zelko need and
# that are missing, and pandoc for the vignette.  As root on Debian/Ubuntu it
# takes Debian's prebuilt r-cran-* packages and pandoc; otherwise, or for
# whatever apt cannot provide, it installs from CRAN into the user's library.
#   tools/install-deps.sh [package ...]   (default: the packages below)
set -e
pkgs="${*:-Rcpp testthat statmod processx Rmpfr knitr rmarkdown future future.apply posterior loo coda betareg rstantools lme4 bayesplot rstanarm marginaleffects collapse withr Matrix glmmTMB}"

# R CMD check --as-cran compacts the vignette's PDFs with qpdf, and warns
# without it.
if [ $# -eq 0 ] && ! command -v qpdf >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing: qpdf"
    apt-get update -qq >/dev/null 2>&1 || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qpdf >/dev/null 2>&1 ||
      echo "could not install qpdf: R CMD check --as-cran warns without it" >&2
  else
    echo "qpdf is missing: R CMD check --as-cran warns without it" >&2
  fi
fi

# The vignette is rendered by rmarkdown, which runs pandoc.
if [ $# -eq 0 ] && ! command -v pandoc >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing: pandoc"
    apt-get update -qq >/dev/null 2>&1 || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends pandoc >/dev/null 2>&1 ||
      echo "could not install pandoc: R CMD build needs it for the vignette" >&2
  else
    echo "pandoc is missing: R CMD build needs it for the vignette (or use --no-build-vignettes)" >&2
  fi
fi

# The packages of the list that are missing, or older than needed:
# marginaleffects works on posterior draws through collapse >= 2.0.18,
# newer than some distributions' package (then installed from CRAN).
missing_of() {
  Rscript --vanilla -e '
    p <- commandArgs(TRUE)
    least <- c(collapse = "2.0.18")
    usable <- function(x) requireNamespace(x, quietly = TRUE) &&
      (is.na(least[x]) || utils::packageVersion(x) >= least[x])
    cat(p[!vapply(p, usable, logical(1))])' "$@"
}
missing=$(missing_of $pkgs)
[ -z "$missing" ] && exit 0
echo "installing: $missing"

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  debs=""
  for p in $missing; do debs="$debs r-cran-$(echo "$p" | tr 'A-Z' 'a-z')"; done
  apt-get update -qq >/dev/null 2>&1 || true
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $debs >/dev/null 2>&1 ||
    for d in $debs; do
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$d" >/dev/null 2>&1 || true
    done
  missing=$(missing_of $missing)
  [ -z "$missing" ] && exit 0
fi

# Not --vanilla here: CRAN's mirror comes from the site or user profile.
Rscript -e '
  lib <- Sys.getenv("R_LIBS_USER")
  if (!file.access(.libPaths()[1], 2) == 0) {
    dir.create(lib, recursive = TRUE, showWarnings = FALSE)
    .libPaths(c(lib, .libPaths()))
  }
  repos <- getOption("repos")
  if (is.null(repos) || !length(repos) || any(repos %in% c("", "@CRAN@")))
    stop("no CRAN mirror is configured: set options(repos = ...) in R, ",
         "for instance in ~/.Rprofile, and run this again", call. = FALSE)
  install.packages(commandArgs(TRUE), repos = repos)
  p <- commandArgs(TRUE)
  bad <- p[!vapply(p, requireNamespace, logical(1), quietly = TRUE)]
  if (length(bad)) stop("could not install: ", paste(bad, collapse = " "))' $missing
