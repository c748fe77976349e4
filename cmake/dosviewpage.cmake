# The manual page dosview(1): view(1) under the name the Debian package
# puts on PATH, the command named dosview wherever one is typed or named
# (synopsis, text, the --version line, examples). NOTES keeps view, since
# it tells the two names apart. Run as
# cmake -DSOURCE=view.1 -DOUTPUT=dosview.1 -P this.
file(READ ${SOURCE} page)
string(FIND "${page}" "\n.SH NOTES\n" notes)
if(notes EQUAL -1)
  message(FATAL_ERROR "${SOURCE}: no NOTES section")
endif()
string(SUBSTRING "${page}" 0 ${notes} body)
string(SUBSTRING "${page}" ${notes} -1 rest)

# A first line '\" t asks for the table preprocessor: it stays first.
string(REGEX REPLACE "^('[^\n]*\n|)\\.TH VIEW 1" "\\1.TH DOSVIEW 1" body "${body}")
string(REPLACE ".SH NAME\nview \\- " ".SH NAME\ndosview \\- " body "${body}")
# Whole lines: each pattern runs twice, since two neighbouring lines share
# the newline between them and one pass takes only every other.
function(replace_lines pattern replacement)
  foreach(pass 1 2)
    string(REGEX REPLACE "\n${pattern}\n" "\n${replacement}\n" body "${body}")
  endforeach()
  set(body "${body}" PARENT_SCOPE)
endfunction()
# The command in running text: a line of its own in bold, or bold before
# punctuation; the version line; and every command line of the examples.
replace_lines("\\.B view" ".B dosview")
replace_lines("\\.BR view([ .][^\n]*)" ".BR dosview\\1")
replace_lines("([^.\n][^\n]* |)view( [^\n]*|)" "\\1dosview\\2")
string(REPLACE "\" | view\"" "\" | dosview\"" body "${body}")
string(REPLACE "\"view (dosview) " "\"dosview (dosview) " body "${body}")

if(NOT body MATCHES "^('[^\n]*\n|)\\.TH DOSVIEW 1" OR NOT body MATCHES "\\.SH NAME\ndosview \\\\- ")
  message(FATAL_ERROR "${SOURCE}: its .TH or NAME line is not in the expected form")
endif()
file(WRITE ${OUTPUT} "${body}${rest}")
