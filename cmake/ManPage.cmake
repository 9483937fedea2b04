# Writes a manual page for tarvik from the usage texts the built executable prints, so the page
# and `--help` cannot drift apart.
#   cmake -DTARVIK=<executable> -DVERSION=<version> -DOUTPUT=<tarvik.1> -P ManPage.cmake
set(page ".TH TARVIK 1 \"\" \"tarvik ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\ntarvik \\- language server, linter and formatter for q and k\n")
foreach(section "" check format parse)
  if(section STREQUAL "")
    set(args --help)
    set(title DESCRIPTION)
  else()
    set(args ${section} --help)
    string(TOUPPER "tarvik ${section}" title)
  endif()
  execute_process(COMMAND "${TARVIK}" ${args} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TARVIK} ${args} failed")
  endif()
  # roff: backslashes doubled, a leading dot or quote kept literal.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(APPEND page ".SH \"${title}\"\n.nf\n${text}.fi\n")
endforeach()
file(WRITE "${OUTPUT}" "${page}")
