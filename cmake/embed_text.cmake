# cmake -DIN=<text file> -DOUT=<generated .cpp> -DSYMBOL=<name> -P embed_text.cmake
#   Writes a C++ source defining QB50::<SYMBOL> as a null-terminated copy of the text file, so that built-in
#   scripts live as ordinary source files in the repository and inside the program.
file(READ ${IN} text)
string(FIND "${text}" ")qb_embed\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw-string delimiter")
endif()
file(WRITE ${OUT}.tmp "// Generated from ${IN}; edit that file instead.\nnamespace QB50 {\nextern const char ${SYMBOL}[];\nconst char ${SYMBOL}[] = R\"qb_embed(${text})qb_embed\";\n}  // namespace QB50\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
