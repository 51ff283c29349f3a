# Imported targets for the Debian packages the engine uses (see scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

foreach(pc IN ITEMS sdl2 x11 luajit zlib libpng libjpeg libopenjp2 ogg vorbis vorbisfile vorbisenc
                    theoradec theoraenc protobuf-lite nettle tinyxml sqlite3 libcurl pixman-1 nlohmann_json)
  string(MAKE_C_IDENTIFIER ${pc} id)
  pkg_check_modules(DEP_${id} REQUIRED IMPORTED_TARGET GLOBAL ${pc})
  add_library(dep::${pc} ALIAS PkgConfig::DEP_${id})
endforeach()

# Each codec library's own dependencies, linked after it: the fuzz build links static, instrumented copies of
# them (fuzz/build-codecs), whose pkg-config files leave these to the static link.
target_link_libraries(PkgConfig::DEP_vorbis INTERFACE PkgConfig::DEP_ogg m)
target_link_libraries(PkgConfig::DEP_vorbisfile INTERFACE PkgConfig::DEP_vorbis)
target_link_libraries(PkgConfig::DEP_vorbisenc INTERFACE PkgConfig::DEP_vorbis)
target_link_libraries(PkgConfig::DEP_theoradec INTERFACE PkgConfig::DEP_ogg)
target_link_libraries(PkgConfig::DEP_theoraenc INTERFACE PkgConfig::DEP_theoradec)
