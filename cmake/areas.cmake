# cv_area(NAME [DEPS area...]) builds src/areas/NAME into the static library cv_area_NAME from
# every .cpp there except the tests, linked to the common helpers and to the areas it names.
# An area folder without sources yet is skipped.
function(cv_area name)
  cmake_parse_arguments(AREA "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  if(NOT sources)
    return()
  endif()
  add_library(cv_area_${name} STATIC ${sources})
  target_link_libraries(cv_area_${name} PUBLIC cv_common)
  foreach(dep IN LISTS AREA_DEPS)
    target_link_libraries(cv_area_${name} PUBLIC cv_area_${dep})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY CV_AREA_LIBS cv_area_${name})
  set_property(GLOBAL APPEND PROPERTY CV_AREA_NAMES ${name})
endfunction()
