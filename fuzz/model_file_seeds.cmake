# cmake -DOUT=<generated .cpp> "-DINPUTS=<file>;<file>..." -P model_file_seeds.cmake
#   Writes a C++ source whose ModelFileFixtureSeeds() returns the bytes of every input file, so that the
#   model fixtures, encoded at build time, are the model-file fuzz target's seeds.
set(body "")
foreach(input IN LISTS INPUTS)
  file(READ ${input} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  get_filename_component(name ${input} NAME)
  string(APPEND body "      std::string(\"${escaped}\", ${size}),  // ${name}\n")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from the encoded model fixtures; edit those instead.\n#include <string>\n#include <vector>\n\nstd::vector<std::string> ModelFileFixtureSeeds() {\n  return {\n${body}  };\n}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
