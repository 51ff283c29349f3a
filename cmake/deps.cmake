# Imported targets for the Debian packages the engine uses (see scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

foreach(pc IN ITEMS sdl2 x11 luajit zlib libpng libjpeg libopenjp2 ogg vorbis vorbisfile vorbisenc
                    theoradec theoraenc protobuf-lite nettle tinyxml sqlite3 libcurl pixman-1 nlohmann_json)
  string(MAKE_C_IDENTIFIER ${pc} id)
  pkg_check_modules(DEP_${id} REQUIRED IMPORTED_TARGET GLOBAL ${pc})
  add_library(dep::${pc} ALIAS PkgConfig::DEP_${id})
endforeach()
