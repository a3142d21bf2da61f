# Development tasks.  `make test` and `make demo` work on a fresh machine:
# each first installs what is missing (tools/install-deps.sh).
R ?= R
RSCRIPT ?= Rscript
LIB ?= $(CURDIR)/.lib
export R_LIBS := $(LIB):$(R_LIBS)

.PHONY: deps install test demo figure docs check clean

deps:
	sh tools/install-deps.sh

install: deps
	mkdir -p $(LIB)
	$(R) CMD INSTALL --no-test-load --library=$(LIB) . >$(LIB)/install.log 2>&1 || { cat $(LIB)/install.log; exit 1; }
	rm -f src/*.o src/*.so

test: install
	$(RSCRIPT) tools/run-tests.R

# the figure goes to zelko-demo.png, which .Rbuildignore and .gitignore keep
# out of the tarball and the repository
demo: install
	ZELKO_DEMO_PNG=zelko-demo.png $(RSCRIPT) demo/kg.R

# the README's figure, drawn by the demo
figure: install
	ZELKO_DEMO_PNG=man/figures/kg-demo.png $(RSCRIPT) demo/kg.R

# R CMD check --as-cran of the tarball built with its vignette, offline;
# fails on any ERROR or WARNING, and on any NOTE but the two that an offline
# machine without a TeX installation causes (tools/check-notes.R).  The
# installed-size threshold is raised from 5 to 8 MB: with R's default -g the
# shared library is 5.2 MB, of which 4.8 MB are debugging symbols (0.37 MB
# stripped; stripping it instead would hide its registration from the
# compiled-code check).
check: deps
	rm -rf zelko_*.tar.gz zelko.Rcheck
	$(R) CMD build --no-manual . >/dev/null
	_R_CHECK_PKG_SIZES_THRESHOLD_=8 \
	_R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=0 _R_CHECK_FORCE_SUGGESTS_=false \
	  $(R) CMD check --as-cran --no-manual zelko_*.tar.gz
	$(RSCRIPT) tools/check-notes.R zelko.Rcheck/00check.log

docs: deps
	sh tools/install-deps.sh roxygen2 pkgbuild
	sh tools/roxygenise.sh

clean:
	rm -rf $(LIB) src/*.o src/*.so zelko_*.tar.gz zelko.Rcheck

# Benchmarks against the floor and the peer packages (peers that are not
# installed are skipped), results as markdown on stdout: see bench/README.md.
# bench: every script in turn, the machine described once at the top.
# bench-gig, bench-fast, bench-dist: one script (IG/GIG samplers,
# rkg(method = "fast"), IG/GIG distribution functions).
# bench-profile: callgrind instruction profile of one rkg call (B, C).
BENCH_SCRIPTS = bench.R kg-fast.R gig.R dist.R kg-dist.R kg-real-b.R cb-gibbs.R cb-phi.R cb-law.R cb-group.R
.PHONY: bench bench-gig bench-fast bench-dist bench-profile
bench: install
	$(RSCRIPT) -e 'source("bench/common.R")'
	for s in $(BENCH_SCRIPTS); do ZELKO_BENCH_ALL=1 $(RSCRIPT) bench/$$s || exit 1; done
bench-gig: install
	$(RSCRIPT) bench/gig.R
bench-fast: install
	$(RSCRIPT) bench/kg-fast.R
bench-dist: install
	$(RSCRIPT) bench/dist.R
bench-profile: install
	sh bench/profile.sh $(or $(B),1) $(or $(C),0)

# Robustness checks (README, "Development: memory and sanitizer checks").
# fuzz: the argument fuzzer, FUZZ_CALLS calls or FUZZ_SECONDS, seed FUZZ_SEED;
# then the fuzzer of the exported functions (tools/fuzz-interface.R).
# asan, valgrind, gctorture: tools/memory-checks.sh, each on a private copy
# of the package installed into its own library under $(CHECKS_DIR).
FUZZ_CALLS ?= 20000
FUZZ_SECONDS ?= 600
FUZZ_SEED ?= 1
# then tools/fuzz-interface.R, the fuzzer of the exported d/p/q/r functions:
# about 5 ms a call natively, capped at FUZZ_INTERFACE_SECONDS
FUZZ_INTERFACE_CALLS ?= 20000
FUZZ_INTERFACE_SECONDS ?= 110
CHECKS_DIR ?= $(or $(TMPDIR),/tmp)/zelko-checks
.PHONY: fuzz asan valgrind gctorture
# A call that never returns (a hang in compiled code, which R's time limit
# cannot stop) ends the interface fuzzer after FUZZ_INTERFACE_TIMEOUT
# seconds, as a failure: its progress file in R's session temporary
# directory names the call.
FUZZ_INTERFACE_TIMEOUT ?= 900
fuzz: install
	$(RSCRIPT) tools/fuzz.R $(FUZZ_CALLS) $(FUZZ_SECONDS) $(FUZZ_SEED)
	timeout $(FUZZ_INTERFACE_TIMEOUT) $(RSCRIPT) tools/fuzz-interface.R $(FUZZ_INTERFACE_CALLS) $(FUZZ_INTERFACE_SECONDS) $(FUZZ_SEED) || \
	  { echo "fuzz-interface: failed, or still running after $(FUZZ_INTERFACE_TIMEOUT) s"; exit 1; }
asan valgrind gctorture: deps
	WORK=$(CHECKS_DIR)/$@ LIB=$(LIB) R=$(R) sh tools/memory-checks.sh $@
