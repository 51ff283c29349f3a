# Imported targets for the Debian packages the engine uses (see scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

foreach(pc IN ITEMS sdl2 x11 luajit zlib libpng libjpeg libopenjp2 ogg vorbis vorbisfile vorbisenc
                    theoradec theoraenc protobuf-lite nettle tinyxml sqlite3 libcurl pixman-1 nlohmann_json)
  string(MAKE_C_IDENTIFIER ${pc} id)
  pkg_check_modules(DEP_${id} REQUIRED IMPORTED_TARGET GLOBAL ${pc})
  add_library(dep::${pc} ALIAS PkgConfig::DEP_${id})
endforeach()

# The fuzz build links static, instrumented copies of the codec libraries (fuzz/build-codecs), whose pkg-config
# files leave each library's own dependencies to the static link: as imported static libraries that know what
# they need, they are linked in an order the linker resolves.
set(codec_needs_vorbis ogg)
set(codec_needs_vorbisfile vorbis)
set(codec_needs_vorbisenc vorbis)
set(codec_needs_theoradec ogg)
set(codec_needs_theoraenc theoradec)
foreach(pc IN ITEMS ogg vorbis vorbisfile vorbisenc theoradec theoraenc)
  list(GET DEP_${pc}_LINK_LIBRARIES 0 archive)
  if(archive MATCHES "\\.a$")
    add_library(codec_${pc} STATIC IMPORTED GLOBAL)
    set_target_properties(codec_${pc} PROPERTIES IMPORTED_LOCATION ${archive})
    if(DEFINED codec_needs_${pc})
      set_target_properties(codec_${pc} PROPERTIES INTERFACE_LINK_LIBRARIES codec_${codec_needs_${pc}})
    endif()
    set_target_properties(PkgConfig::DEP_${pc} PROPERTIES INTERFACE_LINK_LIBRARIES codec_${pc})
  endif()
endforeach()
if(TARGET codec_vorbis)
  set_property(TARGET codec_vorbis APPEND PROPERTY INTERFACE_LINK_LIBRARIES m)
endif()
