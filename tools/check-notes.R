# Reads an R CMD check log and fails on every ERROR, WARNING or NOTE except
# those an offline machine causes.  `make check` runs it after
# `R CMD check --as-cran`:
#   Rscript tools/check-notes.R zelko.Rcheck/00check.log
#
# Offline, R CMD check cannot reach the package repositories: its look-ups
# print "unable to access index for repository ..." and "cannot open URL
# ..." and mark their check with a NOTE or WARNING that says nothing about
# the package.  A flagged check whose every line of detail is of that kind
# passes; any other line of detail fails the run.
offline_lines <- c(
  "^Warning: unable to access index for repository ",
  "^  cannot open URL ",
  "^Warning in .*: unable to access index for repository"
)

log_file <- commandArgs(TRUE)[1]
lines <- readLines(log_file, warn = FALSE)
starts <- grep("^\\* ", lines)
ends <- c(starts[-1] - 1L, length(lines))
status_pattern <- "(ERROR|WARNING|NOTE)$"
problems <- character(0)
for (k in seq_along(starts)) {
  entry <- lines[starts[k]:ends[k]]
  # The status ends the heading line ("* checking ... NOTE") or, when the
  # check printed something first, stands on a line of its own (" WARNING").
  flagged <- grepl(paste0("\\.\\.\\. .*", status_pattern), entry[1]) |
    c(FALSE, grepl(paste0("^ ", status_pattern), entry[-1]))
  if (!any(flagged)) next
  detail <- entry[-c(1L, which(flagged))]
  detail <- detail[nzchar(trimws(detail))]
  offline <- Reduce(`|`, lapply(offline_lines, grepl, x = detail), rep(FALSE, length(detail)))
  if (length(detail) == 0L || !all(offline)) problems <- c(problems, entry)
}
if (length(problems)) {
  writeLines(c("R CMD check flagged:", problems))
  quit(status = 1)
}
cat("R CMD check: no ERROR, WARNING or NOTE but those of an offline machine\n")
