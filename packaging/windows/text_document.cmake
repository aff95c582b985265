# A text document that a Windows user opens with a double click: lines
# ended in CR LF, and text with letters outside ASCII marked as UTF-8 by a
# byte order mark, as Notepad reads it best.
#
#   cmake -DIN=<text or man page> -DOUT=<file.txt> [-DGROFF=<groff>] -P text_document.cmake
#
# With GROFF, IN is a man page and is rendered as plain ASCII text, 78
# columns wide, without the overstrikes of bold and underlined words.
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-o -P-u -rLL=78n ${IN}
    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE failed)
  if(failed OR errors)
    message(FATAL_ERROR "${IN} did not render: ${errors}")
  endif()
else()
  file(READ ${IN} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(REGEX MATCH "[^\t\r\n -~]" wide "${text}")
if(wide)
  string(ASCII 239 187 191 bom)
  set(text "${bom}${text}")
endif()
file(WRITE ${OUT} "${text}")
