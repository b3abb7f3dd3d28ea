# cmake -DREADME=<firmware/README.md> -DNAME=<file name> -DOUT=<file> -P extract_example.cmake
# Writes the asm block that follows the line "<!-- NAME -->" in the README, as
# the user copies it from there.
file(READ "${README}" text)
set(marker "<!-- ${NAME} -->\n```asm\n")
string(FIND "${text}" "${marker}" start)
if(start LESS 0)
  message(FATAL_ERROR "${README} has no example marked <!-- ${NAME} -->")
endif()
string(LENGTH "${marker}" marker_length)
math(EXPR start "${start} + ${marker_length}")
string(SUBSTRING "${text}" ${start} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} example)
file(WRITE "${OUT}" "${example}")
