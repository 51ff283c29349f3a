# cmake -DOUT=<generated .cpp> -DFUNCTION=<name> "-DINPUTS=<file>;<file>..." -P embed_seeds.cmake
#   Writes a C++ source whose function FUNCTION() returns the bytes of every input file, so that files of the
#   tests (model fixtures encoded at build time, hand-written documents) become a fuzz target's seeds.
set(body "")
foreach(input IN LISTS INPUTS)
  file(READ ${input} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  get_filename_component(name ${input} NAME)
  string(APPEND body "      std::string(\"${escaped}\", ${size}),  // ${name}\n")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from files of the tests; edit those instead.\n#include <string>\n#include <vector>\n\nstd::vector<std::string> ${FUNCTION}() {\n  return {\n${body}  };\n}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
