# Builds the interface with Vite into the build directory and turns every built file into a
# C++ array, so the program carries its page and reads nothing from disk at run time.
#
#   cv_embed_page(<target>)  defines the static library <target> with cv::page::find.
find_program(CV_NPM npm REQUIRED)

function(cv_embed_page target)
  set(frontend ${CMAKE_SOURCE_DIR}/frontend)
  if(NOT EXISTS ${frontend}/node_modules/.bin/vite)
    message(FATAL_ERROR "frontend/node_modules is missing: run scripts/setup (it runs npm ci)")
  endif()
  set(dist ${CMAKE_BINARY_DIR}/page-dist)
  set(stamp ${CMAKE_BINARY_DIR}/page-dist.stamp)
  set(generated ${CMAKE_BINARY_DIR}/generated/page_files_data.cpp)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${frontend}/src/* ${frontend}/public/*)
  list(FILTER sources EXCLUDE REGEX "\\.test\\.ts$")

  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CV_NPM} run --silent build -- --outDir ${dist} --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    WORKING_DIRECTORY ${frontend}
    DEPENDS ${sources} ${frontend}/index.html ${frontend}/package.json
            ${frontend}/package-lock.json ${frontend}/vite.config.ts ${frontend}/tsconfig.json
    COMMENT "Building the interface (vite)"
    VERBATIM)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DDIST=${dist} -DOUTPUT=${generated} -P
            ${CMAKE_SOURCE_DIR}/cmake/embed_page_run.cmake
    DEPENDS ${stamp} ${CMAKE_SOURCE_DIR}/cmake/embed_page_run.cmake
    COMMENT "Embedding the interface files"
    VERBATIM)

  add_library(${target} STATIC ${CMAKE_SOURCE_DIR}/src/page/page_files.cpp ${generated})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()
