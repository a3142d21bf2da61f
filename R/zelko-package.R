#' zelko: exact KG, inverse-Gaussian and GIG(-3/2) variates
#'
#' Exact draws from the KG(b, c) laws, inverse-Gaussian and GIG(-3/2) draws,
#' and the inverse-Gaussian and GIG(+-3/2) distribution functions, all from
#' R's own random number generator.
#'
#' @keywords internal
#' @useDynLib zelko, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom stats pnorm
"_PACKAGE"
