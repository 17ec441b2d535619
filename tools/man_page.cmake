# Writes the orv man page from the tool's own help: help2man for the synopsis and options, plus a
# COMMANDS section with each subcommand's --help. Run as:
#   cmake -DHELP2MAN=... -DTOOL=... -DOUTPUT=... -P man_page.cmake
foreach(var HELP2MAN TOOL OUTPUT)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(include "[COMMANDS]\n")
foreach(command check fmt replay synth record draw live)
  execute_process(COMMAND ${TOOL} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${TOOL} ${command} --help failed")
  endif()
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND include ".SS \"orv ${command}\"\n.nf\n${help}.fi\n")
endforeach()
string(APPEND include "[SEE ALSO]\nThe README.md of the orv sources; docs/session-format.md and docs/motion-script.md for the\nsession and motion script formats.\n")
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(WRITE ${dir}/orv.h2m "${include}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --section 1 --name "try body-motion configurations of the orv library"
          --include ${dir}/orv.h2m --output ${OUTPUT} ${TOOL}
  RESULT_VARIABLE failed ERROR_VARIABLE err)
if(failed)
  message(FATAL_ERROR "help2man failed: ${err}")
endif()
