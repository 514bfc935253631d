# Layers: each folder's sources form one static library (corvane_<layer>)
# that links exactly the layers it declares, so a file that calls into a
# layer it does not declare fails to link. Sources are globbed: a new .cpp
# in a folder belongs to that folder's layer without a CMake edit. A
# folder's Main.cpp is its program's and stays out of the library.
#
#   corvane_layer(<layer> [GUI] DEPENDS <layer>... [LIBS <library>...])
#
# One call in each folder's CMakeLists.txt, on one line: the layer check
# (scripts/check-layers.py) reads these lines to check every #include
# against the declared dependencies. GUI layers live in gui/ folders and
# are built with CORVANE_GUI only. LIBS are outside libraries the layer
# links (its users inherit them).
function(corvane_layer layer)
  cmake_parse_arguments(ARG "GUI" "" "DEPENDS;LIBS" ${ARGN})
  if(ARG_GUI AND NOT CORVANE_GUI)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(ARG_GUI)
    file(GLOB extra CONFIGURE_DEPENDS ${dir}/*.qrc)  # for rcc
    list(APPEND sources ${extra})
  endif()
  list(REMOVE_ITEM sources ${dir}/Main.cpp)

  set(target corvane_${layer})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  list(TRANSFORM ARG_DEPENDS PREPEND corvane_)
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} ${ARG_LIBS})
  if(ARG_GUI)
    target_link_libraries(${target} PUBLIC Qt6::Widgets Qt6::Network)
  endif()
endfunction()
