library(testthat)
library(zelko)

test_check("zelko")
