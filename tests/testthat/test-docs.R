# The help pages as a reader sees them.

# Every \eqn and \deqn whose LaTeX has a macro gives a plain-text form as its
# second argument: without one, the terminal shows the LaTeX with the
# backslashes dropped (\sinh\sqrt{s/2} reads "sinhsqrt{s/2}").
test_that("every formula in the help pages has a plain-text form", {
  db <- tools::Rd_db("zelko")
  skip_if(length(db) == 0L, "help pages not installed")
  latex_only <- character(0)
  walk <- function(x, page) {
    tag <- attr(x, "Rd_tag")
    if (!is.null(tag) && tag %in% c("\\eqn", "\\deqn")) {
      latex <- paste(unlist(x[[1L]]), collapse = "")
      if (length(x) < 2L && grepl("\\", latex, fixed = TRUE)) {
        latex_only <<- c(latex_only, sprintf("%s: %s", page, latex))
      }
    } else if (is.list(x)) {
      for (el in x) walk(el, page)
    }
  }
  for (page in names(db)) walk(db[[page]], page)
  expect_identical(latex_only, character(0))
})

test_that("the package help page links every exported function", {
  db <- tools::Rd_db("zelko")
  skip_if(length(db) == 0L, "help pages not installed")
  links <- character(0)
  walk <- function(x) {
    if (identical(attr(x, "Rd_tag"), "\\link")) links <<- c(links, paste(unlist(x), collapse = ""))
    if (is.list(x)) for (el in x) walk(el)
  }
  walk(db[["zelko-package.Rd"]])
  expect_identical(setdiff(sort(getNamespaceExports("zelko")), links), character(0))
})

test_that("citation(\"zelko\") works without warnings and cites the package and the method", {
  expect_silent(cit <- utils::citation("zelko"))
  expect_true(any(grepl("zelko", format(cit, style = "text"))))
  expect_true(any(grepl("Devroye", format(cit, style = "text"))))
})
