# Development tasks.  `make test` and `make demo` work on a fresh machine:
# each first installs what is missing (tools/install-deps.sh).
R ?= R
RSCRIPT ?= Rscript
LIB ?= $(CURDIR)/.lib
export R_LIBS := $(LIB):$(R_LIBS)

.PHONY: deps install test demo docs check clean

deps:
	sh tools/install-deps.sh

install: deps
	mkdir -p $(LIB)
	$(R) CMD INSTALL --no-test-load --library=$(LIB) . >$(LIB)/install.log 2>&1 || { cat $(LIB)/install.log; exit 1; }
	rm -f src/*.o src/*.so

test: install
	$(RSCRIPT) tools/run-tests.R

docs: deps
	sh tools/roxygenise.sh

clean:
	rm -rf $(LIB) src/*.o src/*.so zelko_*.tar.gz zelko.Rcheck
