# Layers: each folder's sources form one static library (corvane_<layer>) that
# links exactly the layers it declares, so a file that calls into a layer
# above its own fails to link. Sources are globbed: a new .cpp in a folder
# belongs to that folder's layer without a CMake edit.
#
#   corvane_layer(<layer> [GUI] [DIR <subfolder>] [TARGET <target>]
#                 [FILES <file>...] [EXCLUDE <file.cpp>...] DEPENDS <layer>...)
#
# FILES takes only the listed files of the folder (the rest stays with the
# folder's own layer): a .cpp with its header, or a header alone. The same
# layer may take files from several folders.
# GUI layers are built with CORVANE_GUI only and their folder defaults to gui/.
# TARGET adopts an existing library instead of making corvane_<layer>.
# Keep each call on one line: .ci/check-layers reads these lines to check
# every #include against the declared dependencies.
define_property(DIRECTORY PROPERTY CORVANE_CLAIMED
  BRIEF_DOCS "Sources of this folder that a FILES layer took")

function(corvane_layer layer)
  cmake_parse_arguments(ARG "GUI" "DIR;TARGET" "FILES;EXCLUDE;DEPENDS" ${ARGN})
  if(ARG_GUI AND NOT CORVANE_GUI)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIR)
    set(dir ${dir}/${ARG_DIR})
  elseif(ARG_GUI)
    set(dir ${dir}/gui)
  endif()

  if(ARG_FILES)
    list(TRANSFORM ARG_FILES PREPEND ${dir}/ OUTPUT_VARIABLE sources)
    set_property(DIRECTORY APPEND PROPERTY CORVANE_CLAIMED ${sources})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(ARG_GUI)
      file(GLOB extra CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.qrc)  # for moc and rcc
      list(APPEND sources ${extra})
    endif()
    get_property(claimed DIRECTORY PROPERTY CORVANE_CLAIMED)
    list(TRANSFORM ARG_EXCLUDE PREPEND ${dir}/)
    list(REMOVE_ITEM sources ${claimed} ${ARG_EXCLUDE} "")
  endif()

  set(target corvane_${layer})
  if(ARG_TARGET)
    set(target ${ARG_TARGET})
  endif()
  if(NOT TARGET ${target})
    add_library(${target} STATIC)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  endif()
  if(NOT ARG_TARGET)
    target_sources(${target} PRIVATE ${sources})
  endif()
  list(TRANSFORM ARG_DEPENDS PREPEND corvane_)
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  if(ARG_GUI)
    target_link_libraries(${target} PUBLIC Qt6::Widgets Qt6::Network)
  endif()
endfunction()
