# The manual page dosview(1): view(1) under the name the Debian package
# puts on PATH. Run as cmake -DSOURCE=view.1 -DOUTPUT=dosview.1 -P this.
file(READ ${SOURCE} page)
string(REGEX REPLACE "^\\.TH VIEW 1" ".TH DOSVIEW 1" page "${page}")
string(REPLACE ".SH NAME\nview \\- " ".SH NAME\ndosview \\- " page "${page}")
string(REPLACE ".SH SYNOPSIS\n.B view\n" ".SH SYNOPSIS\n.B dosview\n" page "${page}")
string(REPLACE ".br\n.B view\n.BR \\-\\-help" ".br\n.B dosview\n.BR \\-\\-help" page "${page}")
if(NOT page MATCHES "^\\.TH DOSVIEW 1" OR NOT page MATCHES "\\.SH NAME\ndosview \\\\- ")
  message(FATAL_ERROR "${SOURCE}: its .TH or NAME line is not in the expected form")
endif()
file(WRITE ${OUTPUT} "${page}")
