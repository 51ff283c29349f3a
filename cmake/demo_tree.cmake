# cmake -DSOURCE=<demo folder> -DTREE=<built demo folder> -DGENERATED=<name;name...> -P demo_tree.cmake
#   Lays out the built demo folder: TREE/assets holds a link to each file and folder of SOURCE/assets, beside the
#   folders the build writes there (GENERATED: pictures, sounds, movies, fonts, the model); every other entry of
#   SOURCE (the play scripts) is linked as it is. The checkout is only read, so a read-only one builds. Run on
#   every build: a file added to or removed from the demo's folders is picked up without configuring again.
cmake_minimum_required(VERSION 3.25)

# link_entries(FROM TO SKIP...): a link TO/<name> -> FROM/<name> for each entry of FROM not named in SKIP; links in
# TO whose entry is gone from FROM, or that carry a skipped name, are removed.
function(link_entries from to)
  set(skip ${ARGN})
  file(MAKE_DIRECTORY ${to})
  file(GLOB entries RELATIVE ${from} LIST_DIRECTORIES true ${from}/*)
  foreach(name IN LISTS entries)
    if(name IN_LIST skip)
      continue()
    endif()
    set(link ${to}/${name})
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} target)
      if(target STREQUAL ${from}/${name})
        continue()
      endif()
    endif()
    if(EXISTS ${link} AND NOT IS_SYMLINK ${link})
      message(FATAL_ERROR "demo tree: ${link} is in the way of the link to ${from}/${name}")
    endif()
    file(REMOVE ${link})
    file(CREATE_LINK ${from}/${name} ${link} SYMBOLIC)
  endforeach()
  file(GLOB present RELATIVE ${to} LIST_DIRECTORIES true ${to}/*)
  foreach(name IN LISTS present)
    if(IS_SYMLINK ${to}/${name} AND (name IN_LIST skip OR NOT EXISTS ${from}/${name}))
      file(REMOVE ${to}/${name})
    endif()
  endforeach()
endfunction()

link_entries(${SOURCE} ${TREE} assets)
link_entries(${SOURCE}/assets ${TREE}/assets ${GENERATED})
# Folders left in the checkout by older builds, which wrote there, are not used: the build's own are.
foreach(name IN LISTS GENERATED)
  if(EXISTS ${SOURCE}/assets/${name})
    message(STATUS "demo tree: ${SOURCE}/assets/${name} is left from an older build and not used; it may be removed")
  endif()
endforeach()
