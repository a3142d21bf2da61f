# .Call of a registered routine by its registered name.
call_routine <- function(name, ...) .Call(name, ..., PACKAGE = "zelko")
